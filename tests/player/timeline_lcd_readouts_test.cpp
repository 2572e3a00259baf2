// The time display's readouts: the time-code field's modes and its menu, status messages, the chapter
// pop-up and the level bars.
#include "timeline_headless.h"
#include "timeline_lcd_test_view.h"
#include "timeline_test_movies.h"

#include "core/preferences.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/timer.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/mvkit/chapters.h"

#include <gmock/gmock.h>

using movara::test::TestLCDView;
using ::testing::ElementsAre;

namespace {

// Looks a key up in the main bundle's localized strings, so the message tests compare against
// whatever text the bundle gives rather than a literal in one language.
std::string localized(const char* key)
{
    return HXBundle::mainBundle()->localizedStringForKey(key, {}, {});
}

// Each test starts with a picture movie and a fresh 300 by 24 test view that is not yet in the
// window; show() puts the two together, and tests that loop over cases replace both fields each
// round so nothing carries over between cases.
class LCDReadoutsTest : public TimelineHeadlessTest {
protected:
    // MOVARA_BUNDLE_DIR is set before the base SetUp runs, with the overwrite flag 0, so a value
    // already in the environment is kept.
    void SetUp() override
    {
        ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 0);
        TimelineHeadlessTest::SetUp();
        movie = movara::test::pictureMovie(600, 20, 300);
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 300, 24));
    }
    // The view is dropped before the base TearDown, and the show-time-code preference goes back to
    // false, because some tests switch it on and it would otherwise still be set for the next
    // test.
    void TearDown() override
    {
        lcd.reset();
        MVPPreferences::preferences().setPreference(
            HXPropertyList(false), kGeneralPreferenceShowTimeCode, false);
        TimelineHeadlessTest::TearDown();
    }

    // Order matters: the movie is given first, then the view joins the window, and updateWindows
    // lets it lay out its readouts; before this the time-code field and chapter pop-up are not
    // there to inspect.
    void show()
    {
        lcd->setMovie(movie);
        window->contentView()->addSubview(lcd);
        app->updateWindows();
    }

    // Tags of the field's mode menu in menu order; with no menu, as for a movie without a visual
    // track, the list is empty.
    std::vector<long> menuModes() const
    {
        std::vector<long> modes;
        if (auto menu = lcd->timeCodeField()->menu())
            for (auto& item : menu->itemArray())
                modes.push_back(item->tag());
        return modes;
    }
    // The cell's mode uses the same numbers the menu items carry as tags, so it can be compared
    // with menuModes().
    int mode() const { return lcd->timeCodeField()->timeCodeCell()->mode(); }

    // What the message area shows: a message's text, or "<content>" for the slider.
    std::string shown()
    {
        // A new message scrolls in; the test clock is stepped one scroll interval at a time until
        // the scroll ends, with 200 steps as a bound so a scroll that never stops ends the loop
        // instead of hanging the test.
        auto scroller = lcd->scrollView();
        for (int i = 0; i < 200 && scroller->isAnimating(); ++i)
            clock->advance(MVPScrollView::kScrollInterval);
        // Whatever the scroller shows once settled: a message field gives its text, even an empty
        // one, and anything else is the slider content, reported as "<content>".
        auto field = std::dynamic_pointer_cast<MVPMessageTextField>(scroller->activeView());
        return field ? field->stringValue() : "<content>";
    }

    // Flags and code always go in the notification; the text key is added only when a text is
    // given, so "no text" and "empty text" reach the view as two different cases. The movie is the
    // object, so only observers of this movie see it.
    void postStatus(long flags, long code, std::optional<std::string> text)
    {
        HXPropertyList::Dictionary info { { MVMovieStatusFlagsNotificationParameter,
                                              HXPropertyList(int64_t(flags)) },
            { MVMovieStatusCodeNotificationParameter, HXPropertyList(int64_t(code)) } };
        if (text)
            info[MVMovieStatusStringNotificationParameter] = HXPropertyList(*text);
        HXNotificationCenter::defaultCenter().postNotification(HXNotification(
            MVMovieStatusStringPostedNotification, static_cast<const void*>(movie.get()), info));
    }

    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<TestLCDView> lcd;
};

