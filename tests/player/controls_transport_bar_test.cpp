// The transport bar: which buttons work and what they show for every kind and state of movie, what each
// button does to the movie, and how the bar follows the movie.
#include "controls_fixture.h"

#include "document/movie_additions.h"
#include "platform/mvkit/chapters.h"
#include "platform/winkit/accessibility.h"
#include "player/controls/button_image_set.h"
#include "player/controls/image_button.h"
#include "player/controls/movie_controls_view.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using namespace controls_test;

namespace {

using Position = MVPMovieControlsView::Position;
// enabled() and the name tables index arrays of five by these positions, so their values must run
// from 0 to 4 in this order.
constexpr Position kPositions[] = { MVPMovieControlsView::LeftButton, MVPMovieControlsView::LeftCenterButton,
    MVPMovieControlsView::CenterButton, MVPMovieControlsView::RightCenterButton,
    MVPMovieControlsView::RightButton };

// A movie of a kind the media layer reports: streams, live broadcasts, VR.
class KindOfMovie : public MVPControlledMovie {
public:
    using MVPControlledMovie::MVPControlledMovie;
    // Each override answers from a public field the test sets, or records the call, so a case can
    // stand for any kind of movie without a real stream or VR scene.
    unsigned movieType() const override { return type; }
    bool hasVRController() const override { return vr; }
    int hotspotCount() const override { return hotspots; }
    void gotoPreviousNode() override { ++previousNodes; }
    void zoom(float speed) override { zooms.push_back(speed); }
    bool hotspotsVisible() const override { return shown; }
    void setHotspotsVisible(bool visible) override { shown = visible; }

    // A plain local movie unless a case changes it.
    unsigned type = LocalPlayback;
    bool vr = false;
    bool shown = false;
    int hotspots = 0;
    // Counts gotoPreviousNode calls; zooms collects every zoom speed in order.
    int previousNodes = 0;
    std::vector<float> zooms;
};

class TransportBarTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // A one-second movie at timescale 600, made fresh for each test.
        movie = keyFrameMovie(600, 10, 60, 3); // one second
    }

    // A bar in the window for `controlled` in `style`.
    std::shared_ptr<MVPMovieControlsView> makeBar(
        std::shared_ptr<MVPControlledMovie> controlled, unsigned style = 0)
    {
        // Keeps just one bar at a time in the window following the movie.
        if (bar)
            bar->removeFromSuperview();
        bar = std::make_shared<MVPMovieControlsView>(HXMakeRect(10, 10, 300, 41));
        window->contentView()->addSubview(bar);
        // Style and movie are set first; update then builds the buttons for both.
        bar->setStyle(style);
        bar->setMovie(std::move(controlled));
        bar->update();
        return bar;
    }
    std::shared_ptr<MVPMovieControlsView> makeBar(unsigned style = 0)
    {
        return makeBar(std::make_shared<MVPControlledMovie>(movie), style);
    }

    // One enabled flag per position, indexed by the position's value.
    std::array<bool, 5> enabled() const
    {
        std::array<bool, 5> e {};
        for (auto p : kPositions)
            e[p] = bar->button(p)->isEnabled();
        return e;
    }
    std::string action(Position p) const
    {
        // A button with no action, such as the VR middle one, gives an empty name.
        return bar->button(p)->action() ? bar->button(p)->action().name() : "";
    }
    std::string title(Position p) const
    {
        return HXAccessibility::attributeValue(*bar->button(p), HXAccessibilityTitleAttribute).stringValue();
    }
    // Presses and lets go of a held button the way its cell does, reading the rate in between.
    float rateWhileHeld(Position p)
    {
        // Highlighting the button on starts the hold. The rate is read before the button is
        // released and the old rate put back.
        auto button = bar->button(p);
        button->cell()->highlight(true, button->bounds(), *button);
        float held = movie->rate();
        button->cell()->highlight(false, button->bounds(), *button);
        return held;
    }

    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<MVPMovieControlsView> bar;
};

} // namespace

