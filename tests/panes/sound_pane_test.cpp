// The audio pane: each setting of the movie and of a track read, set, undone and redone; unchanged and
// out-of-range values; solo; mute and solo heard in the playing movie; the channel table and its label
// menus, the discrete channels the sound device adds, and the speaker assignment heard; channel layout
// records.
#include "audio_inspector.h"
#include "track_audio_inspector.h"

#include "audio_capture.h"
#include "pane_test_support.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/audio_channel_layout.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/mvkit/track.h"
#include "platform/winkit/application.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace movara::test;

namespace {

// Panes made without a playback ask the default sound device for its channels: here there is none.
const bool kSilent = setenv("MOVARA_SILENT_AUDIO", "1", 1) == 0;

// Builds a pane through the audio factory with the SoundPane bundle, loads its view and then
// starts inspection, so every test gets a pane already following its object; when the factory
// refuses the object the null pointer is returned and neither call is made.
std::shared_ptr<MVPPropertyInspector> makePane(const MVPInspectedObject& object)
{
    MVPAudioInspectorFactory factory;
    factory.setBundle(paneBundle("SoundPane"));
    auto pane = factory.propertyInspectorForObject(object);
    if (pane) {
        pane->view();
        pane->startInspection();
    }
    return pane;
}

// Gives the first track whose media type is "soun", or null when the movie has none, which is why
// callers assert on the result before use.
std::shared_ptr<MVTrack> soundTrack(const MVMovie& movie)
{
    auto tracks = movie.tracksOfMediaType(MVFourCC("soun"));
    return tracks.empty() ? nullptr : tracks[0];
}

} // namespace

// For the movie and then its sound track, each key is read, set, undone and redone through the
// pane; because the loop ends every case on the redone value, the model checks afterwards see the
// values of the cases.
TEST(SoundPane, EveryKeySetsTheObjectAndUndoesAndRedoes)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto track = soundTrack(*m.movie);
    ASSERT_TRUE(track);
    // For each key, the value the pane should report before any change, and the value then set
    // through the pane.
    struct Case {
        const char* key;
        HXPropertyList initial, value;
    } cases[] = {
        { "volume", int64_t(256), int64_t(128) }, // full volume is 256
        { "muted", false, true },
        { "balance", 0.0, -0.5 },
        { "bass", 0.0, 4.0 },
        { "treble", 0.0, -3.0 },
        { "gain", 1.0, 1.5 },
    };
    // The movie gets its pane first; the track's pane still reads the same initial values
    // afterwards, so settings made on the movie do not show through the track's pane.
    for (auto object : { MVPInspectedObject(m.movie), MVPInspectedObject(track) }) {
        auto pane = std::dynamic_pointer_cast<MVPAudioInspector>(makePane(object));
        ASSERT_TRUE(pane);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (object.isTrack() ? " of the track" : " of the movie"));
            HXPropertyList before = pane->valueForKey(c.key);
            EXPECT_EQ(before, c.initial);
            ASSERT_TRUE(pane->setValueForKey(c.value, c.key));
            EXPECT_EQ(pane->valueForKey(c.key), c.value);
            // A successful set registers an action with the movie's undo manager, so undo and redo
            // here act on that one change.
            EXPECT_TRUE(m.undo->canUndo());
            m.undo->undo();
            EXPECT_EQ(pane->valueForKey(c.key), before);
            m.undo->redo();
            EXPECT_EQ(pane->valueForKey(c.key), c.value);
        }
    }
    // The settings reached the model.
    EXPECT_FLOAT_EQ(m.movie->bass(), 4.0f);
    // The track's gain and mute came straight from the second pass; the movie's bass from the
    // first pass was left alone by the track's settings.
    EXPECT_FLOAT_EQ(track->gain(), 1.5f);
    // Volume was set as 128 of a full 256, so the track's own volume reads 128 / 256 = 0.5.
    EXPECT_FLOAT_EQ(track->volume(), 0.5f);
    EXPECT_TRUE(track->isMuted());
    EXPECT_DOUBLE_EQ(track->attributeForKey(MVTrackBalanceAttribute).realValue(), -0.5);
}

