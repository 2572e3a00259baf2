// Scripts and panorama movies: the view keys read and write the movie's view, the ranges and nodes come
// from the movie, nodes and hot spots are objects that name themselves under their parents and answer
// navigate and trigger, and zoom and nudge move the view by one step.
#include "scripting_test_support.h"

#include "platform/mvkit/movie.h"
#include "tests/platform/mvkit/panorama_fixtures.h"

#include <cmath>

namespace movara::scriptingtest {
namespace {

// Each test starts with panorama.mov open from a fresh copy in the movies folder; doc and movie
// point at that document and its movie, and the helpers below build specifiers on the front movie.
class PanoramaScriptingTest : public ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        // An empty path means the fixture could not be made; GTEST_SKIP inside SetUp ends SetUp,
        // and the test body is then skipped.
        auto fixture = movara::test::panoramaFixturePath();
        if (fixture.empty())
            GTEST_SKIP() << "ffmpeg could not draw the panorama's pictures";
        // Overwriting keeps copy_file from throwing when a copy from an earlier run is still in
        // the folder.
        auto path = moviesFolder() / "panorama.mov";
        std::filesystem::copy_file(fixture, path, std::filesystem::copy_options::overwrite_existing);
        delegate->openFiles({ path.string() }, true);
        // The document is picked by the file name of its movie; if several match, the last one in
        // documents() is kept.
        for (auto& d : documents())
            if (d->movie() && std::filesystem::path(d->movie()->fileName()).filename() == "panorama.mov")
                doc = d;
        ASSERT_TRUE(doc);
        movie = doc->movie();
        ASSERT_TRUE(movie->isVRMovie());
    }

    // The index is zero-based under the front movie's "nodes", so node(1) is the second node.
    static Specifier node(int index) { return Specifier::index("nodes", index, ptr(frontMovie())); }
    static Specifier hotspot(int nodeIndex, int index)
    {
        return Specifier::index("hotspots", index, ptr(node(nodeIndex)));
    }
    double real(const Specifier& s) { return get(s)["result"].realValue(); }
    // Each element of the result's array is read as a real, in order, so ranges compare as {low,
    // high}.
    std::vector<double> list(const Specifier& s)
    {
        std::vector<double> out;
        auto reply = get(s);
        for (const auto& v : reply["result"].arrayValue())
            out.push_back(v.realValue());
        return out;
    }

    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVMovie> movie;
};

TEST_F(PanoramaScriptingTest, TheViewKeysAreTheMoviesView)
{
    // These are the fixture's starting values: pan 180, field of view 60.
    EXPECT_EQ(real(movieProperty("panAngle")), 180);
    EXPECT_EQ(real(movieProperty("fieldOfView")), 60);
    struct Write {
        const char* key;
        double value, kept;
    };
    // Written values are kept inside the node: tilt 40 with a 60-degree view stops at 15.
    const Write writes[] = { { "panAngle", 90, 90 }, { "tiltAngle", 40, 15 }, { "fieldOfView", 30, 30 },
        { "zoomRate", 8, 8 }, { "panTiltSpeed", 12, 10 }, { "panAngle", -45, 315 } };
    // Each value is read back through the same key. Tilt 40 is kept at 15 because half of the
    // 60-degree view, 30, must stay inside the tilt limit of 45. Speed 12 is kept at 10, and pan
    // -45 wraps to -45 + 360 = 315.
    for (const auto& w : writes) {
        set(movieProperty(w.key), HXPropertyList(w.value));
        EXPECT_NEAR(real(movieProperty(w.key)), w.kept, 1e-4) << w.key;
    }
    // The movie itself is checked, not only what the script reads back.
    EXPECT_NEAR(movie->panAngle(), 315, 1e-4);
    set(movieProperty("panAngle"), HXPropertyList("north"));
    EXPECT_NEAR(movie->panAngle(), 315, 1e-4) << "a value that is no number changes nothing";

    set(movieProperty("showHotSpots"), HXPropertyList(true));
    EXPECT_TRUE(movie->hotspotsVisible());
    EXPECT_EQ(get(movieProperty("showHotSpots"))["result"], HXPropertyList(true));

    // The movie's ranges are pan 0 to 360, tilt -45 to 45 and view 10 to 80; node 1 has its own
    // view range of 10 to 120.
    EXPECT_EQ(list(movieProperty("panRange")), (std::vector<double> { 0, 360 }));
    EXPECT_EQ(list(movieProperty("tiltRange")), (std::vector<double> { -45, 45 }));
    EXPECT_EQ(list(movieProperty("fieldOfViewRange")), (std::vector<double> { 10, 80 }));
}