// ---- Time-code modes

TEST_F(LCDReadoutsTest, TheModeMenuOffersWhatTheMovieHas)
{
    // One row per kind of movie: whether the show-time-code preference is on, whether the field
    // should be editable, the menu tags expected in order and the mode the field starts in.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<MVMovie>()> make;
        bool showTimeCode;
        bool editable;
        std::vector<long> modes;
        int initialMode;
    };
    using movara::test::kDropFrame2997;
    using movara::test::kNonDrop25;
    const Case cases[] = {
        { "pictures", [] { return movara::test::pictureMovie(600, 20, 300); }, true, true, { 1, 5 }, 1 },
        { "time code, shown", [] { return movara::test::timeCodeMovie(kNonDrop25, 0, 600, 6000); }, true,
            true, { 1, 2, 4 }, 2 },
        { "drop-frame time code, shown",
            [] { return movara::test::timeCodeMovie(kDropFrame2997, 0, 30000, 300000); }, true, true,
            { 1, 3, 4 }, 3 },
        // With the preference off the field starts in its own mode and still offers the time code.
        { "drop-frame time code, not shown",
            [] { return movara::test::timeCodeMovie(kDropFrame2997, 0, 30000, 300000); }, false, true,
            { 1, 3, 4 }, 1 },
        // Nothing to count frames of: not editable, no menu, hours-minutes-seconds.
        { "no visual track", [] { return MVMovie::movie(); }, true, false, {}, 1 },
    };
    // The preference is set before the movie and view are made, because the starting mode is read
    // from it: the two drop-frame rows differ only there, and start in mode 3 with it on and in
    // mode 1 with it off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MVPPreferences::preferences().setPreference(
            HXPropertyList(c.showTimeCode), kGeneralPreferenceShowTimeCode, false);
        movie = c.make();
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 300, 24));
        show();
        ASSERT_NE(lcd->timeCodeField(), nullptr);
        EXPECT_EQ(lcd->timeCodeField()->isEditable(), c.editable);
        EXPECT_EQ(menuModes(), c.modes);
        EXPECT_EQ(mode(), c.initialMode);
        // Every offered mode must be selectable; when the field has no menu the loop runs over an
        // empty list and checks nothing.
        for (auto& item : lcd->timeCodeField()->menu() ? lcd->timeCodeField()->menu()->itemArray()
                                                       : std::vector<std::shared_ptr<HXMenuItem>> {})
            EXPECT_TRUE(item->isEnabled()) << item->tag();
        // Removed from the window so the next case's view is the only one there.
        lcd->removeFromSuperview();
    }
}

// With a picture movie only modes 2 and 3 are refused, 9 being among those accepted; giving the
// view a movie with a time-code track makes 2 and 3 valid.
TEST_F(LCDReadoutsTest, TimeCodeModesAreValidOnlyWithATimeCodeTrack)
{
    show();
    for (int m : { 1, 2, 3, 4, 5, 9 })
        EXPECT_EQ(lcd->isValidFormat(m), m != 2 && m != 3) << m;
    movie = movara::test::timeCodeMovie(movara::test::kNonDrop25, 0, 600, 6000);
    lcd->setMovie(movie);
    for (int m : { 2, 3 })
        EXPECT_TRUE(lcd->isValidFormat(m)) << m;
}

