// The audio/video adjustments panel on the headless toolkit, with movies made by ffmpeg: the speed and
// jog mappings, which groups a movie enables, each slider acting on the movie, the resets (stored values
// or neutral ones), the jog stopping a stopped movie again and handing a playing one back to its
// preferred rate, the layout without a picture group when pictures cannot be adjusted, following the
// main player window, hiding for a full-screen presentation on the panel's screen, and the state kept at
// quit.
#include "document/movie_document.h"
#include "document/persistence.h"
#include "fullscreen/display_services.h"
#include "fullscreen/presentation_window_controller.h"
#include "inspectors/av_controls.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"
#include "player/controls/detent_slider.h"
#include "test_support.h"
#include "tests/platform/mvkit/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace movara::test;

namespace {

// Two screens side by side: the first 1280 × 800 with a visible frame 22 points shorter, the
// second 1024 × 768 starting at x = 1280, so together they span x from 0 to 2304.
const std::vector<HXScreen> kScreens
    = { HXScreen(1, { { 0, 0 }, { 1280, 800 } }, { { 0, 0 }, { 1280, 778 } }),
          HXScreen(7, { { 1280, 0 }, { 1024, 768 } }, { { 1280, 0 }, { 1024, 768 } }) };

// Display services that report the same single mode for every display and accept every switch, so
// a full-screen entry in these tests never fails on display modes.
struct AnyDisplays : FSDisplayServices {
    std::optional<FSDisplayMode> currentMode(uint32_t) override
    {
        return FSDisplayMode { 1280, 800, 24, 60 };
    }
    std::vector<FSDisplayMode> availableModes(uint32_t) override { return { { 1280, 800, 24, 60 } }; }
    bool switchToMode(uint32_t, const FSDisplayMode&) override { return true; }
};

// From 2 to 7 the rate rises by a quarter of normal speed per unit, rate = value / 4 (4 gives 1, 7
// gives 1.75); above 7 it rises faster, to 3 at 8, and anything under 2 stays at half speed.
TEST(AVControlsMapping, SpeedSliderValuesGiveTheirRates)
{
    struct Case {
        double value;
        float rate;
    };
    const Case cases[] = {
        { 2.0, 0.5f }, // ½×
        { 4.0, 1.0f }, // the detent: normal speed
        { 6.0, 1.5f },
        { 7.0, 1.75f },
        { 7.5, 2.5f },
        { 8.0, 3.0f }, // 3×
        { 1.0, 0.5f }, // below the slider's low end: still half speed
        { 0.0, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AVControls::rateForSpeedValue(c.value), c.rate) << c.value;
}

TEST(AVControlsMapping, TheSpeedSliderShowsARateWhereTouchingItKeepsThatRate)
{
    // Showing a rate and reading the slider back gives the same rate wherever the slider can give it
    // (twice the speed must not come back as three times).
    for (float rate : { 0.5f, 0.75f, 1.0f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f })
        EXPECT_FLOAT_EQ(AVControls::rateForSpeedValue(AVControls::speedValueForRate(rate)), rate) << rate;
    // Normal speed shows at the slider's detent value.
    EXPECT_EQ(AVControls::speedValueForRate(1.0f), AVControlsNormalSpeedValue);
    // Rates the slider cannot give show at its nearest reachable place, never beyond its ends.
    EXPECT_EQ(AVControls::speedValueForRate(1.9f), 7.0);
    EXPECT_EQ(AVControls::speedValueForRate(0.0f), 2.0);
}

// The value is signed and 10 is full throw: 9.5 is 0.95 of it, giving 0.3 × 0.95² ≈ 0.271, while 1
// and −5 would give less than a quarter and are raised to ±0.25; 0 is rest.
TEST(AVControlsMapping, JogValuesGiveSignedShuttleRates)
{
    struct Case {
        double value;
        float rate;
    };
    const Case cases[] = {
        { 0, 0.0f },
        { 10, 0.3f },
        { -10, -0.3f },
        { 1, 0.25f }, // slow ones are raised to a quarter
        { -5, -0.25f },
        { 9.5, float(0.3 * 0.95 * 0.95) },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AVControls::shuttleRateForValue(c.value), c.rate) << c.value;
}

// Each test gets the two headless screens, a manual clock, the display services above, a fresh
// document controller and the shared controls; TearDown releases the controls, closes every
// document opened through open and clears each shared object so the next test starts bare.
class AVControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = HXHeadlessWindowServer::install(kScreens);
        HXRunLoop::main().setClock(clock);
        FSDisplayServices::setShared(displays);
        HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
        // The panel's title comes from the program's bundle.
        ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 0);
        // The shared controls; their panel exists only once shown or once an interface is loaded
        // into them.
        controls = AVControls::avControls();
    }
    void TearDown() override
    {
        controls.reset();
        // Releasing the shared controls makes the next avControls call build new ones, which the
        // tests use as a fresh launch.
        AVControls::releaseAVControls();
        for (auto& doc : docs)
            doc->close();
        docs.clear();
        FSDisplayServices::setShared(nullptr);
        HXDocumentController::setSharedDocumentController(nullptr);
        HXRunLoop::main().setClock(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }

    // Opens a fixture movie as a shown document whose movie window is key and in front, so the
    // panel follows it; returns null when ffmpeg could not make the file or it would not open, and
    // keeps the document in docs so TearDown closes it.
    std::shared_ptr<MVPMovieDocument> open(MovieFixture fixture)
    {
        auto path = fixturePath(fixture);
        if (path.empty())
            return nullptr;
        auto doc = MVPMovieDocument::documentWithContentsOfFile(path.string(), "Movie", false, nullptr);
        if (!doc)
            return nullptr;
        HXDocumentController::sharedDocumentController()->addDocument(doc);
        doc->makeWindowControllers();
        doc->showWindows();
        doc->movieWindow()->makeKeyAndOrderFront();
        docs.push_back(doc);
        return doc;
    }

    // Moves a slider as the user would: its value, then its action to its target.
    static void slide(const std::shared_ptr<HXSlider>& slider, double value)
    {
        // A failed ASSERT here returns only from this helper; the test goes on.
        ASSERT_TRUE(slider);
        slider->setDoubleValue(value);
        slider->sendAction();
    }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
    std::shared_ptr<AnyDisplays> displays = std::make_shared<AnyDisplays>();
    std::shared_ptr<AVControls> controls;
    std::vector<std::shared_ptr<MVPMovieDocument>> docs;
};

