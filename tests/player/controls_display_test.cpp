// The transport bar and the volume control in a real window on an X display: the screen shows the
// artwork the toolkit drew (a screenshot is kept as controls_transport_bar.png in the tests' build
// folder), and a click made through the X server on Play starts the movie, on Pause stops it — also a
// real movie file, whose time then moves and stops.
#include "x_test_input.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/winkit/application.h"
#if __has_include("platform/winkit/sdl_window_server.h")
#include "platform/winkit/sdl_window_server.h"
// Defined only when the SDL window server header is present. Both tests skip at run time without
// it, and the helpers below are compiled only with it.
#define MOVARA_HAVE_SDL_BACKEND 1
#endif
#include "platform/winkit/window.h"
#include "player/controls/image_button.h"
#include "player/controls/movie_controls_view.h"
#include "player/controls/movie_volume_view.h"
#include "test_support.h"

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Last: it brings Xlib.
#include "display_capture.h"

#ifdef MOVARA_HAVE_SDL_BACKEND
using movara::test::display::runFor;
#endif

namespace {

#ifdef MOVARA_HAVE_SDL_BACKEND

// Clicks, drags and keys through the X server's test extension.
struct FakeInput : movara::test::XTestInput {
    // Moves the pointer onto the point and flushes first, so the server has the pointer there
    // before the press and release of button 1 arrive.
    void click(Display* d, int x, int y)
    {
        motion(d, -1, x, y, 0);
        XFlush(d);
        button(d, 1, 1, 10);
        button(d, 1, 0, 60);
        // XSync waits until the server has handled every request, so the click is queued for the
        // toolkit before the caller runs its run loop.
        XSync(d, 0);
    }
};

// Converts a movie time to seconds. value starts at 0, so a call that writes nothing gives 0.
double seconds(MVTime time)
{
    double value = 0;
    MVGetTimeInterval(time, &value);
    return value;
}

// Where a point of `view` is on the X screen, for a window whose content starts at (left, top) and is
// `height` high.
std::pair<int, int> screenPoint(const HXView& view, HXPoint p, int left, int top, int height)
{
    // Converting to nullptr gives window base coordinates, whose y grows upward, while X's y grows
    // downward from the top of the screen; hence the flip. Example: left 120, top 500, height 60
    // and a base point (30, 20) give (150, 540).
    HXPoint base = view.convertPointToView(p, nullptr);
    return { left + int(base.x), top + height - int(base.y) };
}

#endif

} // namespace

