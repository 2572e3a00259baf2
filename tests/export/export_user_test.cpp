// Exporting and saving under a person's hands, on a desktop of the test's own: Export proposes a name no
// file has; Export and Save As onto the open movie's own file are refused with an alert that says why,
// nothing written, and the movie then plays, is edited and saved whole; Export for Web writes a page that
// plays in a browser.
#include "browser_playback.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenPoint;
using movara::test::UserSession;

constexpr auto probedDuration = &UserSession::probedDuration;

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The checksums of the pictures ffmpeg decodes from a movie, in order (empty when it reports an error).
std::vector<std::string> pictureChecksums(const fs::path& movie)
{
    auto run = movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", movie.string(),
        "-map", "0:v:0", "-f", "framemd5", "-" });
    std::vector<std::string> sums;
    if (run.status != 0)
        return sums;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.find_last_of(", ") + 1));
    return sums;
}

TEST(ExportUser, ExportOffersANewNameAndNothingIsWrittenOverTheOpenMovie)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("clip.mov", 2);
    const std::string before = movara::test::readFile(movie);
    const auto pictures = pictureChecksums(movie);
    ASSERT_EQ(pictures.size(), 20u);
    const auto files = filesIn(session.home());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    // Export and Save As, the person typing the movie's own name over the one offered: an alert says why
    // not, and the dialog stays for another name.
    for (const char* command : { "ctrl+e", "ctrl+shift+s" }) {
        SCOPED_TRACE(command);
        // The person types once the dialog is up and has the keys.
        auto panel = session.openWindow(window, command, "Save");
        ASSERT_TRUE(panel);
        ASSERT_FALSE(session.waitForControl(panel, "Save", "push button").isEmpty());
        session.key("ctrl+a");
        session.type("clip.mov");
        session.key("Return");
        movara::test::XWindowID alert = 0;
        EXPECT_TRUE(session.waitUntil([&] {
            alert = session.findWindow("Movara Player");
            return alert && session.showsText(alert, "plays from it");
        })) << ::testing::PrintToString(session.windowTitles());
        session.key("Return"); // OK
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Movara Player"); }));
        EXPECT_TRUE(session.findWindow("Save")) << "the dialog stays for another name";
        session.key("Escape");
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Save"); }));
    }
    EXPECT_EQ(movara::test::readFile(movie), before);
    EXPECT_EQ(filesIn(session.home()), files) << "nothing written beside it";

    // Export with the name it offers: a new file, the movie's own untouched.
    auto panel = session.openWindow(window, "ctrl+e", "Save");
    ASSERT_TRUE(panel);
    ASSERT_FALSE(session.waitForControl(panel, "Save", "push button").isEmpty());
    session.key("Return");
    fs::path exported;
    EXPECT_TRUE(session.waitUntil(
        [&] {
            for (const auto& name : filesIn(session.home()))
                if (std::find(files.begin(), files.end(), name) == files.end()
                    && probedDuration(session.home() / name) > 1.9)
                    exported = session.home() / name;
            return !exported.empty();
        },
        60))
        << ::testing::PrintToString(filesIn(session.home()));
    EXPECT_EQ(pictureChecksums(exported).size(), 20u) << exported;
    EXPECT_EQ(movara::test::readFile(movie), before);

    // The movie still plays to its end.
    ASSERT_TRUE(session.activate(window));
    session.key("Home space");
    EXPECT_TRUE(session.becomes("movies[1].currentTime", "2000"));
    // Edited (itself pasted at its end: all copied, none selected) and saved, it is whole: every picture as
    // it was, twice.
    session.key("ctrl+a ctrl+c ctrl+shift+a End ctrl+v");
    ASSERT_TRUE(session.becomes("movies[1].duration", "4000"));
    session.key("ctrl+s");
    EXPECT_TRUE(session.waitUntil([&] { return probedDuration(movie) > 3.9; }, 30)) << probedDuration(movie);
    auto twice = pictures;
    twice.insert(twice.end(), pictures.begin(), pictures.end());
    EXPECT_EQ(pictureChecksums(movie), twice);
    EXPECT_EQ(session.get("movies[1].duration"), "4000");
}

// A script closes the movie while its Export dialog is up: the dialog goes with it, canceled, the script
// has its answer at once, and nothing is exported from the closed movie.
TEST(ExportUser, TheExportDialogGoesWithTheMovieAScriptCloses)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("clip.mov", 2);
    const auto files = filesIn(session.home());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    auto panel = session.openWindow(window, "ctrl+e", "Save");
    ASSERT_TRUE(panel);
    ASSERT_FALSE(session.waitForControl(panel, "Save", "push button").isEmpty());

    auto closed = session.script({ "--timeout", "20", "do", "close", "movies[1]" });
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Save"); }))
        << "the Export dialog stayed: " << ::testing::PrintToString(session.windowTitles());
    // The player goes on without the movie, and writes nothing.
    EXPECT_EQ(session.script({ "count", "movies[*]" }).output, "0\n");
    EXPECT_FALSE(session.waitUntil([&] { return filesIn(session.home()) != files; }, 5))
        << ::testing::PrintToString(filesIn(session.home()));
}