// Opens a fixture or skips the whole test; the use site's semicolon ends the skip statement.
#define OPEN_OR_SKIP(doc, fixture)                                                                           \
    auto doc = open(fixture);                                                                                \
    if (!doc)                                                                                                \
    GTEST_SKIP() << "ffmpeg could not make " << fixtureName(fixture)

TEST_F(AVControlsTest, OpensOnTheMainPlayersMovieAndTogglesWithoutBecomingKey)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    // The first toggle loads and shows the panel, which takes the front movie at once.
    controls->toggleAVControlsVisibility();
    ASSERT_TRUE(controls->avControlsPanel());
    EXPECT_TRUE(controls->isVisible());
    EXPECT_EQ(controls->movie(), doc->movie()) << "the movie in front at once";
    EXPECT_EQ(controls->avControlsPanel()->level(), HXFloatingWindowLevel);
    // The panel shows without taking key status.
    EXPECT_FALSE(controls->isKey());
    EXPECT_FALSE(controls->avControlsPanel()->canBecomeMainWindow()) << "the player window stays main";
    EXPECT_EQ(controls->avControlsPanel()->title(), "A/V Controls");
    // The speed slider's detent sits at 4, the value that gives normal speed.
    EXPECT_EQ(controls->speedControlSlider()->detentCell()->detentAtValue(), 4.0f);
    controls->toggleAVControlsVisibility();
    EXPECT_FALSE(controls->isVisible());
    EXPECT_EQ(controls->movie(), nullptr) << "a closed panel lets go of its movie";
}

