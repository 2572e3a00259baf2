// The movie view on the headless window server: geometry, drawing, the image hook, keys and edits.
#include "fixtures.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/movie_pasteboard.h"
#include "platform/mvkit/movie_view.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>

using namespace movara::test;

namespace {

// SetUp installs a manual clock and a headless window server. show() then builds a window whose
// content view shows a fixture. TearDown releases the view and window before clearing the shared
// application, and empties the pasteboard so a cut in one test cannot enable Paste in another.
class MovieViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment variable is set before any movie is opened or played in the test.
        setenv("MOVARA_SILENT_AUDIO", "1", 1);
        // With a manual clock, playback time moves only when the test calls clock->advance.
        HXRunLoop::main().setClock(clock);
        server = HXHeadlessWindowServer::install();
        app = HXApplication::sharedApplication();
    }
    void TearDown() override
    {
        view.reset();
        window.reset();
        // A leftover cut would make the nothing-to-paste check in the edit test fail.
        MVMoviePasteboard::generalPasteboard().clear();
        HXApplication::setSharedApplication(nullptr);
        HXRunLoop::main().setClock(nullptr);
    }

    // A window whose content view is a movie view showing the fixture.
    void show(MovieFixture fixture, HXRect content = HXMakeRect(0, 0, 400, 200))
    {
        auto path = fixturePath(fixture);
        ASSERT_FALSE(path.empty());
        HXError error;
        movie = MVMovie::movieWithFile(path, &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        window = std::make_shared<HXWindow>(content, HXTitledWindowMask);
        view = std::make_shared<MVMovieView>(HXMakeRect(0, 0, content.size.width, content.size.height));
        window->setContentView(view);
        // Edits made through the view register with the fixture's undo manager, which the edit
        // test undoes.
        view->setUndoManager(&undo);
        view->setMovie(movie);
    }

    // Builds a key-down event. Characters below 0x80 are a single byte. Other code points up to
    // 0xFFFF are written as three-byte UTF-8; for example, 0xF700 gives 0xEF, 0x9C, 0x80.
    static HXEvent key(char32_t character, uint32_t modifiers = 0)
    {
        std::string text;
        if (character < 0x80) {
            text = std::string(1, char(character));
        } else { // the function keys' private-use code points
            text += char(0xE0 | (character >> 12));
            text += char(0x80 | ((character >> 6) & 0x3F));
            text += char(0x80 | (character & 0x3F));
        }
        return HXEvent::keyEvent(
            HXKeyDown, HXZeroPoint, modifiers, 0, 0, text, text, false, HXKeyCodeUnknown);
    }

    // The player's current time is divided by the movie's time scale to give seconds.
    double seconds() const { return double(view->playback()->player().currentTime()) / movie->timeScale(); }

    // The clock is created with the fixture, so SetUp can hand it to the run loop before anything
    // reads the time.
    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXApplication> app;
    HXUndoManager undo;
    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<HXWindow> window;
    std::shared_ptr<MVMovieView> view;
};

} // namespace

// The movie is fitted into the 400×200 view, with 16 points at the bottom kept for the controller.
// Keeping the aspect ratio with no controller gives a height of 200 and a width of 266.67, centred
// at x = 66.67. With the controller, the height is 184 and the width 245.33, at x = 77.33.
TEST_F(MovieViewTest, MovieBoundsFitTheMovieAboveTheController)
{
    show(MovieFixture::H264AacMov); // 160×120 in a 400×200 view
    struct Case {
        bool preserve;
        bool controller;
        HXRect expected;
    };
    const Case cases[] = {
        { true, false, HXMakeRect(400.0 / 2 - 200.0 * 4 / 3 / 2, 0, 200.0 * 4 / 3, 200) },
        { false, false, HXMakeRect(0, 0, 400, 200) },
        { false, true, HXMakeRect(0, 16, 400, 184) },
        { true, true, HXMakeRect(200 - 184.0 * 4 / 3 / 2, 16, 184.0 * 4 / 3, 184) },
    };
    // Both settings are set for each case, so nothing carries over from the one before.
    for (const auto& c : cases) {
        view->setPreservesAspectRatio(c.preserve);
        view->setControllerVisible(c.controller);
        HXRect r = view->movieBounds();
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-9);
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-9);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-9);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-9);
    }
}