// Setting a value the object already holds is accepted but changes nothing, and each out-of-range,
// wrongly typed or unknown key is refused; in neither case may an undo action appear.
TEST(SoundPane, UnchangedAndBadValuesRegisterNothing)
{
    UndoableMovie m(MVMovie::movie());
    auto pane = std::dynamic_pointer_cast<MVPAudioInspector>(makePane(MVPInspectedObject(m.movie)));
    ASSERT_TRUE(pane);
    // Set on the movie directly rather than through the pane, so no undo action exists before the
    // loop and the first case repeats exactly this value.
    m.movie->setBass(2.5f);
    struct Case {
        const char* key;
        HXPropertyList value;
        bool accepted;
    } cases[] = {
        { "bass", 2.5, true }, // the current value
        { "volume", int64_t(257), false },
        { "volume", int64_t(-1), false },
        { "balance", 1.5, false },
        { "gain", -0.1, false },
        { "treble", std::nan(""), false },
        { "bass", "loud", false },
        { "pitch", 1.0, false },
    };
    // The refusals cover volume above 256 and below 0, balance beyond 1, negative gain, NaN, a
    // string where a number belongs, and a key the pane does not know.
    for (const auto& c : cases) {
        EXPECT_EQ(pane->setValueForKey(c.value, c.key), c.accepted) << c.key;
        EXPECT_FALSE(m.undo->canUndo()) << c.key;
    }
    // Nothing reached the model: bass keeps 2.5 and volume keeps its default of 1.0.
    EXPECT_FLOAT_EQ(m.movie->bass(), 2.5f);
    EXPECT_FLOAT_EQ(m.movie->volume(), 1.0f);
}

// A pane reports changes made to its object elsewhere by key, in the order they happen, and
// removes its undo actions from the manager once it is released.
TEST(SoundPane, FollowsChangesMadeElsewhereAndDropsItsUndoWhenGone)
{
    UndoableMovie m(MVMovie::movie());
    auto pane = std::dynamic_pointer_cast<MVPAudioInspector>(makePane(MVPInspectedObject(m.movie)));
    std::vector<std::string> changed;
    pane->onValueChanged = [&](const std::string& key) { changed.push_back(key); };
    m.movie->setTreble(3.0f);
    m.movie->setMuted(true);
    EXPECT_EQ(changed, (std::vector<std::string> { "treble", "muted" }));
    // Setting the value the movie already holds, gain 1.0, is a no-op; the following 0.5 is what
    // registers the undo action checked next.
    pane->setValueForKey(1.0, "gain"); // unchanged
    pane->setValueForKey(0.5, "gain");
    EXPECT_TRUE(m.undo->canUndo());
    // Dropping the only reference destroys the pane, and with it every undo action it registered.
    pane.reset();
    EXPECT_FALSE(m.undo->canUndo()) << "the pane's undo actions go with it";

    // A track pane follows its own track, not the movie nor another track.
    auto track = m.movie->newTrack(MVFourCC("soun"), 8000);
    // A second sound track, so the test can show that its changes do not reach the first track's
    // pane.
    auto other = m.movie->newTrack(MVFourCC("soun"), 8000);
    auto trackPane = std::dynamic_pointer_cast<MVPAudioInspector>(makePane(MVPInspectedObject(track)));
    ASSERT_TRUE(trackPane);
    changed.clear();
    trackPane->onValueChanged = [&](const std::string& key) { changed.push_back(key); };
    // Neither the movie's gain nor the other track's mute appears in the notices, which is why the
    // expected list begins with the inspected track's own "muted".
    m.movie->setGain(0.25f);
    other->setMuted(true);
    track->setMuted(true);
    track->setVolume(0.5f);
    track->setAttributeForKey(0.5, MVTrackBalanceAttribute);
    track->setBass(2);
    track->setTreble(-2);
    track->setGain(1.5f);
    track->setGain(1.5f); // unchanged: no notice
    EXPECT_EQ(changed, (std::vector<std::string> { "muted", "volume", "balance", "bass", "treble", "gain" }));
}