TEST_F(AVControlsTest, EveryLabelShowsItsWholeTextInsideThePanel)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    // The panel as it first opens, then the layout used where pictures cannot be filtered.
    for (bool minimal : { false, true }) {
        SCOPED_TRACE(minimal ? "without pictures" : "with pictures");
        // Each layout gets new controls; the minimal interface is loaded into them before their
        // first show so that show uses it.
        AVControls::releaseAVControls();
        controls = AVControls::avControls();
        if (minimal) {
            ASSERT_TRUE(HXInterfaceLoader::loadInterfaceNamed(AVControlsMinimalInterfaceName, controls));
        }
        controls->toggleAVControlsVisibility();
        ASSERT_TRUE(controls->avControlsPanel());
        auto content = controls->avControlsPanel()->contentView();
        HXRect bounds = content->bounds();
        int labels = 0;
        // Walks every view under the content view with an explicit stack; text fields with text
        // count as labels.
        std::vector<std::shared_ptr<HXView>> views { content };
        while (!views.empty()) {
            auto view = views.back();
            views.pop_back();
            for (const auto& sub : view->subviews())
                views.push_back(sub);
            auto field = std::dynamic_pointer_cast<HXTextField>(view);
            if (!field || field->stringValue().empty())
                continue;
            ++labels;
            // The label's frame in content coordinates must lie within the content bounds, and its
            // cell's natural width must fit the frame so no text is cut.
            HXRect frame = field->convertRectToView(field->bounds(), content.get());
            EXPECT_TRUE(HXContainsRect(bounds, frame))
                << field->stringValue() << " " << HXStringFromRect(frame);
            EXPECT_LE(field->cell()->cellSize().width, frame.size.width) << field->stringValue();
        }
        // More than ten labels must be found in each layout.
        EXPECT_GT(labels, 10);
        controls->toggleAVControlsVisibility();
    }
}

TEST_F(AVControlsTest, TheLayoutWithoutPicturesHasNoPictureGroupAndALongVolumeSlider)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    // The layout used where pictures cannot be filtered, loaded before a new panel is first shown.
    controls->toggleAVControlsVisibility();
    AVControls::releaseAVControls();
    controls = AVControls::avControls();
    ASSERT_FALSE(controls->avControlsPanel());
    // Loading the minimal interface before the first show gives a panel without the picture group,
    // whose gain slider is 260 wide.
    ASSERT_TRUE(HXInterfaceLoader::loadInterfaceNamed(AVControlsMinimalInterfaceName, controls));
    EXPECT_FALSE(controls->brightnessControlSlider());
    EXPECT_FALSE(controls->videoResetButton());
    EXPECT_FALSE(controls->videoLabel());
    EXPECT_EQ(controls->gainControlSlider()->frame().size.width, 260);
    controls->toggleAVControlsVisibility();
    ASSERT_TRUE(controls->isVisible());
    EXPECT_TRUE(controls->gainControlSlider()->isEnabled()) << "the other groups work as before";
    EXPECT_TRUE(controls->speedControlSlider()->isEnabled());
    // The sliders still reach the movie: gain 0.5 becomes the volume, and the audio reset brings
    // back the preferred volume.
    slide(controls->gainControlSlider(), 0.5);
    EXPECT_FLOAT_EQ(doc->movie()->volume(), 0.5f);
    controls->audioResetButton()->performClick();
    EXPECT_FLOAT_EQ(doc->movie()->volume(), doc->movie()->preferredVolume());
}

TEST_F(AVControlsTest, WithoutPictureAdjustmentsThePanelIsLoadedWithoutItsPictureGroup)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    // The test program's own configuration folder holds the media keys.
    const std::string keys = MVMediaKeys::mediaKeys().path();
    std::filesystem::create_directories(std::filesystem::path(keys).parent_path());
    // Marks image filters unavailable; after the reload, new controls load without the picture
    // group, as in the minimal layout.
    ASSERT_TRUE(HXPropertyList(HXPropertyList::Dictionary { { "MVImageFiltersAvailable", false } }).writeToFile(keys));
    MVMediaKeys::mediaKeys().reload();
    AVControls::releaseAVControls();
    controls = AVControls::avControls();
    controls->toggleAVControlsVisibility();
    EXPECT_FALSE(controls->brightnessControlSlider());
    EXPECT_EQ(controls->gainControlSlider()->frame().size.width, 260);
    EXPECT_TRUE(controls->gainControlSlider()->isEnabled());
    // The movie's stored adjustments no longer reach its pictures.
    doc->movie()->setVisualBrightness(0.5f);
    // With filters unavailable, a brightness set on the movie leaves the playback's picture
    // adjustments at their default.
    EXPECT_EQ(MVMoviePlayback::playbackForMovie(doc->movie())->visualAdjustments(), MVPictureAdjustments {});

    // Removing the file and reloading brings the full panel back in new controls.
    std::filesystem::remove(keys);
    MVMediaKeys::mediaKeys().reload();
    AVControls::releaseAVControls();
    controls = AVControls::avControls();
    controls->toggleAVControlsVisibility();
    EXPECT_TRUE(controls->brightnessControlSlider()) << "the whole panel again";
}