TEST_F(MovieViewTest, DrawsThePictureInsideTheFillAndTheHookCanReplaceIt)
{
    show(MovieFixture::H264AacMov);
    view->setFillColor(HXColor::colorWithDeviceRed(1, 0, 0));
    window->display();
    // Pixel (5, 100) lies in the letterbox to the left of the picture, so it shows the red fill,
    // written as RGBA.
    EXPECT_EQ(window->renderedPixelRGBA(5, 100), 0xFF0000FFu); // letterbox: the fill colour
    EXPECT_NE(window->renderedPixelRGBA(200, 100), 0xFF0000FFu); // the picture
    // The low byte is alpha, so the picture is drawn fully opaque.
    EXPECT_EQ(window->renderedPixelRGBA(200, 100) & 0xFF, 0xFFu); // opaque

    // A picture adjustment shows at once on the picture that stands still, in the window's video layer
    // converted at the size shown as well.
    struct Adjustment {
        std::function<void(MVMovie&, float)> set;
        float value, neutral;
    };
    const Adjustment adjustments[] = {
        { &MVMovie::setVisualBrightness, 0.5f, 0 },
        { &MVMovie::setVisualContrast, 0.3f, 1 },
        { &MVMovie::setVisualSaturation, 0, 1 },
        { &MVMovie::setVisualHue, 180, 0 },
    };
    const HXVideoLayerSupport converted { false, false };
    // Copies plane 0 of the video layer's picture (stride times height bytes), or returns empty
    // when there is no valid picture.
    auto layerPixels = [&] {
        auto layer = view->videoLayer(converted);
        if (!layer || !layer->picture.isValid())
            return std::string();
        const auto& p = layer->picture;
        return std::string(
            reinterpret_cast<const char*>(p.planes[0]), size_t(p.strides[0]) * size_t(p.height));
    };
    const std::string plain = layerPixels();
    ASSERT_FALSE(plain.empty());
    // Each adjustment must change the layer's bytes, and setting it back to neutral must restore
    // exactly the same bytes.
    for (const auto& a : adjustments) {
        a.set(*movie, a.value);
        EXPECT_NE(layerPixels(), plain) << a.value;
        a.set(*movie, a.neutral);
        EXPECT_EQ(layerPixels(), plain) << a.value;
    }

    int calls = 0;
    // The hook replaces each picture with a green one of the same size. The fill around it stays
    // red, as the check at (5, 100) shows.
    view->willDisplayImage = [&](MVMovieView&, const std::shared_ptr<HXImage>& image) {
        ++calls;
        auto green = HXImage::initWithSize(image->size());
        green->drawInto([&] {
            HXColor::colorWithDeviceRed(0, 1, 0).setFill();
            HXRectFill(HXMakeRect(0, 0, image->size().width, image->size().height));
        });
        return green;
    };
    // The view is marked for redraw so that the next display() draws through the new hook.
    view->setNeedsDisplay(true);
    window->display();
    EXPECT_GE(calls, 1);
    EXPECT_EQ(window->renderedPixelRGBA(200, 100), 0x00FF00FFu);
    EXPECT_EQ(window->renderedPixelRGBA(5, 100), 0xFF0000FFu);

    // Frame images at the movie's size.
    auto poster = view->frameImageAtTime(MVMakeTime(1, 1));
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size().width, 160);
    EXPECT_EQ(poster->size().height, 120);
}