TEST(SoundPane, MutingAndSoloAreHeardInThePlayingMovie)
{
    TempDir dir;
    constexpr int kLow = 440, kHigh = 1000;
    // The movie holds two sound tracks, one 440 Hz tone and one 1000 Hz tone, three seconds long.
    if (!haveProgram("ffmpeg") || !makeTwoToneMovie(dir / "tones.mov", kLow, kHigh, 3))
        GTEST_SKIP() << "ffmpeg could not make the movie";
    UndoableMovie m(dir / "tones.mov");
    ASSERT_TRUE(m);
    auto sounds = m.movie->tracksOfMediaType(MVFourCC("soun"));
    ASSERT_EQ(sounds.size(), 2u);
    // With the manual clock on the main run loop, playback only advances when the test advances
    // the clock, so each quarter second written to the recording is deterministic.
    auto clock = std::make_shared<HXManualClock>();
    HXRunLoop::main().setClock(clock);
    RecordingOutput* recording = nullptr;
    // recordingOptions gives the playback an output that records what it plays and hands that
    // output back through the pointer, checked just after.
    auto playback = MVMoviePlayback::playbackForMovie(m.movie, recordingOptions(&recording));
    playback->setRate(1);
    ASSERT_TRUE(recording);
    // Which of the two tones a quarter of a second more of play lets us hear (an eighth of full scale
    // when heard, nothing when not).
    auto heard = [&] {
        // Clearing first means each call measures only the next quarter second, not what was heard
        // under the previous setting.
        recording->samples.clear();
        clock->advance(0.25);
        const auto format = recording->format();
        std::pair<bool, bool> tones;
        for (auto [frequency, flag] :
            { std::pair { kLow, &tones.first }, std::pair { kHigh, &tones.second } }) {
            double level
                = toneAmplitude(recording->samples, format.channelCount, format.sampleRate, frequency);
            // A level between 0.001 and 0.05 counts as neither heard nor silent and fails here, so
            // a tone only partly muted shows up as an error.
            EXPECT_TRUE(level > 0.05 || level < 0.001) << frequency << " Hz at " << level;
            *flag = level > 0.05;
        }
        return tones;
    };
    using Tones = std::pair<bool, bool>;
    EXPECT_EQ(heard(), Tones(true, true));

    // The first sound track carries the low tone and the second the high one, as the mute result
    // just after bears out.
    auto low = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(sounds[0])));
    auto high = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(sounds[1])));
    ASSERT_TRUE(low && high);
    // A mute set through the low track's pane silences only that tone; a single undo brings it
    // back.
    ASSERT_TRUE(low->setValueForKey(true, "muted"));
    EXPECT_EQ(heard(), Tones(false, true));
    m.undo->undo();
    EXPECT_EQ(heard(), Tones(true, true));

    // Solo on the low track silences the high one without touching the high track's pane.
    ASSERT_TRUE(low->setValueForKey(true, "solo"));
    EXPECT_EQ(heard(), Tones(true, false));
    // Both tones are heard again at once, so the mutes imposed by solo are lifted when inspection
    // stops.
    low->stopInspection(); // solo ends with the pane
    EXPECT_EQ(heard(), Tones(true, true));
    // Solo on the high track then silences the low one, and undoing that solo restores both tones.
    ASSERT_TRUE(high->setValueForKey(true, "solo"));
    EXPECT_EQ(heard(), Tones(false, true));
    m.undo->undo();
    EXPECT_EQ(heard(), Tones(true, true));

    // Playback is stopped and released before the manual clock is taken off the main run loop, so
    // later tests do not inherit this clock.
    playback->stop();
    playback.reset();
    HXRunLoop::main().setClock(nullptr);
}

