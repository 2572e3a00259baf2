// Export for Web from its sheet to the finished folder: the poster, the page and the reference movie
// written at once, one job per target queued in order and run by the real worker, every file read by
// ffprobe, the reference movie pointing at the encoded movies; a second export asks before replacing.
#include "browser_playback.h"
#include "job_test_support.h"
#include "tests/platform/mvkit/movie_peer_fixtures.h"

#include "export/document_export.h"
#include "export/export_ref_movie_for_web_window_controller.h"
#include "export/reference_movie_atoms.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/url.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/image.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/help_manager.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/pop_up_button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

using namespace movara::test;
using namespace movara::test::jobs;
namespace fs = std::filesystem;

namespace {

// The 'url ' locations of a reference movie's descriptors, with their data rates.
std::vector<std::pair<std::string, uint32_t>> referenceLocations(const std::string& bytes)
{
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16
            | uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    std::vector<std::pair<std::string, uint32_t>> out;
    if (bytes.size() < 16 || bytes.compare(4, 4, "moov") != 0 || bytes.compare(12, 4, "rmra") != 0)
        return out;
    for (size_t at = 16; at + 8 <= bytes.size(); at += be32(at)) {
        size_t end = at + be32(at);
        std::pair<std::string, uint32_t> location;
        for (size_t child = at + 8; child + 8 <= end; child += be32(child)) {
            if (bytes.compare(child + 4, 4, "rdrf") == 0)
                location.first = std::string(bytes.c_str() + child + 20);
            if (bytes.compare(child + 4, 4, "rmdr") == 0)
                location.second = be32(child + 12);
        }
        out.push_back(location);
        if (be32(at) == 0)
            break;
    }
    return out;
}

class ExportForWebPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        env.set("HOME", temp.path().string());
        env.set("XDG_CONFIG_HOME", (temp / "config").string());
        server = HXHeadlessWindowServer::install();
        videos = temp / "Videos"; // no user-dirs.dirs: the videos folder is ~/Videos
        fs::create_directories(temp / "bundle");
        fs::create_directory_symlink(
            fs::path(MOVARA_SOURCE_DIR) / "resources", temp / "bundle" / "Resources");
        resources = HXBundle::bundleWithPath((temp / "bundle").string());
        source = temp / "source.mov";
        ASSERT_TRUE(movie::makeMovie(source, 1));
        HXError error;
        movie = MVMovie::movieWithFile(source.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        MVPDocumentExport::setJobQueue(
            [this](const HXPropertyList::Dictionary& job) { queued.push_back(job); });
        HXAlert::setAlertDidAppearHandler([this](HXAlert& alert) {
            alerts.push_back(alert.messageText() + " | " + alert.informativeText());
            std::string title = answers.empty() ? std::string() : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            for (auto& button : alert.buttons()) {
                if (title.empty() || button->title() == title) {
                    HXRect r = button->convertRectToView(button->bounds(), nullptr);
                    HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
                    return;
                }
            }
        });
    }
    void TearDown() override
    {
        MVPDocumentExport::setJobQueue(nullptr);
        HXAlert::setAlertDidAppearHandler(nullptr);
    }
    std::shared_ptr<MVPExportRefMovieForWebWindowController> sheet(const std::string& displayName)
    {
        auto controller
            = std::make_shared<MVPExportRefMovieForWebWindowController>(movie, displayName, resources);
        controller->beginSheet(nullptr, [this](long code) { ended.push_back(code); });
        return controller;
    }
    // The jobs queued so far, run by the real worker until they have all ended.
    std::vector<std::shared_ptr<Job>> runQueuedJobs()
    {
        JobManager manager(INT_MAX, helperProgram);
        auto delegate = std::make_shared<RecordingDelegate>();
        std::vector<std::shared_ptr<Job>> jobs;
        for (const auto& params : queued) {
            jobs.push_back(manager.newJobWithParams(params, delegate));
            manager.startJob(jobs.back(), false);
        }
        runUntil([&] { return std::all_of(jobs.begin(), jobs.end(), isFinal); }, 120);
        return jobs;
    }
    void checkAll(MVPExportRefMovieForWebWindowController& c)
    {
        c.exportForWebCheckbox()->setState(1);
        c.exportForCellumaCheckbox()->setState(1);
        c.exportForCellumaCellCheckbox()->setState(1);
        c.updateExportButton();
    }

