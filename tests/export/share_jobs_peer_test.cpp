// Share jobs carried out by the real worker: the mail job writes the movie and hands a copy of it to the mail
// program (a stand-in xdg-email on PATH records what it was given), and the podcast job runs the server's
// tool, which submits the movie to a stand-in server on the loopback interface that the test starts and
// ends. Failures end the jobs "errored" with the program's own words. Once a mail job has ended nothing of
// it is left in the temporary folder, while the mail program can still read its attachment.
#include "job_test_support.h"
#include "tests/platform/mvkit/movie_peer_fixtures.h"

#include "export/mail_attachments.h"
#include "export/processing_document.h"
#include "export/publish_support.h"
#include "export/share_mail_controller.h"
#include "platform/basekit/bundle.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace movara::test;
using namespace movara::test::jobs;
namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(MOVARA_SOURCE_DIR) / "tests" / "export" / "fixtures";

// The stand-in podcast server, listening on 127.0.0.1; ended when this goes away.
class PodcastServer {
public:
    explicit PodcastServer(const fs::path& folder)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::string script = (fixtures / "podcast_server.py").string();
            std::string dir = folder.string();
            ::execl("/usr/bin/python3", "python3", script.c_str(), dir.c_str(), nullptr);
            _exit(127);
        }
        ::close(out[1]);
        char line[32] = {};
        FILE* in = ::fdopen(out[0], "r");
        if (in && std::fgets(line, sizeof line, in))
            _port = std::atoi(line);
        if (in)
            std::fclose(in);
    }
    ~PodcastServer()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    int port() const { return _port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }

private:
    pid_t _pid = -1;
    int _port = 0;
};

class ShareJobsPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("ffmpeg") || !haveProgram("ffprobe") || !fs::exists("/usr/bin/python3"))
            GTEST_SKIP() << "ffmpeg, ffprobe and python3 are needed";
        env.set("TMPDIR", temp.path().string());
        env.set("XDG_CACHE_HOME", (temp / "cache").string());
        // The desktop's mail program is the stand-in: the default for mail links names it.
        env.set("HOME", (temp / "home").string());
        env.set("XDG_CONFIG_HOME", (temp / "config").string());
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.unset("XDG_CURRENT_DESKTOP");
        setMailDefault(true);
        source = temp / "Holiday.mov";
        ASSERT_TRUE(movie::makeMovie(source, 1));
        HXError error;
        movie = MVMovie::movieWithFile(source.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
    }
    std::shared_ptr<Job> run(const HXPropertyList::Dictionary& params)
    {
        auto job = manager.newJobWithParams(params, delegate);
        manager.startJob(job, false);
        EXPECT_TRUE(runUntil([&] { return isFinal(job); }, 60));
        return job;
    }
    // The mail pane over the application's resources (the real presets and mail script), sharing the
    // movie as "Holiday" with the largest preset: this small movie is far below its limit, so it is
    // flattened. A stand-in xdg-email on PATH runs `mailProgram`.
    std::shared_ptr<ShareMailController> mailPane(const std::string& mailProgram)
    {
        setMailProgram(mailProgram);
        env.set("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
        fs::create_directories(temp / "bundle");
        if (!fs::exists(temp / "bundle" / "Resources"))
            fs::create_directory_symlink(
                fs::path(MOVARA_SOURCE_DIR) / "resources", temp / "bundle" / "Resources");
        auto pane = ShareMailController::make(HXBundle::bundleWithPath((temp / "bundle").string()));
        pane->setMovieFacts(ShareMailController::defaultMovieFacts(*movie));
        pane->nameTextField()->setStringValue("Holiday");
        pane->settingPopUpButton()->selectItemAtIndex(2);
        pane->settingChanged(nullptr);
        return pane;
    }
    void setMailProgram(const std::string& mailProgram)
    {
        fs::create_directories(temp / "bin");
        writeFile(temp / "bin" / "xdg-email", "#!/bin/sh\n" + mailProgram + "\n");
        fs::permissions(temp / "bin" / "xdg-email", fs::perms::owner_all);
    }
    // Whether the desktop has a program for mail links (one that says it takes them is the default).
    void setMailDefault(bool set)
    {
        fs::create_directories(temp / "config");
        fs::create_directories(temp / "data" / "applications");
        const fs::path entry = temp / "data" / "applications" / "stand-in-mail.desktop";
        if (set)
            writeFile(entry,
                "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + (temp / "bin" / "xdg-email").string()
                    + " %u\nMimeType=x-scheme-handler/mailto;\n");
        else
            fs::remove(entry);
        writeFile(temp / "config" / "mimeapps.list",
            set ? "[Default Applications]\nx-scheme-handler/mailto=stand-in-mail.desktop\n" : "");
    }
    std::optional<HXPropertyList::Dictionary> share(ShareMailController& pane)
    {
        return MVPPublishSupport::jobForParameters(pane.parameters(), *movie, source.string());
    }
    // What shares left in a temporary folder, and in the folder of the mail program's attachments.
    static std::vector<std::string> sharesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("movara-share-", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    }
    static std::vector<std::string> attachments()
    {
        std::vector<std::string> paths;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(MVPMailAttachments::directory(), ec))
            paths.push_back(entry.path().string());
        return paths;
    }
    bool sawStatus(const std::string& status) const
    {
        for (const auto& m : delegate->messages)
            if (m["status"].stringValue() == status)
                return true;
        return false;
    }

    TempDir temp;
    EnvironmentGuard env;
    fs::path source;
    std::shared_ptr<MVMovie> movie;
    JobManager manager { INT_MAX, helperProgram };
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ShareJobsPeer, MailJobWritesTheMovieAndHandsItToTheMailProgram)
{
    auto server = HXHeadlessWindowServer::install();
    // The stand-in mail program records its arguments.
    auto pane = mailPane("printf '%s\\n' \"$@\" > '" + (temp / "mail-args").string() + "'");
    auto params = MVPPublishSupport::jobForParameters(pane->parameters(), *movie, source.string());
    ASSERT_TRUE(params);
    auto p = HXPropertyList(*params);
    ASSERT_EQ(p["MVExpType"].stringValue(), "Flatten");

    auto job = run(*params);
    ASSERT_EQ(job->state(), JobState::Complete) << job->errorMessage();
    EXPECT_TRUE(sawStatus("PublishState"));
    // The mail program gets the copy in the cache folder, not the movie written into the temporary folder.
    std::string attachment = p["MVPublishAttachment"].stringValue();
    EXPECT_EQ(fs::path(attachment).parent_path().parent_path(), temp / "cache" / "movara-player" / "Mail");
    EXPECT_EQ(fs::path(attachment).filename(), "Holiday.mov");
    EXPECT_EQ(readFile(temp / "mail-args"), "--subject\nHoliday\n--attach\n" + attachment + "\n");
    // The attachment is a whole movie that decodes like the source.
    EXPECT_EQ(movie::frameHashes(attachment), movie::frameHashes(source));

    // Without a mail program the job fails, says so in one sentence and keeps the movie in the videos
    // folder (under a name no other file there has), with or without the desktop's mail tool.
    fs::create_directories(temp / "home" / "Videos");
    writeFile(temp / "home" / "Videos" / "Holiday.mov", "someone else's");
    struct NoMail {
        const char* name;
        std::string path;
        std::string kept;
    };
    const NoMail cases[] = {
        { "no program for mail links", "/usr/bin:/bin", "Holiday 2.mov" },
        { "no mail tool at all", (temp / "tools").string(), "Holiday 3.mov" },
    };
    setMailDefault(false);
    fs::create_directories(temp / "tools");
    for (const char* tool : { "basename", "mkdir", "cp" })
        fs::create_symlink(fs::path("/usr/bin") / tool, temp / "tools" / tool);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path == "/usr/bin:/bin" && !haveProgram("xdg-mime"))
            continue;
        env.set("PATH", c.path);
        auto failed = run(*MVPPublishSupport::jobForParameters(pane->parameters(), *movie, source.string()));
        EXPECT_EQ(failed->state(), JobState::Errored);
        EXPECT_EQ(failed->errorCode(), 3);
        const fs::path kept = temp / "home" / "Videos" / c.kept;
        EXPECT_EQ(failed->errorMessage(),
            "No mail program is set up, so the movie was saved as \"~/Videos/" + c.kept + "\".");
        EXPECT_EQ(movie::frameHashes(kept), movie::frameHashes(source));
        manager.removeJob(failed);
    }
    EXPECT_EQ(readFile(temp / "home" / "Videos" / "Holiday.mov"), "someone else's");
    EXPECT_EQ(attachments().size(), 1u) << "only the share that reached the mail program keeps its copy";
}