// The item's action is sent to its target, as choosing it from the menu would, and the field must
// then announce the new mode exactly once and resize to the frame-number text.
TEST_F(LCDReadoutsTest, ChoosingAModeFromTheMenuLaysTheFieldOutAgain)
{
    movie = movara::test::timeCodeMovie(movara::test::kNonDrop25, 0, 600, 6000);
    show();
    auto field = lcd->timeCodeField();
    double hmsWidth = field->frame().size.width;
    std::vector<int64_t> announced;
    // The observer is limited to the field as sender, and it is removed before the checks since it
    // captures the local vector.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVPTimeCodeModeDidChange, static_cast<const HXView*>(field.get()), [&](const HXNotification& n) {
            announced.push_back(n.userInfo().at(MVPLCDTimeModeKey).integerValue());
        });
    auto item = field->menu()->itemWithTag(4);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->target());
    item->target()->performAction(item->action(), item.get());
    HXNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_THAT(announced, ElementsAre(4));
    EXPECT_EQ(mode(), 4);
    // The frame-number text has its own width, and the scroller moves with the field.
    EXPECT_EQ(field->frame().size.width, std::min(120, field->naturalWidth()));
    EXPECT_NE(field->frame().size.width, hmsWidth);
    EXPECT_EQ(lcd->scrollView()->frame().origin.x, HXMaxX(field->frame()) + 4 - 1);
}

TEST_F(LCDReadoutsTest, AnEditThatRemovesTheTimeCodeTrackFallsBackToSeconds)
{
    // With the preference on, a time-code movie starts in mode 2, which is what the removal must
    // undo.
    MVPPreferences::preferences().setPreference(HXPropertyList(true), kGeneralPreferenceShowTimeCode, false);
    movie = movara::test::timeCodeMovie(movara::test::kNonDrop25, 0, 600, 6000);
    // A picture track too, so that the field stays editable.
    auto pictures = movara::test::pictureMovie(600, 20, 300);
    movie->insertTrack(pictures->tracks().front());
    show();
    EXPECT_EQ(mode(), 2);
    // The track removal is followed by movieChanged; after it the view has no time-code track,
    // offers only modes 1 and 5 and has fallen back from 2 to 1.
    movie->removeTrack(movie->tracksOfMediaType(MVMediaTypeTimeCode).front());
    movie->movieChanged();
    EXPECT_EQ(lcd->timeCodeTrack(), nullptr);
    EXPECT_EQ(menuModes(), (std::vector<long> { 1, 5 }));
    EXPECT_EQ(mode(), 1);
}

// ---- Status messages

TEST_F(LCDReadoutsTest, StatusMessagesByFlagsAndCode)
{
    // One posted status per row, with the text the message area should end up showing; "<content>"
    // means the status was dropped and the slider stays.
    struct Case {
        const char* name;
        long flags;
        long code;
        std::optional<std::string> text;
        bool playing;
        std::string shown;
    };
    // Going by the row names, 4 marks streaming, 8 that a code comes with the status and 16 an
    // error. An error with a code shows "code: text", as "-43: File not found", or the code alone
    // without text; without the 8 bit only the text shows, and code 0 while streaming shows only
    // when playing.
    const Case cases[] = {
        { "plain status", 0, 0, "Connecting", false, "Connecting" },
        { "streaming without a code: ignored", 4, 3, "Negotiating", false, "<content>" },
        { "streaming code 0 while stopped: ignored", 4 | 8, 0, "Playing", false, "<content>" },
        { "streaming code 0 while playing", 4 | 8, 0, "Playing", true, "Playing" },
        { "streaming code 5: ignored", 4 | 8, 5, "Requested", false, "<content>" },
        { "streaming, other code", 4 | 8, 7, "Connected", false, "Connected" },
        { "error with a code and a text", 16 | 8, -43, "File not found", false, "-43: File not found" },
        { "error with a code alone", 16 | 8, -43, std::nullopt, false, "-43" },
        { "error without a code", 16, -43, "Broken", false, "Broken" },
        { "an empty status hides", 0, 0, "", false, "<content>" },
    };
    // Fresh movie and view each round, so a message left by one row cannot be what the next row
    // reads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie = movara::test::pictureMovie(600, 20, 300);
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 300, 24));
        show();
        // Only the "while playing" row starts the movie; the rate goes back to 0 after the check
        // either way.
        if (c.playing)
            movie->setRate(1);
        postStatus(c.flags, c.code, c.text);
        EXPECT_EQ(shown(), c.shown);
        movie->setRate(0);
        lcd->removeFromSuperview();
    }
}