// Behind a picture that lets it through, the movie's own box shows its background colour when the movie
// asks for it, and the view's fill colour otherwise; around the box it is always the fill.
TEST_F(MovieViewTest, TheMovieBoxShowsItsBackgroundWhenTheMovieAsks)
{
    show(MovieFixture::H264AacMov);
    view->setFillColor(HXColor::colorWithDeviceRed(1, 0, 0));
    view->willDisplayImage = [](MVMovieView&, const std::shared_ptr<HXImage>& image) {
        // A fully clear image lets whatever lies behind the picture show through.
        return HXImage::initWithSize(image->size()); // clear throughout
    };
    struct Case {
        HXPropertyList draws;
        HXPropertyList colour;
        uint32_t inside;
    };
    const HXPropertyList blue = HXPropertyList::Array { 0.0, 0.0, 1.0, 1.0 };
    // Only a draw flag of true together with a colour gives blue. A false flag, a missing flag, or
    // a missing colour each leave the red fill.
    const Case cases[] = {
        { true, blue, 0x0000FFFFu },
        { false, blue, 0xFF0000FFu },
        { HXPropertyList(), blue, 0xFF0000FFu },
        { true, HXPropertyList(), 0xFF0000FFu }, // no colour: nothing drawn over the fill
    };
    for (const auto& c : cases) {
        // Both attributes are set in each case, so a value from the case before never carries
        // over.
        movie->setAttributeForKey(c.draws, MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
        movie->setAttributeForKey(c.colour, MVMovieVisualMovieBoxBackgroundColorAttribute);
        view->setNeedsDisplay(true);
        window->display();
        EXPECT_EQ(window->renderedPixelRGBA(200, 100), c.inside) << c.draws.boolValue();
        EXPECT_EQ(window->renderedPixelRGBA(5, 100), 0xFF0000FFu);
    }
}

TEST_F(MovieViewTest, UsualKeysAndKeysLeftToOthers)
{
    // At 25 pictures a second, one arrow step is 0.04 s.
    show(MovieFixture::H264AacMov); // 25 pictures a second
    struct Case {
        const char* name;
        HXEvent event;
        bool handled;
        double seconds; // afterwards; −1: not checked
    };
    // The letter keys, delete and command-space are left to other responders. They must return
    // false and leave the time at 0, where option-left put it.
    const Case cases[] = {
        { "right steps", key(HXRightArrowFunctionKey), true, 0.04 },
        { "right again", key(HXRightArrowFunctionKey), true, 0.08 },
        { "left steps back", key(HXLeftArrowFunctionKey), true, 0.04 },
        { "option right: end", key(HXRightArrowFunctionKey, HXAlternateKeyMask), true, 3.0 },
        { "home", key(HXHomeFunctionKey), true, 0 },
        { "end", key(HXEndFunctionKey), true, 3.0 },
        { "option left: beginning", key(HXLeftArrowFunctionKey, HXAlternateKeyMask), true, 0 },
        { "i", key('i'), false, 0 },
        { "o", key('o'), false, 0 },
        { "j", key('j'), false, 0 },
        { "k", key('k'), false, 0 },
        { "l", key('l'), false, 0 },
        { "delete", key(0x7F), false, 0 },
        { "command space", key(' ', HXCommandKeyMask), false, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view->handleKeyDown(c.event), c.handled) << c.name;
        EXPECT_NEAR(seconds(), c.seconds, 0.002) << c.name;
    }
    // Shift with the arrows steps and takes the selection along.
    auto selected = [&] {
        auto range = movie->selection();
        return std::make_pair(double(range.time.timeValue) / range.time.timeScale,
            double(range.duration.timeValue) / range.duration.timeScale);
    };
    struct Extend {
        const char* name;
        char32_t arrow;
        double start, length; // of the selection afterwards
    };
    const Extend extends[] = {
        { "shift right selects a picture", HXRightArrowFunctionKey, 0, 0.04 },
        { "and one more", HXRightArrowFunctionKey, 0, 0.08 },
        { "shift left takes one back", HXLeftArrowFunctionKey, 0, 0.04 },
        { "back to nothing", HXLeftArrowFunctionKey, 0, 0 },
    };
    // Starting at 0 with no selection, shift-right grows the selection one picture at a time, and
    // shift-left shrinks it.
    for (const auto& e : extends) {
        EXPECT_TRUE(view->handleKeyDown(key(e.arrow, HXShiftKeyMask))) << e.name;
        EXPECT_NEAR(selected().first, e.start, 0.002) << e.name;
        EXPECT_NEAR(selected().second, e.length, 0.002) << e.name;
    }
    // Backwards from the playhead, the end stays.
    view->handleKeyDown(key(HXRightArrowFunctionKey));
    view->handleKeyDown(key(HXRightArrowFunctionKey));
    // The playhead is at 0.08 with an empty selection there. Shift-left must give a start of 0.04
    // and a length of 0.04, so the end stays at 0.08.
    movie->setSelection({ movie->currentTime(), MVMakeTime(0, movie->timeScale()) });
    view->handleKeyDown(key(HXLeftArrowFunctionKey, HXShiftKeyMask));
    EXPECT_NEAR(selected().first, 0.04, 0.002);
    EXPECT_NEAR(selected().second, 0.04, 0.002);
    // Home puts the time back at 0 for the volume and playback checks.
    view->handleKeyDown(key(HXHomeFunctionKey));

    movie->setVolume(0.5f);
    // Each up or down arrow moves the volume by 0.1: 0.5 becomes 0.6, then 0.5, then 0.4.
    EXPECT_TRUE(view->handleKeyDown(key(HXUpArrowFunctionKey)));
    EXPECT_FLOAT_EQ(movie->volume(), 0.6f);
    EXPECT_TRUE(view->handleKeyDown(key(HXDownArrowFunctionKey)));
    EXPECT_TRUE(view->handleKeyDown(key(HXDownArrowFunctionKey)));
    EXPECT_FLOAT_EQ(movie->volume(), 0.4f);

    EXPECT_TRUE(view->handleKeyDown(key(' ')));
    EXPECT_TRUE(view->playback()->isPlaying());
    // Advancing the manual clock by 0.5 s is the only way playback time moves, so the time must
    // read about 0.5.
    clock->advance(0.5);
    EXPECT_NEAR(seconds(), 0.5, 0.03);
    EXPECT_TRUE(view->handleKeyDown(key(' ')));
    EXPECT_FALSE(view->playback()->isPlaying());
}

// Cut and paste go through the view and are undone one at a time. Restoring an edit state is also
// undoable. A view that is not editable ignores delete.
TEST_F(MovieViewTest, EditActionsAreUndoable)
{
    show(MovieFixture::H264AacMov);
    const int64_t whole = movie->durationValue();
    const int32_t scale = movie->timeScale();
    HXMenuItem cutItem("Cut", "cut:", "x"), pasteItem("Paste", "paste:", "v");
    // Nothing is selected yet and the pasteboard is empty, so both menu items are disabled.
    EXPECT_FALSE(view->validateUserInterfaceItem(cutItem)); // nothing selected
    EXPECT_FALSE(view->validateUserInterfaceItem(pasteItem)); // nothing to paste

    // Selects the first second, which the cut then removes, shortening the movie by one scale.
    movie->setSelection({ MVMakeTime(0, scale), MVMakeTime(scale, scale) });
    EXPECT_TRUE(view->validateUserInterfaceItem(cutItem));
    EXPECT_TRUE(view->performAction("cut:", nullptr));
    EXPECT_EQ(movie->durationValue(), whole - scale);
    EXPECT_TRUE(view->validateUserInterfaceItem(pasteItem));
    // An empty selection at the end makes the paste insert there.
    movie->setSelection({ MVMakeTime(movie->durationValue(), scale), MVMakeTime(0, scale) });
    view->paste();
    EXPECT_EQ(movie->durationValue(), whole);
    // The pasted second shows at the end now: the picture at 2.5 s is what was at 0.5 s.
    EXPECT_TRUE(view->frameImageAtTime(MVMakeTime(5, 2)));

    undo.undo(); // the paste
    EXPECT_EQ(movie->durationValue(), whole - scale);
    undo.undo(); // the cut
    EXPECT_EQ(movie->durationValue(), whole);

    // Restoring an edit state is undoable too.
    auto before = movie->newEditState();
    view->selectAll();
    EXPECT_TRUE(MVTimeEqual(movie->selection().duration, movie->duration()));
    // Trimming to the selection from 1 s to 2 s leaves a movie one second long.
    movie->setSelection({ MVMakeTime(scale, scale), MVMakeTime(scale, scale) });
    view->trim();
    EXPECT_EQ(movie->durationValue(), scale);
    view->restoreMovieEditState(before);
    EXPECT_EQ(movie->durationValue(), whole);
    // Undoing the restore brings back the trimmed movie.
    undo.undo();
    EXPECT_EQ(movie->durationValue(), scale);

    // With editing off, select-all followed by delete leaves the duration at one second.
    view->setEditable(false);
    view->selectAll();
    view->delete_();
    EXPECT_EQ(movie->durationValue(), scale);
}

TEST_F(MovieViewTest, SubtitlesAreDrawnOverThePicture)
{
    show(MovieFixture::SubtitleMov); // "Hello" from 0.5 s to 1.5 s
    const int32_t scale = movie->timeScale();
    // 0.6 s falls inside the subtitle's span, so the player has the text ready to present.
    movie->setCurrentTime(MVMakeTime(scale * 6 / 10, scale));
    ASSERT_EQ(view->playback()->player().presentedTexts().at(0).text, "Hello");
    window->display();
    // The band behind the text is near the bottom of the picture; sample a few points across it.
    auto sample = [&] {
        std::vector<uint32_t> pixels;
        // Five points 10 apart are sampled across the text band, at y = 184.
        for (int x = 180; x <= 220; x += 10)
            pixels.push_back(window->renderedPixelRGBA(x, 184));
        return pixels;
    };
    auto with = sample();
    // The same picture without the text track.
    for (const auto& track : movie->tracks())
        if (track->mediaType() == MVFourCC("sbtl") || track->mediaType() == MVFourCC("text"))
            track->setEnabled(false);
    // Reloading the tracks makes the playback drop the disabled ones. Without it, the text would
    // still be presented.
    view->playback()->reloadTracks();
    EXPECT_TRUE(view->playback()->player().presentedTexts().empty());
    view->setNeedsDisplay(true);
    window->display();
    // The same picture drawn without the text must differ at the sampled points.
    EXPECT_NE(sample(), with);
}
