// A composition on a web server (a python server on loopback): it opens from its URL, keeps the URL and its
// name, and a location that is not there, or holds no composition, is refused with the composition error.
#include "composition_test_support.h"
#include "stream_servers.h"

namespace movara::test::document {
namespace {

TEST_F(CompositionDocumentTest, ACompositionOpensFromAWebServer)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 serves the composition";
    RangeServer server(dir.path());
    ASSERT_GT(server.port, 0);
    writeFile(dir / "not a composition.vcomp", "just text");
    struct Case {
        const char* name;
        std::string file;
        bool opens;
    };
    const Case cases[] = {
        { "a composition", "blue.vcomp", true },
        { "nothing there", "missing.vcomp", false },
        { "no composition in it", "not%20a%20composition.vcomp", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = HXURL::URLWithString(server.url(c.file));
        ASSERT_TRUE(url);
        HXError error;
        auto doc = MVPVitrelCompDocument::documentWithContentsOfURL(
            *url, MVPVitrelCompositionDocumentType, &error);
        auto composition = std::dynamic_pointer_cast<MVPVitrelCompDocument>(doc);
        EXPECT_EQ(composition != nullptr, c.opens) << error.localizedDescription();
        if (composition) {
            EXPECT_EQ(composition->displayName(), "Blue Hour");
            EXPECT_EQ(composition->fileURL().absoluteString(), url->absoluteString());
        } else {
            EXPECT_EQ(error.domain(), VCCompositionErrorDomain);
        }
    }
}

} // namespace
} // namespace movara::test::document