// Solo unmutes the inspected track and mutes every other track, video included; stopping
// inspection puts every track back to its mute state from before the solo.
TEST(SoundPane, SoloMutesTheOthersAndStoppingRestoresEveryTrack)
{
    UndoableMovie m(MVMovie::movie());
    auto a = m.movie->newTrack(MVFourCC("soun"), 8000);
    auto b = m.movie->newTrack(MVFourCC("soun"), 8000);
    auto c = m.movie->newTrack(MVFourCC("soun"), 8000);
    auto video = m.movie->newTrack(MVFourCC("vide"), 600, 64, 48);
    b->setMuted(true); // the inspected track, muted before
    c->setMuted(true); // already muted
    auto pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(b)));
    ASSERT_TRUE(pane);
    // b was muted but is unmuted by solo, a and the video track become muted, c stays muted, and
    // the pane's "muted" key reads false.
    ASSERT_TRUE(pane->setValueForKey(true, "solo"));
    EXPECT_TRUE(pane->isSolo());
    EXPECT_TRUE(a->isMuted());
    EXPECT_FALSE(b->isMuted());
    EXPECT_TRUE(c->isMuted());
    EXPECT_TRUE(video->isMuted());
    EXPECT_EQ(pane->valueForKey("muted"), HXPropertyList(false));
    // Undo removes the solo and a's imposed mute together; redo imposes them again.
    m.undo->undo();
    EXPECT_FALSE(pane->isSolo());
    EXPECT_FALSE(a->isMuted());
    m.undo->redo();
    EXPECT_TRUE(a->isMuted());

    // Stopping inspection leaves b muted again as it was before, c still muted, and a and the
    // video track unmuted.
    pane->stopInspection();
    EXPECT_FALSE(pane->isSolo());
    EXPECT_FALSE(a->isMuted());
    EXPECT_TRUE(b->isMuted());
    EXPECT_TRUE(c->isMuted());
    EXPECT_FALSE(video->isMuted());
}

// The audio factory accepts the movie and its sound track and refuses a video track.
TEST(SoundPane, OffersTabsForTheMovieAndSoundTracks)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    MVPAudioInspectorFactory factory;
    EXPECT_TRUE(factory.canInspectObject(MVPInspectedObject(m.movie)));
    EXPECT_TRUE(factory.canInspectObject(MVPInspectedObject(soundTrack(*m.movie))));
    // at(0) throws if the movie has no video track, which would fail the test instead of reading
    // past the end.
    EXPECT_FALSE(factory.canInspectObject(MVPInspectedObject(m.movie->tracksOfMediaType(MVFourCC("vide")).at(0))));
}

TEST(SoundPane, ChannelRowsAndTheirLabelMenus)
{
    UndoableMovie mono(monoSoundMovie());
    UndoableMovie stereo(videoAndSoundMovie());
    if (!mono || !stereo)
        GTEST_SKIP() << "ffmpeg could not make the movies";

    // A mono track without a stored layout: one row selecting the mono item.
    auto pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(soundTrack(*mono.movie))));
    ASSERT_TRUE(pane);
    // The table has one row for each channel of the track.
    ASSERT_EQ(pane->numberOfRowsInTableView(*pane->table()), 1);
    auto item = pane->popups()[0]->selectedItem();
    ASSERT_TRUE(item);
    // Item tags are channel labels; the mono track's single row selects label 42, titled "Mono".
    EXPECT_EQ(item->tag(), 42);
    EXPECT_EQ(item->title(), "Mono");
    // 14 labels, one discrete channel per movie channel, then "Unused".
    ASSERT_TRUE(kSilent);
    EXPECT_EQ(pane->popups()[0]->numberOfItems(), 14 + 1 + 1);

    // A stereo track whose layout names a label the list lacks: a separator and an item of its own.
    auto track = soundTrack(*stereo.movie);
    MVAudioChannelLayout layout;
    // The first channel carries label 35, which the standard list lacks, and the second carries
    // label 2, which the list has.
    layout.descriptions = { { 35, 0, {} }, { 2, 0, {} } };
    ASSERT_TRUE(MVTrackSetAudioChannelLayout(*track, layout));
    pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(track)));
    ASSERT_EQ(pane->channelIndexes().size(), 2u);
    const auto& cell = pane->popups()[0];
    // channelIndexes gives each row's selected popup index; the unlisted label gets the last item,
    // with a separator just before it.
    long extra = pane->channelIndexes()[0];
    EXPECT_EQ(extra, cell->numberOfItems() - 1);
    EXPECT_TRUE(cell->itemAtIndex(extra - 1)->isSeparatorItem());
    EXPECT_EQ(cell->itemAtIndex(extra)->title(), "Left Wide");
    // The second row simply selects the listed label 2.
    EXPECT_EQ(pane->popups()[1]->selectedItem()->tag(), 2);

    // Table values: the channel number and the selected index.
    auto table = pane->table();
    // The label column shows the channel number, one more than the row: row 1 shows 2.
    EXPECT_EQ(pane->objectValueForTableColumn(*table, table->tableColumnWithIdentifier("label").get(), 1), HXPropertyList(2));
    // The assignment column shows the index selected in that row's popup.
    EXPECT_EQ(pane->objectValueForTableColumn(*table, table->tableColumnWithIdentifier("assignment").get(), 1),
        HXPropertyList(pane->channelIndexes()[1]));
}