TEST_F(ShareJobsPeer, AMailProgramReadsItsAttachmentLongAfterTheProcessingWindowRemovedTheJob)
{
    if (!haveProgram("xdg-email") || !haveProgram("xdg-mime"))
        GTEST_SKIP() << "the desktop's mail tools (xdg-utils) are needed";
    auto server = HXHeadlessWindowServer::install();
    auto app = HXApplication::sharedApplication();
    // The desktop's own xdg-email hands the message to the program for mail links: a stand-in that, like a
    // mail program already running, takes the request at once and reads the attachment 5 s later, when
    // the message is sent.
    auto pane = mailPane("exit 0");
    fs::remove(temp / "bin" / "xdg-email");
    const fs::path sent = temp / "sent.mov";
    const fs::path mailProgram = temp / "bin" / "mail-program";
    writeFile(mailProgram,
        "#!/bin/sh\nfile=$(printf '%s' \"$1\" | sed -n 's/.*[?&]attach=\\([^&]*\\).*/\\1/p')\n"
        "( sleep 5; cat \"$file\" > '"
            + sent.string() + ".part' && mv '" + sent.string() + ".part' '" + sent.string()
            + "' ) </dev/null >/dev/null 2>&1 &\n");
    fs::permissions(mailProgram, fs::perms::owner_all);
    writeFile(temp / "data" / "applications" / "stand-in-mail.desktop",
        "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + mailProgram.string()
            + " %u\nMimeType=x-scheme-handler/mailto;\n");
    env.set("DISPLAY", ":180");

    auto params = share(*pane);
    ASSERT_TRUE(params);
    const std::string attachment = HXPropertyList(*params)["MVPublishAttachment"].stringValue();
    {
        auto document = std::make_shared<ProcessingDocument>(manager);
        document->makeWindowControllers();
        auto job = document->addJobWithParams(HXPropertyList(*params));
        ASSERT_TRUE(job);
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }, 60));
        ASSERT_EQ(job->state(), JobState::Complete) << job->errorMessage();
        // The window took the completed job away at once.
        EXPECT_EQ(document->jobCount(), 0u);
        EXPECT_TRUE(manager.jobs().empty());
    }
    EXPECT_FALSE(fs::exists(sent)); // not read yet
    ASSERT_TRUE(runUntil([&] { return fs::exists(sent); }, 30));
    EXPECT_EQ(movie::frameHashes(sent), movie::frameHashes(source));
    EXPECT_TRUE(fs::exists(attachment));
    HXDocumentController::setSharedDocumentController(nullptr);
    HXApplication::setSharedApplication(nullptr);
}