    TempDir temp;
    fs::path videos;
    EnvironmentGuard env;
    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXBundle> resources;
    fs::path source;
    std::shared_ptr<MVMovie> movie;
    std::vector<HXPropertyList::Dictionary> queued;
    std::vector<std::string> alerts, answers;
    std::vector<long> ended;
};

TEST_F(ExportForWebPeer, AllThreeTargetsMakeTheWholeSite)
{
    auto controller = sheet("My Trip: Day/1.mov");
    EXPECT_EQ(controller->nameField()->stringValue(), "My Trip- Day-1");
    EXPECT_EQ(controller->folder(), videos.string());
    controller->nameField()->setStringValue("Trip");
    checkAll(*controller);
    ASSERT_TRUE(controller->exportButton()->isEnabled());
    controller->startExport(nullptr);
    EXPECT_EQ(ended, std::vector<long> { 1 });
    EXPECT_TRUE(alerts.empty()) << alerts.front();

    auto site = videos / "Trip";
    // Written at once; the movies come from the jobs, queued web, phone cellular, phone Wi-Fi.
    EXPECT_EQ(
        movara::test::filesIn(site), (std::vector<std::string> { "ReadMe.html", "Trip-poster.jpg", "Trip.mov" }));
    ASSERT_EQ(queued.size(), 3u);
    std::vector<std::string> outs;
    for (const auto& job : queued) {
        HXPropertyList j(job);
        EXPECT_EQ(j["MVExpType"].stringValue(), "Export");
        EXPECT_TRUE(j["MVExpMovieIn"].isData());
        EXPECT_EQ(j["description"].stringValue(),
            "Export " + fs::path(j["MVExpNameOut"].stringValue()).filename().string());
        outs.push_back(j["MVExpNameOut"].stringValue());
    }
    EXPECT_EQ(outs,
        (std::vector<std::string> { (site / "Trip.mp4").string(), (site / "Trip-cell.m4v").string(),
            (site / "Trip-phone.m4v").string() }));

    // The page lists the movies in the same order; its video element tries the computer's first, then the
    // phones' by their data rates.
    auto page = readFile(site / "ReadMe.html");
    auto list = page.find("<ul>");
    auto web = page.find("<li><a href=\"Trip.mp4\">", list), cell = page.find("Trip-cell.m4v", list),
         phone = page.find("Trip-phone.m4v", list);
    EXPECT_TRUE(web != std::string::npos && web < cell && cell < phone && phone != std::string::npos);
    EXPECT_NE(page.find("<source src=\"Trip.mp4\" type=\"video/mp4\"><source src=\"Trip-phone.m4v\" "
                        "type=\"video/mp4\"><source src=\"Trip-cell.m4v\" type=\"video/mp4\">"),
        std::string::npos);
    EXPECT_NE(page.find("width=\"160\" height=\"120\""), std::string::npos);

    // The reference movie points at the three movies with their data rates.
    auto locations = referenceLocations(readFile(site / "Trip.mov"));
    EXPECT_EQ(locations,
        (std::vector<std::pair<std::string, uint32_t>> {
            { "Trip.mp4", 150000 }, { "Trip-cell.m4v", 8000 }, { "Trip-phone.m4v", 60000 } }));

    // The real worker makes the movies.
    auto jobs = runQueuedJobs();
    ASSERT_TRUE(std::all_of(jobs.begin(), jobs.end(), isFinal));
    for (const auto& job : jobs)
        EXPECT_EQ(job->state(), JobState::Complete) << job->errorMessage();
    EXPECT_EQ(movara::test::filesIn(site),
        (std::vector<std::string> {
            "ReadMe.html", "Trip-cell.m4v", "Trip-phone.m4v", "Trip-poster.jpg", "Trip.mov", "Trip.mp4" }));
    struct Probe {
        const char* file;
        const char* streams;
    } probes[] = {
        { "Trip.mp4", "h264,160,120\naac\n" },
        { "Trip-phone.m4v", "h264,160,120\naac\n" },
        { "Trip-cell.m4v", "h264,160,120\naac\n" },
        { "Trip-poster.jpg", "mjpeg,160,120\n" },
    };
    for (const auto& p : probes) {
        auto result = runCommand({ "ffprobe", "-v", "error", "-show_entries",
            "stream=codec_name,width,height", "-of", "csv=p=0", (site / p.file).string() });
        EXPECT_EQ(result.output, p.streams) << p.file;
    }
    for (const auto& [name, rate] : locations)
        EXPECT_TRUE(fs::exists(site / name)) << name;
}

