// The export dialog answered as a person would: the name it offers is free and has the kind's extension,
// the kind follows the pop-up and comes back next time, Options… gives each kind its settings, and a file
// an open movie reads is refused with an alert, nothing written. It offers only the kinds of file the movie
// has something for (no pictures from a movie of sound alone), and goes, canceled, with the window of the
// movie when that closes while it is up.
#include "fixtures.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/export/export_session_dialog.h"
#include "platform/mvkit/export/exporter_settings_dialog.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace movara::test;
namespace fs = std::filesystem;

namespace {

// User-defaults key holding the componentSubType of the exporter used last. The dialog starts on
// that kind, so tests set it to choose the starting kind, and SetUp and TearDown remove it so no
// test inherits another's choice.
constexpr const char* kLastExporter = "MVExportSessionLastExporter";

// Each test gets a session on a movie with both video and audio, a headless window server, cleared
// defaults, and a canonical temp folder in which "clip.mov" is already taken.
class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A movie with pictures and sound: every kind of file has something to write for it.
        MOVARA_REQUIRE_FIXTURE(both, MovieFixture::MjpegPcmMov);
        HXError error;
        auto movie = MVMovie::movieWithFile(both.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        session = MVExportSession::create(movie);
        // The headless server lets save panels, alerts and settings dialogs run their modal loops
        // without a display; the fixture holds it for the whole test.
        server = HXHeadlessWindowServer::install();
        HXUserDefaults::standardUserDefaults().removeObjectForKey(kLastExporter);
        // Cleared as well, so settings that one test's Options dialog remembers cannot seed
        // another test's dialog.
        HXUserDefaults::standardUserDefaults().removeObjectForKey("MVExporterMostRecentSettings");
        // Canonicalising the folder means paths built from it compare equal to the session's
        // target path, even when the temp directory's path passes through a symlink.
        folder = fs::canonical(dir.path());
        // Only the file's existence matters: because "clip.mov" is taken, the Movie kind must
        // offer "clip 2.mov".
        writeFile(folder / "clip.mov", "not a movie, only a name");
    }
    void TearDown() override
    {
        // The appearance handlers are static and capture the finished test's locals by reference.
        // Any handler left set would run against dangling references in the next test.
        HXSavePanel::setPanelDidAppearHandler(nullptr);
        HXAlert::setAlertDidAppearHandler(nullptr);
        MVExporterSettingsDialog::setDialogDidAppearHandler(nullptr);
        HXUserDefaults::standardUserDefaults().removeObjectForKey(kLastExporter);
        HXUserDefaults::standardUserDefaults().removeObjectForKey("MVExporterMostRecentSettings");
        HXApplication::setSharedApplication(nullptr);
    }

    // Searches only the direct subviews of the accessory view and returns the first view of the
    // requested type, or nullptr. For HXButton it also skips pop-ups and requires "Options" in the
    // title, so the kind pop-up is never mistaken for the Options… button.
    template<typename View> static std::shared_ptr<View> find(HXSavePanel& panel)
    {
        for (const auto& view : panel.accessoryView()->subviews()) {
            auto found = std::dynamic_pointer_cast<View>(view);
            if constexpr (std::is_same_v<View, HXButton>) {
                // This rejects the pop-up in case HXPopUpButton is itself an HXButton, which would
                // let the dynamic cast above succeed on it.
                if (found && !std::dynamic_pointer_cast<HXPopUpButton>(view)
                    && found->title().find("Options") != std::string::npos)
                    return found;
            } else if (found) {
                return found;
            }
        }
        return nullptr;
    }
    // Selects the exporter's name and then sends the pop-up's action, as a click would. The checks
    // of the name field made after choose depend on the dialog having reacted to that action.
    static void choose(HXSavePanel& panel, MVExporterKind kind)
    {
        auto popUp = find<HXPopUpButton>(panel);
        // A failed ASSERT here only returns from choose; the calling test goes on running.
        ASSERT_TRUE(popUp);
        popUp->selectItemWithTitle(MVExporter::exporterOfKind(kind).name);
        popUp->sendAction();
    }

