// The playback options panes: the movie's start-up settings with their controls and undo, the
// full-screen setting kept by the document, and a track's chapter, alternate, language (by classic
// number, ISO letters or extended tag) and hints.
#include "movie_playback_options_pane.h"
#include "track_languages.h"
#include "track_playback_options_pane.h"

#include "pane_test_support.h"

#include "platform/basekit/locale.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/startup_settings.h"
#include "platform/mvkit/track.h"

#include "platform/mvkit/user_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace movara::test;

namespace {

// Builds the movie pane from the bundle and the host, loads its view and starts inspection. The
// controls it returns already show the movie's settings.
std::shared_ptr<MVPMoviePlaybackOptionsPane> moviePane(const std::shared_ptr<MVMovie>& movie, MVPPaneHost* host)
{
    // The host stands in for the document: it holds settings such as full-screen auto present, and
    // it may report that there is no document.
    auto pane = std::make_shared<MVPMoviePlaybackOptionsPane>(movie, paneBundle("PlaybackOptionsPane"), host);
    pane->view();
    pane->startInspection();
    return pane;
}

// Same as moviePane, for a track's options. Callers that change the track from outside must build
// a new pane to see it read afresh.
std::shared_ptr<MVPTrackPlaybackOptionsPane> trackPane(const std::shared_ptr<MVTrack>& track, MVPPaneHost* host)
{
    auto pane = std::make_shared<MVPTrackPlaybackOptionsPane>(track, paneBundle("PlaybackOptionsPane"), host);
    pane->view();
    pane->startInspection();
    return pane;
}

} // namespace

// Cases in order: a sound-only movie, a video movie, then the same video movie conformed. The
// conform and auto-present boxes are enabled only when the movie has video. The aperture pop-up is
// enabled only when conformed, showing tag 1 then and 0 otherwise.
TEST(PlaybackOptionsPane, ControlsFollowTheMovie)
{
    UndoableMovie sound(monoSoundMovie());
    UndoableMovie video(videoAndSoundMovie());
    if (!sound || !video)
        GTEST_SKIP() << "ffmpeg could not make the movies";
    RecordingPaneHost host;
    struct Case {
        std::shared_ptr<MVMovie> movie;
        bool conformed, boxesEnabled;
    } cases[] = { { sound.movie, false, false }, { video.movie, false, true }, { video.movie, true, true } };
    for (const auto& c : cases) {
        // The flag is set before the pane is built, because the pane reads it when inspection
        // starts.
        MVMovieSetConformed(*c.movie, c.conformed);
        auto pane = moviePane(c.movie, &host);
        EXPECT_EQ(pane->conformButton->isEnabled(), c.boxesEnabled);
        EXPECT_EQ(pane->autoCaptureButton->isEnabled(), c.boxesEnabled);
        EXPECT_EQ(pane->aperturePopup->isEnabled(), c.conformed);
        EXPECT_EQ(pane->aperturePopup->selectedTag(), c.conformed ? 1 : 0);
        // A fresh movie's controller pop-up selects the standard controller type.
        EXPECT_EQ(std::any_cast<uint32_t>(pane->controllerPopup->selectedItem()->representedObject()),
            MVMovieControllerTypeStandard);
    }
}