TEST_F(ExportForWebPeer, ExportingAgainAsksBeforeReplacingAndNamesEveryFile)
{
    auto first = sheet("clip");
    first->exportForCellumaCheckbox()->setState(1);
    first->exportForCellumaCellCheckbox()->setState(0);
    first->exportForWebCheckbox()->setState(0);
    first->startExport(nullptr);
    ASSERT_EQ(ended, std::vector<long> { 1 });
    writeFile(videos / "clip" / "clip-phone.m4v", "encoded earlier");

    auto second = sheet("clip");
    // The name offered is free; the user types the one used before.
    EXPECT_EQ(second->nameField()->stringValue(), "clip 2");
    second->nameField()->setStringValue("clip");
    // The saved targets come back: phone over Wi-Fi only.
    EXPECT_EQ(second->exportForCellumaCheckbox()->state(), 1);
    EXPECT_EQ(second->exportForWebCheckbox()->state(), 0);
    answers = { "Cancel" };
    second->startExport(nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    for (const char* name : { "ReadMe.html", "clip-poster.jpg", "clip.mov", "clip-phone.m4v" })
        EXPECT_NE(alerts[0].find(name), std::string::npos) << name;
    EXPECT_EQ(ended.size(), 1u); // declined: the sheet stays open
    EXPECT_EQ(queued.size(), 1u);

    answers = { "Replace" };
    second->startExport(nullptr);
    EXPECT_EQ(ended, (std::vector<long> { 1, 1 }));
    EXPECT_EQ(queued.size(), 2u);
}

TEST_F(ExportForWebPeer, ButtonFolderAndFailures)
{
    // A saved folder that is gone falls back to the videos folder.
    HXUserDefaults::standardUserDefaults().setString(
        (temp / "gone").string(), "MVPExportRefMovieForWebOutputFolder");
    auto controller = sheet("clip");
    EXPECT_EQ(controller->folder(), videos.string());

    struct Case {
        const char* name;
        bool web, phone;
        bool enabled;
    } cases[]
        = { { "clip", false, false, false }, { "", true, false, false }, { "clip", false, true, true } };
    for (const auto& c : cases) {
        controller->nameField()->setStringValue(c.name);
        controller->exportForWebCheckbox()->setState(c.web);
        controller->exportForCellumaCheckbox()->setState(c.phone);
        controller->exportForCellumaCellCheckbox()->setState(0);
        controller->updateExportButton();
        EXPECT_EQ(controller->exportButton()->isEnabled(), c.enabled) << c.name << c.web << c.phone;
    }

    // A file where the folder should be: shown, the sheet stays, nothing queued.
    writeFile(videos / "clip", "a file");
    controller->startExport(nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("is a file"), std::string::npos) << alerts[0];
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(queued.empty());
}

// The site's folder is made inside the chosen one, under the name typed: a name that would put the files
// elsewhere, hide them or be longer than a file name may be is refused before anything is written, and the
// sheet stays for another; blanks around a name are dropped.
TEST_F(ExportForWebPeer, NamesThatCannotNameTheSitesFolderAreRefused)
{
    fs::create_directories(videos);
    const struct {
        std::string name;
        const char* says; // empty: exported
    } cases[] = {
        { "..", "The name \u201C..\u201D cannot be used." },
        { ".", "The name \u201C.\u201D cannot be used." },
        { ".hidden", "The name \u201C.hidden\u201D cannot be used." },
        { "   ", "Type a name for the folder of the web page." },
        { std::string(250, 'x'), "The name is too long." },
        { "  Trip  ", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        ended.clear();
        queued.clear();
        auto controller = sheet("clip");
        controller->exportForCellumaCheckbox()->setState(1);
        controller->exportForCellumaCellCheckbox()->setState(0);
        controller->exportForWebCheckbox()->setState(0);
        controller->nameField()->setStringValue(c.name);
        controller->updateExportButton();
        controller->startExport(nullptr);
        if (*c.says) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].rfind(c.says, 0), 0u) << alerts[0];
            EXPECT_TRUE(ended.empty()) << "the sheet stays for another name";
            EXPECT_TRUE(queued.empty());
        } else {
            EXPECT_TRUE(alerts.empty()) << alerts[0];
            EXPECT_EQ(ended, std::vector<long> { 1 });
            EXPECT_EQ(queued.size(), 1u);
        }
    }
    // Nothing was written beside the chosen folder, and only the site named "Trip" in it.
    EXPECT_EQ(movara::test::filesIn(videos), std::vector<std::string> { "Trip" });
    EXPECT_FALSE(fs::exists(temp / "ReadMe.html"));
}