    // Runs the dialog for a movie at `suggested`; `answer` works the panel when it shows.
    int run(MVExportSession& session, const fs::path& suggested, std::function<void(HXSavePanel&)> answer)
    {
        // The handler runs while the panel is modal and must end it with ok or cancel; if it does
        // not, the call below never returns, which is why the window test adds a timer.
        HXSavePanel::setPanelDidAppearHandler(std::move(answer));
        // The tests expect 0 when the panel is accepted and MVExportUserCanceledErr when it is
        // canceled.
        return MVExportSessionShowUI(session, suggested.string());
    }

    TempDir dir;
    fs::path folder;
    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<MVExportSession> session;
};

TEST_F(ExportDialogTest, OffersAFreeNameWithTheExtensionOfTheKind)
{
    // Each case creates its own files before the run and deletes them afterwards, so apart from
    // clip.mov it sees only its own list.
    const struct {
        std::vector<std::string> existing;
        MVExporterKind kind;
        const char* offered;
    } cases[] = {
        { {}, MVExporterKind::Movie, "clip 2.mov" }, // clip.mov, the movie's own name, is there
        { { "clip 2.mov" }, MVExporterKind::Movie, "clip 3.mov" },
        { {}, MVExporterKind::MPEG4, "clip.mp4" },
        { { "clip.mp4" }, MVExporterKind::MPEG4, "clip 2.mp4" },
        { { "clip0001.png" }, MVExporterKind::ImageSequence, "clip 2.png" }, // its first image is taken
    };
    for (const auto& c : cases) {
        for (const auto& name : c.existing)
            writeFile(folder / name, "x");
        // This chooses the kind the dialog opens on, and therefore the extension the offered name
        // takes.
        HXUserDefaults::standardUserDefaults().setInteger(
            int64_t(MVExporter::exporterOfKind(c.kind).componentSubType), kLastExporter);
        std::string offered;
        run(*session, folder / "clip.mov", [&](HXSavePanel& panel) {
            offered = panel.nameFieldStringValue();
            // Canceling writes nothing, so the next case starts from the same folder.
            panel.cancel();
        });
        EXPECT_EQ(offered, c.offered);
        for (const auto& name : c.existing)
            fs::remove(folder / name);
    }
}

