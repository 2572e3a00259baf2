// Compositions: reading the property list (and refusing broken ones), the animated values, the drawn
// pixels, and the view that plays a composition on the run loop's clock.
#include "platform/vckit/composition.h"
#include "platform/vckit/view.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/window.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cairo.h>

namespace {

// A red canvas with a blue square that slides right by 50 over one second.
const char* kComposition = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>name</key><string>Slide</string>
  <key>copyright</key><string>Movara</string>
  <key>size</key><array><integer>100</integer><integer>50</integer></array>
  <key>layers</key><array>
    <dict><key>type</key><string>color</string><key>color</key><array><real>1</real><real>0</real><real>0</real></array></dict>
    <dict><key>type</key><string>color</string><key>color</key><array><real>0</real><real>0</real><real>1</real></array>
      <key>frame</key><array><integer>0</integer><integer>0</integer><integer>20</integer><integer>20</integer></array>
      <key>animations</key><array><dict><key>property</key><string>x</string><key>from</key><integer>0</integer>
        <key>to</key><integer>50</integer><key>duration</key><integer>1</integer></dict></array></dict>
    <dict><key>type</key><string>gradient</string><key>colors</key><array>
      <array><real>0</real><real>0</real><real>0</real></array><array><real>1</real><real>1</real><real>1</real></array></array>
      <key>frame</key><array><integer>0</integer><integer>40</integer><integer>100</integer><integer>10</integer></array></dict>
    <dict><key>type</key><string>text</string><key>text</key><string>Hi</string><key>color</key>
      <array><real>1</real><real>1</real><real>1</real></array><key>fontSize</key><integer>8</integer></dict>
  </array>
</dict></plist>)";

// Builds the smallest document the reader is given here: a size (10 by 10 unless `size` is passed)
// and a layers array with `layers` spliced in as it stands, with no name or other attributes. Each
// broken case below then differs from a readable file in the one part it names.
std::string withLayers(const std::string& layers,
    const std::string& size = "<array><integer>10</integer><integer>10</integer></array>")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>size</key>)" + size
        + "<key>layers</key><array>" + layers + "</array></dict></plist>";
}

// Returns the pixel at (x, y) as 0xRRGGBB. The flush makes cairo finish any drawing still pending
// on the surface before its memory is read.
uint32_t pixelAt(cairo_surface_t* s, int x, int y)
{
    cairo_surface_flush(s);
    // Rows can be wider than width times four bytes, so the row is found by the surface's stride
    // and not by the width.
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    // An ARGB32 pixel is one native-endian 32-bit word with alpha in the top byte. Masking with
    // 0xFFFFFF drops the alpha, so pure blue reads 0x0000FF and pure red 0xFF0000.
    return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF;
}

// Layers keep their document order. Index 1 is the blue square and index 3 is the text layer.
// Attributes hold only the keys the file has: this file has no description.
TEST(Composition, ReadsLayersAndAttributes)
{
    HXError error;
    // The braces are an empty options argument. If the read fails, `error` is filled and its
    // description is printed with the failed assertion.
    auto c = VCComposition::compositionWithData(kComposition, {}, &error);
    ASSERT_TRUE(c) << error.localizedDescription();
    EXPECT_EQ(c->canvasSize(), (HXSize { 100, 50 }));
    ASSERT_EQ(c->layers().size(), 4u);
    EXPECT_EQ(c->layers()[1].type, VCLayer::Type::Color);
    EXPECT_EQ(c->layers()[1].frame, HXMakeRect(0, 0, 20, 20));
    EXPECT_EQ(c->layers()[3].text, "Hi");
    EXPECT_EQ(c->attributes().at(VCCompositionAttributeNameKey).stringValue(), "Slide");
    EXPECT_EQ(c->attributes().at(VCCompositionAttributeCopyrightKey).stringValue(), "Movara");
    // `count` is used instead of `at`, because `at` throws on a missing key.
    EXPECT_FALSE(c->attributes().count(VCCompositionAttributeDescriptionKey));
}