// Three buffering statuses in a row: the first scrolls in, the second replaces the text in place
// without a new scroll, and a different status ends buffering so the following buffering status
// scrolls in once more.
TEST_F(LCDReadoutsTest, OnlyTheFirstOfSuccessiveBufferingMessagesScrolls)
{
    show();
    auto scroller = lcd->scrollView();
    postStatus(4 | 8, 12, "Buffering 10%");
    EXPECT_TRUE(scroller->isAnimating());
    EXPECT_EQ(shown(), "Buffering 10%");
    EXPECT_TRUE(lcd->isBuffering());
    postStatus(4 | 8, 17, "Buffering 50%");
    EXPECT_FALSE(scroller->isAnimating()) << "replaced in place";
    EXPECT_EQ(shown(), "Buffering 50%");
    // Another status ends the buffering; the next buffering message scrolls in again.
    postStatus(4 | 8, 7, "Playing");
    EXPECT_FALSE(lcd->isBuffering());
    EXPECT_EQ(shown(), "Playing");
    postStatus(4 | 8, 51, "Buffering 5%");
    EXPECT_TRUE(scroller->isAnimating());
    EXPECT_EQ(shown(), "Buffering 5%");
}

// The empty status arrives while "Connecting" is still scrolling in; once the scroll settles the
// hide must have taken effect and the slider shows.
TEST_F(LCDReadoutsTest, AHideDuringTheScrollIsNotLost)
{
    show();
    postStatus(0, 0, "Connecting");
    ASSERT_TRUE(lcd->scrollView()->isAnimating());
    postStatus(0, 0, "");
    EXPECT_EQ(shown(), "<content>");
}

// The live-broadcast type set on the test view is picked up at the next edit, hence movieChanged.
// Stopped and playing show different broadcast texts, a posted status replaces them, and an empty
// status returns to the broadcast text rather than to the slider.
TEST_F(LCDReadoutsTest, ALiveBroadcastShowsItselfInsteadOfNothing)
{
    show();
    // The broadcast is told by the next edit.
    lcd->type = kLCDMovieTypeLiveBroadcast;
    movie->movieChanged();
    EXPECT_EQ(lcd->movieType(), kLCDMovieTypeLiveBroadcast);
    EXPECT_EQ(shown(), localized("mvpLCDLiveBroadcastPaused"));
    movie->setRate(1);
    EXPECT_EQ(shown(), localized("mvpLCDLiveBroadcast"));
    postStatus(0, 0, "Station identification");
    EXPECT_EQ(shown(), "Station identification");
    postStatus(0, 0, "");
    EXPECT_EQ(shown(), localized("mvpLCDLiveBroadcast"));
}

// With the panorama flag set before show, an empty status leaves an empty message line where other
// movies would show the slider.
TEST_F(LCDReadoutsTest, APanoramaMovieShowsEvenAnEmptyStatus)
{
    lcd->vr = true;
    show();
    postStatus(0, 0, "");
    EXPECT_EQ(shown(), "") << "a message line, empty, instead of the content";
}

// The preroll notification is posted by name with an error parameter. An error of 0 leaves the
// message and rate alone, -128 removes the message without touching the rate, and -2010 must set
// the rate to 0 once and drop the time timer.
TEST_F(LCDReadoutsTest, PrerollErrors)
{
    show();
    postStatus(0, 0, "Connecting");
    auto preroll = [this](int64_t error) {
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification("MVMoviePrerollCompleteNotification", static_cast<const void*>(movie.get()),
                { { "MVMovieErrorNotificationParameter", HXPropertyList(error) } }));
    };
    std::vector<double> rates;
    auto token = HXNotificationCenter::defaultCenter().addObserver(MVMovieRateDidChangeNotification,
        static_cast<const void*>(movie.get()), [&](const HXNotification& n) {
            rates.push_back(n.userInfo().at(MVMovieRateDidChangeNotificationParameter).realValue());
        });
    // Starting playback sends its own rate change; clearing afterwards keeps only the changes the
    // preroll notices cause.
    movie->setRate(1);
    rates.clear();
    preroll(0);
    EXPECT_EQ(shown(), "Connecting");
    EXPECT_TRUE(rates.empty());
    // Cancelled by the user: the message goes.
    preroll(-128);
    EXPECT_EQ(shown(), "<content>");
    EXPECT_TRUE(rates.empty());
    // Any other failure shows the movie stopped.
    preroll(-2010);
    // Removed before the checks, as the observer captures the local vector.
    HXNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_THAT(rates, ElementsAre(0.0));
    EXPECT_FALSE(lcd->isPlaying());
    EXPECT_EQ(lcd->timeTimer(), nullptr);
}