TEST_F(ExportDialogTest, TheKindChosenSetsTheExtensionAndComesBackNextTime)
{
    std::vector<std::string> names;
    // With the defaults cleared the dialog opens on Movie, and because clip.mov exists the first
    // name offered is "clip 2.mov".
    int status = run(*session, folder / "clip.mov", [&](HXSavePanel& panel) {
        names.push_back(panel.nameFieldStringValue());
        choose(panel, MVExporterKind::MPEG4);
        names.push_back(panel.nameFieldStringValue());
        // Once the user has typed a name, a later kind change swaps only its extension:
        // "holiday.mp4" becomes "holiday.wav", not "clip.wav".
        panel.setNameFieldStringValue("holiday.mp4"); // typed by the user: only its extension follows
        choose(panel, MVExporterKind::Wave);
        names.push_back(panel.nameFieldStringValue());
        panel.ok();
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(names, (std::vector<std::string> { "clip 2.mov", "clip.mp4", "holiday.wav" }));
    EXPECT_EQ(session->exporter().kind, MVExporterKind::Wave);
    EXPECT_EQ(session->targetPath(), (folder / "holiday.wav").string());

    MVExporterKind shown = MVExporterKind::Movie;
    // This is the same session run again; the kind shown must come from the Wave choice that the
    // accepted run above stored.
    run(*session, folder / "clip.mov", [&](HXSavePanel& panel) {
        auto popUp = find<HXPopUpButton>(panel);
        // Maps the selected title back to a kind by name, falling back to the first exporter if no
        // name matches.
        shown = MVExporter::exporters()[0].kind;
        for (const auto& e : MVExporter::exporters())
            if (e.name == popUp->titleOfSelectedItem())
                shown = e.kind;
        panel.cancel();
    });
    EXPECT_EQ(shown, MVExporterKind::Wave);
}

TEST_F(ExportDialogTest, AFileAnOpenMovieReadsIsRefusedWithAnAlertAndNothingWritten)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::H264AacMov);
    // Opening a copy makes open.mov a file that a live movie reads, and the session below exports
    // that same movie onto it.
    fs::copy_file(fixture, folder / "open.mov");
    HXError error;
    auto movie = MVMovie::movieWithFile((folder / "open.mov").string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    std::string before = readFile(folder / "open.mov");
    std::vector<std::string> alerts;
    // Records each alert's text so the test can check that it names the file, then dismisses the
    // alert with its first button.
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        alerts.push_back(alert.informativeText());
        alert.buttons().at(0)->performClick();
    });
    bool stillOpen = false;
    auto own = MVExportSession::create(movie);
    int status = run(*own, folder / "open.mov", [&](HXSavePanel& panel) {
        choose(panel, MVExporterKind::Movie);
        panel.setNameFieldStringValue("open.mov");
        panel.ok();
        // Read straight after ok: the panel still running means the name was refused and the panel
        // waits for another. The cancel that follows ends it.
        stillOpen = panel.isRunning();
        panel.cancel();
    });
    EXPECT_EQ(status, MVExportUserCanceledErr);
    EXPECT_TRUE(stillOpen) << "the dialog stays for another name";
    // Exactly one alert means the refusal came without a "replace?" question in front of it.
    ASSERT_EQ(alerts.size(), 1u) << "one alert, and no question whether to replace";
    EXPECT_NE(alerts[0].find("open.mov"), std::string::npos) << alerts[0];
    EXPECT_EQ(readFile(folder / "open.mov"), before);
}

TEST_F(ExportDialogTest, ImagesNamedAsTheFolderHasAlreadyAreRefusedWithAnAlertAndNothingWritten)
{
    // Saving the sequence as "photo.png" would write photo0001.png first, and that file already
    // exists.
    writeFile(folder / "photo0001.png", "the user's own picture");
    std::vector<std::string> alerts;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        alerts.push_back(alert.informativeText());
        alert.buttons().at(0)->performClick();
    });
    bool stillOpen = false;
    int status = run(*session, folder / "clip.mov", [&](HXSavePanel& panel) {
        choose(panel, MVExporterKind::ImageSequence);
        panel.setNameFieldStringValue("photo.png");
        panel.ok();
        stillOpen = panel.isRunning();
        panel.cancel();
    });
    EXPECT_EQ(status, MVExportUserCanceledErr);
    EXPECT_TRUE(stillOpen) << "the dialog stays for another name";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("photo0001.png"), std::string::npos) << alerts[0];
    EXPECT_EQ(readFile(folder / "photo0001.png"), "the user's own picture");
}