TEST(ExportUser, TheWebExportsPagePlaysInABrowser)
{
    if (!movara::test::haveProgram("chromium") || !movara::test::haveProgram("python3"))
        GTEST_SKIP() << "the page is played by headless Chromium from python3's web server: scripts/setup installs both";
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("trip.mov", 2);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    // File > Export for Web…: the File menu's item above Page Setup, reached with the arrow keys from the
    // bottom (Print, Page Setup, then the line is passed over).
    auto file = session.controlFrame(window, "File");
    ScreenPoint at = file.isEmpty() ? ScreenPoint { session.frame(window).x + 140, session.frame(window).y + 12 }
                                    : file.center();
    session.click(at);
    ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); })) << "the File menu did not open";
    session.key("Up Up Up Return");
    // The sheet: the targets it starts with (the phones'), and Export.
    movara::test::ScreenRect exportButton;
    ASSERT_TRUE(session.waitUntil([&] {
        for (const auto& w : session.display().windows())
            if (w.title == "trip.mov" && !(exportButton = session.controlFrame(w.id, "Export", "push button")).isEmpty())
                return true;
        return false;
    })) << "no Export for Web sheet";
    session.click(exportButton.center());

    auto site = session.home() / "Videos" / "trip";
    ASSERT_TRUE(session.waitUntil(
        [&] {
            return probedDuration(site / "trip-phone.m4v") > 1.9 && probedDuration(site / "trip-cell.m4v") > 1.9;
        },
        60))
        << "the versions were not made";

    movara::test::TempDir scratch;
    auto reports = movara::test::browserPlaybackReport(site, "ReadMe.html", "movie", scratch.path());
    EXPECT_NE(reports.find("playing http://127.0.0.1:"), std::string::npos) << reports;

    // And the reference movie opens in the player as a version with its picture and sound.
    session.startPlayer({ (site / "trip.mov").string() });
    EXPECT_TRUE(session.waitUntil([&] { return session.script({ "count", "movies[*]" }).output == "2\n"; }, 30));
    EXPECT_EQ(session.get("movies[1].tracks[*].name"), "[Video Track, Sound Track]");
}

// The web export's sheet is worked from the keyboard as the other panels are: Escape cancels it, Tab goes
// from the name through the folder to the targets, Space ticks one, and Return exports.
TEST(ExportUser, TheWebExportsSheetIsWorkedFromTheKeyboard)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("walk.mov", 2);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    auto site = session.home() / "Videos" / "walk";
    auto sheetShows = [&] {
        for (const auto& w : session.display().windows())
            if (w.title == "walk.mov" && !session.controlFrame(w.id, "Export", "push button").isEmpty())
                return true;
        return false;
    };
    // File > Export for Web…, the File menu's item above Page Setup.
    auto openSheet = [&] {
        ASSERT_TRUE(session.activate(window));
        auto file = session.controlFrame(window, "File");
        session.click(file.isEmpty()
                ? ScreenPoint { session.frame(window).x + 140, session.frame(window).y + 12 }
                : file.center());
        ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); }))
            << "the File menu did not open";
        session.key("Up Up Up Return");
        ASSERT_TRUE(session.waitUntil(sheetShows)) << "no Export for Web sheet";
    };

    openSheet();
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return !sheetShows(); })) << "Escape left the sheet";
    EXPECT_FALSE(fs::exists(site));

    openSheet();
    session.key("Tab Tab space Return");
    EXPECT_TRUE(session.waitUntil([&] { return !sheetShows(); })) << "Return did not export";
    EXPECT_TRUE(session.waitUntil(
        [&] {
            return probedDuration(site / "walk.mp4") > 1.9 && probedDuration(site / "walk-phone.m4v") > 1.9
                && probedDuration(site / "walk-cell.m4v") > 1.9;
        },
        60))
        << ::testing::PrintToString(fs::exists(site) ? filesIn(site) : std::vector<std::string> {});
}

} // namespace

namespace {

// Shift, Ctrl, Alt and Super held as Export's Save is clicked keep the export for later: the session goes
// into out.exportSession on the desktop folder and nothing is exported; opening that file runs it.
TEST(ExportUser, AllFourModifiersKeepTheExportForLater)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("clip.mov", 2);
    const auto files = filesIn(session.home());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    auto panel = session.openWindow(window, "ctrl+e", "Save");
    ASSERT_TRUE(panel);
    ASSERT_FALSE(session.waitForControl(panel, "Save", "push button").isEmpty());
    session.holdKeys("shift+ctrl+alt+super");
    EXPECT_TRUE(session.clickControl(panel, "Save", "push button"));
    session.releaseKeys("shift+ctrl+alt+super");

    const auto kept = session.home() / "Desktop" / "out.exportSession";
    EXPECT_TRUE(session.waitUntil([&] { return fs::exists(kept); }))
        << ::testing::PrintToString(session.windowTitles());
    EXPECT_FALSE(session.waitUntil([&] { return filesIn(session.home()) != files; }, 3))
        << "exported at once: " << ::testing::PrintToString(filesIn(session.home()));
    EXPECT_FALSE(session.findWindow("Export Progress"));

    ASSERT_EQ(session.script({ "open", kept.string() }).status, 0);
    fs::path exported;
    EXPECT_TRUE(session.waitUntil(
        [&] {
            for (const auto& name : filesIn(session.home()))
                if (std::find(files.begin(), files.end(), name) == files.end()
                    && probedDuration(session.home() / name) > 1.9)
                    exported = session.home() / name;
            return !exported.empty();
        },
        60))
        << ::testing::PrintToString(filesIn(session.home()));
}

} // namespace