// ---- Chapters

TEST_F(LCDReadoutsTest, EachChapterItemLeadsToItsOwnChapter)
{
    // The unnamed chapter at 1200 gets no item, so items and chapters no longer line up by index.
    HXError error;
    ASSERT_TRUE(MVMovieSetChapters(*movie,
        { { "Opening", MVMakeTime(0, 600) }, { "", MVMakeTime(1200, 600) },
            { "Finale", MVMakeTime(3600, 600) } },
        &error));
    show();
    auto popUp = lcd->chapterPopUpButton();
    ASSERT_NE(popUp, nullptr);
    EXPECT_THAT(popUp->itemTitles(), ElementsAre("Opening", "Finale"));
    // "Finale" is the third chapter, though the second item.
    popUp->selectItemAtIndex(1);
    lcd->changeChapter(popUp.get());
    EXPECT_EQ(movie->currentTime().timeValue, 3600);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    // Back in the first chapter the first item shows; the unnamed chapter leaves the choice as it is.
    movie->setCurrentTime(MVMakeTime(100, 600));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
    movie->setCurrentTime(MVMakeTime(1500, 600));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
    movie->setCurrentTime(MVMakeTime(4000, 600));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
}

TEST_F(LCDReadoutsTest, ChapterListChangesRefillOrRebuild)
{
    // No chapters, no pop-up. Setting a first chapter list only marks the view for a rebuild, and
    // the pop-up appears at the next updateWindows.
    show();
    EXPECT_EQ(lcd->chapterPopUpButton(), nullptr);
    HXError error;
    ASSERT_TRUE(
        MVMovieSetChapters(*movie, { { "A", MVMakeTime(0, 600) }, { "B", MVMakeTime(600, 600) } }, &error));
    EXPECT_TRUE(lcd->needsRebuild());
    app->updateWindows();
    ASSERT_NE(lcd->chapterPopUpButton(), nullptr);
    auto popUp = lcd->chapterPopUpButton();
    // Going from two chapters to three keeps the same pop-up object and only refills its titles,
    // with no rebuild asked for.
    ASSERT_TRUE(MVMovieSetChapters(*movie,
        { { "A", MVMakeTime(0, 600) }, { "C", MVMakeTime(900, 600) }, { "D", MVMakeTime(1800, 600) } },
        &error));
    EXPECT_FALSE(lcd->needsRebuild()) << "still chapters: the same pop-up, refilled";
    EXPECT_THAT(popUp->itemTitles(), ElementsAre("A", "C", "D"));
}

TEST_F(LCDReadoutsTest, ChapterPopUpGeometryByStyle)
{
    // Three items though two share a name: items are added per chapter number, not per title.
    auto popUp = MVPChapterPopUpButton::chapterPopUpButtonWithFrame(HXMakeRect(0, 0, 100, 18));
    popUp->addChapterItem("Intro", 1);
    popUp->addChapterItem("The long goodbye", 2);
    popUp->addChapterItem("Intro", 3); // names may repeat: each keeps its item
    EXPECT_EQ(popUp->numberOfItems(), 3);
    double widest
        = HXStringDrawing::sizeWithAttributes("The long goodbye", MVPChapterPopUpButton::textAttributes(0))
              .width;
    struct Case {
        unsigned style;
        double naturalWidth;
        HXRect title;
    };
    // Style 0 is as wide as the widest title plus 16; style 1 has a fixed natural width of 78. The
    // title rect in a 100 by 18 bounds differs between styles in its y and height.
    for (const auto& c :
        { Case { 0, widest + 16, HXMakeRect(5, 1, 84, 13) }, Case { 1, 78, HXMakeRect(5, 0, 84, 12) } }) {
        SCOPED_TRACE(c.style);
        popUp->setStyle(c.style);
        EXPECT_DOUBLE_EQ(popUp->naturalWidth(), c.naturalWidth);
        EXPECT_EQ(popUp->titleRectForBounds(HXMakeRect(0, 0, 100, 18)), c.title);
    }
}