TEST(Composition, RefusesBrokenFiles)
{
    // A well-formed colour. The text case and the negative-frame case then fail only for the
    // reason their name gives.
    const std::string color = "<key>color</key><array><real>1</real><real>0</real><real>0</real></array>";
    struct Case {
        const char* what;
        std::string data;
    };
    // Each case breaks one rule, from the XML itself down to a single animation. "truncated" keeps
    // only the first 300 characters of the good composition, so its closing tags are lost.
    const Case cases[] = {
        { "not a property list", "hello" },
        { "truncated", std::string(kComposition).substr(0, 300) },
        { "no size",
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>layers</key><array/></dict></plist>)" },
        { "zero width", withLayers("", "<array><integer>0</integer><integer>10</integer></array>") },
        { "huge canvas", withLayers("", "<array><integer>100000</integer><integer>10</integer></array>") },
        { "unknown layer type", withLayers("<dict><key>type</key><string>video</string></dict>") },
        { "colour out of range",
            withLayers("<dict><key>type</key><string>color</string><key>color</key><array><real>2</"
                       "real><real>0</real><real>0</real></array></dict>") },
        { "colour with two parts",
            withLayers("<dict><key>type</key><string>color</string><key>color</key><array><real>1</"
                       "real><real>0</real></array></dict>") },
        { "negative frame",
            withLayers("<dict><key>type</key><string>color</string>" + color
                + "<key>frame</key><array><integer>0</integer><integer>0</integer><integer>-1</"
                  "integer><integer>5</integer></array></dict>") },
        { "gradient with one colour",
            withLayers("<dict><key>type</key><string>gradient</string><key>colors</key><array>"
                + std::string("<array><real>1</real><real>0</real><real>0</real></array>")
                + "</array></dict>") },
        { "text without text", withLayers("<dict><key>type</key><string>text</string>" + color + "</dict>") },
        { "image without image", withLayers("<dict><key>type</key><string>image</string></dict>") },
        { "zero-length animation",
            withLayers("<dict><key>type</key><string>color</string>" + color
                + "<key>animations</key><array><dict><key>property</key><string>x</string><key>from</"
                  "key><integer>0</integer><key>to</key><integer>1</integer><key>duration</key><integer>0</"
                  "integer></dict></array></dict>") },
        { "unknown animated property",
            withLayers("<dict><key>type</key><string>color</string>" + color
                + "<key>animations</key><array><dict><key>property</key><string>hue</string><key>from</"
                  "key><integer>0</integer><key>to</key><integer>1</integer><key>duration</key><integer>1</"
                  "integer></dict></array></dict>") },
    };
    for (const auto& c : cases) {
        HXError error;
        EXPECT_FALSE(VCComposition::compositionWithData(c.data, {}, &error)) << c.what;
        // Every refusal must carry the composition error domain, including those that fail while
        // reading the XML.
        EXPECT_EQ(error.domain(), VCCompositionErrorDomain) << c.what;
    }
    HXError error;
    // A file that cannot be opened is checked by its code, VCCompositionReadError, not only by its
    // domain.
    EXPECT_FALSE(VCComposition::compositionWithFile("/nonexistent/x.vcomp", &error));
    EXPECT_EQ(error.code(), VCCompositionReadError);
}

TEST(Composition, AnimatedValues)
{
    struct Case {
        bool repeats, autoreverses;
        double time, expected;
    };
    // From 10 to 20 over 2 seconds, starting at 1 second.
    const Case cases[] = {
        { false, false, 0, 10 },
        { false, false, 1, 10 },
        { false, false, 2, 15 },
        { false, false, 3, 20 },
        { false, false, 9, 20 },
        { true, false, 4, 15 },
        { false, true, 4, 15 },
        { false, true, 5, 10 },
        { false, true, 9, 10 },
        { true, true, 6, 15 },
        { true, true, 8, 15 },
    };
    for (const auto& c : cases) {
        // The arguments are: property X, from 10, to 20, begin at 1, last 2 seconds. Before the
        // start the value is the from value (t=0 gives 10). Halfway, t=2, gives (2−1)/2 = 0.5, so
        // 15. After the end it holds 20. When it repeats, t=4 is 3 seconds in, 3 mod 2 = 1, so 15.
        // When it autoreverses, t=4 is one second into the way back (15) and t=5 is back at 10.
        // With both set the cycle is 4 seconds: t=6 and t=8 fall 1 second into the forward and
        // backward halves, so both give 15.
        VCAnimation a { VCAnimation::Property::X, 10, 20, 1, 2, c.repeats, c.autoreverses };
        EXPECT_DOUBLE_EQ(a.valueAtTime(c.time), c.expected)
            << "repeats " << c.repeats << " autoreverses " << c.autoreverses << " at " << c.time;
    }
}