TEST_F(AVControlsTest, EnablesTheGroupsTheMovieCanTake)
{
    struct Case {
        MovieFixture fixture;
        bool audio;
        bool video;
        bool playback;
    };
    // Sound only leaves the picture group off, picture only leaves the audio group and pitch off,
    // and speed and jog are on for all three.
    const Case cases[] = {
        { MovieFixture::H264AacMov, true, true, true },
        { MovieFixture::PcmWav, true, false, true }, // sound only
        { MovieFixture::TimecodeMov, false, true, true }, // picture only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fixtureName(c.fixture));
        auto doc = open(c.fixture);
        // A skip here ends the whole test, including the cases after it.
        if (!doc)
            GTEST_SKIP() << "ffmpeg could not make " << fixtureName(c.fixture);
        // The panel is shown once; each later open is followed by the open panel, as the next
        // check confirms.
        if (!controls->isVisible())
            controls->toggleAVControlsVisibility();
        ASSERT_EQ(controls->movie(), doc->movie());
        EXPECT_EQ(controls->gainControlSlider()->isEnabled(), c.audio);
        EXPECT_EQ(controls->balanceControlSlider()->isEnabled(), c.audio);
        EXPECT_EQ(controls->bassControlSlider()->isEnabled(), c.audio);
        EXPECT_EQ(controls->trebleControlSlider()->isEnabled(), c.audio);
        EXPECT_EQ(controls->audioResetButton()->isEnabled(), c.audio);
        EXPECT_EQ(controls->pitchControlSlider()->isEnabled(), c.audio)
            << "the sound passes the pitch shifter";
        EXPECT_EQ(controls->brightnessControlSlider()->isEnabled(), c.video);
        EXPECT_EQ(controls->tintControlSlider()->isEnabled(), c.video);
        EXPECT_EQ(controls->videoResetButton()->isEnabled(), c.video);
        EXPECT_EQ(controls->speedControlSlider()->isEnabled(), c.playback);
        EXPECT_EQ(controls->jogControlSlider()->isEnabled(), c.playback);
        // Group labels are white when their group is enabled and grey when not.
        EXPECT_EQ(
            controls->audioLabel()->textColor(), c.audio ? HXColor::whiteColor() : HXColor::grayColor());
        EXPECT_EQ(
            controls->videoLabel()->textColor(), c.video ? HXColor::whiteColor() : HXColor::grayColor());
    }
    // With no movie every group is disabled.
    controls->setMovie(nullptr);
    EXPECT_FALSE(controls->gainControlSlider()->isEnabled());
    EXPECT_FALSE(controls->brightnessControlSlider()->isEnabled());
    EXPECT_FALSE(controls->speedControlSlider()->isEnabled());
}

