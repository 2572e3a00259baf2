#include "app/about_panel.h"
#include "platform/mvkit/version.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(AboutPanel, VersionFromSourceVersion)
{
    struct Case {
        const char* source;
        const char* version;
    };
    const Case cases[] = {
        { "7650200", "765.2" },
        { "7650000", "765" },
        { "7650201", "765.2.1" },
        { "7650001", "765.0.1" },
        { "10000", "1" },
        { "0010203", "1.2.3" },
        // Too short to have a first part, or not digits: unknown, never a read out of range.
        { "0200", "" },
        { "12", "" },
        { "", "" },
        { "76a0200", "" },
        { " 7650200", "" },
        { "12345678901234", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(MVPAboutPanel::versionStringFromSourceVersion(c.source), c.version);
    }
}

// The credits line names the media layer's version (the project's, as built) and its build (the FFmpeg
// it decodes with), in the strings table's words.
TEST(AboutPanel, TheCreditsLineNamesTheMediaLayer)
{
    ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 0);
    EXPECT_EQ(MVPAboutPanel::creditsLine("1.2.3", "FFmpeg 5.1.6"), "Media layer 1.2.3 (FFmpeg 5.1.6)");
    EXPECT_EQ(MVKitShortVersionString(), MOVARA_PROJECT_VERSION);
    EXPECT_EQ(MVKitBuildVersion().rfind("FFmpeg ", 0), 0u) << MVKitBuildVersion();
    std::string text = MVPAboutPanel::informativeText();
    EXPECT_NE(text.find(MVPAboutPanel::creditsLine(MVKitShortVersionString(), MVKitBuildVersion())),
        std::string::npos)
        << text;
}

} // namespace