TEST(Composition, DrawsItsLayersAtTheGivenTime)
{
    auto c = VCComposition::compositionWithData(kComposition);
    ASSERT_TRUE(c);
    // The canvas is 100 by 50, so every canvas unit becomes two pixels.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100); // twice the canvas
    for (double time : { 0.0, 1.0 }) {
        // One surface is drawn on twice, each time through a fresh context. At time 1 the old
        // square's spot must read red again, which shows that each render repaints the whole
        // canvas.
        cairo_t* cr = cairo_create(s);
        c->renderAtTime(cr, HXMakeRect(0, 0, 200, 100), time);
        cairo_destroy(cr);
        // The animation moves the square 50 canvas units, which is 100 pixels at this scale. Its
        // middle therefore goes from 30 to 130, and the two sample points swap colours.
        int squareX = time == 0 ? 30 : 130; // the middle of the blue square, in pixels
        EXPECT_EQ(pixelAt(s, squareX, 30), 0x0000FFu) << "the square at " << time;
        EXPECT_EQ(pixelAt(s, time == 0 ? 130 : 30, 30), 0xFF0000u) << "the canvas at " << time;
    }
    // The gradient runs from black on the left to white on the right.
    EXPECT_LT(pixelAt(s, 2, 95) & 0xFF, 0x20u);
    // Only the low (blue) byte is compared. The margins of 0x20 and 0xE0 allow for the gradient
    // having moved a little in the few pixels between the sample and the edge.
    EXPECT_GT(pixelAt(s, 197, 95) & 0xFF, 0xE0u);
    cairo_surface_destroy(s);
}

TEST(Composition, KeepsItsProportionsInBoundsOfAnotherShape)
{
    // A screen or a window of another shape gets the canvas fitted and centred, never stretched: the
    // bars beside it are left as they were erased.
    auto c = VCComposition::compositionWithData(kComposition);
    ASSERT_TRUE(c);
    const struct {
        int width, height;
        int left, top; // where the canvas, at twice its size, begins
    } cases[] = { { 300, 100, 50, 0 }, { 200, 200, 0, 50 }, { 260, 100, 30, 0 } };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, k.width, k.height);
        cairo_t* cr = cairo_create(s);
        c->renderAtTime(cr, HXMakeRect(0, 0, k.width, k.height), 0);
        cairo_destroy(cr);
        // The sample points are the same ones as in the earlier test, moved by the canvas offset.
        EXPECT_EQ(pixelAt(s, k.left + 30, k.top + 30), 0x0000FFu) << "the square";
        EXPECT_EQ(pixelAt(s, k.left + 130, k.top + 30), 0xFF0000u) << "the canvas";
        if (k.left > 0) {
            // A new cairo image surface starts as all zeros. A zero in the middle of a bar
            // therefore means nothing was drawn there.
            EXPECT_EQ(pixelAt(s, k.left / 2, k.height / 2), 0u) << "the bar on the left";
        }
        if (k.top > 0) {
            EXPECT_EQ(pixelAt(s, k.width / 2, k.top / 2), 0u) << "the bar at the top";
        }
        cairo_surface_destroy(s);
    }
}