TEST_F(AVControlsTest, EachSliderActsOnTheMovieAndTheResetsBringBackNeutralValues)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    controls->toggleAVControlsVisibility();
    auto movie = doc->movie();
    // A preferred volume of 0.75 makes the gain reset's target differ from the no-movie neutral
    // gain of 1.
    movie->setPreferredVolume(0.75f);
    struct Case {
        const char* name;
        std::shared_ptr<HXSlider> slider;
        double value;
        // Each case reads its value back through a member-function pointer on the movie.
        float (MVMovie::*getter)() const;
        float neutral;
        long resetTag;
    };
    const Case cases[] = {
        { "gain", controls->gainControlSlider(), 0.25, &MVMovie::volume, 0.75f, AVControlsAudioResetTag },
        { "balance", controls->balanceControlSlider(), -0.5, &MVMovie::balance, 0, AVControlsAudioResetTag },
        { "bass", controls->bassControlSlider(), 6, &MVMovie::bass, 0, AVControlsAudioResetTag },
        { "treble", controls->trebleControlSlider(), -4, &MVMovie::treble, 0, AVControlsAudioResetTag },
        { "pitch", controls->pitchControlSlider(), 300, &MVMovie::pitch, 0, AVControlsAudioResetTag },
        { "brightness", controls->brightnessControlSlider(), 0.25, &MVMovie::visualBrightness, 0,
            AVControlsVideoResetTag },
        { "colour", controls->colorControlSlider(), 1.5, &MVMovie::visualSaturation, 1,
            AVControlsVideoResetTag },
        { "contrast", controls->contrastControlSlider(), 0.5, &MVMovie::visualContrast, 1,
            AVControlsVideoResetTag },
        { "tint", controls->tintControlSlider(), 90, &MVMovie::visualHue, 0, AVControlsVideoResetTag },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slide(c.slider, c.value);
        // Each slider's value reaches the movie unchanged, so the movie reports exactly the value
        // slid.
        EXPECT_FLOAT_EQ(((*movie).*c.getter)(), float(c.value));
    }
    // One click of each reset brings back the neutral values, and every slider shows them.
    for (auto button : { controls->audioResetButton(), controls->videoResetButton() })
        button->performClick();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(((*movie).*c.getter)(), c.neutral);
        EXPECT_FLOAT_EQ(float(c.slider->doubleValue()), c.neutral) << "the slider shows it";
    }

    // The speed slider plays at its rate and makes it the preferred one.
    slide(controls->speedControlSlider(), 2.0);
    EXPECT_FLOAT_EQ(movie->rate(), 0.5f);
    EXPECT_FLOAT_EQ(movie->preferredRate(), 0.5f);
    slide(controls->speedControlSlider(), 8.0);
    EXPECT_FLOAT_EQ(movie->rate(), 3.0f);
    // Stops the movie the speed slider set playing.
    movie->stop();
}

// With no movie the disabled sliders rest at the neutral settings: at a launch with no movie, and after
// the last movie, whose values were moved away from neutral, closes.
TEST_F(AVControlsTest, WithoutAMovieTheSlidersShowNeutralValues)
{
    // Checks that every slider rests at its neutral value and is disabled; a failed ASSERT inside
    // returns only from this lambda. With no movie, gain rests at 1 and speed at the normal speed
    // value.
    auto expectNeutral = [&] {
        struct Case {
            const char* name;
            std::shared_ptr<HXSlider> slider;
            double neutral;
        };
        const Case cases[] = {
            { "gain", controls->gainControlSlider(), 1 },
            { "balance", controls->balanceControlSlider(), 0 },
            { "bass", controls->bassControlSlider(), 0 },
            { "treble", controls->trebleControlSlider(), 0 },
            { "pitch", controls->pitchControlSlider(), 0 },
            { "brightness", controls->brightnessControlSlider(), 0 },
            { "colour", controls->colorControlSlider(), 1 },
            { "contrast", controls->contrastControlSlider(), 1 },
            { "tint", controls->tintControlSlider(), 0 },
            { "speed", controls->speedControlSlider(), AVControlsNormalSpeedValue },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(c.slider);
            EXPECT_DOUBLE_EQ(c.slider->doubleValue(), c.neutral);
            EXPECT_FALSE(c.slider->isEnabled());
        }
    };
    {
        SCOPED_TRACE("shown with no movie open");
        controls->toggleAVControlsVisibility();
        ASSERT_EQ(controls->movie(), nullptr);
        expectNeutral();
    }
    auto doc = open(MovieFixture::H264AacMov);
    if (!doc)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    ASSERT_EQ(controls->movie(), doc->movie());
    // Moves every slider away from neutral so closing the movie has values to undo.
    for (const auto& [slider, value] :
        std::vector<std::pair<std::shared_ptr<HXSlider>, double>> { { controls->gainControlSlider(), 0.25 },
            { controls->balanceControlSlider(), -0.5 }, { controls->bassControlSlider(), 6 },
            { controls->trebleControlSlider(), -4 }, { controls->pitchControlSlider(), 300 },
            { controls->brightnessControlSlider(), 0.25 }, { controls->colorControlSlider(), 0.2 },
            { controls->contrastControlSlider(), 0.3 }, { controls->tintControlSlider(), 90 } })
        slide(slider, value);
    // Half speed as well, then the movie is stopped.
    slide(controls->speedControlSlider(), 2.0);
    doc->movie()->stop();
    {
        SCOPED_TRACE("after the last movie closed");
        // Closing the last document leaves the panel without a movie; its sliders must fall back
        // to neutral, not keep the last movie's values.
        doc->close();
        docs.clear();
        ASSERT_EQ(controls->movie(), nullptr);
        expectNeutral();
    }
}