// Shows a real window and compares the screen with the toolkit's own drawing, then saves a
// screenshot. It then drives Play, Pause, a held fast forward and the mute button with X test
// events.
TEST(ControlsDisplay, TheTransportBarPlaysAndPausesOnARealClick)
{
    const char* name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY means there is no X server to draw on or to send input to.
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
#ifndef MOVARA_HAVE_SDL_BACKEND
    GTEST_SKIP() << "the toolkit has no on-screen backend in this build";
#else
    auto app = movara::test::display::onScreenApplication();
    ASSERT_TRUE(app);

    // A two-second movie with a picture track; its rate is what the bar sets.
    auto movie = MVMovie::movie();
    // With timescale 600, one sample lasting 1200 units gives the two seconds named above;
    // insertMedia then places those 1200 units at the start of the track.
    auto track = movie->newTrack(MVFourCC("vide"), 600, 160, 120);
    MVSampleDescription d;
    d.format = MVFourCC("mp4v");
    d.data = { 0, 0, 0, 0 };
    track->media()->addSample({ 0 }, 1200, 1, MVSampleDescriptionBytes(d), 0);
    track->insertMedia(0, 0, 1200);

    auto window = std::make_shared<HXWindow>(HXMakeRect(120, 160, 320, 60), HXTitledWindowMask);
    window->setTitle("Transport");
    HXSize barSize = MVPMovieControlsView::naturalSize(0);
    auto bar = MVPMovieControlsView::create(HXMakeRect(10, 10, barSize.width, barSize.height), movie, 0);
    window->contentView()->addSubview(bar);
    HXSize volumeSize = MVPMovieVolumeView::naturalSize(0);
    // Centres the volume view vertically against the bar: y = 10 + (bar height − volume height) /
    // 2, so a 41-high bar and a 21-high volume view give y = 20.
    auto volume = MVPMovieVolumeView::create(
        HXMakeRect(240, 10 + (barSize.height - volumeSize.height) / 2, volumeSize.width, volumeSize.height),
        movie, 0);
    window->contentView()->addSubview(volume);
    window->makeKeyAndOrderFront();
    // update makes the buttons, so they exist before the window is drawn and compared.
    bar->update();
    // Gives the window time to be mapped and drawn before the screen is read.
    runFor(*app, 1.0);

    auto screens = HXScreen::screens();
    ASSERT_FALSE(screens.empty());
    // Toolkit frames count y upward from the bottom of the first screen; this height turns them
    // into X's top-down rows.
    double screenHeight = screens.front().frame().size.height;
    HXRect frame = window->contentRectForFrameRect(window->frame());
    int width = int(frame.size.width), height = int(frame.size.height);
    // Example: a screen 768 high and a content rect at y 160 that is 60 high put the top row at
    // 768 − 220 = 548.
    int left = int(frame.origin.x), top = int(screenHeight - (frame.origin.y + frame.size.height));

    Display* display = XOpenDisplay(name);
    ASSERT_TRUE(display);
    // Reads the root window, so the pixels are what the screen shows over the content rect, not
    // the window's own buffer.
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, unsigned(width),
        unsigned(height), AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    int mismatches = 0, dark = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The mask keeps the 24 colour bits of the X pixel. Shifting the toolkit's RGBA value
            // right by 8 drops its alpha byte, so the two compare as RGB.
            unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
            if (pixel != (window->renderedPixelRGBA(x, y) >> 8))
                ++mismatches;
            // Counts pixels whose three channels are all below 90.
            dark += ((pixel >> 16) & 0xFF) < 90 && ((pixel >> 8) & 0xFF) < 90 && (pixel & 0xFF) < 90;
        }
    // Up to 1% of the pixels may differ; for a 320 × 60 content area that is fewer than 192.
    EXPECT_LT(mismatches, width * height / 100) << "the screen shows what the toolkit drew";
    EXPECT_GT(dark, 200) << "the dark glyphs and the play button's plate show";

    std::string shot = std::string(MOVARA_TEST_BINARY_DIR) + "/controls_transport_bar.png";
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each X pixel is copied as one 32-bit word to its row (stride) and column (4 bytes)
            // in the RGB24 surface.
            uint32_t p = uint32_t(XGetPixel(image, x, y));
            std::memcpy(
                cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, &p, 4);
        }
    // Cairo must be told that its data was written directly before the surface is encoded.
    cairo_surface_mark_dirty(s);
    EXPECT_EQ(cairo_surface_write_to_png(s, shot.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    XDestroyImage(image);

    FakeInput input;
    // The XTest calls become available through load(); without it no input can be faked.
    ASSERT_TRUE(input.load()) << "libXtst is not available";
    auto center = bar->button(MVPMovieControlsView::CenterButton);
    HXPoint base
        = center->convertPointToView({ HXMidX(center->bounds()), HXMidY(center->bounds()) }, nullptr);
    // The same flip as screenPoint, done inline for the middle button's centre.
    int cx = left + int(base.x), cy = top + height - int(base.y);

    input.click(display, cx, cy);
    // Half a second of run loop lets the X event arrive, reach the button and run its action.
    runFor(*app, 0.5);
    EXPECT_EQ(movie->rate(), 1.0f) << "Play was clicked";
    EXPECT_TRUE(bar->isPlaying());
    // After playing, the middle button's action is pause:, so the second click at the same point
    // pauses.
    EXPECT_EQ(center->action().name(), "pause:");

    input.click(display, cx, cy);
    runFor(*app, 0.5);
    EXPECT_EQ(movie->rate(), 0.0f) << "Pause was clicked";
    EXPECT_FALSE(bar->isPlaying());

    // Fast forward plays at twice the speed while the button is held down, and no longer. The press is
    // tracked in a loop of its own: the button is let go from there, after a look at the rate.
    auto forward = bar->button(MVPMovieControlsView::RightCenterButton);
    auto [fx, fy]
        = screenPoint(*forward, { HXMidX(forward->bounds()), HXMidY(forward->bounds()) }, left, top, height);
    // −1 marks that the delayed block has not run; if it never fires, the check below fails
    // instead of reading an old rate.
    float heldRate = -1;
    // Scheduled in the event-tracking mode because the button's press runs its own tracking loop.
    // In that mode the block can read the rate while the button is still down, and then let it go.
    HXRunLoop::main().performAfterDelay(&heldRate, 0.4,
        [&] {
            heldRate = movie->rate();
            input.button(display, 1, 0, 10);
            XSync(display, 0);
        },
        { HXEventTrackingRunLoopMode });
    // Moves and presses without releasing; the release comes from the delayed block above.
    input.motion(display, -1, fx, fy, 0);
    input.button(display, 1, 1, 10);
    XSync(display, 0);
    runFor(*app, 1.0);
    EXPECT_EQ(heldRate, 2.0f) << "while held";
    // The rate before the press was 0 after the pause, and letting go gives it back.
    EXPECT_EQ(movie->rate(), 0.0f) << "after letting go";

    // The speaker button mutes.
    auto speaker = volume->volumeButton();
    // (9, 9) is a point in the speaker button's own coordinates, converted and flipped like the
    // others.
    HXPoint sb = speaker->convertPointToView({ 9, 9 }, nullptr);
    input.click(display, left + int(sb.x), top + height - int(sb.y));
    runFor(*app, 0.5);
    EXPECT_TRUE(movie->isMuted());
    XCloseDisplay(display);

    window->orderOut();
    // Clears the shared application so a later test can set up its own.
    HXApplication::setSharedApplication(nullptr);
#endif
}

// Plays an ffmpeg-made clip from the bar with a real click and checks that the playback time
// moves, then stands still after a second click.
TEST(ControlsDisplay, PlayingARealMovieFromTheBarMovesItsTimeUntilPaused)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
#ifndef MOVARA_HAVE_SDL_BACKEND
    GTEST_SKIP() << "the toolkit has no on-screen backend in this build";
#else
    if (!movara::test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    movara::test::TempDir dir;
    std::string path = (dir / "clip.mov").string();
    // A three-second 160 × 120 test pattern at 10 frames a second, encoded as MPEG-4 into a .mov
    // file.
    auto made = movara::test::runCommand({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i",
        "testsrc=size=160x120:rate=10", "-t", "3", "-c:v", "mpeg4", "-y", path });
    ASSERT_EQ(made.status, 0);
    HXError error;
    auto movie = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();

    auto app = movara::test::display::onScreenApplication();
    ASSERT_TRUE(app);
    // The playback object supplies the current time read below.
    auto playback = MVMoviePlayback::playbackForMovie(movie);
    auto window = std::make_shared<HXWindow>(HXMakeRect(140, 200, 240, 60), HXTitledWindowMask);
    // 218 × 41 is the style-0 natural size of the bar.
    auto bar = MVPMovieControlsView::create(HXMakeRect(11, 10, 218, 41), movie, 0);
    window->contentView()->addSubview(bar);
    window->makeKeyAndOrderFront();
    runFor(*app, 0.5);

    auto screens = HXScreen::screens();
    ASSERT_FALSE(screens.empty());
    double screenHeight = screens.front().frame().size.height;
    HXRect frame = window->contentRectForFrameRect(window->frame());
    int height = int(frame.size.height);
    int left = int(frame.origin.x), top = int(screenHeight - (frame.origin.y + frame.size.height));
    Display* display = XOpenDisplay(name);
    ASSERT_TRUE(display);
    FakeInput input;
    ASSERT_TRUE(input.load()) << "libXtst is not available";
    auto center = bar->button(MVPMovieControlsView::CenterButton);
    auto [cx, cy]
        = screenPoint(*center, { HXMidX(center->bounds()), HXMidY(center->bounds()) }, left, top, height);

    double before = seconds(playback->currentTime());
    input.click(display, cx, cy);
    runFor(*app, 1.0);
    double playing = seconds(playback->currentTime());
    EXPECT_TRUE(movie->isPlaying());
    // After a second of run loop, more than 0.3 s of movie time must have passed.
    EXPECT_GT(playing - before, 0.3) << "the time moves while the movie plays";

    input.click(display, cx, cy);
    // This wait lets the pause take effect before the time is sampled; the sample taken half a
    // second later must then be exactly equal.
    runFor(*app, 0.3);
    EXPECT_FALSE(movie->isPlaying());
    double paused = seconds(playback->currentTime());
    runFor(*app, 0.5);
    EXPECT_DOUBLE_EQ(seconds(playback->currentTime()), paused) << "and stands still once paused";
    // After the pause, the middle button offers play: again.
    EXPECT_EQ(center->action().name(), "play:");
    XCloseDisplay(display);

    window->orderOut();
    HXApplication::setSharedApplication(nullptr);
#endif
}