// A chapter list that changes under the time: the pop-up shows the chapter that holds the time, at once
// and at every later move of the time, also within the chapter the list change brought in.
TEST_F(LCDReadoutsTest, AfterTheChapterListChangesThePopUpFollowsTheTime)
{
    // Chapters start at 0, 600 and 2400 in a 600 scale, so time 1500 lies in Middle.
    HXError error;
    ASSERT_TRUE(MVMovieSetChapters(*movie,
        { { "Intro", MVMakeTime(0, 600) }, { "Middle", MVMakeTime(600, 600) },
            { "End", MVMakeTime(2400, 600) } },
        &error));
    movie->setCurrentTime(MVMakeTime(1500, 600));
    show();
    auto popUp = lcd->chapterPopUpButton();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Middle");
    // A chapter is put in before the one shown: the time stays in "Middle", now the third chapter.
    ASSERT_TRUE(MVMovieSetChapters(*movie,
        { { "Intro", MVMakeTime(0, 600) }, { "Inserted", MVMakeTime(600, 600) },
            { "Middle", MVMakeTime(1200, 600) }, { "End", MVMakeTime(2400, 600) } },
        &error));
    // The list change keeps the pop-up object, and its selection follows the time into the new
    // list: Middle, now starting at 1200, still holds 1500.
    EXPECT_EQ(popUp, lcd->chapterPopUpButton());
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Middle");
    // Each move is checked right after setCurrentTime: 900 and 1000 fall in Inserted, which runs
    // from 600 to 1200, 1300 in Middle and 100 in Intro, and the selected item must also carry the
    // on state in the menu.
    const struct {
        int64_t time;
        const char* chapter;
    } moves[] = { { 900, "Inserted" }, { 1000, "Inserted" }, { 1300, "Middle" }, { 100, "Intro" } };
    for (const auto& m : moves) {
        movie->setCurrentTime(MVMakeTime(m.time, 600));
        EXPECT_EQ(popUp->titleOfSelectedItem(), m.chapter) << m.time;
        ASSERT_NE(popUp->selectedItem(), nullptr);
        EXPECT_EQ(popUp->selectedItem()->state(), HXOnState) << "the menu checks the chapter shown";
    }
}

// Reached with Tab, the pop-up shows a ring inside its own bounds; a name with line breaks is drawn on
// one line, as the same name with spaces.
TEST_F(LCDReadoutsTest, ChapterPopUpDrawsItsFocusRingAndOneLine)
{
    window->setBackgroundColor(HXColor::whiteColor()); // the dark title shows on it
    auto popUp = MVPChapterPopUpButton::chapterPopUpButtonWithFrame(HXMakeRect(20, 10, 120, 15));
    window->contentView()->addSubview(popUp);
    window->makeKeyAndOrderFront();
    // Returns the window's pixels as RGBA bytes, or an empty buffer when nothing was rendered,
    // which the first ASSERT catches.
    auto render = [&] {
        auto rep = window->renderedImageRep();
        return rep ? rep->RGBAData() : std::vector<uint8_t>();
    };
    // The title with spaces gives the reference image that each title with line breaks must match
    // byte for byte.
    popUp->addChapterItem("Intro zweite Zeile", 1);
    auto spaced = render();
    ASSERT_FALSE(spaced.empty());
    for (const char* broken : { "Intro\rzweite Zeile", "Intro\nzweite Zeile", "Intro\r\nzweite Zeile" }) {
        popUp->removeAllItems();
        popUp->addChapterItem(broken, 1);
        EXPECT_TRUE(render() == spaced) << "one line for " << broken;
    }
    EXPECT_EQ(MVPChapterPopUpButton::singleLineTitle("a\u2028b\r\nc"), "a b c");

    ASSERT_TRUE(window->makeFirstResponder(popUp));
    auto focused = render();
    // The sizes must agree first, so a difference seen next is in the pixels and not in the buffer
    // size.
    ASSERT_EQ(focused.size(), spaced.size());
    EXPECT_FALSE(focused == spaced) << "the ring shows";
    window->makeFirstResponder(nullptr);
    EXPECT_TRUE(render() == spaced) << "and goes with the focus";
}