// AAC in an MPEG-4 file: the sample description says 2 channels whatever the stream holds; the stream's
// own configuration tells the rows.
TEST(SoundPane, AnAACTrackHasARowPerChannelOfItsStream)
{
    // Each fixture gives the file name, the channel count passed to ffmpeg, the rows expected, and
    // the tag the first row should select.
    struct Case {
        const char* name;
        const char* channels;
        int rows;
        uint32_t firstLabel;
    } cases[] = {
        { "mono-aac.m4a", "1", 1, 42 },
        { "stereo-aac.m4a", "2", 2, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // paneFixture makes the file with ffmpeg from these arguments; when that fails the movie
        // is empty and the case is skipped.
        UndoableMovie m(paneFixture(c.name,
            { "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=44100", "-ac", c.channels, "-c:a",
                "aac" }));
        if (!m)
            GTEST_SKIP() << "ffmpeg could not make the movie";
        auto track = soundTrack(*m.movie);
        ASSERT_TRUE(track);
        // The channel count comes out as 1 for the mono stream, not the 2 of the sample
        // description.
        EXPECT_EQ(MVTrackAudioChannelCount(*track), c.rows);
        auto pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(track)));
        ASSERT_TRUE(pane);
        ASSERT_EQ(pane->numberOfRowsInTableView(*pane->table()), c.rows);
        auto item = pane->popups()[0]->selectedItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(uint32_t(item->tag()), c.firstLabel);
    }
}

TEST(SoundPane, AssigningAChannelWritesTheLayoutWithUndo)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto track = soundTrack(*m.movie);
    auto pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(track)));
    ASSERT_EQ(pane->channelIndexes().size(), 2u);
    // The table takes popup indexes, not labels, so each label is turned into its index in that
    // row's popup first.
    auto indexOfLabel = [&](long row, uint32_t label) { return pane->popups()[size_t(row)]->indexOfItemWithTag(long(label)); };
    auto table = pane->table();
    auto* assignment = table->tableColumnWithIdentifier("assignment").get();

    // Each case stores both labels per channel and a tag: 0 when no known layout matches, the
    // stereo tag for 1 and 2, and a value of its own for 38 and 39.
    struct Case {
        uint32_t left, right, tag;
    } cases[] = {
        { 2, 2, 0 }, // descriptions only
        { 38, 2, 0 },
        { 38, 39, 0x670002 },
        { 1, 39, 0 },
        { 1, 2, MVChannelLayoutTagStereo },
    };
    for (const auto& c : cases) {
        // Each setObjectValue is one assignment written to the track's layout, so every case adds
        // two changes.
        pane->setObjectValue(*table, HXPropertyList(indexOfLabel(0, c.left)), assignment, 0);
        pane->setObjectValue(*table, HXPropertyList(indexOfLabel(1, c.right)), assignment, 1);
        auto stored = MVTrackAudioChannelLayout(*track);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->descriptions.size(), 2u);
        EXPECT_EQ(stored->descriptions[0].label, c.left);
        EXPECT_EQ(stored->descriptions[1].label, c.right);
        EXPECT_EQ(stored->tag, c.tag) << c.left << "," << c.right;
    }
    // Other programs read the stored layout.
    TempDir dir;
    std::string saved = (dir / "stereo.mov").string();
    // Saving and probing with ffprobe shows the stored layout is written into the file where
    // another program reads it as "stereo", and reopening gives the stereo tag back.
    ASSERT_TRUE(m.movie->writeToFile(saved, {}, nullptr));
    auto probe = runCommand({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
        "stream=channel_layout", "-of", "default=nw=1:nk=1", saved });
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "stereo\n");
    auto reopened = MVMovie::movieWithFile(saved, nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(MVTrackAudioChannelLayout(*soundTrack(*reopened))->tag, MVChannelLayoutTagStereo);

    // One undo reverts only the last assignment, row 1 from 2 back to 39, leaving row 0 at 1: the
    // layout of the fourth case, which the pane's index also follows.
    m.undo->undo();
    EXPECT_EQ(MVTrackAudioChannelLayout(*track)->descriptions[0].label, 1u);
    EXPECT_EQ(MVTrackAudioChannelLayout(*track)->descriptions[1].label, 39u);
    EXPECT_EQ(pane->channelIndexes()[1], indexOfLabel(1, 39));

    // A separator or an index outside the menu is no assignment.
    size_t undoable = 0;
    // Empties the undo stack so the checks below start from nothing; the cap of 100 keeps a stack
    // that never empties from looping forever.
    while (m.undo->canUndo() && undoable < 100) {
        m.undo->undo();
        ++undoable;
    }
    // Indexes -1 and 999 lie outside the menu, and row 5 is a row the two-channel track does not
    // have.
    pane->setValueForChannel(-1, 0, true);
    pane->setValueForChannel(999, 0, true);
    pane->setValueForChannel(0, 5, true);
    // None of the three calls left an undo action.
    EXPECT_FALSE(m.undo->canUndo());
}

