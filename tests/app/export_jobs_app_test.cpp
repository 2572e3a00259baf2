// The real program's export jobs leave nothing in the temporary folder, however they end: a worker killed
// while it works, and a quit while a job runs.
#include "player_user.h"

#include "platform/mvkit/export/export_session.h"
#include "platform/mvkit/movie.h"

#include <fstream>

using namespace movara::apptest;

namespace {

// An ".exportSession" file: the movie at `source` to MPEG-4 at `target`, as the Export command queues it.
void writeExportSession(const fs::path& source, const fs::path& target, const fs::path& file)
{
    HXError error;
    auto movie = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::MPEG4));
    session->setTargetPath(target.string());
    auto form = session->serialize();
    ASSERT_TRUE(form);
    ASSERT_TRUE(HXPropertyList(Dict { { "MVExpType", HXPropertyList("ExportSession") },
                                   { "description", HXPropertyList("Export " + target.filename().string()) },
                                   { "MVExportSession", HXPropertyList(*form) } })
                    .writeToFile(file.string()));
}

// The worker programs the player runs now.
std::vector<pid_t> workersOf(pid_t player)
{
    std::vector<pid_t> workers;
    std::ifstream children("/proc/" + std::to_string(player) + "/task/" + std::to_string(player) + "/children");
    for (pid_t child; children >> child;)
        workers.push_back(child);
    return workers;
}

bool isEmptyFolder(const fs::path& folder)
{
    return fs::is_directory(folder) && fs::is_empty(folder);
}

// Waits until a worker writes in the temporary folder; its process id.
pid_t workingWorker(pid_t player, const fs::path& temporary)
{
    for (int i = 0; i < 600; ++i) {
        auto workers = workersOf(player);
        if (!workers.empty() && !isEmptyFolder(temporary))
            return workers.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

TEST(ExportJobsAppTest, NothingStaysInTheTemporaryFolderAfterAKilledWorkerOrAQuitDuringAJob)
{
    PlayerUser user;
    auto temporary = user.folder() / "tmp";
    fs::create_directories(temporary);
    auto source = user.folder() / "long.mov";
    auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
        "-i", "testsrc=size=640x360:rate=25:duration=30", "-f", "lavfi", "-i", "sine=duration=30", "-c:v",
        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", source.string() });
    ASSERT_EQ(made.status, 0);
    writeExportSession(source, user.folder() / "first.mp4", user.folder() / "first.exportSession");
    writeExportSession(source, user.folder() / "second.mp4", user.folder() / "second.exportSession");

    pid_t pid = user.start({ (user.folder() / "first.exportSession").string() },
        { "TMPDIR=" + temporary.string(), "MOVARA_SILENT_AUDIO=1" });
    pid_t worker = workingWorker(pid, temporary);
    ASSERT_GT(worker, 0) << "no worker wrote its intermediate movie";
    ASSERT_EQ(kill(worker, SIGKILL), 0);
    for (int i = 0; i < 200 && !isEmptyFolder(temporary); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(isEmptyFolder(temporary)) << "after the worker was killed";
    EXPECT_FALSE(fs::exists(user.folder() / "first.mp4"));

    ASSERT_TRUE(user.request(
        "open", { { "items", HXPropertyList(Array { HXPropertyList((user.folder() / "second.exportSession").string()) }) } }));
    ASSERT_GT(workingWorker(pid, temporary), 0);
    ASSERT_TRUE(user.request("quit"));
    int status = -1;
    for (int i = 0; i < 300 && status == -1; ++i) {
        user.request("answerAlert", { { "button", HXPropertyList("Quit") } });
        status = user.waitForExit(pid, 0.1);
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(isEmptyFolder(temporary)) << "after a quit during a job";
    EXPECT_FALSE(fs::exists(user.folder() / "second.mp4"));
}

} // namespace

namespace {

// What the jobs of a player killed earlier left in the temporary folder goes when the player starts again,
// whether or not it exports anything; another running program's folder stays.
TEST(ExportJobsAppTest, AKilledPlayersJobFolderGoesAtTheNextStart)
{
    PlayerUser user;
    auto temporary = user.folder() / "tmp";
    fs::create_directories(temporary);
    // A process id no program has any more.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    auto left = temporary / ("movara-job-" + std::to_string(gone) + "-Ab12Cd");
    auto running = temporary / ("movara-job-" + std::to_string(getpid()) + "-Ef34Gh");
    for (const auto& folder : { left, running }) {
        fs::create_directories(folder);
        std::ofstream(folder / "intermediate.mov") << "half a movie";
    }

    pid_t pid = user.start({ "--no-featured-movie" }, { "TMPDIR=" + temporary.string(), "MOVARA_SILENT_AUDIO=1" });
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 200 && fs::exists(left); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(left)) << "the killed player's job folder is still there";
    EXPECT_TRUE(fs::exists(running / "intermediate.mov"));
    ASSERT_TRUE(user.request("quit"));
    EXPECT_EQ(user.waitForExit(pid, 30), 0);
}

} // namespace