TEST_F(ShareJobsPeer, MailJobsLeaveNothingInTheTemporaryFolder)
{
    auto server = HXHeadlessWindowServer::install();
    // The stand-in mail program records the file it was given, then ends as the case says; called again
    // with "--read-later" it reads that file, as a mail program does when the message is sent.
    const fs::path recorded = temp / "recorded";
    const fs::path readLater = temp / "read-later.mov";
    auto mailProgram = [&](const std::string& then) {
        return "if [ \"$1\" = --read-later ]; then exec cat \"$(cat '" + recorded.string() + "')\" > '"
            + readLater.string() + "'; fi\nprintf '%s' \"$4\" > '" + recorded.string() + "'\n" + then;
    };
    auto pane = mailPane(mailProgram("exit 0"));
    // A temporary folder on another file system than the cache folder, where there is one: the attachment
    // is then a copy, not a second link to the written movie.
    std::unique_ptr<TempDir> elsewhere;
    struct stat shm = {};
    struct stat here = {};
    if (::stat("/dev/shm", &shm) == 0 && ::stat(temp.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev
        && ::access("/dev/shm", W_OK) == 0) {
        EnvironmentGuard tmp;
        tmp.set("TMPDIR", "/dev/shm");
        elsewhere = std::make_unique<TempDir>();
    }

    struct Case {
        const char* name;
        std::string then; // what the mail program does after recording its file
        bool cancel; // canceled while the mail program runs
        bool otherFileSystem;
        JobState end;
    };
    const Case cases[] = {
        { "done", "exit 0", false, false, JobState::Complete },
        { "done, copied across file systems", "exit 0", false, true, JobState::Complete },
        { "failed", "echo 'no mail account' >&2; exit 1", false, false, JobState::Errored },
        { "canceled", "exec sleep 60", true, false, JobState::Canceled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherFileSystem && !elsewhere) {
            std::fprintf(stderr, "\"%s\" skipped: no other file system for the temporary folder\n", c.name);
            continue;
        }
        const fs::path tmp = c.otherFileSystem ? elsewhere->path() : temp.path();
        env.set("TMPDIR", tmp.string());
        fs::remove(recorded);
        fs::remove(readLater);
        setMailProgram(mailProgram(c.then));
        auto params = share(*pane);
        ASSERT_TRUE(params);
        const std::string attachment = HXPropertyList(*params)["MVPublishAttachment"].stringValue();

        auto job = manager.newJobWithParams(*params, delegate);
        manager.startJob(job, false);
        if (c.cancel) {
            ASSERT_TRUE(runUntil([&] { return fs::exists(recorded) || isFinal(job); }, 60));
            manager.cancelJob(job);
        }
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }, 60));
        ASSERT_EQ(job->state(), c.end) << job->errorMessage();
        if (c.end == JobState::Errored) {
            EXPECT_EQ(job->errorMessage(), "The mail program could not start a message with the movie.");
        }

        // The mail program was handed the copy; the temporary folder holds nothing of the job.
        EXPECT_EQ(readFile(recorded), attachment);
        EXPECT_TRUE(sharesIn(tmp).empty()) << sharesIn(tmp).front();
        if (c.end != JobState::Complete) {
            // Nor does the cache folder, when the message will never be sent.
            EXPECT_TRUE(attachments().empty()) << attachments().front();
            manager.removeJob(job);
            continue;
        }
        // The mail program reads its attachment after the job has ended: a whole movie, as the source.
        ASSERT_EQ(std::system(((temp / "bin" / "xdg-email").string() + " --read-later").c_str()), 0);
        EXPECT_EQ(movie::frameHashes(readLater), movie::frameHashes(source));
        struct stat copy { };
        ASSERT_EQ(::stat(attachment.c_str(), &copy), 0);
        EXPECT_EQ(copy.st_nlink, 1u); // no other name left in the temporary folder
        // It stays when the job goes, and when the queue goes (the player quits): the message may be
        // sent later still. The start-up sweep removes it once it is old.
        manager.removeJob(job);
        EXPECT_TRUE(fs::exists(attachment));
        fs::remove_all(fs::path(attachment).parent_path());
    }
    env.set("TMPDIR", temp.path().string());

    // A share removed before it started leaves nothing either.
    auto unstarted = manager.newJobWithParams(*share(*pane), delegate);
    EXPECT_EQ(sharesIn(temp.path()).size(), 1u); // the share's own folders
    EXPECT_EQ(attachments().size(), 1u);
    manager.removeJob(unstarted);
    EXPECT_TRUE(sharesIn(temp.path()).empty());
    EXPECT_TRUE(attachments().empty());

    // A queue that goes takes the files of shares that never ran, and leaves completed shares' attachments.
    setMailProgram("exit 0");
    {
        JobManager queue(INT_MAX, helperProgram);
        auto job = queue.newJobWithParams(*share(*pane), delegate);
        queue.startJob(job, false);
        EXPECT_TRUE(runUntil([&] { return isFinal(job); }, 60));
        EXPECT_EQ(job->state(), JobState::Complete) << job->errorMessage();
        queue.newJobWithParams(*share(*pane), delegate);
        EXPECT_EQ(sharesIn(temp.path()).size(), 1u); // the one that never ran
        EXPECT_EQ(attachments().size(), 2u);
    }
    EXPECT_TRUE(sharesIn(temp.path()).empty()) << sharesIn(temp.path()).front();
    EXPECT_EQ(attachments().size(), 1u);
    // The source, beside them in the same folder, is untouched.
    EXPECT_TRUE(fs::exists(source));
}