// Each checkbox follows the same cycle. It starts off; setting it on registers one step; sending
// the same state again registers nothing. One undo turns it off and leaves nothing to undo, and
// redo turns it on again.
TEST(PlaybackOptionsPane, EachMovieSettingIsUndoable)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    RecordingPaneHost host;
    auto pane = moviePane(m.movie, &host);
    struct Case {
        const char* what;
        std::shared_ptr<HXButton> button;
        std::function<bool()> read;
    } cases[] = {
        { "auto play", pane->autoPlayButton, [&] { return MVMovieAutoPlay(*m.movie); } },
        { "auto close", pane->autoCloseButton, [&] { return MVMovieAutoCloseWhenDone(*m.movie); } },
        { "auto quit", pane->autoQuitButton, [&] { return MVMovieAutoQuitWhenDone(*m.movie); } },
        { "auto present", pane->autoCaptureButton, [&] { return host.settings["FullscreenPreferenceAutoPresent"].boolValue(); } },
        { "conform", pane->conformButton, [&] { return MVMovieConformed(*m.movie); } },
    };
    for (const auto& c : cases) {
        // Clears earlier cases' steps so the canUndo check below counts only this case's steps.
        m.undo->removeAllActions();
        EXPECT_FALSE(c.read()) << c.what;
        c.button->setState(1);
        c.button->sendAction();
        EXPECT_TRUE(c.read()) << c.what;
        EXPECT_EQ(c.button->state(), 1) << c.what;
        c.button->sendAction(); // the same state again: nothing to undo
        m.undo->undo();
        EXPECT_FALSE(c.read()) << c.what;
        EXPECT_EQ(c.button->state(), 0) << c.what;
        EXPECT_FALSE(m.undo->canUndo()) << c.what << ": one undo step";
        m.undo->redo();
        EXPECT_TRUE(c.read()) << c.what;
    }
    // The conform case ended on redo, which enables the aperture pop-up for the steps below.
    EXPECT_TRUE(pane->aperturePopup->isEnabled()) << "conformed now";

    // Aperture mode and controller type.
    pane->aperturePopup->selectItemWithTag(2);
    pane->aperturePopup->sendAction();
    EXPECT_EQ(MVMoviePlayerApertureMode(*m.movie), 2u);
    // Tag 2 is stored as the mode number and also as the named aperture attribute.
    EXPECT_EQ(m.movie->attributeForKey(MVMovieApertureModeAttribute).stringValue(), "production");
    m.undo->undo();
    // Undo returns to mode 1, not 0, because the movie is conformed at this point.
    EXPECT_EQ(MVMoviePlayerApertureMode(*m.movie), 1u) << "clean, as a conformed movie shows";
    EXPECT_EQ(pane->aperturePopup->selectedTag(), 1);
    m.undo->removeAllActions();
    // Choosing the controller that is already in force registers no undo step.
    pane->selectMCType(pane->controllerPopup->itemArray()[0].get()); // already in force
    EXPECT_FALSE(m.undo->canUndo());
    pane->selectMCType(pane->controllerPopup->itemArray()[1].get());
    EXPECT_EQ(m.movie->controllerType(), MVMovieControllerTypeNone);
    m.undo->undo();
    EXPECT_EQ(m.movie->controllerType(), MVMovieControllerTypeStandard);
    // Undo also moves the pop-up's selection back to index 0.
    EXPECT_EQ(pane->controllerPopup->indexOfSelectedItem(), 0);
}

TEST(PlaybackOptionsPane, SettingsSavedWithTheMovieAreAnnouncedAsEdits)
{
    // The document counts a change of its movie when it hears of the edit, while the change's undo is
    // registered: a setting the pane changed without a word would leave it closing without asking.
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    RecordingPaneHost host;
    auto pane = moviePane(m.movie, &host);
    int edits = 0;
    unsigned long registrationsWhenAnnounced = 0;
    // The observer hears edit notifications only from this movie. It records how many undo
    // registrations existed at the moment each notification was sent.
    auto observer = HXNotificationCenter::defaultCenter().addObserver(
        MVMovieEditedNotification, m.movie.get(), [&](const HXNotification&) {
            ++edits;
            registrationsWhenAnnounced = m.undo->registrationCount();
        });
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "auto play", [&] { pane->autoPlayButton->setState(1), pane->autoPlayButton->sendAction(); } },
        { "auto close", [&] { pane->autoCloseButton->setState(1), pane->autoCloseButton->sendAction(); } },
        { "auto quit", [&] { pane->autoQuitButton->setState(1), pane->autoQuitButton->sendAction(); } },
        { "aperture", [&] { pane->aperturePopup->selectItemWithTag(2), pane->aperturePopup->sendAction(); } },
        { "controller",
            [&] { pane->controllerPopup->selectItemAtIndex(1), pane->controllerPopup->sendAction(); } },
        { "auto present",
            [&] { pane->autoCaptureButton->setState(1), pane->autoCaptureButton->sendAction(); } },
    };
    // Undo steps are not cleared between cases. Each case's single undo reverts only the change
    // that case made.
    for (const auto& c : cases) {
        edits = 0;
        c.change();
        EXPECT_EQ(edits, 1) << c.what;
        // If the count had grown after the announcement, the undo was registered only after the
        // document heard of the edit.
        EXPECT_EQ(registrationsWhenAnnounced, m.undo->registrationCount())
            << c.what << ": undo registered first";
        m.undo->undo();
        EXPECT_EQ(edits, 2) << c.what << ": the undo is an edit too";
    }
    // The observer's closure refers to locals of this test, so it is removed before they go.
    HXNotificationCenter::defaultCenter().removeObserver(observer);
}

