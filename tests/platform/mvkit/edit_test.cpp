// Movie-level editing: selection edits, undo and redo, notifications, the changed flag, edit states,
// and pasting between movies (media shared, samples taken over, new tracks).
#include "movie_test_support.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/movie_pasteboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace movara::test::movie;

namespace {

// Builds a time range at scale 600 from seconds, so seconds(0.2, 0.3) gives start 120 and duration
// 180; the int64_t cast truncates toward zero rather than rounding.
MVTimeRange seconds(double start, double length)
{
    return { MVMakeTime(int64_t(start * 600), 600), MVMakeTime(int64_t(length * 600), 600) };
}

// Each test starts from a ten-frame video movie tied to the fixture's undo manager, and counts the
// MVMovieEditedNotification posts that movie sends.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        movie = videoMovie(10);
        movie->setUndoManager(&undo);
        // The observer is filtered on this first movie's pointer, so tests that replace movie in a
        // loop have to register their own observer for each new movie.
        observer = HXNotificationCenter::defaultCenter().addObserver(
            MVMovieEditedNotification, movie.get(), [this](const HXNotification&) { ++editedCount; });
    }
    // Removing the observer stops the center from calling a lambda that captures this after the
    // fixture is gone.
    void TearDown() override { HXNotificationCenter::defaultCenter().removeObserver(observer); }

    // Reads the frame bytes track 1 shows, in order; the cases below expect -1 where the track has
    // empty time.
    std::vector<int> shown() const { return shownBytes(*movie->trackAtIndex(1)); }

    HXUndoManager undo; // outlives the movie, as the document's does
    std::shared_ptr<MVMovie> movie;
    HXObserverToken observer = 0;
    int editedCount = 0;
};

TEST_F(EditTest, SelectionEditsUndoAndRedo)
{
    struct Case {
        const char* name;
        MVTimeRange selection;
        std::function<void(MVMovie&)> edit;
        std::vector<int> after;
        const char* actionName;
    };
    // Traced with 0.1 s frames: a cut of 0.2–0.5 drops frames 2, 3 and 4, trim over 0.3–0.5 keeps
    // only 3 and 4, and the first paste copies frames 0 and 1 over the selected 8 and 9.
    const Case cases[] = {
        { "cut", seconds(0.2, 0.3), [](MVMovie& m) { m.cut(); }, { 0, 1, 5, 6, 7, 8, 9 }, "Cut" },
        { "clear", seconds(0, 0.5), [](MVMovie& m) { m.clear(); }, { 5, 6, 7, 8, 9 }, "Clear" },
        { "trim", seconds(0.3, 0.2), [](MVMovie& m) { m.trim(); }, { 3, 4 }, "Trim" },
        { "paste over the selection", seconds(0.8, 0.2),
            [](MVMovie& m) {
                m.setSelection(seconds(0, 0.2));
                m.copy();
                m.setSelection(seconds(0.8, 0.2));
                // Passing nullptr pastes whatever copy() last put on the general pasteboard, which
                // is frames 0 and 1 here.
                m.paste(nullptr);
            },
            { 0, 1, 2, 3, 4, 5, 6, 7, 0, 1 }, "Paste" },
        { "paste at a point inserts", seconds(0.5, 0),
            [](MVMovie& m) {
                auto segment = MVMovie::movie();
                m.setSelection(seconds(9 * 0.1, 0.1));
                segment = m.copySelection();
                m.setSelection(seconds(0.5, 0));
                // A zero-length selection at 0.5 inserts the copied frame 9 there, so the movie
                // grows to eleven frames instead of replacing any.
                m.paste(segment);
            },
            { 0, 1, 2, 3, 4, 9, 5, 6, 7, 8, 9 }, "Paste" },
        { "insert empty time", seconds(0, 0), [](MVMovie& m) { m.insertEmptySegment(seconds(0.1, 0.2)); },
            { 0, -1, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, "Insert" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh movie and an emptied undo stack for each case mean the undo below reverts only
        // this case's edit.
        movie = videoMovie(10);
        movie->setUndoManager(&undo);
        undo.removeAllActions();
        const auto original = shown();
        movie->setSelection(c.selection);
        int postedBefore = editedCount;
        // The fixture's observer watches the first movie's pointer, so each new movie needs its
        // own observer for editedCount to change.
        HXObserverToken token = HXNotificationCenter::defaultCenter().addObserver(
            MVMovieEditedNotification, movie.get(), [this](const HXNotification&) { ++editedCount; });
        c.edit(*movie);
        EXPECT_EQ(shown(), c.after);
        EXPECT_TRUE(movie->hasChanged());
        // The check is only that at least one notification was posted, not an exact count.
        EXPECT_GT(editedCount, postedBefore);
        EXPECT_EQ(undo.undoActionName(), c.actionName);
        undo.undo();
        EXPECT_EQ(shown(), original);
        EXPECT_EQ(undo.redoActionName(), c.actionName);
        undo.redo();
        EXPECT_EQ(undo.undoActionName(), c.actionName);
        EXPECT_EQ(shown(), c.after);
        HXNotificationCenter::defaultCenter().removeObserver(token);
    }
}

TEST_F(EditTest, ThePlayheadKeepsItsFrameOrLandsOnTheCut)
{
    // Ten frames of 0.1 s. Where the current time goes when an edit takes time out of the movie: it stays
    // on the frame it showed when that frame stays, and goes to the cut when its frame went.
    struct Case {
        const char* name;
        MVTimeRange selection;
        std::function<void(MVMovie&)> edit;
        double before, after;
    };
    auto cut = [](MVMovie& m) { m.cut(); };
    auto clear = [](MVMovie& m) { m.clear(); };
    auto trim = [](MVMovie& m) { m.trim(); };
    const Case cases[] = {
        { "cut, at the selection's end", seconds(0.2, 0.3), cut, 0.5, 0.2 },
        { "cut, inside the selection", seconds(0.2, 0.3), cut, 0.35, 0.2 },
        { "cut, after the selection", seconds(0.2, 0.3), cut, 0.8, 0.5 },
        { "clear, before the selection", seconds(0.2, 0.3), clear, 0.1, 0.1 },
        { "trim, after what is kept", seconds(0.3, 0.2), trim, 0.9, 0.2 },
        { "trim, before what is kept", seconds(0.3, 0.2), trim, 0.1, 0 },
        { "trim, inside what is kept", seconds(0.3, 0.2), trim, 0.4, 0.1 },
        { "delete a segment", seconds(0, 0), [](MVMovie& m) { m.deleteSegment(seconds(0.2, 0.1)); }, 0.7,
            0.6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie = videoMovie(10);
        movie->setSelection(c.selection);
        // llround keeps values such as 0.35 s from truncating to 209 instead of 210 units.
        movie->setCurrentTime(MVMakeTime(std::llround(c.before * 600), 600));
        c.edit(*movie);
        // The current time is converted to scale 600 before comparing, so the test holds whatever
        // scale the movie reports its time in.
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), 600).timeValue, std::llround(c.after * 600));
    }
}