TEST_F(LCDReadoutsTest, LevelBarsAreAnAccessibleImage)
{
    // The test view is told it has an equalizer before the bars are enabled and shown, so show()
    // builds the bars view used below.
    lcd->equalizer = true;
    lcd->setEqualizerEnabled(true);
    show();
    auto& bars = *lcd->equalizerView();
    EXPECT_FALSE(HXAccessibility::isIgnored(bars));
    auto names = HXAccessibility::attributeNames(bars);
    for (const char* name : { HXAccessibilityRoleAttribute, HXAccessibilityDescriptionAttribute,
             HXAccessibilityTopLevelUIElementAttribute, HXAccessibilityEnabledAttribute })
        EXPECT_THAT(names, ::testing::Contains(std::string(name)));
    EXPECT_EQ(HXAccessibility::attributeValue(bars, HXAccessibilityRoleAttribute).stringValue(),
        HXAccessibilityImageRole);
    EXPECT_TRUE(HXAccessibility::attributeValue(bars, HXAccessibilityEnabledAttribute).boolValue());
    EXPECT_EQ(HXAccessibility::attributeValue(bars, HXAccessibilityDescriptionAttribute).stringValue(),
        localized("mvpAXEqualizerRoleDescription"));
    // The window attribute must be the fixture's window the view was shown in.
    EXPECT_EQ(HXAccessibility::attributeValue(bars, HXAccessibilityWindowAttribute).element(), window);
}

// ---- Level bars

TEST_F(LCDReadoutsTest, LevelBarsFollowThePlayingSound)
{
    // Two channels at the seven bands asked give a level buffer of 14 values, channel after
    // channel; the band count is set once.
    lcd->equalizer = true;
    lcd->channels = 2;
    lcd->setEqualizerEnabled(true);
    show();
    ASSERT_NE(lcd->equalizerView(), nullptr);
    EXPECT_EQ(lcd->bands, 7u) << "seven bands asked of the movie";
    EXPECT_EQ(lcd->bandChanges, 1);
    const auto& levels = *lcd->movieAudioFrequencyLevels();
    EXPECT_EQ(levels.numberOfChannels, 2u);
    EXPECT_EQ(levels.numberOfBandLevels, 7u);
    EXPECT_EQ(levels.levels.size(), 14u);

    // Every band at half level except index 7, the first band of the second channel, at full.
    lcd->playing.assign(14, 0.5f);
    lcd->playing[7] = 1.0f;
    movie->setRate(1);
    ASSERT_NE(lcd->equalizerTimer(), nullptr);
    EXPECT_DOUBLE_EQ(lcd->equalizerTimer()->timeInterval(), kLCDEqualizerTimerInterval);
    // One timer interval on the test clock lets the timer run and turns levels into bars. On a
    // 16-point scale 0.5 lights the lower 8 and leaves 8 dark above; 1.0 lights all 16 and leaves
    // nothing dark. The second group begins at x 23, 2 past the 21 points seven 3-wide bars span.
    clock->advance(kLCDEqualizerTimerInterval);
    auto bars = lcd->equalizerView()->bars();
    ASSERT_EQ(bars.size(), 14u);
    EXPECT_EQ(bars[0].on, HXMakeRect(0, 0, 3, 8));
    EXPECT_EQ(bars[0].off, HXMakeRect(0, 8, 3, 8));
    EXPECT_EQ(bars[7].on, HXMakeRect(23, 0, 3, 16)) << "the second group starts 2 points after the first";
    EXPECT_EQ(bars[7].off.size.height, 0);
    // Stopped: every bar goes dark.
    movie->setRate(0);
    for (const auto& bar : lcd->equalizerView()->bars())
        EXPECT_EQ(bar.on.size.height, 0);
}