// With no document to keep it, auto present always reads as off. Setting it stores nothing,
// registers no undo and leaves the button off.
TEST(PlaybackOptionsPane, AutoPresentWithoutADocumentReadsNoAndStoresNothing)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    RecordingPaneHost host;
    host.hasDocument = false;
    auto pane = moviePane(m.movie, &host);
    pane->setAutoCaptures(true);
    EXPECT_FALSE(pane->autoCaptures());
    EXPECT_TRUE(host.settings.empty());
    EXPECT_FALSE(m.undo->canUndo());
    EXPECT_EQ(pane->autoCaptureButton->state(), 0);
}

// The startup settings set through the pane must be in the saved file. ffprobe must also accept
// the file, with exit status 0.
TEST(PlaybackOptionsPane, StartupSettingsSurviveSaving)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    RecordingPaneHost host;
    auto pane = moviePane(m.movie, &host);
    pane->setAutoPlays(true);
    pane->setAutoQuits(true);
    pane->setPlayerApertureMode(3);
    pane->setMCType(MVMovieControllerTypeNone);
    EXPECT_TRUE(m.movie->hasChanged());
    TempDir dir;
    std::string path = (dir / "saved.mov").string();
    ASSERT_TRUE(m.movie->writeToFile(path, {}, nullptr));
    auto reopened = MVMovie::movieWithFile(path, nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(MVMovieAutoPlay(*reopened));
    // Auto close was never set, so it must still read false after the round trip.
    EXPECT_FALSE(MVMovieAutoCloseWhenDone(*reopened));
    EXPECT_TRUE(MVMovieAutoQuitWhenDone(*reopened));
    EXPECT_EQ(MVMoviePlayerApertureMode(*reopened), 3u);
    EXPECT_EQ(reopened->controllerType(), MVMovieControllerTypeNone);
    EXPECT_EQ(runCommand({ "ffprobe", "-v", "error", path }).status, 0);
    // Back to the standard controller, the file asks for none.
    reopened->setControllerType(MVMovieControllerTypeStandard);
    ASSERT_TRUE(reopened->writeToFile(path + ".2.mov", {}, nullptr));
    auto again = MVMovie::movieWithFile(path + ".2.mov", nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->controllerType(), MVMovieControllerTypeStandard);
    // The standard controller writes no 'ctyp' user data item at all.
    EXPECT_EQ(MVUserDataCountItems(again->userData(), MVFourCC("ctyp")), 0);
}

// Each track key gives one edit notification when set, and one more for each undo and redo, for
// three in all. The state left after the last redo is checked on the track itself.
TEST(PlaybackOptionsPane, TrackKeysUndoAndRefuseBadValues)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto video = m.movie->tracksOfMediaType(MVFourCC("vide")).at(0);
    auto sound = m.movie->tracksOfMediaType(MVFourCC("soun")).at(0);
    // A text track is added so the chapter key has a valid target; its ID is used in the cases
    // below.
    auto text = m.movie->newTrack(MVFourCC("text"), 600);
    RecordingPaneHost host;
    auto pane = trackPane(video, &host);
    // A track that is its own alternate reads as 0 rather than its own ID.
    EXPECT_EQ(pane->valueForKey("alternateTrackID"), HXPropertyList(0)) << "its own alternate";

    struct Case {
        const char* key;
        HXPropertyList before, after;
    } cases[] = {
        { "chapterTrackID", int64_t(0), int64_t(text->trackID()) },
        { "alternateTrackID", int64_t(0), int64_t(sound->trackID()) },
        { "language", int64_t(video->language()), int64_t(2) },
        { "cacheHint", false, true },
        { "preload", false, true },
    };
    // Every one of them is kept in the file: the document must hear of each change, its undo and its
    // redo as an edit, or it closes without offering to save it.
    int edits = 0;
    auto observer = HXNotificationCenter::defaultCenter().addObserver(
        MVMovieEditedNotification, m.movie.get(), [&](const HXNotification&) { ++edits; });
    for (const auto& c : cases) {
        edits = 0;
        EXPECT_EQ(pane->valueForKey(c.key), c.before) << c.key;
        ASSERT_TRUE(pane->setValueForKey(c.after, c.key)) << c.key;
        EXPECT_EQ(pane->valueForKey(c.key), c.after) << c.key;
        EXPECT_EQ(edits, 1) << c.key;
        m.undo->undo();
        EXPECT_EQ(pane->valueForKey(c.key), c.before) << c.key;
        m.undo->redo();
        EXPECT_EQ(pane->valueForKey(c.key), c.after) << c.key;
        EXPECT_EQ(edits, 3) << c.key << ": undo and redo are edits too";
    }
    HXNotificationCenter::defaultCenter().removeObserver(observer);
    // The chapter choice is kept as a 'chap' track reference whose index 1 is the text track.
    EXPECT_EQ(video->referenceTrack(MVFourCC("chap"), 1), text);
    // The cache hint and the preload are the track's load settings, which its file keeps.
    EXPECT_TRUE(video->neverPurgeHint());
    EXPECT_EQ(video->loadSettings().preloadFlags, MVTrackPreloadAlways);
    // The preload setting is stored as always, with a time of -1, which covers the whole track.
    EXPECT_EQ(video->loadSettings().preloadTime, -1) << "the whole track";
    EXPECT_EQ(video->alternateGroup(), sound->alternateGroup());
    // Choosing the sound track as alternate puts both tracks in one nonzero alternate group.
    EXPECT_NE(video->alternateGroup(), 0);
    // The pop-ups follow the bound keys.
    EXPECT_EQ(pane->chapterPopup->selectedTag(), long(text->trackID()));
    EXPECT_EQ(pane->languagePopup->selectedTag(), 2);

    struct Bad {
        const char* key;
        HXPropertyList value;
    } bad[] = {
        { "chapterTrackID", int64_t(sound->trackID()) }, // not a text track
        { "chapterTrackID", int64_t(99) }, // no such track
        { "alternateTrackID", int64_t(video->trackID()) }, // itself
        { "language", int64_t(70000) },
        { "language", "English" },
        { "speed", 1.0 },
    };
    // Undoes every step left by the cases above, so each refused value must leave canUndo false.
    while (m.undo->canUndo())
        m.undo->undo();
    // Refused: a chapter track that is not text, a track ID with no track, the track as its own
    // alternate, a language too large for 16 bits, a language given as a string, and an unknown
    // key.
    for (const auto& b : bad) {
        EXPECT_FALSE(pane->setValueForKey(b.value, b.key)) << b.key;
        EXPECT_FALSE(m.undo->canUndo()) << b.key;
    }
}