// What cannot be written is said in the export's own words, with the system's reason and without the
// raw path: before anything is written the sheet stays for another folder; after, it closes.
TEST_F(ExportForWebPeer, FilesThatCannotBeWrittenAreSaidWithTheirReason)
{
    struct Case {
        const char* what;
        std::function<void(MVPExportRefMovieForWebWindowController&)> arrange;
        std::vector<long> ended;
        const char* says; // in the informative text, after the folder's name
    };
    const Case cases[] = {
        { "the chosen folder is gone",
            [&](MVPExportRefMovieForWebWindowController& c) {
                fs::create_directories(temp / "gone");
                c.chooseFolderDidEnd(1, (temp / "gone").string());
                fs::remove(temp / "gone");
            },
            {}, "The files cannot be saved in \u201Cgone\u201D. No such file or directory." },
        { "a folder where the page goes",
            [&](MVPExportRefMovieForWebWindowController&) {
                fs::create_directories(videos / "clip" / "ReadMe.html" / "in the way");
                answers = { "Replace" };
            },
            { 0 }, "The files cannot be saved in \u201Cclip\u201D. " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        ended.clear();
        auto controller = sheet("clip");
        controller->exportForCellumaCheckbox()->setState(1);
        controller->exportForCellumaCellCheckbox()->setState(0);
        controller->exportForWebCheckbox()->setState(0);
        controller->updateExportButton();
        c.arrange(*controller);
        controller->startExport(nullptr);
        ASSERT_FALSE(alerts.empty());
        const std::string& said = alerts.back();
        EXPECT_EQ(said.rfind("Export Failed | ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find(temp.path().string()), std::string::npos) << said;
        EXPECT_EQ(ended, c.ended);
        EXPECT_TRUE(queued.empty());
    }
}

TEST_F(ExportForWebPeer, PosterAndPageTakeTheSizeTheMovieIsShownAt)
{
    // The movie's own matrix doubles it: 160 x 120 as made, 320 x 240 as shown.
    MVMatrixRecord doubled = movie->matrix();
    doubled.values[0] *= 2;
    doubled.values[4] *= 2;
    movie->setMatrix(doubled);
    auto controller = sheet("big");
    controller->exportForCellumaCheckbox()->setState(1);
    controller->exportForCellumaCellCheckbox()->setState(0);
    controller->exportForWebCheckbox()->setState(0);
    controller->updateExportButton();
    controller->startExport(nullptr);
    ASSERT_EQ(ended, std::vector<long> { 1 });
    auto page = readFile(videos / "big" / "ReadMe.html");
    EXPECT_NE(page.find("width=\"320\" height=\"240\""), std::string::npos);
    auto poster = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
        (videos / "big" / "big-poster.jpg").string() });
    EXPECT_EQ(poster.output, "320,240\n");
}

TEST_F(ExportForWebPeer, HelpOpensTheProgramsHelpAtItsPageOnExporting)
{
    std::vector<std::string> opened;
    HXHelpManager::sharedHelpManager().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto controller = sheet("clip");
    // The sheet's help button asks for it.
    std::shared_ptr<HXButton> help;
    for (const auto& view : controller->window()->contentView()->subviews())
        if (auto b = std::dynamic_pointer_cast<HXButton>(view); b && b->action() == HXSelector("showContextHelp:"))
            help = b;
    ASSERT_TRUE(help);
    help->performClick();
    HXHelpManager::sharedHelpManager().setURLOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    const std::string suffix = "/Help/index.html#mvphoneweb";
    ASSERT_GT(opened[0].size(), suffix.size());
    EXPECT_EQ(opened[0].substr(opened[0].size() - suffix.size()), suffix);
    // The page is there and has the place the anchor names.
    auto url = HXURL::URLWithString(opened[0]);
    ASSERT_TRUE(url && url->isFileURL());
    EXPECT_NE(readFile(url->path()).find("id=\"mvphoneweb\""), std::string::npos);
    EXPECT_TRUE(ended.empty()) << "the sheet stays";
}

} // namespace