TEST(Composition, ImageLayersReadTheirFileOutsideSafeMode)
{
    movara::test::TempDir dir;
    cairo_surface_t* green = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    cairo_t* g = cairo_create(green);
    cairo_set_source_rgb(g, 0, 1, 0);
    cairo_paint(g);
    cairo_destroy(g);
    // A 4×4 green PNG is written beside the composition. The composition names it only as
    // "green.png", and the test expects it to be found relative to the composition's own file.
    ASSERT_EQ(cairo_surface_write_to_png(green, (dir.path() / "green.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(green);
    movara::test::writeFile(dir.path() / "c.vcomp",
        withLayers(
            "<dict><key>type</key><string>image</string><key>image</key><string>green.png</string></dict>"));

    // The same file is loaded fresh on each pass. The fourth argument of renderAtTime turns safe
    // mode on.
    for (bool safe : { false, true }) {
        auto c = VCComposition::compositionWithFile((dir.path() / "c.vcomp").string());
        ASSERT_TRUE(c);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
        cairo_t* cr = cairo_create(s);
        c->renderAtTime(cr, HXMakeRect(0, 0, 10, 10), 0, safe);
        cairo_destroy(cr);
        // In safe mode the pixel stays at the surface's starting zero: the image layer draws
        // nothing at all.
        EXPECT_EQ(pixelAt(s, 5, 5), safe ? 0u : 0x00FF00u)
            << (safe ? "safe mode reads no file" : "the image shows");
        cairo_surface_destroy(s);
    }
}

class CompositionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A manual clock on the main run loop means time passes only when a test calls `advance`.
        // The headless window server lets windows draw without a display.
        clock = std::make_shared<HXManualClock>();
        HXRunLoop::main().setClock(clock);
        HXHeadlessWindowServer::install();
    }
    void TearDown() override
    {
        // The shared application and the clock are cleared so the next test does not inherit them.
        HXApplication::setSharedApplication(nullptr);
        HXRunLoop::main().setClock(nullptr);
    }
    std::shared_ptr<HXManualClock> clock;
};

TEST_F(CompositionViewTest, RendersOnTheClockAndPauses)
{
    auto window = std::make_shared<HXWindow>(HXMakeRect(0, 0, 100, 50), HXBorderlessWindowMask);
    auto view = std::make_shared<VCView>(HXMakeRect(0, 0, 100, 50));
    window->contentView()->addSubview(view);
    window->orderFront();
    // startRendering refuses while no composition is loaded.
    EXPECT_FALSE(view->startRendering()) << "nothing to render yet";
    ASSERT_TRUE(view->loadComposition(VCComposition::compositionWithData(kComposition)));

    int started = 0, stopped = 0;
    auto& center = HXNotificationCenter::defaultCenter();
    // Both observers are tied to this view as the sender, so only its notifications are counted.
    // The lambdas capture local counters by reference, which is why the observers are removed
    // before the test returns.
    auto a = center.addObserver(
        this, VCViewDidStartRenderingNotification, view.get(), [&](const HXNotification&) { ++started; });
    auto b = center.addObserver(
        this, VCViewDidStopRenderingNotification, view.get(), [&](const HXNotification&) { ++stopped; });
    ASSERT_TRUE(view->startRendering());
    EXPECT_EQ(started, 1);
    // One second on the manual clock drives the view's frames. The checks expect the render time
    // to follow the clock and the view to draw about 30 frames per second of clock time.
    clock->advance(1.0);
    EXPECT_NEAR(view->renderTime(), 1.0, 1e-6);
    EXPECT_NEAR(view->averageFrameRate(), 30, 0.5);
    EXPECT_GE(view->averageLoad(), 0);
    // The square has slid to the right end of its path.
    EXPECT_EQ(window->renderedPixelRGBA(65, 10) >> 8, 0x0000FFu);

    // Pausing freezes the render time, but the view still counts as rendering.
    view->pauseRendering();
    clock->advance(1.0);
    EXPECT_NEAR(view->renderTime(), 1.0, 1e-6) << "paused: the time stands";
    EXPECT_TRUE(view->isRendering());
    view->resumeRendering();
    clock->advance(0.5);
    // The tolerance here is looser than before the pause.
    EXPECT_NEAR(view->renderTime(), 1.5, 0.05);

    // Stopping resets the frame rate to 0. Because the view is no longer rendering, later clock
    // advances leave the render time at the 0 set here.
    view->setRenderTime(0);
    view->stopRendering();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(view->averageFrameRate(), 0);
    clock->advance(1.0);
    EXPECT_EQ(view->renderTime(), 0);
    center.removeObserver(a);
    center.removeObserver(b);
}

TEST_F(CompositionViewTest, SafeModeOptionAndFullScreen)
{
    auto window = std::make_shared<HXWindow>(HXMakeRect(10, 10, 100, 50), HXTitledWindowMask);
    auto view = std::make_shared<VCView>(HXMakeRect(0, 0, 100, 50));
    window->contentView()->addSubview(view);
    bool ok = false;
    // The options dictionary turns on safe mode. `ok` reports whether the load succeeded.
    ASSERT_TRUE(view->loadComposition(VCComposition::compositionWithData(kComposition),
        { { VCViewEnableSafeModeOption, HXPropertyList(true) } }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(view->isSafeMode());
    // Loading a null composition fails, and it also sets `ok` to false.
    EXPECT_FALSE(view->loadComposition(nullptr, {}, &ok));
    EXPECT_FALSE(ok);

    // In full screen the view moves into another window the size of the main screen. Leaving full
    // screen returns it to its first window and its original frame.
    ASSERT_TRUE(view->enterFullScreenMode(std::nullopt));
    EXPECT_TRUE(view->isInFullScreenMode());
    EXPECT_NE(view->window(), window);
    EXPECT_EQ(view->frame().size, HXScreen::mainScreen()->frame().size);
    view->exitFullScreenModeWithOptions();
    EXPECT_FALSE(view->isInFullScreenMode());
    EXPECT_EQ(view->window(), window);
    EXPECT_EQ(view->frame(), HXMakeRect(0, 0, 100, 50));
}

} // namespace