// The track menus are built from the movie's other tracks and are rebuilt when the movie reports
// an edit.
TEST(PlaybackOptionsPane, TrackMenus)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    RecordingPaneHost host;
    auto video = m.movie->tracksOfMediaType(MVFourCC("vide")).at(0);
    auto pane = trackPane(video, &host);
    // No text tracks: only "None" (and its separator), disabled.
    EXPECT_FALSE(pane->chapterPopup->isEnabled());
    EXPECT_EQ(pane->chapterPopup->itemArray().front()->title(), "None");
    // The two items are "None" and its separator.
    EXPECT_EQ(pane->chapterPopup->itemArray().size(), 2u);
    // Every other track is a possible alternate, titled by the host.
    EXPECT_TRUE(pane->alternatePopup->isEnabled());
    ASSERT_EQ(pane->alternatePopup->itemArray().size(), 3u);
    auto sound = m.movie->tracksOfMediaType(MVFourCC("soun")).at(0);
    // The third item is titled "Track " plus the sound track's ID, a title that comes from the
    // host.
    EXPECT_EQ(pane->alternatePopup->itemArray()[2]->title(), "Track " + std::to_string(sound->trackID()));
    // A new text track appears in the chapter menu once the movie says it was edited.
    auto text = m.movie->newTrack(MVFourCC("text"), 600);
    // The chapter pop-up changes only after this call; making the track alone does not update it.
    m.movie->movieChanged();
    EXPECT_TRUE(pane->chapterPopup->isEnabled());
    EXPECT_EQ(pane->chapterPopup->itemArray().size(), 3u);
    pane->stopInspection();
}

// The factory names the tab by the kind of object being inspected and builds the track pane for a
// track.
TEST(PlaybackOptionsPane, TabNames)
{
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    MVPPlaybackOptionsPaneFactory factory;
    factory.setBundle(paneBundle("PlaybackOptionsPane"));
    EXPECT_EQ(factory.propertyInspectorNameForObject(MVPInspectedObject(m.movie)), "Movie Settings");
    EXPECT_EQ(factory.propertyInspectorNameForObject(MVPInspectedObject(m.movie->tracks()[0])), "Track Settings");
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPTrackPlaybackOptionsPane>(
        factory.propertyInspectorForObject(MVPInspectedObject(m.movie->tracks()[0]))));
}