TEST_F(ExportForWebPeer, AFreshUserExportsIntoTheVideosFolderOfTheDesktop)
{
    // The desktop names its own videos folder, which does not exist yet.
    fs::create_directories(temp / "config");
    writeFile(
        temp / "config" / "user-dirs.dirs", "# written by the desktop\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    HXUserDefaults::standardUserDefaults().removeObjectForKey("MVPExportRefMovieForWebOutputFolder");
    auto controller = sheet("clip");
    EXPECT_EQ(controller->folder(), (temp / "Films").string());
    EXPECT_TRUE(fs::is_directory(temp / "Films"));
    // The folder is shown with its icon, as the file manager shows it.
    auto item = controller->folderField()->itemAtIndex(0);
    ASSERT_TRUE(item && item->image());
    EXPECT_EQ(item->image()->size().width, 16);
    controller->exportForCellumaCheckbox()->setState(1);
    controller->exportForCellumaCellCheckbox()->setState(0);
    controller->exportForWebCheckbox()->setState(0);
    controller->updateExportButton();
    controller->startExport(nullptr);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_EQ(ended, std::vector<long> { 1 });
    EXPECT_EQ(movara::test::filesIn(temp / "Films" / "clip"),
        (std::vector<std::string> { "ReadMe.html", "clip-poster.jpg", "clip.mov" }));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(HXPropertyList(queued[0])["MVExpNameOut"].stringValue(),
        (temp / "Films" / "clip" / "clip-phone.m4v").string());
    EXPECT_FALSE(fs::exists(temp / "Movies"));
}

// The page the export writes plays in a browser a Linux user has: headless Chromium loads it from a web
// server, clicks the poster as a person would, and its video element plays one of the versions. And the
// reference movie opens in the player as the version for a computer.
TEST_F(ExportForWebPeer, ThePagePlaysInABrowserAndTheReferenceMovieInThePlayer)
{
    if (!haveProgram("chromium") || !haveProgram("python3"))
        GTEST_SKIP() << "chromium and python3 are needed";
    auto controller = sheet("Trip");
    checkAll(*controller);
    controller->startExport(nullptr);
    ASSERT_EQ(queued.size(), 3u);
    auto jobs = runQueuedJobs();
    ASSERT_TRUE(std::all_of(jobs.begin(), jobs.end(), isFinal));
    auto site = videos / "Trip";

    HXError error;
    auto opened = MVMovie::movieWithFile((site / "Trip.mov").string(), &error);
    ASSERT_TRUE(opened) << error.localizedDescription();
    EXPECT_EQ(fs::path(opened->fileName()).filename(), "Trip.mp4");
    EXPECT_TRUE(opened->hasVideo() && opened->hasAudio());

    auto reports = browserPlaybackReport(site, "ReadMe.html", "movie", temp.path());
    EXPECT_NE(reports.find("playing http://127.0.0.1:"), std::string::npos) << reports;
    EXPECT_NE(reports.find("/Trip.mp4"), std::string::npos) << "the computer's version: " << reports;
}