TEST(SoundPane, TheSoundDevicesChannelsAreOfferedAsDiscreteChannels)
{
    UndoableMovie mono(monoSoundMovie());
    if (!mono)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto clock = std::make_shared<HXManualClock>();
    HXRunLoop::main().setClock(clock);
    // The playing movie's output: a device of the output's two channels.
    RecordingOutput* recording = nullptr;
    auto playback = MVMoviePlayback::playbackForMovie(mono.movie, recordingOptions(&recording));
    ASSERT_TRUE(recording);
    // With a recording playback attached, the movie's output device reports the output's two
    // channels.
    EXPECT_EQ(MVMoviePlayback::outputDeviceChannelCount(*mono.movie), 2);
    auto pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(soundTrack(*mono.movie))));
    ASSERT_TRUE(pane);
    const auto& cell = pane->popups()[0];
    // The device's two channels make two discrete items where the mono track alone gave one: 14 +
    // 2 + 1 = 17.
    EXPECT_EQ(cell->numberOfItems(), 14 + 2 + 1);
    // The second discrete label is only present because the device has a second channel.
    EXPECT_GE(cell->indexOfItemWithTag(long(MVChannelLabelDiscrete0 + 1)), 0);
    pane.reset();
    playback.reset();
    HXRunLoop::main().setClock(nullptr);
    // Without a playback and without a device: the movie's own channels only.
    EXPECT_EQ(MVMoviePlayback::outputDeviceChannelCount(*mono.movie), 0);
}