TEST_F(PanoramaScriptingTest, NodesAndHotspotsAreObjects)
{
    // Counting every node under the front movie answers an integer, not a real.
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("nodes", ptr(frontMovie())).propertyList() } })["result"],
        HXPropertyList(int64_t(2)));
    auto current = get(movieProperty("currentNode"))["result"];
    EXPECT_EQ(current["$class"].stringValue(), "node");
    // The first node (the framework's index 1) is index 0 under the movie's "nodes".
    auto where = HXScriptObjectSpecifier::fromPropertyList(current["$specifier"], nullptr);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->key, "nodes");
    EXPECT_EQ(where->value.integerValue(), 0);
    // At the start the default node and the current node carry the same specifier.
    EXPECT_EQ(get(movieProperty("defaultNode"))["result"]["$specifier"], current["$specifier"]);

    EXPECT_EQ(get(Specifier::property("name", ptr(node(1))))["result"].stringValue(), "Room");
    EXPECT_EQ(get(Specifier::property("id", ptr(node(1))))["result"].integerValue(), 2);
    EXPECT_EQ(get(Specifier::property("nodeType", ptr(node(1))))["result"], code("pano"));
    EXPECT_EQ(list(Specifier::property("fieldOfViewRange", ptr(node(1)))), (std::vector<double> { 10, 120 }));
    EXPECT_EQ(get(Specifier::property("name", ptr(hotspot(0, 1))))["result"].stringValue(), "Sign");
    EXPECT_EQ(get(Specifier::property("type", ptr(hotspot(0, 1))))["result"], code("url "));
    // Both answer codes, which scripts print as 'pano' and 'url ', not as bare numbers.
    for (const auto& typed :
        { Specifier::property("nodeType", ptr(node(1))), Specifier::property("type", ptr(hotspot(0, 0))),
            Specifier::property("type", ptr(hotspot(0, 1))) })
        EXPECT_EQ(get(typed)["resultType"].stringValue(), "code");
    // A hot spot read as an object answers its class and a specifier that names it by a zero-based
    // index under its node's "hotspots".
    auto door = get(hotspot(0, 0))["result"];
    EXPECT_EQ(door["$class"].stringValue(), "hotspot");
    auto doorSpec = HXScriptObjectSpecifier::fromPropertyList(door["$specifier"], nullptr);
    ASSERT_TRUE(doorSpec);
    EXPECT_EQ(doorSpec->key, "hotspots");
    EXPECT_EQ(doorSpec->value.integerValue(), 0);
}

TEST_F(PanoramaScriptingTest, NavigateAndTriggerMoveBetweenNodes)
{
    // Navigating to node 1 moves the viewer to "Room" and answers that node as an object.
    auto reached = command("navigate", node(1));
    EXPECT_EQ(reached["result"]["$class"].stringValue(), "node");
    EXPECT_EQ(movie->currentNode()->name(), "Room");
    // The movie's own navigate answers where the viewer is.
    auto here = command("navigate", frontMovie(), { { "ToCoordinate", HXPropertyList(int64_t(5)) } });
    EXPECT_EQ(here["result"]["$specifier"], reached["result"]["$specifier"]);

    // Setting the current node to a node object goes there.
    set(movieProperty("currentNode"), HXPropertyList(Dict { { "$specifier", node(0).propertyList() } }));
    EXPECT_EQ(movie->currentNode()->name(), "Yard");

    // Hot spot 0 of node 0 leads to "Room". A reply with no errorNumber, or with an errorNumber of
    // 0, both pass.
    auto triggered = command("trigger", hotspot(0, 0));
    EXPECT_FALSE(triggered.contains("errorNumber") && triggered["errorNumber"].integerValue() != 0);
    EXPECT_EQ(movie->currentNode()->name(), "Room") << "the door leads to the room";
}

TEST_F(PanoramaScriptingTest, ZoomAndNudgeMoveOneStep)
{
    // Zooming in multiplies the view by exp(-0.2), so 60 becomes about 49.12. Zooming with no
    // direction multiplies by exp(0.2), which brings it back to 60.
    auto zoomed = command("zoom", frontMovie(), { { "Direction", code("inwa") } });
    EXPECT_EQ(zoomed["result"]["$class"].stringValue(), "movie");
    const double in = movie->fieldOfView();
    EXPECT_NEAR(in, 60 * std::exp(-0.2), 0.01);
    // The loop runs for 0.2 seconds to show that no zoom goes on after the one step.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.2);
    EXPECT_EQ(movie->fieldOfView(), in) << "a script's zoom stops after its step";
    command("zoom", frontMovie());
    EXPECT_NEAR(movie->fieldOfView(), 60, 0.01) << "without a direction it zooms out";

    // A step is a tenth of the 60-degree view at speed 5.
    const double d = 6 * std::sqrt(0.5);
    struct Case {
        // Each code has four characters plus the terminator, which fits the five-character array.
        const char (&code)[5];
        double pan, tilt;
    };
    // "left" raises pan from 180 to 186, and "up  " raises tilt from 0 to 6. The unknown code
    // "abcd" lowers pan to 174, the same as a step the other way.
    const Case cases[] = { { "left", 186, 0 }, { "up  ", 180, 6 }, { "dole", 180 + d, -d },
        { "upri", 180 - d, d }, { "abcd", 174, 0 } };
    for (const auto& c : cases) {
        // The view is reset before each case, so every nudge is measured from pan 180 and tilt 0.
        movie->setPanAngle(180);
        movie->setTiltAngle(0);
        command("nudge", frontMovie(), { { "Direction", code(c.code) } });
        EXPECT_NEAR(movie->panAngle(), c.pan, 1e-3) << c.code;
        EXPECT_NEAR(movie->tiltAngle(), c.tilt, 1e-3) << c.code;
    }
}

} // namespace
} // namespace movara::scriptingtest