namespace {

uint16_t packed(const char* letters)
{
    // Letters that cannot be packed give 0.
    return MVPackedLanguage(letters).value_or(0);
}

std::string nameOf(const char* identifier)
{
    return HXLocale::displayNameForIdentifier(identifier).value_or("<none>");
}

// The language pop-up's items as tag and title.
std::vector<std::pair<long, std::string>> languageItems(const MVPTrackPlaybackOptionsPane& pane)
{
    // Pairs each item's tag with its title, in pop-up order, so that position and order can be
    // checked.
    std::vector<std::pair<long, std::string>> items;
    for (const auto& item : pane.languagePopup->itemArray())
        items.emplace_back(item->tag(), item->title());
    return items;
}

// Sound in French, as an MP4 file stores it: three ISO letters ("fra").
std::filesystem::path frenchMovie()
{
    // The same fixture is used by both language tests. ffmpeg stores the French tag as the three
    // letters "fra" in the MP4 file.
    return paneFixture("french.mp4",
        { "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=8000", "-c:a", "aac",
            "-metadata:s:a:0", "language=fra" });
}

// Appends an 'elng' child to the media's stored description. Its payload is a zero
// version-and-flags word, then the tag's characters and a closing NUL.
void addExtendedLanguage(MVTrack& track, const std::string& tag)
{
    MVBytes payload { 0, 0, 0, 0 };
    payload.insert(payload.end(), tag.begin(), tag.end());
    payload.push_back(0);
    track.media()->storedDescription().unknownChildren.push_back({ MVFourCC("elng"), payload });
}

} // namespace

// A packed ISO code and the matching classic number name the same language. A code reserved for
// local use is named by its letters, a classic number with no language by its digits, and the two
// unspecified codes by nothing.
TEST(PlaybackOptionsPane, LanguageNamesOfCodesAndTags)
{
    struct Case {
        uint16_t code;
        std::string name, letters;
    } cases[] = {
        { packed("fra"), nameOf("fr"), "fra" },
        { 1, nameOf("fr"), "fra" }, // classic French
        { 2, nameOf("de"), "deu" },
        { packed("eng"), nameOf("en"), "eng" },
        { packed("qaa"), "qaa", "qaa" }, // reserved for local use: no name but its letters
        { 500, "500", "" }, // a classic number that names no language
        { MVPUndeterminedLanguage, "", "" },
        { MVPClassicUnspecifiedLanguage, "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MVPLanguageName(c.code), c.name) << c.code;
        EXPECT_EQ(MVPISOLanguageForCode(c.code), c.letters) << c.code;
    }
    // Tag names are looked up in the locale with an underscore, so "fr-CA" names as "fr_CA".
    EXPECT_EQ(MVPLanguageTagName("fr-CA"), nameOf("fr_CA"));
    EXPECT_EQ(MVPISOLanguageForTag("de-DE"), "deu");
    // Only the primary subtag decides the ISO letters: "zh" in "zh-Hant-TW" gives "zho".
    EXPECT_EQ(MVPISOLanguageForTag("zh-Hant-TW"), "zho");
    EXPECT_EQ(MVPISOLanguageForTag(""), "");
    // A tag with an embedded NUL has no name at all, rather than the name of its first part.
    EXPECT_EQ(MVPLanguageTagName(std::string("fr\0CA", 5)), "");
}

// A track coded with packed ISO letters is offered ISO codes, and one coded with a classic number
// is offered classic numbers. A code outside the offered set is added at the end of the list.
TEST(PlaybackOptionsPane, LanguagesByISOLettersAndClassicNumbers)
{
    auto path = frenchMovie();
    UndoableMovie m(path);
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto sound = m.movie->tracksOfMediaType(MVFourCC("soun")).at(0);
    ASSERT_EQ(sound->language(), packed("fra"));
    RecordingPaneHost host;
    auto pane = trackPane(sound, &host);

    // An ISO-coded track is offered ISO codes, by name, its own selected.
    EXPECT_EQ(pane->languagePopup->selectedTag(), long(packed("fra")));
    ASSERT_TRUE(pane->languagePopup->selectedItem());
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("fr"));
    auto items = languageItems(*pane);
    ASSERT_GT(items.size(), 50u);
    EXPECT_EQ(items.front(), (std::pair<long, std::string>(MVPUndeterminedLanguage, "Unspecified")));
    for (const auto& [tag, title] : items) {
        // The test treats 0x400 as the line between classic numbers and packed letters. Every ISO
        // item must sit on or above it, and every title must be a real name, not digits.
        EXPECT_GE(tag, 0x400) << title;
        EXPECT_FALSE(title.empty() || std::all_of(title.begin(), title.end(), ::isdigit)) << tag;
    }
    EXPECT_NE(
        std::find(items.begin(), items.end(), std::pair<long, std::string>(packed("eng"), nameOf("en"))),
        items.end());

    // Choosing German writes "deu", which other programs read; undo brings French back.
    ASSERT_TRUE(pane->setValueForKey(int64_t(packed("deu")), "language"));
    EXPECT_EQ(sound->language(), packed("deu"));
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("de"));
    TempDir dir;
    std::string saved = (dir / "german.mov").string();
    ASSERT_TRUE(m.movie->writeToFile(saved, {}, nullptr));
    auto probe = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream_tags=language", "-of",
        "default=noprint_wrappers=1:nokey=1", saved });
    // ffprobe reads the saved language as "deu", so other programs see the change.
    EXPECT_EQ(probe.output, "deu\n");
    m.undo->undo();
    EXPECT_EQ(sound->language(), packed("fra"));

    // A classic-coded track is offered classic numbers.
    sound->setLanguage(1);
    // The language was changed from outside the pane, so a new pane is built to read it.
    pane = trackPane(sound, &host);
    EXPECT_EQ(pane->languagePopup->selectedTag(), 1);
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("fr"));
    items = languageItems(*pane);
    EXPECT_EQ(items.front().first, MVPClassicUnspecifiedLanguage);
    for (const auto& [tag, title] : items)
        EXPECT_TRUE(tag < 0x400 || tag == MVPClassicUnspecifiedLanguage) << title;
    ASSERT_TRUE(pane->setValueForKey(int64_t(0), "language"));
    // Classic number 0 names English.
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("en"));

    // A code that is none of the offered languages comes last, by its name or letters.
    sound->setLanguage(packed("qaa"));
    pane = trackPane(sound, &host);
    // "qaa" is not among the offered languages, so it is appended last and titled by its letters.
    EXPECT_EQ(languageItems(*pane).back(), (std::pair<long, std::string>(packed("qaa"), "qaa")));
    EXPECT_EQ(pane->languagePopup->selectedTag(), long(packed("qaa")));
}