TEST_F(ExportDialogTest, OffersTheKindsOfFileTheMovieHasSomethingFor)
{
    const std::vector<std::string> all = { "Movie", "MPEG-4", "Movie for Phone", "Sound to MPEG-4 Audio",
        "Sound to Wave", "Movie to Image Sequence" };
    const struct {
        MovieFixture movie;
        std::vector<std::string> offered;
        const char* offeredName; // with the image sequence used last
    } cases[] = {
        { MovieFixture::MjpegPcmMov, all, "clip.png" },
        { MovieFixture::PcmWav, { "Movie", "MPEG-4", "Sound to MPEG-4 Audio", "Sound to Wave" },
            "clip 2.mov" },
        { MovieFixture::PngMov, { "Movie", "MPEG-4", "Movie for Phone", "Movie to Image Sequence" },
            "clip.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fixtureName(c.movie));
        MOVARA_REQUIRE_FIXTURE(path, c.movie);
        HXError error;
        auto movie = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        auto own = MVExportSession::create(movie);
        // The kind used last has nothing to write for a movie of sound alone: the dialog starts elsewhere.
        HXUserDefaults::standardUserDefaults().setInteger(
            int64_t(MVExporter::exporterOfKind(MVExporterKind::ImageSequence).componentSubType),
            kLastExporter);
        std::vector<std::string> offered;
        std::string name;
        int status = run(*own, folder / "clip.mov", [&](HXSavePanel& panel) {
            offered = find<HXPopUpButton>(panel)->itemTitles();
            name = panel.nameFieldStringValue();
            panel.ok();
        });
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(name, c.offeredName);
        ASSERT_EQ(status, 0);
        // Whatever kind the dialog ended on must be able to write something for this movie's
        // tracks.
        EXPECT_TRUE(own->exporter().appliesTo(movie->hasVideo(), movie->hasAudio())) << own->exporter().name;
    }
}

TEST_F(ExportDialogTest, GoesCanceledWithTheWindowOfTheMovie)
{
    // A handler that does nothing leaves Options… up, so in the second pass only the owner
    // window's closing can end it.
    MVExporterSettingsDialog::setDialogDidAppearHandler([](MVExporterSettingsDialog&) {});
    // The first pass closes the window while only the save panel is up; the second closes it while
    // Options… sits over the panel.
    for (bool inOptions : { false, true }) {
        SCOPED_TRACE(inOptions ? "Options\u2026 up" : "the dialog up");
        auto owner = std::make_shared<HXWindow>(HXMakeRect(100, 100, 400, 300), HXTitledWindowMask);
        owner->orderFront();
        bool appeared = false;
        bool orphaned = false;
        std::shared_ptr<HXTimer> watchdog;
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
            appeared = true;
            // A dialog left up would wait for a person: the test ends it (and what is over it) after a
            // while, and notes it.
            watchdog = HXTimer::scheduledTimer(1.0, true,
                [&orphaned](HXTimer&) {
                    orphaned = true;
                    HXApplication::sharedApplication()->abortModal();
                },
                { HXModalPanelRunLoopMode });
            if (inOptions) {
                choose(panel, MVExporterKind::MPEG4);
                // Options… is up when the movie's document goes.
                HXRunLoop::main().perform([owner] { owner->close(); }, 0, { HXModalPanelRunLoopMode });
                find<HXButton>(panel)->performClick();
            } else {
                owner->close(); // a script closed the movie's document
            }
        });
        int status = MVExportSessionShowUI(*session, (folder / "clip.mov").string(), owner);
        // Invalidated so that the repeating timer cannot fire in a later pass through references
        // to this pass's locals.
        if (watchdog)
            watchdog->invalidate();
        ASSERT_TRUE(appeared);
        EXPECT_FALSE(orphaned) << "the dialog stayed after its movie's window closed";
        EXPECT_EQ(status, MVExportUserCanceledErr);
        EXPECT_TRUE(session->targetPath().empty()) << "nothing to export to";
    }

    // A window already closed shows no dialog at all.
    auto closed = std::make_shared<HXWindow>(HXMakeRect(100, 100, 400, 300), HXTitledWindowMask);
    // Because the window is closed before the call, the expected result is canceled with no panel
    // shown; if a panel did appear, the handler's ok would make the run succeed.
    closed->close();
    bool appeared = false;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
        appeared = true;
        panel.ok();
    });
    EXPECT_EQ(
        MVExportSessionShowUI(*session, (folder / "clip.mov").string(), closed), MVExportUserCanceledErr);
    EXPECT_FALSE(appeared);
}