TEST_F(LCDReadoutsTest, LevelBarsByChannelCount)
{
    // Each row gives the channel count the test view reports, the bars expected, the levels it
    // plays and the lit heights of bar 0 and bar 7, the first of each group.
    struct Case {
        const char* name;
        unsigned channels;
        size_t bars;
        std::vector<float> playing;
        std::vector<double> litHeights; // first bar of each group
    };
    // Heights scale on 16 points: 0.25 lights 4, 0.5 lights 8, 1.0 all 16. Mono shows its one
    // channel in both groups, so bar 7 matches bar 0; four channels still give 14 bars; none gives
    // no bars at all.
    const Case cases[] = {
        // A mono movie shows its one channel in both groups.
        { "mono", 1, 14, { 0.25f, 0, 0, 0, 0, 0, 0 }, { 4, 4 } },
        { "stereo", 2, 14, std::vector<float>(14, 0.5f), { 8, 8 } },
        // Channels past the second are not shown.
        { "four channels", 4, 14, std::vector<float>(28, 1.0f), { 16, 16 } },
        // No channels: the bars draw nothing and read nothing.
        { "no channels", 0, 0, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie = movara::test::pictureMovie(600, 20, 300);
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 300, 24));
        lcd->equalizer = true;
        lcd->channels = c.channels;
        lcd->playing = c.playing;
        lcd->setEqualizerEnabled(true);
        show();
        movie->setRate(1);
        clock->advance(kLCDEqualizerTimerInterval);
        auto view = lcd->equalizerView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->numberOfChannels(), c.channels);
        auto bars = view->bars();
        ASSERT_EQ(bars.size(), c.bars);
        // No heights to compare when there are no bars; display() still draws each case, the empty
        // one too.
        if (!c.litHeights.empty()) {
            EXPECT_EQ(bars[0].on.size.height, c.litHeights[0]);
            EXPECT_EQ(bars[7].on.size.height, c.litHeights[1]);
        }
        view->display();
        movie->setRate(0);
        lcd->removeFromSuperview();
    }
}

TEST_F(LCDReadoutsTest, EqualizerViewBuffers)
{
    // A new view holds 2 channels of 7 bands until told otherwise.
    auto view = MVPEqualizerView::equalizerViewWithFrame(HXMakeRect(0, 5, 45, 15));
    EXPECT_EQ(view->numberOfChannels(), 2);
    EXPECT_EQ(view->numberOfBandLevels(), 7);
    MVAudioFrequencyLevels levels { 2, 7, std::vector<float>(14, 0.75f) };
    view->updateBandLevels(levels);
    // The same counts keep the levels; other counts start from zero.
    view->setNumberOfChannels(2, 7);
    EXPECT_EQ(view->audioFrequencyLevels().levels[13], 0.75f);
    view->setNumberOfChannels(1, 3);
    EXPECT_THAT(view->audioFrequencyLevels().levels, ElementsAre(0, 0, 0));
    // A longer buffer fills only what the view holds; a shorter one only what it has.
    view->updateBandLevels(levels);
    EXPECT_THAT(view->audioFrequencyLevels().levels, ElementsAre(0.75f, 0.75f, 0.75f));
    view->clearBandLevels();
    view->updateBandLevels(MVAudioFrequencyLevels { 1, 1, { 0.5f } });
    EXPECT_THAT(view->audioFrequencyLevels().levels, ElementsAre(0.5f, 0, 0));
    // A buffer claiming more than it holds is not read past its end.
    view->updateBandLevels(MVAudioFrequencyLevels { 4, 7, { 0.25f } });
    EXPECT_THAT(view->audioFrequencyLevels().levels, ElementsAre(0.25f, 0, 0));
}

} // namespace