// An extended tag decides the track's displayed name. Choosing the same base language keeps the
// tag; choosing another language drops it, and undo brings both back together.
TEST(PlaybackOptionsPane, ExtendedLanguageTagsNameTheTrackAndGiveWayToANewLanguage)
{
    auto path = frenchMovie();
    UndoableMovie m(path);
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto sound = m.movie->tracksOfMediaType(MVFourCC("soun")).at(0);
    addExtendedLanguage(*sound, "fr-CA");
    RecordingPaneHost host;
    auto pane = trackPane(sound, &host);
    // The title comes from the "fr-CA" tag, not from the packed "fra" code.
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("fr_CA"));

    // Classic French is the same language: the tag stays.
    ASSERT_TRUE(pane->setValueForKey(int64_t(1), "language"));
    // Classic 1 is French, matching the tag's base language, so the tag is kept.
    EXPECT_EQ(sound->extendedLanguageTagString(), "fr-CA");
    m.undo->undo();

    // English: the tag would hide it, so it goes; undo brings both back, redo takes both again.
    ASSERT_TRUE(pane->setValueForKey(int64_t(packed("eng")), "language"));
    // English differs from the tag's language, so the tag is removed in the same step.
    EXPECT_EQ(sound->extendedLanguageTagString(), "");
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("en"));
    m.undo->undo();
    EXPECT_EQ(sound->language(), packed("fra"));
    EXPECT_EQ(sound->extendedLanguageTagString(), "fr-CA");
    EXPECT_EQ(pane->languagePopup->selectedItem()->title(), nameOf("fr_CA"));
    m.undo->redo();
    EXPECT_EQ(sound->language(), packed("eng"));
    EXPECT_EQ(sound->extendedLanguageTagString(), "");

    // The saved file says English.
    TempDir dir;
    std::string saved = (dir / "english.mov").string();
    ASSERT_TRUE(m.movie->writeToFile(saved, {}, nullptr));
    auto reopened = MVMovie::movieWithFile(saved, nullptr);
    ASSERT_TRUE(reopened);
    auto track = reopened->tracksOfMediaType(MVFourCC("soun")).at(0);
    // The saved and reopened file has English and no extended tag, so the redo's state is what was
    // written.
    EXPECT_EQ(track->language(), packed("eng"));
    EXPECT_EQ(track->extendedLanguageTagString(), "");
}