TEST_F(ExportDialogTest, OptionsGiveEachKindItsSettings)
{
    // Which kinds have options at all.
    for (const auto& e : MVExporter::exporters())
        EXPECT_EQ(MVExporterSettingsDialog::hasOptions(e), e.kind != MVExporterKind::Movie) << e.name;

    // One handler serves every kind: popUpForKey returns nothing for keys a kind lacks. The image
    // sequence therefore gets only its format set, while MPEG-4 gets its codec and size.
    MVExporterSettingsDialog::setDialogDidAppearHandler([](MVExporterSettingsDialog& dialog) {
        if (auto codec = dialog.popUpForKey("MVExpVideoCodec"))
            codec->selectItemWithTitle("MPEG-4 Video");
        if (auto size = dialog.popUpForKey("MVExpWidth"))
            size->selectItemWithTitle("320 \u00d7 240");
        if (auto format = dialog.popUpForKey("MVExpImageFormat"))
            format->selectItemWithTitle("JPEG");
        dialog.ok();
    });
    std::vector<bool> enabled;
    std::string sequenceName;
    int status = run(*session, folder / "clip.mov", [&](HXSavePanel& panel) {
        // The button is fetched once and reused, so the test also checks that the same button
        // changes its enabled state when the kind changes.
        auto options = find<HXButton>(panel);
        enabled.push_back(options->isEnabled());
        choose(panel, MVExporterKind::ImageSequence);
        options->performClick();
        sequenceName = panel.nameFieldStringValue();
        choose(panel, MVExporterKind::MPEG4);
        enabled.push_back(options->isEnabled());
        options->performClick();
        panel.ok();
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(enabled, (std::vector<bool> { false, true })) << "the movie copies samples: no options";
    // Choosing JPEG in the image options changes the offered name's extension from png to jpg.
    EXPECT_EQ(sequenceName, "clip.jpg") << "JPEG images";
    const auto& settings = session->settings();
    EXPECT_EQ(settings.at("MVExpVideoCodec").integerValue(), int64_t(MVVideoCodecMPEG4));
    // The single size choice "320 × 240" sets both the width and the height keys.
    EXPECT_EQ(settings.at("MVExpWidth").integerValue(), 320);
    EXPECT_EQ(settings.at("MVExpHeight").integerValue(), 240);
    EXPECT_EQ(MVExporter::mostRecentSettings(session->exporter()), settings) << "remembered for next time";
}

TEST(ExporterSettings, PopUpsShowTheSettingsHeld)
{
    const auto& mpeg4 = MVExporter::exporterOfKind(MVExporterKind::MPEG4);
    // Returns the setting whose first key matches, or a default Setting, which has no choices,
    // when none matches.
    auto settingFor = [&](const std::string& key) {
        for (const auto& s : MVExporterSettingsDialog::settingsOf(mpeg4))
            if (s.keys.front() == key)
                return s;
        return MVExporterSettingsDialog::Setting {};
    };
    // The cases cover a missing value, a real number, a code held as text, and a size not among
    // the choices; shown is nullopt where no choice matches.
    const struct {
        const char* key;
        HXPropertyList::Dictionary held;
        std::optional<std::string> shown;
    } cases[] = {
        { "MVExpAudioSampleRate", {}, "44.1 kHz" }, // missing: the default
        { "MVExpAudioSampleRate", { { "MVExpAudioSampleRate", 48000.0 } }, "48 kHz" }, // a real number
        { "MVExpVideoCodec", { { "MVExpVideoCodec", "mp4v" } }, "MPEG-4 Video" }, // a code as text
        { "MVExpWidth", { { "MVExpWidth", int64_t(1128) }, { "MVExpHeight", int64_t(480) } }, std::nullopt },
        { "MVExpFrameRate", {}, "Same as the movie" },
        { "MVExpVideoDataRate", { { "MVExpVideoDataRate", int64_t(125000) } }, "1 Mbit/s" },
    };
    for (const auto& c : cases) {
        auto setting = settingFor(c.key);
        auto index = MVExporterSettingsDialog::choiceMatching(setting, c.held);
        // Asserted rather than expected, so that index is never dereferenced when the two
        // disagree.
        ASSERT_EQ(index.has_value(), c.shown.has_value()) << c.key;
        if (index) {
            EXPECT_EQ(setting.choices[*index].title, *c.shown);
        }
    }
}

} // namespace
