/*
 * Tests MVPLCDMediaSource, which turns a movie's current time and selection into fractions of a
 * timeline and back. The timeline is the whole movie or, in chapter-clip mode, the current
 * chapter. Through the same source the tests pause and resume the rate, step the selection's ends
 * a frame at a time, and drag, insert, move and delete media via a pasteboard.
 * MVPSliderSelectionAnchor's drags are checked against it too. Each test builds an in-memory
 * movie, sets its state directly and reads it back in time scale 600.
 */
#include "player/timeline/lcd_media_source.h"
#include "player/timeline/slider_selection_anchor.h"

#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/chapters.h"
#include "platform/winkit/pasteboard.h"

#include "timeline_test_movies.h"

#include <gtest/gtest.h>

using namespace movara::test;

namespace {

// Ten seconds of pictures at 10 fps, time scale 600: frames every 60 units, 6000 in all.
class MediaSourceTest : public ::testing::Test {
protected:
    // The movie member is declared before the source, so it already exists when the source is
    // bound here.
    void SetUp() override { source.setMovie(movie); }

    // Takes a start and a duration, not an end, both at scale 600.
    void select(int64_t start, int64_t duration)
    {
        movie->setSelection({ MVMakeTime(start, 600), MVMakeTime(duration, 600) });
    }
    std::pair<int64_t, int64_t> selection() const
    {
        auto s = movie->selection();
        // Converting to 600 lets a time set in another scale compare against the tables' numbers.
        return { MVTimeInScale(s.time, 600).timeValue, MVTimeInScale(s.duration, 600).timeValue };
    }
    int64_t now() const { return MVTimeInScale(movie->currentTime(), 600).timeValue; }