TEST(SoundPane, TheSpeakerAssignmentIsHeard)
{
    // One stereo track: 440 Hz on its first channel, 1000 Hz on its second.
    TempDir dir;
    const auto path = dir / "stereo.mov";
    // The file is stereo PCM with a 440 Hz tone at 0.125 amplitude on the first channel and a 1000
    // Hz tone on the second.
    if (!haveProgram("ffmpeg")
        || runCommand({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "aevalsrc=0.125*sin(440*2*PI*t)|0.125*sin(1000*2*PI*t):s=44100:d=3", "-c:a", "pcm_s16le",
               path.string() })
                .status
            != 0)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    UndoableMovie m(path);
    ASSERT_TRUE(m);
    auto track = soundTrack(*m.movie);
    auto clock = std::make_shared<HXManualClock>();
    HXRunLoop::main().setClock(clock);
    RecordingOutput* recording = nullptr;
    auto playback = MVMoviePlayback::playbackForMovie(m.movie, recordingOptions(&recording));
    playback->setRate(1);
    ASSERT_TRUE(recording);
    // Where each tone is heard: per tone, whether in the left and in the right channel.
    using Heard = std::pair<std::pair<bool, bool>, std::pair<bool, bool>>;
    // For each tone, whether it is heard on the left output channel and on the right, measured
    // over a fresh quarter second.
    auto heard = [&] {
        recording->samples.clear();
        clock->advance(0.25);
        const auto format = recording->format();
        auto present = [&](int frequency, int channel) {
            double level = toneAmplitude(recording->samples, format.channelCount, format.sampleRate, frequency, channel);
            // A level between 0.002 and 0.05 counts as neither heard nor silent and fails the
            // check.
            EXPECT_TRUE(level > 0.05 || level < 0.002) << frequency << " Hz, channel " << channel << ": " << level;
            return level > 0.05;
        };
        return Heard { { present(440, 0), present(440, 1) }, { present(1000, 0), present(1000, 1) } };
    };
    EXPECT_EQ(heard(), Heard({ true, false }, { false, true })) << "as made";

    auto pane = std::dynamic_pointer_cast<MVPTrackAudioInspector>(makePane(MVPInspectedObject(track)));
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->channelIndexes().size(), 2u);
    // Assigns a label to a row by finding that label's index in the row's popup and passing it
    // with the row to setValueForChannel.
    auto assign = [&](long row, uint32_t label) {
        pane->setValueForChannel(pane->popups()[size_t(row)]->indexOfItemWithTag(long(label)), row, true);
    };
    struct Case {
        const char* what;
        uint32_t first, second;
        Heard heard;
    };
    // Label 42 on the first channel plays its tone on both speakers, Unused silences it, and a
    // discrete label sends a channel to that output channel only.
    const Case cases[] = {
        { "swapped", 2, 1, { { false, true }, { true, false } } },
        { "first on both", 42, 2, { { true, true }, { false, true } } },
        { "first unused", MVChannelLabelUnused, 2, { { false, false }, { false, true } } },
        { "discrete channels", MVChannelLabelDiscrete0 + 1, MVChannelLabelDiscrete0, { { false, true }, { true, false } } },
        { "left and right again", 1, 2, { { true, false }, { false, true } } },
    };
    // Each case makes two assignments, so one undo per assignment is needed to step back a whole
    // case.
    for (const auto& c : cases) {
        assign(0, c.first);
        assign(1, c.second);
        EXPECT_EQ(heard(), c.heard) << c.what;
    }
    // Undo brings back what was heard before.
    m.undo->undo();
    m.undo->undo();
    EXPECT_EQ(heard(), cases[3].heard) << "undone";

    // The pane is released before playback stops and the manual clock is removed from the main run
    // loop.
    pane.reset();
    playback->stop();
    playback.reset();
    HXRunLoop::main().setClock(nullptr);
}

TEST(SoundPane, ShortLabelListWhenEightChannelLayoutsAreOff)
{
    UndoableMovie mono(monoSoundMovie());
    if (!mono)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    TempDir dir;
    // A media keys file with OfferEightChannelLayouts false; the pane is built directly with these
    // keys rather than through the factory.
    HXPropertyList::Dictionary keys { { "OfferEightChannelLayouts", HXPropertyList(false) } };
    ASSERT_TRUE(HXPropertyList(keys).writeToFile((dir / "MediaKeys.plist").string()));
    MVMediaKeys mediaKeys((dir / "MediaKeys.plist").string());
    auto pane = std::make_shared<MVPTrackAudioInspector>(
        MVPInspectedObject(soundTrack(*mono.movie)), paneBundle("SoundPane"), mediaKeys);
    ASSERT_TRUE(pane);
    // Nine labels, one discrete item for the mono channel, then Unused; index 9 is the first
    // discrete item, "Discrete 0".
    EXPECT_EQ(pane->popups()[0]->numberOfItems(), 9 + 1 + 1);
    EXPECT_EQ(pane->popups()[0]->itemAtIndex(9)->title(), "Discrete 0");
}