// Styles 0 and 1 have the 218 × 41 bar; styles 2 and 7 report no size.
TEST_F(TransportBarTest, NaturalSizeByStyle)
{
    EXPECT_EQ(MVPMovieControlsView::naturalSize(0), (HXSize { 218, 41 }));
    EXPECT_EQ(MVPMovieControlsView::naturalSize(1), (HXSize { 218, 41 }));
    EXPECT_EQ(MVPMovieControlsView::naturalSize(2), (HXSize { 0, 0 }));
    EXPECT_EQ(MVPMovieControlsView::naturalSize(7), (HXSize { 0, 0 }));
}

TEST_F(TransportBarTest, ButtonsWorkByTheKindOfMovie)
{
    using E = std::array<bool, 5>;
    struct Case {
        const char* name;
        unsigned style;
        unsigned type;
        bool vr;
        int hotspots;
        E expected;
    };
    // A live broadcast and an unknown kind keep the middle button alone. A stored stream loses
    // Backward and Forward but keeps both ends. VR disables the middle button and enables the
    // hotspot one just when the movie has hot spots. Styles 2 and 5 disable all five.
    const Case cases[] = {
        { "local file", 0, MVPControlledMovie::LocalPlayback, false, 0, { true, true, true, true, true } },
        { "progressive download", 0, MVPControlledMovie::FastStart, false, 0,
            { true, true, true, true, true } },
        { "live broadcast", 0, MVPControlledMovie::LiveStream, false, 0,
            { false, false, true, false, false } },
        { "stored stream", 0, MVPControlledMovie::StoredStream, false, 0,
            { true, false, true, false, true } },
        { "unknown kind", 0, MVPControlledMovie::NoMovieType, false, 0,
            { false, false, true, false, false } },
        { "full screen, local", 1, MVPControlledMovie::LocalPlayback, false, 0,
            { true, true, true, true, true } },
        { "full screen, live", 1, MVPControlledMovie::LiveStream, false, 0,
            { false, false, true, false, false } },
        { "VR with hot spots", 0, MVPControlledMovie::LocalPlayback, true, 3,
            { true, true, false, true, true } },
        { "VR without hot spots", 0, MVPControlledMovie::LocalPlayback, true, 0,
            { true, true, false, true, false } },
        { "recording style", 2, MVPControlledMovie::LocalPlayback, false, 0,
            { false, false, false, false, false } },
        { "other style", 5, MVPControlledMovie::LocalPlayback, true, 3,
            { false, false, false, false, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh wrapper over the same movie for each case.
        auto kind = std::make_shared<KindOfMovie>(movie);
        kind->type = c.type;
        kind->vr = c.vr;
        kind->hotspots = c.hotspots;
        makeBar(kind, c.style);
        EXPECT_EQ(enabled(), c.expected);
    }
}

// The kind is decided from the URL scheme and from whether the movie has a duration.
TEST(ControlledMovie, TheKindOfMovieFollowsWhereItCameFrom)
{
    struct Case {
        const char* url; // nullptr: made in memory
        bool hasDuration;
        unsigned type;
    };
    // No URL, or a file URL, is local. http and https, upper case included, are fast start
    // whatever the duration. rtsp is a stored stream with a duration and a live one without.
    const Case cases[] = {
        { nullptr, false, MVPControlledMovie::LocalPlayback },
        { "file:///movies/clip.mov", true, MVPControlledMovie::LocalPlayback },
        { "http://example.com/clip.mov", true, MVPControlledMovie::FastStart },
        { "HTTPS://example.com/clip.mp4", false, MVPControlledMovie::FastStart },
        { "rtsp://example.com/show", true, MVPControlledMovie::StoredStream },
        { "rtsp://example.com/live", false, MVPControlledMovie::LiveStream },
    };
    for (const auto& c : cases) {
        std::optional<HXURL> url;
        if (c.url)
            url = HXURL::URLWithString(c.url);
        EXPECT_EQ(MVPControlledMovie::movieTypeForURL(url, c.hasDuration), c.type)
            << (c.url ? c.url : "memory");
    }
    // A wrapper with no movie has no kind.
    EXPECT_EQ(MVPControlledMovie(nullptr).movieType(), MVPControlledMovie::NoMovieType);
}

TEST_F(TransportBarTest, PlainMoviesInAnyStateKeepEveryButton)
{
    // Playing or paused, at either end, without sound or without picture, opened from a file like the
    // featured movie: a local movie's buttons all work, and the middle one shows Play or Pause.
    auto soundOnly = MVMovie::movie();
    soundOnly->newTrack(MVFourCC("soun"), 44100);
    movara::test::TempDir dir;
    std::string path = (dir / "featured.mov").string();
    HXError error;
    // Written out and opened again, so that one case uses a movie read from a file.
    ASSERT_TRUE(keyFrameMovie(600, 10, 60, 3)->writeToFile(path, {}, &error)) << error.localizedDescription();
    auto fromFile = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(fromFile) << error.localizedDescription();
    struct Case {
        const char* name;
        std::shared_ptr<MVMovie> movie;
        float rate;
        int64_t time;
        const char* center;
    };
    // Any nonzero rate, backward included, shows Pause. The position, even at either end, does not
    // change which buttons work.
    const Case cases[] = {
        { "picture only, paused at the start", movie, 0, 0, "Play" },
        { "picture only, playing", movie, 1, 300, "Pause" },
        { "picture only, paused at the end", movie, 0, 600, "Play" },
        { "playing backward at the start", movie, -1, 0, "Pause" },
        { "sound only", soundOnly, 0, 0, "Play" },
        { "sound only, playing", soundOnly, 1, 0, "Pause" },
        { "opened from a file, playing", fromFile, 1, 120, "Pause" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Time and rate are set before the bar is made, so the bar starts from that state.
        c.movie->setCurrentTime(MVMakeTime(c.time, 600));
        c.movie->setRate(c.rate);
        makeBar(std::make_shared<MVPControlledMovie>(c.movie));
        EXPECT_EQ(enabled(), (std::array<bool, 5> { true, true, true, true, true }));
        EXPECT_EQ(bar->imageNameForButton(bar->button(MVPMovieControlsView::CenterButton).get()), c.center);
    }
    // Without a movie only the play button is there to press.
    makeBar(std::shared_ptr<MVPControlledMovie>());
    EXPECT_EQ(enabled(), (std::array<bool, 5> { false, false, true, false, false }));
    EXPECT_EQ(bar->button(MVPMovieControlsView::CenterButton)->buttonImageSet(),
        MVPButtonImageSet::imageSetWithBaseImageName("Play"));
}

TEST_F(TransportBarTest, PicturesFollowStyleKindAndPlaying)
{
    using N = std::array<const char*, 5>;
    struct Case {
        unsigned style;
        bool vr;
        bool playing;
        N names;
    };
    // Style 1 prefixes each name with FS, and VR movies have names of their own. A VR movie keeps
    // Play in the middle even while playing.
    const Case cases[] = {
        { 0, false, false, { "Beginning", "Backward", "Play", "Forward", "End" } },
        { 0, false, true, { "Beginning", "Backward", "Pause", "Forward", "End" } },
        { 0, true, false, { "VRPrevious", "VRZoomOut", "Play", "VRZoomIn", "VRHotspots" } },
        { 0, true, true, { "VRPrevious", "VRZoomOut", "Play", "VRZoomIn", "VRHotspots" } },
        { 1, false, false, { "FSBeginning", "FSBackward", "FSPlay", "FSForward", "FSEnd" } },
        { 1, false, true, { "FSBeginning", "FSBackward", "FSPause", "FSForward", "FSEnd" } },
        { 1, true, true, { "FSVRPrevious", "FSVRZoomOut", "FSPlay", "FSVRZoomIn", "FSVRHotspots" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + (c.vr ? " VR" : "") + (c.playing ? " playing" : ""));
        movie->setRate(c.playing ? 1 : 0);
        auto kind = std::make_shared<KindOfMovie>(movie);
        kind->vr = c.vr;
        makeBar(kind, c.style);
        for (auto p : kPositions) {
            EXPECT_EQ(bar->imageNameForButton(bar->button(p).get()), c.names[p]);
            auto set = bar->button(p)->buttonImageSet();
            EXPECT_EQ(set, MVPButtonImageSet::imageSetWithBaseImageName(c.names[p]));
            ASSERT_TRUE(set);
            // Every named picture set must contain pictures.
            EXPECT_FALSE(set->isEmpty()) << c.names[p] << " is drawn by the build";
        }
    }
    // Style 2 names no picture, and neither does a null button.
    makeBar(2);
    EXPECT_EQ(bar->imageNameForButton(bar->button(MVPMovieControlsView::CenterButton).get()), "");
    EXPECT_EQ(bar->imageNameForButton(nullptr), "");
}

// The five buttons sit edge to edge, centred in the 300-point bar, and reach its top.
TEST_F(TransportBarTest, ButtonsTouchTopAlignedAndCentred)
{
    makeBar();
    double total = 0;
    for (auto p : kPositions)
        total += bar->button(p)->frame().size.width;
    // The first button starts at the rounded half of the space left over; if the widths add up to
    // 218, x = round(82 / 2) = 41.
    double x = std::round((300 - total) / 2);
    for (auto p : kPositions) {
        HXRect f = bar->button(p)->frame();
        EXPECT_EQ(f.origin.x, x) << p;
        // The bar is 41 high and its y grows upward, so a maximum y of 41 is its top edge.
        EXPECT_EQ(HXMaxY(f), 41) << p;
        EXPECT_GT(f.size.width, 0) << p;
        x += f.size.width;
    }
}

// The middle button's action, title and pictures follow the rate, and also the flag that forces
// the movie to look as if playing while key frames are stepped.
TEST_F(TransportBarTest, FollowsTheRateIncludingFastKeyFramePlay)
{
    makeBar();
    auto center = MVPMovieControlsView::CenterButton;
    EXPECT_EQ(action(center), "play:");
    EXPECT_EQ(title(center), localized("mvpAXPlayButtonTitle"));

    movie->setRate(1);
    EXPECT_TRUE(bar->isPlaying());
    EXPECT_EQ(action(center), "pause:");
    EXPECT_EQ(title(center), localized("mvpAXPauseButtonTitle"));
    EXPECT_EQ(bar->button(center)->buttonImageSet(), MVPButtonImageSet::imageSetWithBaseImageName("Pause"));

    movie->setRate(0);
    EXPECT_EQ(action(center), "play:");

    // Stepping from key frame to key frame: the movie stands at rate 0 yet shows as playing.
    MVPMovieAdditions::setForcedToAppearToBePlaying(movie, true);
    // A rate change while the flag is set makes the bar show Pause, even though the rate ends at
    // 0.
    movie->setRate(-1);
    movie->setRate(0);
    EXPECT_EQ(action(center), "pause:");
    // The stepping ends with a last seek and no change of rate: the bar notices once the step is over.
    movie->setCurrentTime(MVMakeTime(600, 600));
    MVPMovieAdditions::setForcedToAppearToBePlaying(movie, false);
    // Clearing the flag alone does not update the bar; the change shows once the fake clock has
    // moved 0.01 s.
    EXPECT_EQ(action(center), "pause:");
    clock->advance(0.01);
    EXPECT_EQ(action(center), "play:");
    EXPECT_EQ(title(center), localized("mvpAXPlayButtonTitle"));
}

TEST_F(TransportBarTest, HoldingRewindOrFastForwardGivesBackTheExactRate)
{
    makeBar();
    // Unusual rates such as −1.5 and 0.5 must come back exactly, not as 0 or 1.
    for (float original : { 0.0f, 1.0f, -1.5f, 0.5f }) {
        movie->setRate(original);
        EXPECT_EQ(rateWhileHeld(MVPMovieControlsView::RightCenterButton), 2.0f) << original;
        EXPECT_EQ(movie->rate(), original);
        EXPECT_EQ(rateWhileHeld(MVPMovieControlsView::LeftCenterButton), -2.0f) << original;
        EXPECT_EQ(movie->rate(), original);
    }
    // A whole click through the window does the same.
    movie->setRate(0.5f);
    // A full click presses and lets go, so the rate from before the click is kept.
    click(*bar->button(MVPMovieControlsView::RightCenterButton));
    EXPECT_EQ(movie->rate(), 0.5f);
}

// A control-click plays with every frame shown, and pausing turns that off again.
TEST_F(TransportBarTest, ControlClickPlaysAllFramesUntilPlayStops)
{
    makeBar();
    auto center = bar->button(MVPMovieControlsView::CenterButton);
    click(*center, HXControlKeyMask);
    EXPECT_EQ(movie->rate(), 1.0f);
    EXPECT_TRUE(movie->playsAllFrames());
    click(*center); // pause
    EXPECT_EQ(movie->rate(), 0.0f);
    EXPECT_FALSE(movie->playsAllFrames()) << "switched back off when play stopped";

    // A movie that already played every frame is left as it was.
    movie->setPlaysAllFrames(true);
    // Playing every frame was already on before this click, so it is left on after the pause.
    click(*center, HXControlKeyMask);
    click(*center);
    EXPECT_TRUE(movie->playsAllFrames());
    // A plain click does not switch it on.
    movie->setPlaysAllFrames(false);
    click(*center);
    EXPECT_FALSE(movie->playsAllFrames());
}

TEST_F(TransportBarTest, TheEndButtonKeepsALoopingMoviePlaying)
{
    struct Case {
        MVMovieLoopingMode looping;
        float rate;
        float after;
    };
    // Without looping, the end button stops the movie. With either looping mode a playing movie
    // keeps playing, and a paused one stays paused.
    const Case cases[] = {
        { MVMovieLoopingMode::None, 1, 0 },
        { MVMovieLoopingMode::Loop, 1, 1 },
        { MVMovieLoopingMode::BackAndForth, 1, 1 },
        { MVMovieLoopingMode::Loop, 0, 0 },
    };
    makeBar();
    for (const auto& c : cases) {
        movie->setLoopingMode(c.looping);
        movie->setCurrentTime(MVMakeTime(120, 600));
        movie->setRate(c.rate);
        click(*bar->button(MVPMovieControlsView::RightButton));
        EXPECT_EQ(movie->rate(), c.after) << int(c.looping) << " " << c.rate;
        // Whatever the mode, the movie ends up at its duration.
        EXPECT_TRUE(MVTimeEqual(movie->currentTime(), movie->duration()));
    }
    // The left button goes back to zero.
    click(*bar->button(MVPMovieControlsView::LeftButton));
    EXPECT_TRUE(MVTimeEqual(movie->currentTime(), MVZeroTime));
}

TEST_F(TransportBarTest, InChapterModeTheOuterButtonsGoByChapter)
{
    HXError error;
    // Chapters start at 0, 180 and 360 on the 600 scale of the one-second movie.
    ASSERT_TRUE(MVMovieSetChapters(*movie,
        { { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(180, 600) }, { "Three", MVMakeTime(360, 600) } },
        &error));
    auto chapters = std::make_shared<MVPControlledMovie>(movie);

    // Chapter mode 0 set by the owner: the plain beginning and end.
    chapters->setChapterMode(0);
    // An explicit mode 0 wins over the movie's own mode.
    makeBar(chapters);
    EXPECT_EQ(action(MVPMovieControlsView::LeftButton), "gotoBeginning:");
    EXPECT_EQ(action(MVPMovieControlsView::RightButton), "gotoEnd:");

    // Left alone, the mode is the movie's own: none unless the movie asks to be played by chapter.
    makeBar(std::make_shared<MVPControlledMovie>(movie));
    EXPECT_FALSE(bar->isChapterModeClip());
    EXPECT_EQ(action(MVPMovieControlsView::LeftButton), "gotoBeginning:");
    // With the movie's own chapter mode set to clip, a fresh wrapper makes the outer buttons go by
    // chapter.
    MVMovieSetChapterMode(*movie, MVMovieChapterModeClip);
    makeBar(std::make_shared<MVPControlledMovie>(movie));
    EXPECT_TRUE(bar->isChapterModeClip());
    EXPECT_EQ(action(MVPMovieControlsView::LeftButton), "gotoBeginningOfChapter:");
    EXPECT_EQ(action(MVPMovieControlsView::RightButton), "gotoNextChapter:");

    chapters->setChapterMode(1);
    makeBar(chapters);
    EXPECT_TRUE(bar->isChapterModeClip());
    EXPECT_EQ(action(MVPMovieControlsView::LeftButton), "gotoBeginningOfChapter:");
    EXPECT_EQ(action(MVPMovieControlsView::RightButton), "gotoNextChapter:");

    struct Case {
        const char* name;
        int64_t from;
        Position button;
        uint32_t modifiers;
        int64_t to;
    };
    // From 250, in the second chapter, Left goes to that chapter's start, 180. With Option it goes
    // to the chapter before the current one: from 400 to 180, from 200 to 0, and from inside the
    // first chapter to 0. Right goes to the next chapter's start, or to the end, 600, after the
    // last one.
    const Case cases[] = {
        { "start of the chapter", 250, MVPMovieControlsView::LeftButton, 0, 180 },
        { "option: the chapter before", 400, MVPMovieControlsView::LeftButton, HXAlternateKeyMask, 180 },
        { "option in the first chapter: the beginning", 100, MVPMovieControlsView::LeftButton,
            HXAlternateKeyMask, 0 },
        { "option in the second chapter", 200, MVPMovieControlsView::LeftButton, HXAlternateKeyMask, 0 },
        { "next chapter", 100, MVPMovieControlsView::RightButton, 0, 180 },
        { "after the last chapter: the end", 400, MVPMovieControlsView::RightButton, 0, 600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie->setCurrentTime(MVMakeTime(c.from, 600));
        click(*bar->button(c.button), c.modifiers);
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), 600).timeValue, c.to);
    }

    // Without chapters, chapter mode changes nothing, and the movie is not in it.
    auto plain = std::make_shared<MVPControlledMovie>(keyFrameMovie(600, 10, 60, 3));
    // A movie with no chapters starts in mode 0, and setting mode 1 still leaves the plain
    // actions.
    EXPECT_EQ(plain->chapterMode(), 0);
    plain->setChapterMode(1);
    makeBar(plain);
    EXPECT_EQ(action(MVPMovieControlsView::LeftButton), "gotoBeginning:");
}

TEST_F(TransportBarTest, VRButtonsNavigateAndZoomWhileHeld)
{
    auto vr = std::make_shared<KindOfMovie>(movie);
    vr->vr = true;
    vr->hotspots = 2;
    makeBar(vr);
    EXPECT_TRUE(bar->isVRMovie());
    // The VR middle button has no action.
    EXPECT_EQ(action(MVPMovieControlsView::CenterButton), "");
    click(*bar->button(MVPMovieControlsView::LeftButton));
    EXPECT_EQ(vr->previousNodes, 1);
    rateWhileHeld(MVPMovieControlsView::LeftCenterButton);
    rateWhileHeld(MVPMovieControlsView::RightCenterButton);
    // Holding zoom out sends 1 and then 0 on release; holding zoom in sends −1 and then 0.
    EXPECT_EQ(vr->zooms, (std::vector<float> { 1, 0, -1, 0 }));
    auto hotspots = bar->button(MVPMovieControlsView::RightButton);
    click(*hotspots);
    EXPECT_TRUE(vr->hotspotsVisible());
    // The hotspot button shows on after the first click; the off state is checked after
    // updateButtonState.
    EXPECT_EQ(hotspots->state(), HXOnState);
    click(*hotspots);
    EXPECT_FALSE(vr->hotspotsVisible());
    bar->updateButtonState();
    EXPECT_EQ(hotspots->state(), HXOffState);
}

TEST_F(TransportBarTest, AccessibilityTitlesNameEachButton)
{
    makeBar();
    // Keys in position order for a linear movie; the VR set follows below.
    const char* linear[]
        = { "mvpGotoBeginning", "mvpFastRewind", "mvpAXPlayButtonTitle", "mvpFastForward", "mvpGotoEnd" };
    for (auto p : kPositions) {
        EXPECT_EQ(title(p), localized(linear[p]));
        EXPECT_EQ(HXAccessibility::attributeValue(*bar->button(p), HXAccessibilityRoleDescriptionAttribute)
                      .stringValue(),
            localized("mvpAXButtonRoleDescription"));
    }
    auto vr = std::make_shared<KindOfMovie>(movie);
    vr->vr = true;
    makeBar(vr);
    const char* names[] = { "mvpBack", "mvpZoomOut", "mvpAXPlayButtonTitle", "mvpZoomIn", "mvpShowHotspots" };
    for (auto p : kPositions)
        EXPECT_EQ(title(p), localized(names[p]));
    // While playing, the middle button is titled for pausing.
    movie->setRate(1);
    // Of the five titles, the middle one changes with the rate.
    EXPECT_EQ(title(MVPMovieControlsView::CenterButton), localized("mvpAXPauseButtonTitle"));
}

TEST_F(TransportBarTest, KeyViewsAndTheKeyLoopNotice)
{
    auto fresh = std::make_shared<MVPMovieControlsView>(HXMakeRect(0, 0, 218, 41));
    window->contentView()->addSubview(fresh);
    auto start = std::make_shared<HXView>();
    // A bar whose update has not run has no buttons, so the chain ends where it started.
    EXPECT_EQ(fresh->appendKeyViewsTo(start), start) << "no buttons yet";

    // The two updates below must together post a single key-loop notice for the window.
    auto notices = count("MVAKeyLoopChanged", window.get());
    fresh->setMovie(std::make_shared<MVPControlledMovie>(movie));
    fresh->update();
    fresh->update();
    EXPECT_EQ(*notices, 1) << "only making the buttons changes the loop";

    auto last = fresh->appendKeyViewsTo(start);
    std::shared_ptr<HXView> v = start;
    // The chain runs through the positions from left to right after start, and the last button is
    // returned so the caller can continue the chain.
    for (auto p : kPositions) {
        v = v->nextKeyView();
        EXPECT_EQ(v, fresh->button(p));
    }
    EXPECT_EQ(last, fresh->button(MVPMovieControlsView::RightButton));
}

TEST_F(TransportBarTest, LettingGoOfTheMovieStopsFollowingIt)
{
    makeBar();
    // Setting no movie stops the bar following the old one, so the rate change below leaves it
    // showing not playing.
    bar->setMovie(nullptr);
    EXPECT_FALSE(bar->movie());
    movie->setRate(1);
    EXPECT_FALSE(bar->isPlaying());
    // A bar that goes away leaves no observer behind to be called.
    bar->removeFromSuperview();
    // Changes to the movie after the bar is destroyed must not reach it.
    bar.reset();
    movie->setRate(0);
    movie->movieChanged();
}

// Each key must be in the strings table with a non-empty text.
TEST(ControlsStrings, EveryTextTheControlsShowIsInTheStringsTable)
{
    auto table = HXPropertyList::readFromFile(MOVARA_SOURCE_DIR "/resources/Localizable.strings.plist");
    ASSERT_TRUE(table && table->isDictionary());
    const auto& strings = table->dictionaryValue();
    for (const char* key :
        { "mvpGotoBeginning", "mvpFastRewind", "mvpAXPlayButtonTitle", "mvpAXPauseButtonTitle",
            "mvpFastForward", "mvpGotoEnd", "mvpBack", "mvpZoomOut", "mvpZoomIn", "mvpShowHotspots",
            "mvpAXButtonRoleDescription", "mvpMute", "mvpVolume", "mvpPress", "mvpAXURLPopupButtonValue" }) {
        auto it = strings.find(key);
        ASSERT_NE(it, strings.end()) << key;
        EXPECT_FALSE(it->second.stringValue().empty()) << key;
    }
}