    // 100 frames of 60 units make 6000 units.
    std::shared_ptr<MVMovie> movie = pictureMovie(600, 60, 100);
    MVPLCDMediaSource source;
};

using Range = std::pair<int64_t, int64_t>;

TEST_F(MediaSourceTest, FractionsFollowTheMovie)
{
    movie->setCurrentTime(MVMakeTime(1500, 600));
    select(600, 1200);
    // 1500 of 6000 is 0.25. The selection 600 to 1800 gives a start of 0.1, an end of 0.3 and a
    // duration of 0.2.
    EXPECT_DOUBLE_EQ(source.currentTimePercent(), 0.25);
    EXPECT_DOUBLE_EQ(source.selectionStartPercent(), 0.1);
    EXPECT_DOUBLE_EQ(source.selectionEndPercent(), 0.3);
    EXPECT_DOUBLE_EQ(source.selectionDurationPercent(), 0.2);
    EXPECT_TRUE(source.hasSelection());
    EXPECT_EQ(source.selectionEnd().timeValue, 1800);
    // A time in another scale is read in the movie's.
    movie->setCurrentTime(MVMakeTime(5, 2));
    EXPECT_DOUBLE_EQ(source.currentTimePercent(), 0.25);
    select(600, 0);
    EXPECT_FALSE(source.hasSelection());
}

TEST_F(MediaSourceTest, FractionSettersComputeTimes)
{
    const struct {
        const char* name;
        std::function<void(MVPLCDMediaSource&)> call;
        Range selection;
    } cases[] = {
        { "start and end", [](auto& s) { s.setSelectionStartPercentSelectionEndPercent(0.1, 0.3); },
            { 600, 1200 } },
        { "start and duration", [](auto& s) { s.setSelectionStartPercentSelectionDurationPercent(0.1, 0.2); },
            { 600, 1200 } },
        { "duration keeps the start", [](auto& s) { s.setSelectionDurationPercent(0.5); }, { 1200, 3000 } },
        { "truncated toward zero",
            [](auto& s) { s.setSelectionStartPercentSelectionEndPercent(0.05, 0.3333); }, { 300, 1699 } },
        { "start keeps the end", [](auto& s) { s.setSelectionStartPercent(0.1); }, { 600, 1200 } },
        { "start after the end collapses", [](auto& s) { s.setSelectionStartPercent(0.5); }, { 3000, 0 } },
        { "end after the start", [](auto& s) { s.setSelectionEndPercent(0.5); }, { 1200, 1800 } },
        { "end before the start collapses", [](auto& s) { s.setSelectionEndPercent(0.1); }, { 600, 0 } },
        { "nearer end: the start", [](auto& s) { s.setSelectionPercent(0.1); }, { 600, 1200 } },
        { "nearer end: the end", [](auto& s) { s.setSelectionPercent(0.4); }, { 1200, 1200 } },
        { "midpoint moves the end", [](auto& s) { s.setSelectionPercent(0.25); }, { 1200, 300 } },
    };
    for (const auto& c : cases) {
        select(1200, 600); // 0.2 … 0.3
        c.call(source);
        EXPECT_EQ(selection(), c.selection) << c.name;
    }
    source.setCurrentTimePercent(0.5);
    EXPECT_EQ(now(), 3000);
}

// A drag on the tick strip moves one end of the selection and leaves the other exactly where it was; past
// the right end of the track the selection ends exactly at the duration.
TEST(MediaSourceSelectionDrag, TheEndNotDraggedKeepsItsTimeAndTheRightEdgeIsTheDuration)
{
    // 170 frames of 100 units at scale 1000 make 17000 units.
    auto movie = pictureMovie(1000, 100, 170); // 17 s at time scale 1000
    MVPLCDMediaSource source;
    source.setMovie(movie);
    auto range = [&] {
        auto s = movie->selection();
        return Range { s.time.timeValue, s.time.timeValue + s.duration.timeValue };
    };
    const struct {
        const char* name;
        Range before;
        std::vector<double> drag; // the pointer's fractions, in order
        Range after;
    } cases[] = {
        { "the start dragged a little", { 3880, 14390 }, { 0.23, 0.24 }, { 4080, 14390 } },
        { "the end dragged a little", { 3880, 14390 }, { 0.8, 0.81 }, { 3880, 13770 } },
        { "from the start marker past the right end", { 2831, 16865 }, { 2831.0 / 17000, 1.0 },
            { 16865, 17000 } },
        { "past the left end", { 2831, 16865 }, { 0.9, 0.0 }, { 0, 2831 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie->setSelection(
            { MVMakeTime(c.before.first, 1000), MVMakeTime(c.before.second - c.before.first, 1000) });
        MVPSliderSelectionAnchor anchor;
        for (double p : c.drag)
            anchor.extend(source, p);
        EXPECT_EQ(range(), c.after);
    }
    // Every end kept, wherever it lies.
    for (int64_t end = 1; end < 17000; end += 37) {
        movie->setSelection({ MVMakeTime(0, 1000), MVMakeTime(end, 1000) });
        MVPSliderSelectionAnchor anchor;
        anchor.extend(source, 0);
        anchor.extend(source, 0.5 * double(end) / 17000);
        ASSERT_EQ(range().second, end);
    }
    source.setSelectionStartPercentSelectionEndPercent(0, 1);
    EXPECT_EQ(range(), Range(0, 17000));
}

// A movie with no duration reads every fraction as 0 and places any fraction at time 0.
TEST_F(MediaSourceTest, AMovieWithoutDurationReadsZeroAndPlacesAtTheStart)
{
    auto empty = MVMovie::movie();
    MVPLCDMediaSource s;
    s.setMovie(empty);
    empty->setCurrentTime(MVMakeTime(300, 600));
    empty->setSelection({ MVMakeTime(60, 600), MVMakeTime(60, 600) });
    EXPECT_FALSE(s.hasDuration());
    EXPECT_EQ(s.currentTimePercent(), 0);
    EXPECT_EQ(s.selectionStartPercent(), 0);
    EXPECT_EQ(s.selectionDurationPercent(), 0);
    s.setCurrentTimePercent(0.7);
    EXPECT_EQ(empty->currentTime().timeValue, 0);
}

// In clip mode the chapters 0 and 3000 put time 4000 in chapter index 2. The timeline runs from
// 3000 for 2999 units, one short of 6000 − 3000. So 4000 reads as 1000/2999.
TEST_F(MediaSourceTest, ChapterClipUsesTheCurrentChapter)
{
    HXError error;
    ASSERT_TRUE(MVMovieSetChapters(
        *movie, { { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(3000, 600) } }, &error));
    source.setMovie(movie, true);
    movie->setCurrentTime(MVMakeTime(4000, 600));
    ASSERT_EQ(source.currentChapterIndex(), 2);
    EXPECT_EQ(source.timeStart().timeValue, 3000);
    EXPECT_EQ(source.duration().timeValue, 2999); // one unit short of the end
    EXPECT_DOUBLE_EQ(source.currentTimePercent(), 1000.0 / 2999);
    source.setCurrentTimePercent(0);
    EXPECT_EQ(now(), 3000);

    // A selection reaching outside the chapter reads as none, and the next end set starts from the
    // chapter's start.
    select(1000, 2500);
    EXPECT_FALSE(source.hasSelection());
    EXPECT_EQ(source.selectionStartPercent(), 0);
    EXPECT_EQ(source.selectionEndPercent(), 0);
    source.setSelectionEndPercent(0.5);
    EXPECT_EQ(selection(), (Range { 3000, 1499 }));
    EXPECT_TRUE(source.hasSelection());
    // Without chapters there is no clip.
    MVPLCDMediaSource plain;
    // Asking for clip mode on a movie without chapters leaves it off.
    plain.setMovie(pictureMovie(600, 60, 100), true);
    EXPECT_FALSE(plain.isChapterModeClip());
}

TEST_F(MediaSourceTest, SteppingTheSelectionEnds)
{
    const struct {
        const char* name;
        Range before;
        void (MVPLCDMediaSource::*step)();
        Range after;
    } cases[] = {
        { "end forward", { 600, 600 }, &MVPLCDMediaSource::stepSelectionEndForward, { 600, 660 } },
        { "end back", { 600, 600 }, &MVPLCDMediaSource::stepSelectionEndBackward, { 600, 540 } },
        { "end back of an empty selection does nothing", { 600, 0 },
            &MVPLCDMediaSource::stepSelectionEndBackward, { 600, 0 } },
        { "end forward of an empty selection extends it", { 600, 0 },
            &MVPLCDMediaSource::stepSelectionEndForward, { 600, 60 } },
        { "start back", { 600, 600 }, &MVPLCDMediaSource::stepSelectionStartBackward, { 540, 660 } },
        { "start forward", { 600, 600 }, &MVPLCDMediaSource::stepSelectionStartForward, { 660, 540 } },
        { "start forward of an empty selection does nothing", { 600, 0 },
            &MVPLCDMediaSource::stepSelectionStartForward, { 600, 0 } },
    };
    for (const auto& c : cases) {
        select(c.before.first, c.before.second);
        (source.*c.step)();
        EXPECT_EQ(selection(), c.after) << c.name;
    }
}

// pause keeps the rate it stops, and a second pause at rate 0 leaves the kept 1.5 untouched. stop
// forgets it, so unpause then leaves the rate at 0, and so does a pause taken at rate 0.
TEST_F(MediaSourceTest, PauseAndUnpauseKeepTheRate)
{
    movie->setRate(1.5f);
    source.pause();
    EXPECT_EQ(movie->rate(), 0);
    // A second pause (a scrub whose release was swallowed) must not forget the rate.
    source.pause();
    source.unpause();
    EXPECT_EQ(movie->rate(), 1.5f);
    source.stop();
    source.unpause();
    EXPECT_EQ(movie->rate(), 0);
    source.pause();
    source.unpause();
    EXPECT_EQ(movie->rate(), 0);
}

TEST_F(MediaSourceTest, MediaDraggedOutAndIn)
{
    auto pasteboard = HXPasteboard::pasteboardWithUniqueName();
    // An empty pasteboard gives a fraction of 0, and inserting from it leaves the movie at 6000.
    EXPECT_EQ(source.durationPercentOfMediaFromPasteboard(*pasteboard), 0);
    source.insertMediaFromPasteboard(*pasteboard, 0.5, false);
    EXPECT_EQ(movie->durationValue(), 6000);

    select(0, 600);
    source.addSelectionToPasteboard(*pasteboard, "other");
    // A type not among dragTypes writes nothing to the pasteboard.
    EXPECT_TRUE(pasteboard->types().empty());
    source.addSelectionToPasteboard(*pasteboard, source.dragTypes().front());
    // The fraction is the media's length over the duration it would have once inserted: 600 /
    // (6000 + 600) = 1/11.
    EXPECT_DOUBLE_EQ(source.durationPercentOfMediaFromPasteboard(*pasteboard), 1.0 / 11);

    // Dropped at the middle: the new media is selected where it went.
    movie->setCurrentTime(MVMakeTime(120, 600));
    // The drop point comes from the fraction, not from the current time: 0.5 × 6000 = 3000. The
    // inserted 600 units are selected there.
    source.insertMediaFromPasteboard(*pasteboard, 0.5, false);
    EXPECT_EQ(movie->durationValue(), 6600);
    EXPECT_EQ(selection(), (Range { 3000, 600 }));

    // Moved later: the drop point moves back with the media after the removed selection.
    source.insertMediaFromPasteboard(*pasteboard, 6000.0 / 6600, true);
    EXPECT_EQ(movie->durationValue(), 6600);
    EXPECT_EQ(selection(), (Range { 5400, 600 }));
}

TEST_F(MediaSourceTest, MovingTheSelectionAlongTheTimelineIsOneUndoStep)
{
    HXUndoManager undo;
    movie->setUndoManager(&undo);
    auto pasteboard = HXPasteboard::pasteboardWithUniqueName();
    select(600, 1200);
    source.addSelectionToPasteboard(*pasteboard, source.dragTypes().front());
    // Moving 600 to 1800 to 5400 removes 1200 units ahead of it, so it lands at 4200. The removal
    // and the insert are undone together by one undo.
    source.insertMediaFromPasteboard(*pasteboard, 5400.0 / 6000, true);
    EXPECT_EQ(movie->durationValue(), 6000);
    EXPECT_EQ(selection(), (Range { 4200, 1200 }));
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(movie->durationValue(), 6000) << "one Undo brings the whole movie back";
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(selection(), (Range { 4200, 1200 }));
    movie->setUndoManager(nullptr);
}

// Errors go to the presenter, not to the caller. An empty selection deletes nothing. A deleted
// selection collapses to zero length at its start. A negative range the movie refuses reports one
// error with the code the test expects and leaves the duration at 5400.
TEST_F(MediaSourceTest, DeletingTheSelection)
{
    std::vector<int64_t> codes;
    source.setErrorPresenter([&codes](const HXError& error) { codes.push_back(error.code()); });
    select(600, 0);
    source.deleteSelection();
    EXPECT_EQ(movie->durationValue(), 6000);
    select(600, 600);
    source.deleteSelection();
    EXPECT_EQ(movie->durationValue(), 5400);
    EXPECT_EQ(selection(), (Range { 600, 0 }));
    EXPECT_TRUE(codes.empty());
    // A range the movie refuses is reported, and nothing changes.
    select(-600, 1200);
    source.deleteSelection();
    EXPECT_EQ(codes, std::vector<int64_t> { 5 });
    EXPECT_EQ(movie->durationValue(), 5400);
}

} // namespace