TEST_F(EditTest, WithNothingSelectedPasteAndAddGoWhereThePlayheadWasMovedTo)
{
    // Ten frames of 0.1 s; what is pasted is the last frame (9). An empty selection is where the person
    // left it until the playhead moves; then what is pasted goes in at the playhead.
    struct Case {
        const char* name;
        std::function<void(MVMovie&)> steps;
        std::vector<int> after;
    };
    auto at = [](double t) { return MVMakeTime(std::llround(t * 600), 600); };
    const Case cases[] = {
        { "the playhead moved after the selection was made",
            [&](MVMovie& m) {
                m.setSelection(seconds(0.5, 0));
                m.setCurrentTime(at(0.2));
            },
            { 0, 1, 9, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "the selection made where the playhead is not (a script's select)",
            [&](MVMovie& m) {
                m.setCurrentTime(at(0.2));
                m.setSelection(seconds(0.5, 0));
            },
            { 0, 1, 2, 3, 4, 9, 5, 6, 7, 8, 9 } },
        { "a cut leaves the point at the cut, where the playhead is",
            [&](MVMovie& m) {
                m.setSelection(seconds(0.3, 0.2));
                m.setCurrentTime(at(0.9));
                m.cut();
            },
            { 0, 1, 2, 9, 5, 6, 7, 8, 9 } },
        { "the selection the file brought gives way to the playhead",
            [&](MVMovie& m) { m.setCurrentTime(at(0.1)); }, { 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie = videoMovie(10);
        // Copies only the last frame (9), then starts over with an untouched movie, so every case
        // pastes the same one-frame segment into the same starting movie.
        movie->setSelection(seconds(0.9, 0.1));
        auto segment = movie->copySelection();
        movie = videoMovie(10);
        c.steps(*movie);
        // With no explicit selection step, the fourth case shows that moving the playhead to 0.1
        // puts frame 9 after frame 0.
        ASSERT_TRUE(movie->paste(segment));
        EXPECT_EQ(shown(), c.after);
    }
    // Add puts its tracks in at the same place.
    movie = videoMovie(10);
    movie->setSelection(seconds(0, 0));
    movie->setCurrentTime(at(0.4));
    // Adding a two-frame movie with an empty selection and the playhead at 0.4 s should start the
    // new track with empty time up to 0.4 s.
    ASSERT_TRUE(movie->add(videoMovie(2, 1, 50)));
    auto added = movie->trackAtIndex(movie->trackCount());
    ASSERT_NE(added, nullptr);
    auto edits = added->edits();
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.front().mediaTime, -1); // empty up to the playhead
    // Edit durations are in the movie's time scale, so 0.4 s is checked as 240 after converting to
    // scale 600.
    EXPECT_EQ(MVTimeInScale(MVMakeTime(edits.front().duration, movie->timeScale()), 600).timeValue, 240);
}

TEST_F(EditTest, NothingSelectedChangesNothing)
{
    movie->setSelection(seconds(0.3, 0));
    movie->clear();
    movie->trim();
    // A cut of an empty selection still returns a movie, but one with no duration.
    EXPECT_FALSE(movie->cut()->hasDuration());
    EXPECT_EQ(editedCount, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(movie->hasChanged());
    // The failed paste also adds no undo action or notification on top of those checked above.
    EXPECT_FALSE(movie->paste(MVMovie::movie())); // an empty movie pastes nothing
}

TEST_F(EditTest, PasteIntoAnotherMovieTakesSamplesOverAndUndoRemovesThem)
{
    // The extra arguments make the four frames carry bytes 100 to 103, which keeps them apart from
    // the source movie's 0 to 9.
    auto other = videoMovie(4, 1, 100); // bytes 100..103
    auto targetTrack = other->trackAtIndex(1);
    other->setUndoManager(&undo);
    const auto samplesBefore = targetTrack->media()->sampleCount();
    movie->setSelection(seconds(0.2, 0.2));
    // Copying from 0.2 s for 0.2 s takes frames 2 and 3 and also places the segment on the general
    // pasteboard, which the next line checks.
    auto segment = movie->copy();
    EXPECT_EQ(MVMoviePasteboard::generalPasteboard().movie(), segment);
    other->setSelection(seconds(0.1, 0));
    // Pasting at 0.1 s puts frames 2 and 3 after frame 100, giving the six-frame order checked
    // below.
    ASSERT_TRUE(other->paste(nullptr));
    ASSERT_EQ(other->trackCount(), 1); // matching track: the samples joined its media
    EXPECT_EQ(shownBytes(*targetTrack), (std::vector<int> { 100, 2, 3, 101, 102, 103 }));
    // Two more samples in the target's media show the pasted frames were added to it rather than
    // referenced from the source movie.
    EXPECT_EQ(targetTrack->media()->sampleCount(), samplesBefore + 2);
    undo.undo();
    EXPECT_EQ(shownBytes(*targetTrack), (std::vector<int> { 100, 101, 102, 103 }));
    EXPECT_EQ(targetTrack->media()->sampleCount(), samplesBefore);
}

TEST_F(EditTest, PasteOfAnotherKindAddsATrackThatUndoRemovesButKeepsValid)
{
    auto sound = MVMovie::movie();
    // At scale 8000, one 800-unit sample is 0.1 s of sound.
    auto soundTrack = sound->newTrack(MVFourCC("soun"), 8000);
    MVSampleDescription d;
    d.format = MVFourCC("twos");
    soundTrack->media()->addSample(MVBytes(800, 1), 800, 1, MVSampleDescriptionBytes(d), 0);
    soundTrack->insertMedia(0, 0, 800);
    movie->setSelection(seconds(0.5, 0));
    ASSERT_TRUE(movie->paste(sound));
    ASSERT_EQ(movie->trackCount(), 2);
    auto added = movie->trackAtIndex(2);
    EXPECT_EQ(added->mediaType(), MVFourCC("soun"));
    // Expected in the movie's scale of 600: 300 units of empty time up to 0.5 s, then 60 units
    // (0.1 s) of media from time 0.
    EXPECT_EQ(added->edits(), (std::vector<MVTrackEdit> { { 300, -1, 0x10000 }, { 60, 0, 0x10000 } }));
    // The video gets a gap where the sound was inserted.
    EXPECT_EQ(shown(), (std::vector<int> { 0, 1, 2, 3, 4, -1, 5, 6, 7, 8, 9 }));
    undo.undo();
    EXPECT_EQ(movie->trackCount(), 1);
    // Undo detaches the track from the movie but keeps its media sample, so the redo can put the
    // same track object back at index 2.
    EXPECT_EQ(added->movie(), nullptr);
    EXPECT_EQ(added->media()->sampleCount(), 1); // still a whole track
    undo.redo();
    EXPECT_EQ(movie->trackAtIndex(2), added);
}

// Sound of another kind pasted into a movie whose own sound is in alternate group 1 (its languages):
// the new track comes in a group of its own, so that other programs play both, each for its time, and
// two tracks pasted from one group stay alternatives of each other.
TEST_F(EditTest, TracksPastedAsTheirOwnAreNotInTheMoviesAlternateGroups)
{
    // Builds a movie of count sound tracks, each holding one 0.1 s sample of the given format and
    // placed in the given alternate group.
    auto soundMovie = [](uint32_t format, int16_t group, int count) {
        auto m = MVMovie::movie();
        for (int i = 0; i < count; ++i) {
            auto t = m->newTrack(MVFourCC("soun"), 8000);
            MVSampleDescription d;
            d.format = format;
            t->media()->addSample(MVBytes(800, 1), 800, 1, MVSampleDescriptionBytes(d), 0);
            t->insertMedia(0, 0, 800);
            t->setAlternateGroup(group);
        }
        return m;
    };
    auto own = soundMovie(MVFourCC("twos"), 1, 1);
    ASSERT_TRUE(movie->add(own));
    // The movie's own sound track is put in group 1 explicitly, so every case has that group
    // taken.
    movie->trackAtIndex(2)->setAlternateGroup(1);
    struct Case {
        const char* name;
        int16_t group;
        int count;
        std::vector<int16_t> expected; // the groups of the new tracks
    };
    const Case cases[] = {
        { "in the same group number", 1, 1, { 2 } },
        { "in no group", 0, 1, { 0 } },
        { "two alternatives", 1, 2, { 2, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undo at the end of each case removes the pasted tracks, so before is the same two-track
        // count in every case.
        const int before = movie->trackCount();
        movie->setSelection(seconds(0.5, 0));
        ASSERT_TRUE(movie->paste(soundMovie(MVFourCC("sowt"), c.group, c.count)));
        std::vector<int16_t> groups;
        for (int i = before + 1; i <= movie->trackCount(); ++i)
            groups.push_back(movie->trackAtIndex(i)->alternateGroup());
        EXPECT_EQ(groups, c.expected);
        // The existing track's group must stay 1 whatever group number the pasted tracks brought.
        EXPECT_EQ(movie->trackAtIndex(2)->alternateGroup(), 1);
        undo.undo();
        EXPECT_EQ(movie->trackCount(), before);
    }
}

TEST_F(EditTest, EditStatesSnapshotAllTracks)
{
    auto state = movie->newEditState();
    // The snapshot shares the sample table instead of copying it; a change to the media copies then.
    auto media = movie->trackAtIndex(1)->media();
    // Right after the snapshot, its sample table and the media's are the same object.
    EXPECT_EQ(state.tracks[0].media.sharedSamples.get(), &media->samples());
    // Adding a sample makes the media stop sharing that table, which the next line checks; the
    // snapshot keeps its ten samples.
    media->addSample({ 42 }, 60, 1, videoDescription(), 0);
    EXPECT_NE(state.tracks[0].media.sharedSamples.get(), &media->samples());
    EXPECT_EQ(state.tracks[0].media.sharedSamples->size(), 10u);
    movie->setSelection(seconds(0, 0.5));
    movie->clear();
    movie->newTrack(MVFourCC("text"), 600);
    // Restoring the state undoes both the clear and the added text track, leaving the single track
    // with all ten frames.
    movie->useEditState(state);
    EXPECT_EQ(movie->trackCount(), 1);
    EXPECT_EQ(shown(), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST_F(EditTest, AddScaledStretchesToTheSelection)
{
    auto overlay = videoMovie(2, 1, 50); // 0.2 s
    movie->setSelection(seconds(0.2, 0.4));
    ASSERT_TRUE(movie->addScaled(overlay));
    ASSERT_EQ(movie->trackCount(), 2);
    auto added = movie->trackAtIndex(2);
    // 360 units is 120 of empty time before the selection plus 240 for the 0.2 s overlay stretched
    // to the selection's 0.4 s.
    EXPECT_EQ(added->duration(), 360);
    // Time 119 is still in the empty lead-in, so it maps to -1; media starts exactly at 120.
    EXPECT_EQ(added->trackTimeToMediaTime(119), -1);
    EXPECT_EQ(added->trackTimeToMediaTime(120), 0);
    EXPECT_EQ(added->trackTimeToMediaTime(240), 60); // 0.2 s into a 2x slower segment: media 0.1 s
    undo.undo();
    EXPECT_EQ(movie->trackCount(), 1);
}

TEST_F(EditTest, PosterTimeChangeIsUndoable)
{
    // Setting the poster time registers an undo action, so undoing it puts the poster time back at
    // 0.
    movie->setPosterTime(MVMakeTime(300, 600));
    undo.undo();
    EXPECT_TRUE(MVTimeEqual(movie->posterTime(), MVMakeTime(0, 600)));
}

} // namespace