// The panel comes back at the next launch where the person left it; a place on a screen that is gone
// is not taken.
TEST_F(AVControlsTest, ThePanelComesBackWhereItWasAtTheLastQuit)
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Defaults key under which the panel's frame is stored.
    const std::string key = "HXWindow Frame " + std::string(MVPAVControlsFrameName);
    struct Case {
        const char* name;
        HXPoint left;
        bool kept;
    };
    const Case cases[] = {
        { "on the first screen", { 700, 300 }, true },
        { "on the second screen", { 1500, 200 }, true },
    };
    // Taken on the first show, before this test has stored any place.
    std::optional<HXPoint> firstPlace; // where the panel comes up with no place kept
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controls = AVControls::avControls();
        controls->toggleAVControlsVisibility();
        ASSERT_TRUE(controls->avControlsPanel());
        if (!firstPlace)
            firstPlace = controls->avControlsPanel()->frame().origin;
        HXSize size = controls->avControlsPanel()->frame().size;
        controls->avControlsPanel()->setFrameOrigin(c.left);
        // The quit notice stores the panel's frame under the key.
        HXNotificationCenter::defaultCenter().postNotificationName(HXApplicationWillTerminateNotification);
        EXPECT_FALSE(defaults.stringForKey(key).empty());
        // The next launch.
        controls.reset();
        AVControls::releaseAVControls();
        controls = AVControls::avControls();
        controls->toggleAVControlsVisibility();
        ASSERT_TRUE(controls->avControlsPanel());
        EXPECT_EQ(controls->avControlsPanel()->frame().origin, c.left);
        EXPECT_EQ(controls->avControlsPanel()->frame().size, size) << "the size is the layout's";
        controls.reset();
        AVControls::releaseAVControls();
    }
    // A place no screen shows any more (a screen taken away since): where a first launch puts it.
    defaults.setString("5000 5000 232 417 5000 5000 1024 768", key);
    controls = AVControls::avControls();
    controls->toggleAVControlsVisibility();
    ASSERT_TRUE(controls->avControlsPanel());
    EXPECT_EQ(controls->avControlsPanel()->frame().origin, *firstPlace);
    // Removes the stored frame so later tests start without one.
    defaults.removeObjectForKey(key);
}

TEST_F(AVControlsTest, ResetsBringBackTheValuesStoredInTheMovieEachKeyOnItsOwn)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    controls->toggleAVControlsVisibility();
    auto movie = doc->movie();
    // A colour and a balance are stored in the movie; contrast and bass are not.
    movie->setVisualSaturation(1.25f);
    MVPPersistence::saveMovieColor(*movie);
    movie->setBalance(0.5f);
    MVPPersistence::saveMovieAudioBalance(*movie);
    ASSERT_FLOAT_EQ(MVPPersistence::movieColor(*movie), 1.25f);
    ASSERT_FALSE(MVPPersistence::hasMovieMetaDataItem(MVPPersistenceVisualContrastKey, *movie));
    // Every value is moved away; after both resets the saved ones come back (1.25, 0.5) and the
    // others go to neutral (contrast 1, bass 0), each key on its own.
    movie->setVisualSaturation(0.2f);
    movie->setVisualContrast(1.8f);
    movie->setBalance(-1);
    movie->setBass(5);
    controls->videoResetButton()->performClick();
    controls->audioResetButton()->performClick();
    EXPECT_FLOAT_EQ(movie->visualSaturation(), 1.25f);
    EXPECT_FLOAT_EQ(movie->visualContrast(), 1.0f);
    EXPECT_FLOAT_EQ(movie->balance(), 0.5f);
    EXPECT_FLOAT_EQ(movie->bass(), 0.0f);
}