// The worker reads the movie's files by name: a movie whose file was renamed or written into since it was
// opened is not handed to it (it would share another file's bytes, or fail); the user is told to save it.
TEST_F(ShareJobsPeer, AMovieWhoseFileIsNoLongerUnderItsNameIsNotShared)
{
    auto server = HXHeadlessWindowServer::install();
    std::vector<std::string> alerts;
    HXAlert::setAlertDidAppearHandler([&alerts](HXAlert& alert) {
        alerts.push_back(alert.messageText());
        auto button = alert.buttons().front();
        HXRect r = button->convertRectToView(button->bounds(), nullptr);
        HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
    });
    EXPECT_TRUE(movie->filesAreUnderTheirNames());
    fs::rename(source, temp / "Renamed.mov");
    EXPECT_FALSE(movie->filesAreUnderTheirNames());
    EXPECT_EQ(MVPPublishSupport::share(movie, source.string(), nullptr), nullptr);
    HXAlert::setAlertDidAppearHandler(nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The movie cannot be shared as it is.");
    // Saved elsewhere, it is shared from there.
    HXError error;
    ASSERT_TRUE(movie->writeToFile((temp / "Saved.mov").string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto saved = MVMovie::movieWithFile((temp / "Saved.mov").string(), &error);
    ASSERT_TRUE(saved) << error.localizedDescription();
    EXPECT_TRUE(saved->filesAreUnderTheirNames());
}

TEST_F(ShareJobsPeer, PodcastJobSubmitsTheMovieToTheServer)
{
    fs::create_directories(temp / "received");
    PodcastServer server(temp / "received");
    ASSERT_GT(server.port(), 0);
    writeFile(temp / "meta.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    auto submit = [&](const std::string& password) {
        HXPropertyList::Dictionary params = {
            { "MVExpMovieIn", HXData(movie->movieFormatRepresentation()) },
            { "MVExpSourceName", "Holiday" },
            { "description", "Publish Holiday" },
            { "MVPublishStep", "PublishPodcast" },
            { "CmdLinePath", (fixtures / "quillon").string() },
            { "SubmitArgs",
                HXPropertyList::Array { "-s", server.url(), "-u", "ann", "-p", password, "--submit", "--file",
                    source.string(), "--workflow", "video-pod", "--metadata",
                    (temp / "meta.plist").string() } },
        };
        return run(params);
    };
    auto job = submit("s3cret");
    ASSERT_EQ(job->state(), JobState::Complete) << job->errorMessage();
    EXPECT_TRUE(sawStatus("DAVQuillonUploadingState"));
    EXPECT_EQ(delegate->messages.front()["requestResource"].stringValue(), "Network");
    EXPECT_EQ(readFile(temp / "received" / "video-pod-Holiday.mov"), readFile(source));

    auto refused = submit("wrong");
    EXPECT_EQ(refused->state(), JobState::Errored);
    EXPECT_EQ(refused->errorCode(), 21);
    // The program's own words go to the log, not into the sentence the processing window shows.
    EXPECT_EQ(refused->errorMessage(), "The publishing program failed.");
    // A metadata file the job did not make is the caller's: it stays.
    EXPECT_TRUE(fs::exists(temp / "meta.plist"));
}

// The metadata a podcast share writes for the server's tool (in a share folder of its own, as the pane
// makes it) is read by the tool while the job runs, and is gone once the job has ended, however it ended;
// a job removed before it started, or left in a queue that goes, takes it too.
TEST_F(ShareJobsPeer, PodcastJobsLeaveNothingInTheTemporaryFolder)
{
    fs::create_directories(temp / "received");
    PodcastServer server(temp / "received");
    ASSERT_GT(server.port(), 0);
    // A tool that never ends on its own, for the cancel.
    writeFile(temp / "slow-quillon", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(temp / "slow-quillon", fs::perms::owner_all);
    const std::string described = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Description</key>"
                                  "<string>Episode 1</string></dict></plist>";
    auto params = [&](const std::string& tool, const std::string& password) {
        std::string folder = (temp / "movara-share-XXXXXX").string();
        EXPECT_TRUE(::mkdtemp(folder.data()));
        const std::string metadata = folder + "/metadatafile";
        writeFile(metadata, described);
        return HXPropertyList::Dictionary {
            { "MVExpMovieIn", HXData(movie->movieFormatRepresentation()) },
            { "MVExpSourceName", "Holiday" },
            { "description", "Publish Holiday" },
            { "MVPublishStep", "PublishPodcast" },
            { "CmdLinePath", tool },
            { "SubmitArgs",
                HXPropertyList::Array { "-s", server.url(), "-u", "ann", "-p", password, "--submit", "--file",
                    source.string(), "--workflow", "video-pod", "--metadata", metadata } },
            { "MVPublishMetadataFile", metadata },
        };
    };
    const std::string quillon = (fixtures / "quillon").string();
    const struct {
        const char* name;
        std::string tool, password;
        bool cancel;
        JobState end;
    } cases[] = {
        { "done", quillon, "s3cret", false, JobState::Complete },
        { "refused by the server", quillon, "wrong", false, JobState::Errored },
        { "canceled", (temp / "slow-quillon").string(), "s3cret", true, JobState::Canceled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(temp / "received" / "video-pod-Holiday.mov.metadata");
        delegate->messages.clear();
        auto job = manager.newJobWithParams(params(c.tool, c.password), delegate);
        manager.startJob(job, false);
        if (c.cancel) {
            ASSERT_TRUE(runUntil([&] { return sawStatus("DAVQuillonUploadingState") || isFinal(job); }, 60));
            manager.cancelJob(job);
        }
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }, 60));
        EXPECT_EQ(job->state(), c.end) << job->errorMessage();
        if (c.end == JobState::Complete) {
            // The tool had the metadata while it ran.
            EXPECT_EQ(readFile(temp / "received" / "video-pod-Holiday.mov.metadata"), described);
        }
        EXPECT_TRUE(sharesIn(temp.path()).empty()) << sharesIn(temp.path()).front();
        manager.removeJob(job);
    }

    // Removed before it started.
    auto unstarted = manager.newJobWithParams(params(quillon, "s3cret"), delegate);
    EXPECT_EQ(sharesIn(temp.path()).size(), 1u);
    manager.removeJob(unstarted);
    EXPECT_TRUE(sharesIn(temp.path()).empty());
    // Left in a queue that goes (the player quits).
    {
        JobManager queue(INT_MAX, helperProgram);
        queue.newJobWithParams(params(quillon, "s3cret"), delegate);
        EXPECT_EQ(sharesIn(temp.path()).size(), 1u);
    }
    EXPECT_TRUE(sharesIn(temp.path()).empty());
    EXPECT_TRUE(fs::exists(source));
}

} // namespace