TEST(SoundPane, ChannelLayoutRecords)
{
    MVAudioChannelLayout layout;
    layout.tag = 0;
    layout.bitmap = 3;
    // The record has a 12-byte header and 20 bytes per description, 12 + 2 * 20 = 52, and reading
    // it back gives an equal layout, coordinates included.
    layout.descriptions = { { 1, 0, { 0.5f, -1.0f, 2.0f } }, { 0x10003, 1, {} } };
    MVBytes record = MVAudioChannelLayoutRecord(layout);
    EXPECT_EQ(record.size(), 12u + 2 * 20);
    EXPECT_EQ(MVAudioChannelLayoutFromRecord(record), layout);
    // A count larger than the record holds is refused, not read past the end.
    record.resize(record.size() - 1);
    EXPECT_FALSE(MVAudioChannelLayoutFromRecord(record));
    // Eight zero bytes cannot hold even the 12-byte header.
    EXPECT_FALSE(MVAudioChannelLayoutFromRecord(MVBytes(8, 0)));

    struct Case {
        uint32_t bitmap;
        std::vector<uint32_t> labels;
    } bitmaps[] = { { 0x3, { 1, 2 } }, { 0x8, { 4 } }, { 0x2F, { 1, 2, 3, 4, 6 } } };
    for (const auto& c : bitmaps) {
        auto expanded = MVAudioChannelLayoutForBitmap(c.bitmap);
        ASSERT_TRUE(expanded);
        std::vector<uint32_t> labels;
        for (const auto& d : expanded->descriptions)
            labels.push_back(d.label);
        EXPECT_EQ(labels, c.labels) << c.bitmap;
    }
    // The mono tag expands to one description, and a tag the code does not know gives no layout.
    EXPECT_EQ(MVAudioChannelLayoutForTag(MVChannelLayoutTagMono)->descriptions.size(), 1u);
    EXPECT_FALSE(MVAudioChannelLayoutForTag(0x12345678));
}

TEST(SoundPane, AClickedSliderTakesTheArrowKeys)
{
    // In the properties window the arrows otherwise go to the list of tracks (which switches the panes):
    // a slider clicked takes the keys, and Right moves it and the setting it shows.
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto clock = std::make_shared<HXManualClock>();
    HXRunLoop::main().setClock(clock);
    // The headless window server lets windows take mouse and key events without a display.
    HXHeadlessWindowServer::install({});
    auto app = HXApplication::sharedApplication();
    auto pane
        = std::dynamic_pointer_cast<MVPAudioInspector>(makePane(MVPInspectedObject(soundTrack(*m.movie))));
    ASSERT_TRUE(pane);
    auto view = pane->view();
    // A titled window at (100, 100) sized to the pane's view, which becomes its content.
    auto window = std::make_shared<HXWindow>(HXRect { { 100, 100 }, view->frame().size }, HXTitledWindowMask);
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    std::shared_ptr<HXSlider> balance;
    int sliders = 0;
    // The second HXSlider among the view's subviews is taken as the balance slider.
    for (const auto& sub : view->subviews())
        if (auto slider = std::dynamic_pointer_cast<HXSlider>(sub); slider && sliders++ == 1)
            balance = slider;
    ASSERT_TRUE(balance);
    const double before = pane->valueForKey("balance").realValue();
    HXPoint knob
        = balance->convertPointToView({ HXMidX(balance->knobRect()), HXMidY(balance->knobRect()) }, nullptr);
    // A press and release on the knob, then processing the events, should make the slider the
    // window's first responder.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, knob);
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, knob);
    app->processPendingEvents();
    EXPECT_EQ(window->firstResponder().get(), balance.get());
    // Right arrow goes to the slider and raises the balance above its value before the click.
    HXHeadlessWindowServer::postKey(window, HXStringFromCharacter(HXRightArrowFunctionKey), 0);
    app->processPendingEvents();
    EXPECT_GT(pane->valueForKey("balance").realValue(), before);
    // Inspection stops, the window closes, the shared application is dropped and the clock
    // removed, so later tests start without them.
    pane->stopInspection();
    window->close();
    HXApplication::setSharedApplication(nullptr);
    HXRunLoop::main().setClock(nullptr);
}