TEST_F(AVControlsTest, AJogPlaysWhileHeldThenTheMovieStopsOrPlaysOnAsBefore)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    controls->toggleAVControlsVisibility();
    auto movie = doc->movie();
    auto jog = controls->jogControlSlider();
    struct Case {
        const char* name;
        bool allFramesBefore;
        float rateBefore;
        float preferredRate;
        float rateAfter; // when the jog ends: stopped again, or playing on at the preferred rate
    };
    // The last case shows a playing movie going on at its preferred rate, 2, not the 3 it played
    // at before the jog.
    const Case cases[] = {
        { "still, all frames off", false, 0.0f, 1.0f, 0.0f },
        { "still, all frames on", true, 0.0f, 1.0f, 0.0f },
        { "playing", false, 1.0f, 1.0f, 1.0f },
        { "still, preferring half speed", false, 0.0f, 0.5f, 0.0f },
        { "playing fast, preferring double speed", false, 3.0f, 2.0f, 2.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie->setPlaysAllFrames(c.allFramesBefore);
        // From the middle of the movie the jog can move both ways.
        movie->setCurrentTime(MVMakeTime(movie->durationValue() / 2, movie->timeScale()));
        movie->setPreferredRate(c.preferredRate);
        movie->setRate(c.rateBefore);
        // Full forward throw plays at 0.3 with all frames on; full back throw plays at −0.3.
        slide(jog, 10);
        EXPECT_FLOAT_EQ(movie->rate(), 0.3f);
        EXPECT_TRUE(movie->playsAllFrames()) << "every frame while jogging";
        slide(jog, -10);
        EXPECT_FLOAT_EQ(movie->rate(), -0.3f);
        // Letting go ends the jog: a still movie stops again, a playing one goes on at its
        // preferred rate, and the all-frames setting returns to what it was.
        slide(jog, 0);
        EXPECT_FLOAT_EQ(movie->rate(), c.rateAfter);
        EXPECT_EQ(movie->playsAllFrames(), c.allFramesBefore);
        movie->stop();
    }
    movie->setPreferredRate(1.0f);
    movie->stop();

    // Backwards at the start and forwards at the end change nothing.
    movie->setCurrentTime(MVMakeTime(0, movie->timeScale()));
    slide(jog, -10);
    EXPECT_FLOAT_EQ(movie->rate(), 0.0f);
    slide(jog, 0);
    movie->stop();
    movie->setCurrentTime(movie->duration());
    slide(jog, 10);
    EXPECT_FLOAT_EQ(movie->rate(), 0.0f);
    slide(jog, 0);
}

TEST_F(AVControlsTest, FollowsThePlayerWindowThatIsMainAndLetsGoOfAClosedOne)
{
    // b opens last, so it is in front when the panel shows.
    auto a = open(MovieFixture::H264AacMov);
    auto b = open(MovieFixture::MjpegPcmMov);
    if (!a || !b)
        GTEST_SKIP() << "ffmpeg could not make the movies";
    controls->toggleAVControlsVisibility();
    EXPECT_EQ(controls->movie(), b->movie());
    a->movieWindow()->makeKeyAndOrderFront();
    EXPECT_EQ(controls->movie(), a->movie());

    // A new movie in the document's player.
    auto replacement = MVMovie::movieWithFile(fixturePath(MovieFixture::H264AacMov).string(), nullptr);
    // Replacing the movie in a's document moves the panel to the new movie.
    a->setMovie(replacement);
    EXPECT_EQ(controls->movie(), replacement);

    // The movie's window closes while another document stays: no slider acts on the closed movie.
    a->close();
    // a was opened first, so it is first in docs.
    docs.erase(docs.begin());
    // After a closes the panel no longer holds its movie; making b key brings the panel to b's.
    EXPECT_NE(controls->movie(), replacement);
    b->movieWindow()->makeKeyAndOrderFront();
    EXPECT_EQ(controls->movie(), b->movie());
    // With the last document closed the panel holds no movie and its groups are disabled.
    b->close();
    docs.clear();
    EXPECT_EQ(controls->movie(), nullptr);
    EXPECT_FALSE(controls->gainControlSlider()->isEnabled());
}

// Opening a file that is no movie makes a document with an empty movie, then gives up on it: the panel
// stays with the movie of the player in front, every group as it was.
TEST_F(AVControlsTest, AFailedOpenLeavesThePanelOnTheMovieInFront)
{
    OPEN_OR_SKIP(doc, MovieFixture::H264AacMov);
    controls->toggleAVControlsVisibility();
    ASSERT_EQ(controls->movie(), doc->movie());
    TempDir dir;
    // A plain text file that cannot be read as a movie.
    auto text = dir.path() / "notes.txt";
    writeFile(text, "no movie in here");
    {
        auto failed = MVPMovieDocument::document(nullptr);
        ASSERT_TRUE(failed);
        HXError error;
        // Reading fails and leaves a nonzero error code; the failed document is closed within this
        // scope.
        EXPECT_FALSE(failed->readFromFile(text.string(), "Movie", &error));
        EXPECT_NE(error.code(), 0);
        failed->close();
    }
    // The panel's movie and enabled groups are as they were before the failed open.
    EXPECT_EQ(controls->movie(), doc->movie());
    EXPECT_TRUE(controls->gainControlSlider()->isEnabled());
    EXPECT_TRUE(controls->brightnessControlSlider()->isEnabled());
    EXPECT_TRUE(controls->speedControlSlider()->isEnabled());
    EXPECT_TRUE(controls->audioResetButton()->isEnabled());
}

TEST_F(AVControlsTest, HidesForAFullScreenPresentationOnItsScreenAndComesBack)
{
    struct Case {
        const char* name;
        HXPoint origin;
        bool hides;
    };
    // (300, 200) lies on the first screen and (1500, 200) on the second; only a panel on the
    // presenting screen hides.
    const Case cases[] = {
        { "on the presenting screen", { 300, 200 }, true },
        { "on another screen", { 1500, 200 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = open(MovieFixture::H264AacMov);
        // A skip here ends the whole test.
        if (!doc)
            GTEST_SKIP();
        if (!controls->isVisible())
            controls->toggleAVControlsVisibility();
        controls->avControlsPanel()->setFrameOrigin(c.origin);
        // Entering full screen with no settings hides the panel only when it is on the presenting
        // screen, and hidAVControls notes that it did.
        doc->enterFullScreenWithSettings(std::nullopt);
        ASSERT_TRUE(doc->isFullScreen());
        EXPECT_EQ(controls->isVisible(), !c.hides);
        EXPECT_EQ(controls->hidAVControls(), c.hides);
        // Leaving full screen shows the panel again at the same origin, on the same movie, and
        // clears the note.
        doc->exitFullScreen();
        EXPECT_TRUE(controls->isVisible());
        EXPECT_FALSE(controls->hidAVControls());
        EXPECT_EQ(controls->movie(), doc->movie());
        EXPECT_EQ(controls->avControlsPanel()->frame().origin, c.origin);
        doc->close();
        docs.clear();
    }
}

TEST_F(AVControlsTest, QuittingNotesWhetherThePanelShowed)
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Each pass posts the quit notice and checks that the shown state was stored.
    for (bool shown : { true, false }) {
        if (controls->isVisible() != shown)
            controls->toggleAVControlsVisibility();
        HXNotificationCenter::defaultCenter().postNotificationName(HXApplicationWillTerminateNotification);
        EXPECT_EQ(defaults.boolForKey(MVPAVControlsShowPanelDefault), shown);
    }
    // The quit notices also stored the panel's frame; removing it keeps it from later tests.
    defaults.removeObjectForKey("HXWindow Frame " + std::string(MVPAVControlsFrameName));
}

} // namespace
