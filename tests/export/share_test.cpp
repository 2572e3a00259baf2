// The share sheet and its panes without a worker: the mail pane's choice between compressing and
// flattening and its estimate, the jobs the panes build, the sheet's pane handling, and the podcast
// pane's sign-in against a stand-in tool, its messages and its password store.
#include "test_support.h"

#include "export/password_store.h"
#include "export/publish_support.h"
#include "export/publish_window.h"
#include "export/share_mail_controller.h"
#include "export/share_quillon_controller.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/attributed_string.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>

using namespace movara::test;
namespace fs = std::filesystem;

namespace {

// Each test gets HOME, TMPDIR and the XDG folders inside its own temporary folder, a headless
// window server, and a bundle whose Resources folder the tests fill through writeResource. Alerts
// never wait for a person: the handler installed in SetUp records each message and clicks a button
// at once, picked by the answer field.
class ShareTest : public ::testing::Test {
protected:
    // The environment decides where the panes put their files, and the tests below check paths
    // against temp / "tmp" and temp / "cache", so these must be set before any pane is made. Only
    // tmp and the bundle's Resources are created here. The cache folder is left for the code under
    // test to make, and MailParameters later puts a plain file in its place.
    void SetUp() override
    {
        env.set("HOME", temp.path().string());
        env.set("TMPDIR", (temp / "tmp").string());
        env.set("XDG_CONFIG_HOME", (temp / "config").string());
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.set("XDG_CACHE_HOME", (temp / "cache").string());
        // No session bus, so no keyring: the passwords go to the file store.
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        env.set("XDG_RUNTIME_DIR", (temp / "run").string());
        fs::create_directories(temp / "tmp");
        fs::create_directories(temp / "bundle" / "Resources");
        // The window server is installed before the bundle or any window exists, and the fixture
        // holds the shared pointer for the whole test.
        server = HXHeadlessWindowServer::install();
        resources = HXBundle::bundleWithPath((temp / "bundle").string());
        // Runs as each alert appears. It appends the message text to alerts, then clicks the first
        // button whose title equals answer, or simply the first button when answer is empty. If no
        // title matches, nothing is clicked. The click goes to the middle of the button's bounds,
        // converted with a null view before it is posted to the alert's window.
        HXAlert::setAlertDidAppearHandler([this](HXAlert& alert) {
            alerts.push_back(alert.messageText());
            std::string title = answer;
            for (auto& button : alert.buttons()) {
                if (title.empty() || button->title() == title) {
                    HXRect r = button->convertRectToView(button->bounds(), nullptr);
                    HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
                    return;
                }
            }
        });
    }
    // The handler captures this, so it is cleared here; otherwise an alert shown after the fixture
    // is gone would reach a destroyed object.
    void TearDown() override { HXAlert::setAlertDidAppearHandler(nullptr); }
    // Writes a preset property list into the bundle's Resources. An ASSERT inside a void helper
    // returns only from the helper, so a failed write is reported while the test itself runs on.
    void writeResource(const std::string& name, const HXPropertyList& value)
    {
        ASSERT_TRUE(value.writeToFile((temp / "bundle" / "Resources" / name).string()));
    }

    TempDir temp;
    EnvironmentGuard env;
    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXBundle> resources;
    // Message text of every alert shown, in order. The tests count these to see whether the
    // password was offered for keeping.
    std::vector<std::string> alerts;
    // Title of the button the alert handler clicks; an empty title means the first button.
    std::string answer;
};

// ---- Mail ----

ShareMailController::MovieFacts movieFacts(bool audio, bool video, int64_t rate)
{
    // Every case starts from one movie: 640 × 480, 30 fps, ten seconds, a million bytes. Only the
    // tracks present and the data rate vary, and those are what the cases below turn on.
    ShareMailController::MovieFacts f;
    f.width = 640;
    f.height = 480;
    f.fileSize = 1000000;
    f.frameRate = 30;
    f.duration = 10;
    f.dataRate = rate;
    f.hasAudio = audio;
    f.hasVideo = video;
    f.hasDuration = true;
    f.formatString = "Motion JPEG, 640 \u00D7 480";
    return f;
}

TEST_F(ShareTest, MailCompressesOnlyAboveTheThresholds)
{
    // The cutoff is 3000, the video rate 1000 and the audio rate 500; the cases below are measured
    // against these numbers.
    writeResource("mail1.plist",
        HXPropertyList::Dictionary { { "MVExpType", "Export" }, { "MVExpDataRateCutoff", 3000 },
            { "MVExpVideoDataRate", 1000 }, { "MVExpAudioDataRate", 500 }, { "MVExpWidth", 320.0 },
            { "MVExpHeight", 240.0 }, { "MVExpFrameRate", 15.0 }, { "MVExpVideoCodec", "H.264" },
            { "MVExpAudioCodec", "AAC" }, { "MVExpAudioSampleRate", 22050 },
            { "MVExpAudioNumChannels", 1 } });
    auto pane = ShareMailController::make(resources);
    // With both tracks, the movie stays flattened at 4000 and at 4200, exactly 1.4 times the
    // cutoff of 3000, and is compressed at 4500. So the limit is strictly above 1.4 × cutoff. The
    // single-track cases pin their own limits in the same way: between 1400 and 1401 for video
    // only, and between 1000 and 1001 for audio only. A movie with no tracks is never compressed.
    struct Case {
        const char* name;
        ShareMailController::MovieFacts facts;
        bool compress;
    } cases[] = {
        { "a/v at 1.33 x cutoff", movieFacts(true, true, 4000), false },
        { "a/v at exactly 1.4 x cutoff", movieFacts(true, true, 4200), false },
        { "a/v at 1.5 x cutoff", movieFacts(true, true, 4500), true },
        { "video only under", movieFacts(false, true, 1400), false },
        { "video only over", movieFacts(false, true, 1401), true },
        { "audio only under", movieFacts(true, false, 1000), false },
        { "audio only over", movieFacts(true, false, 1001), true },
        { "neither", movieFacts(false, false, 99999), false },
    };
    // One pane takes every case in turn, so each result must come from the facts just set,
    // whatever the previous case decided.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        pane->setMovieFacts(c.facts);
        EXPECT_EQ(pane->compress(), c.compress);
        // settings() must name the same choice as compress(): Export when compressing, Flatten
        // otherwise.
        EXPECT_EQ(
            HXPropertyList(pane->settings())["MVExpType"].stringValue(), c.compress ? "Export" : "Flatten");
        if (!c.compress) {
            // When flattened, the summary is the movie's own format string, unchanged.
            EXPECT_EQ(pane->summaryTextField()->stringValue(), c.facts.formatString);
        }
    }
    // An interactive movie, or one without duration, is always flattened.
    for (bool interactive : { true, false }) {
        // A rate of 99999 is far over every limit, so only the two flags can cause the flattening
        // here. The first pass is interactive and has a duration; the second has no duration and
        // is not interactive.
        auto f = movieFacts(true, true, 99999);
        f.isInteractive = interactive;
        f.hasDuration = interactive;
        pane->setMovieFacts(f);
        EXPECT_FALSE(pane->compress()) << interactive;
    }
}

TEST_F(ShareTest, MailEstimateSizeAndSummary)
{
    // mail1 carries a frame rate and mail2 is the same preset without one. Further down, the test
    // chooses pop-up index 2 as the missing preset.
    HXPropertyList::Dictionary preset = { { "MVExpType", "Export" }, { "MVExpDataRateCutoff", 10 },
        { "MVExpVideoDataRate", 1000 }, { "MVExpAudioDataRate", 200 }, { "MVExpWidth", 320.0 },
        { "MVExpHeight", 320.0 }, { "MVExpFrameRate", 15.0 }, { "MVExpVideoCodec", "H.264" },
        { "MVExpAudioCodec", "AAC" }, { "MVExpAudioSampleRate", 44100 }, { "MVExpAudioNumChannels", 2 } };
    writeResource("mail1.plist", preset);
    preset.erase("MVExpFrameRate");
    writeResource("mail2.plist", preset);
    auto pane = ShareMailController::make(resources);

    // 640 x 480 into 320 x 320: 320 x 240, k = 0.75; 30 fps down to 15; v = 15/15 x 0.75.
    pane->setMovieFacts(movieFacts(true, true, 100000));
    // A rate of 100000 is far over the cutoff of 10, so the pane compresses. Fitting 640 × 480
    // into the 320 × 320 box halves it to 320 × 240, and 30 fps drops to the preset's 15. The
    // estimate is (audio 200 + video 1000 × 0.75) × 10 s = 9500, and the same 0.75 brings the
    // stored video rate down to 750.
    ASSERT_TRUE(pane->compress());
    EXPECT_DOUBLE_EQ(pane->cWidth(), 320);
    EXPECT_DOUBLE_EQ(pane->cHeight(), 240);
    EXPECT_DOUBLE_EQ(pane->cFrameRate(), 15);
    EXPECT_EQ(pane->cFileSize(), int64_t((200 + 1000 * 0.75) * 10));
    EXPECT_DOUBLE_EQ(HXPropertyList(pane->settings())["MVExpVideoDataRate"].realValue(), 750);
    // The summary gives codec, size and rate for each track. Two channels read as Stereo, and
    // 44100 Hz as 44.100 kHz.
    EXPECT_EQ(pane->summaryTextField()->stringValue(),
        "Video: H.264, 320 \u00D7 240, 15 fps\nAudio: AAC, Stereo, 44.100 kHz");

    // A movie smaller than the box keeps its size but takes the preset's frame rate.
    auto small = movieFacts(true, true, 100000);
    small.width = 160;
    small.height = 120;
    pane->setMovieFacts(small);
    EXPECT_DOUBLE_EQ(pane->cWidth(), 160);
    EXPECT_DOUBLE_EQ(pane->cFrameRate(), 15);
    // (200 + 1000) × 10 = 12000: nothing is shrunk, so the preset's full video rate counts.
    EXPECT_EQ(pane->cFileSize(), int64_t((200 + 1000 * 1.0) * 10));

    // A preset without a frame rate: the movie's own rate, and a finite estimate.
    pane->settingPopUpButton()->selectItemAtIndex(1);
    pane->settingChanged(nullptr);
    // With no preset rate, the movie's 30 fps is kept. The stored video rate must still be a
    // finite number, and the estimate stays at 12000 for the 160 × 120 movie.
    EXPECT_DOUBLE_EQ(pane->cFrameRate(), 30);
    EXPECT_TRUE(std::isfinite(HXPropertyList(pane->settings())["MVExpVideoDataRate"].realValue()));
    EXPECT_EQ(pane->cFileSize(), int64_t((200 + 1000 * 1.0) * 10)); // the small movie: k = 1

    // A missing preset flattens.
    pane->settingPopUpButton()->selectItemAtIndex(2);
    pane->settingChanged(nullptr);
    // With no preset behind the choice, the pane falls back to flattening, and settings() says so.
    EXPECT_FALSE(pane->compress());
    EXPECT_EQ(HXPropertyList(pane->settings())["MVExpType"].stringValue(), "Flatten");

    // Sample rates are shown in kHz with three decimals after a point: 8000 reads 8.000, 22050
    // reads 22.050.
    for (auto [hz, text] : std::vector<std::pair<double, std::string>> {
             { 44100, "44.100" }, { 8000, "8.000" }, { 96000, "96.000" }, { 22050, "22.050" } })
        EXPECT_EQ(ShareMailController::sampleRateText(hz), text);
}

TEST_F(ShareTest, MailParameters)
{
    // The mail script is copied in from the source tree so that parameters() can read its text;
    // the check further down looks for xdg-email in it.
    fs::copy_file(fs::path(MOVARA_SOURCE_DIR) / "resources" / "mail.zantrelscript",
        temp / "bundle" / "Resources" / "mail.zantrelscript");
    auto pane = ShareMailController::make(resources);
    auto facts = movieFacts(true, true, 1);
    pane->setMovieFacts(facts);
    EXPECT_EQ(pane->nameTextField()->stringValue(), "My Movie"); // no file
    facts.fileName = "/movies/Beach Day.mov";
    pane->setMovieFacts(facts);
    EXPECT_EQ(pane->nameTextField()->stringValue(), "Beach Day");

    // Each slash in the typed name becomes a hyphen, so ../a/b gives ..-a-b.mov, a single path
    // component.
    pane->nameTextField()->setStringValue("../a/b");
    auto first = HXPropertyList(pane->parameters());
    // parameters() is called twice to show that each call makes a new folder. The two output paths
    // differ, and each lies one folder below temp / "tmp".
    auto second = HXPropertyList(pane->parameters());
    fs::path out = first["MVExpNameOut"].stringValue();
    EXPECT_EQ(out.filename(), "..-a-b.mov");
    EXPECT_EQ(out.parent_path().parent_path(), temp / "tmp");
    EXPECT_NE(first["MVExpNameOut"].stringValue(), second["MVExpNameOut"].stringValue());
    EXPECT_EQ(first["description"].stringValue(), "Mail \u201C..-a-b\u201D");
    // The job's step runs the script read from the bundle. The description quotes the cleaned name
    // between curly quotes.
    EXPECT_EQ(first["MVPublishStep"].stringValue(), "PublishZantrelScript");
    EXPECT_TRUE(first["MVExpNameOutTemporary"].boolValue());
    EXPECT_NE(first["PublishZantrelScriptScript"].stringValue().find("xdg-email"), std::string::npos);
    // The mail program's copy goes into a folder of the share's own in the cache folder.
    fs::path attachment = first["MVPublishAttachment"].stringValue();
    EXPECT_EQ(attachment.filename(), "..-a-b.mov");
    EXPECT_EQ(attachment.parent_path().parent_path(), temp / "cache" / "movara-player" / "Mail");
    EXPECT_TRUE(fs::is_directory(attachment.parent_path()));
    // Each call also gets its own attachment folder under the cache's movara-player/Mail, so two
    // shares with the same name do not meet.
    EXPECT_NE(attachment.parent_path(), fs::path(second["MVPublishAttachment"].stringValue()).parent_path());

    // Without a cache folder the share says why, and leaves nothing in the temporary folder.
    fs::remove_all(temp / "tmp");
    fs::create_directories(temp / "tmp");
    fs::remove_all(temp / "cache");
    // A plain file where the cache folder should be makes the Mail folder impossible to create.
    writeFile(temp / "cache", "not a folder");
    auto refused = HXPropertyList(pane->parameters());
    EXPECT_EQ(refused["ErrorTitle"].stringValue(), "The movie cannot be shared by mail");
    EXPECT_NE(refused["ErrorMessage"].stringValue().find((temp / "cache").string()), std::string::npos)
        << refused["ErrorMessage"].stringValue();
    // The refusal carries ErrorTitle and ErrorMessage instead of an output path, and the message
    // names the cache path.
    EXPECT_FALSE(refused.contains("MVExpNameOut"));
    EXPECT_TRUE(fs::is_empty(temp / "tmp"));
}

// ---- The sheet ----

TEST_F(ShareTest, JobForParameters)
{
    auto movie = MVMovie::movie();
    // sourceName is the MVExpSourceName expected in the job: the file's stem, My Movie when there
    // is no file, or the pane's own value when the pane gives one. A null sourceName expects no
    // job at all, as when the pane reports an ErrorTitle.
    struct Case {
        const char* name;
        HXPropertyList::Dictionary parameters;
        std::string fileName;
        const char* sourceName; // nullptr: no job
    } cases[] = {
        { "file's name", { { "MVExpType", "Flatten" } }, "/m/Trip.mov", "Trip" },
        { "no file", { { "MVExpType", "Flatten" } }, "", "My Movie" },
        { "pane's name wins", { { "MVExpSourceName", "Mine" } }, "/m/Trip.mov", "Mine" },
        { "pane's error", { { "ErrorTitle", "No server" }, { "ErrorMessage", "…" } }, "/m/Trip.mov",
            nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = MVPPublishSupport::jobForParameters(c.parameters, *movie, c.fileName);
        ASSERT_EQ(bool(job), c.sourceName != nullptr);
        if (job) {
            EXPECT_EQ(HXPropertyList(*job)["MVExpSourceName"].stringValue(), c.sourceName);
            // The movie itself travels in the job as data under MVExpMovieIn. Every parameter the
            // pane gave must come through unchanged.
            EXPECT_TRUE(HXPropertyList(*job)["MVExpMovieIn"].isData());
            for (const auto& [key, value] : c.parameters)
                EXPECT_EQ(HXPropertyList(*job)[key], value) << key;
        }
    }
}

// A pane that counts its setMVMovie calls and turns Share on or off through postSharingEnabled, so
// the sheet's handling can be watched without the real panes.
class StubPane : public ViewController {
public:
    int moviesGiven = 0;
    void setMVMovie(const std::shared_ptr<MVMovie>&) override { ++moviesGiven; }
    HXPropertyList::Dictionary parameters() override { return { { "stub", true } }; }
    void enable(bool flag) { postSharingEnabled(flag); }
};

TEST_F(ShareTest, SheetSwitchesPanesKeepsThemAndFollowsOnlyTheCurrentOne)
{
    std::vector<std::shared_ptr<StubPane>> made;
    // Both targets get loaders that build a StubPane, give it to the owning sheet as its child and
    // record it in made. The first pane built is 160 high and any later one 220, and that
    // difference is what grows the sheet by 60.
    for (const char* name : { "ShareMail", "ShareCastworks" }) {
        HXInterfaceLoader::registerInterface(name, [&made](const std::shared_ptr<HXObject>& owner) {
            auto pane = std::make_shared<StubPane>();
            pane->setView(std::make_shared<HXView>(HXMakeRect(0, 0, 480, made.empty() ? 160 : 220)));
            made.push_back(pane);
            std::dynamic_pointer_cast<ParentingWindowController>(owner)->setChild(pane);
            return std::vector<std::shared_ptr<HXObject>> { pane };
        });
    }
    // ShareDiscwright is unregistered so that one target has no interface; the test expects the
    // button with tag 3 to be off.
    HXInterfaceLoader::unregisterInterface("ShareDiscwright");
    auto sheet = std::make_shared<PublishWindow>();
    sheet->setMVMovie(MVMovie::movie());
    // Setting the movie builds only the first target's pane. The second is made the first time it
    // is chosen.
    ASSERT_EQ(made.size(), 1u);
    auto mail = made[0];
    EXPECT_EQ(sheet->currentPane(), mail);
    double height = sheet->window()->frame().size.height;

    // The targets' band stays along the top, the pane right below it, above Cancel and Share.
    auto laidOut = [&](const std::shared_ptr<StubPane>& pane) {
        HXRect content = sheet->window()->contentView()->bounds();
        HXRect shown = pane->view()->convertRectToView(pane->view()->bounds(), sheet->window()->contentView().get());
        HXRect mailButton = sheet->toolbarButton(0)->frame();
        HXRect share = sheet->shareButton()->frame();
        // Y grows upwards here. The targets' top must lie within the content, the pane's top at or
        // below the targets' bottom, and the pane's bottom at or above Share's top.
        EXPECT_LE(HXMaxY(mailButton), HXMaxY(content)) << "the targets are whole";
        EXPECT_LE(HXMaxY(shown), HXMinY(mailButton)) << "the pane stays below the targets";
        EXPECT_GE(HXMinY(shown), HXMaxY(share)) << "and above Share";
    };
    laidOut(mail);
    sheet->buttonAction(sheet->toolbarButton(1).get());
    ASSERT_EQ(made.size(), 2u);
    auto podcast = made[1];
    EXPECT_EQ(sheet->currentPane(), podcast);
    EXPECT_DOUBLE_EQ(sheet->window()->frame().size.height, height + 60); // grown by the taller pane
    laidOut(podcast);

    // Only the current pane moves the Share button.
    podcast->enable(false);
    EXPECT_FALSE(sheet->shareButton()->isEnabled());
    // Mail turning Share on while the podcast pane is shown changes nothing: only the shown pane's
    // notification counts.
    mail->enable(true);
    EXPECT_FALSE(sheet->shareButton()->isEnabled());
    podcast->enable(true);
    EXPECT_TRUE(sheet->shareButton()->isEnabled());

    // A target whose interface makes no pane cannot be chosen, and leaves the sheet as it was.
    EXPECT_TRUE(sheet->toolbarButton(0)->isEnabled());
    EXPECT_TRUE(sheet->toolbarButton(1)->isEnabled());
    EXPECT_FALSE(sheet->toolbarButton(3)->isEnabled());
    // The action is sent even though the button is disabled, to show that the sheet ignores it and
    // keeps the podcast pane.
    sheet->buttonAction(sheet->toolbarButton(3).get());
    EXPECT_EQ(sheet->currentPane(), podcast);

    // Back to mail: the same pane, made once.
    sheet->buttonAction(sheet->toolbarButton(0).get());
    EXPECT_EQ(sheet->currentPane(), mail);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(mail->moviesGiven, 3); // shown first before the movie came, then given it, then shown again
    // The sheet's parameters() returns the current pane's dictionary, here the stub's.
    EXPECT_EQ(HXPropertyList(sheet->parameters())["stub"].boolValue(), true);
    // The loaders capture made by reference, so they are removed before made goes out of scope.
    HXInterfaceLoader::unregisterInterface("ShareMail");
    HXInterfaceLoader::unregisterInterface("ShareCastworks");
}

// ---- Podcast server ----

// A stand-in tool: prints the workflows for a listing, or fails with the status in $STATUS_FILE.
std::string writeTool(const fs::path& folder, const std::string& statusFile)
{
    // The script appends its arguments to calls in the same folder. It reads the exit status from
    // statusFile, taking 0 when that file cannot be read. On a nonzero status it writes refused to
    // stderr and exits with that status. Otherwise it prints a property list naming two workflows,
    // audio-pod and video-pod, titled Audio Podcast and Video Podcast.
    auto path = folder / "quillon";
    writeFile(path,
        "#!/bin/sh\n"
        "echo \"$@\" >> '"
            + (folder / "calls").string()
            + "'\n"
              "status=$(cat '"
            + statusFile
            + "' 2>/dev/null || echo 0)\n"
              "if [ \"$status\" != 0 ]; then echo 'refused' >&2; exit $status; fi\n"
              "cat <<'EOF'\n"
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>workflows</key><array>"
              "<dict><key>title</key><string>Audio "
              "Podcast</string><key>name</key><string>audio-pod</string></dict>"
              "<dict><key>title</key><string>Video "
              "Podcast</string><key>name</key><string>video-pod</string></dict>"
              "</array></dict></plist>\n"
              "EOF\n");
    // Only the owner may read, write and run the script; the execute bit is what lets the pane
    // start it.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

TEST_F(ShareTest, PodcastSignInListsWorkflowsAndOffersTheKeychainOnce)
{
    auto statusFile = (temp / "status").string();
    // setToolPath points the pane at the script. The server and user names stored next are read
    // when the pane awakes.
    ShareQuillonController::setToolPath(writeTool(temp.path(), statusFile));
    auto& defaults = HXUserDefaults::standardUserDefaults();
    defaults.setString("pods.example.org", "QuillonServerName");
    defaults.setString("ann", "QuillonUserName");

    auto pane = ShareQuillonController::make(resources);
    std::vector<bool> enabled;
    // Every notification the pane posts about Share is recorded in order, so enabled.back() is
    // Share's latest state.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        ShareButtonEnableStateNotification, pane.get(), [&](const HXNotification& n) {
            enabled.push_back(HXPropertyList(n.userInfo())["enabled"].boolValue());
        });
    pane->awakeFromInterface();
    // Names stored but no password: the sign-in form, filled in.
    EXPECT_TRUE(pane->showsSignInForm());
    EXPECT_EQ(pane->serverNameTextField()->stringValue(), "pods.example.org");
    EXPECT_EQ(pane->userNameTextField()->stringValue(), "ann");
    EXPECT_FALSE(pane->loadWorkflowButton()->isEnabled());
    // Setting the text does not notify anyone. The test calls controlTextDidChange as the field
    // would, and only then, with all three fields filled, is the button on.
    pane->passwordTextField()->setStringValue("s3cret");
    pane->controlTextDidChange(*pane->passwordTextField());
    EXPECT_TRUE(pane->loadWorkflowButton()->isEnabled());

    // A refused listing: the server's message, Share off, nothing offered for the keychain.
    writeFile(statusFile, "13");
    pane->loadWorkflows(nullptr);
    EXPECT_TRUE(pane->errorShown());
    EXPECT_EQ(pane->errorTextField()->stringValue(), pane->parseErrorCode(37)); // 13 is not a known status
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(enabled.back());

    // A listing that works: the workflow form, the first workflow chosen, Share on, the password offered.
    writeFile(statusFile, "0");
    // The handler will click Save in the offer to keep the password.
    answer = "Save";
    pane->loadWorkflows(nullptr);
    EXPECT_TRUE(pane->showsWorkflowForm());
    EXPECT_FALSE(pane->showsSignInForm());
    // Four items: two before the workflows (index 1 is a separator, as a later test checks), then
    // the two workflows, with the first one, at index 2, selected.
    EXPECT_EQ(pane->workflowPopUpButton()->numberOfItems(), 4);
    EXPECT_EQ(pane->workflowPopUpButton()->indexOfSelectedItem(), 2);
    EXPECT_TRUE(enabled.back());
    ASSERT_EQ(alerts.size(), 1u);
    // The password is looked up under the https form of the stored server and the user, with an
    // empty path and port 0. The store is the file one, because the bus address was unset, and its
    // file must be readable by its owner only (0600).
    auto item = MVPInternetPasswordItem { "https://pods.example.org", "ann", "", 0 };
    EXPECT_EQ(
        MVPPasswordStore::defaultStore().findInternetPassword(item), std::optional<std::string>("s3cret"));
    struct stat st { };
    ASSERT_EQ(::stat(MVPPasswordStore::defaultPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The script's calls log shows the credentials passed as -s, -u and -p, followed by
    // --listworkflows.
    EXPECT_NE(readFile(temp / "calls").find("-s pods.example.org -u ann -p s3cret --listworkflows"),
        std::string::npos);

    // Items 0 and 1 are no workflows.
    pane->workflowPopUpButton()->selectItemAtIndex(1);
    // With index 1, a separator, chosen, Share goes off.
    pane->workflowChanged(nullptr);
    EXPECT_FALSE(enabled.back());

    // A second pane finds the password and lists at once; nothing is offered again.
    auto again = ShareQuillonController::make(resources);
    again->awakeFromInterface();
    EXPECT_TRUE(again->showsWorkflowForm());
    EXPECT_EQ(again->workflowPopUpButton()->indexOfSelectedItem(), 2);
    EXPECT_EQ(alerts.size(), 1u);
    // The observer is removed because its callback writes to enabled, which lives only as long as
    // this test.
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ShareTest, TabMovesThroughThePodcastSignInFields)
{
    ShareQuillonController::setToolPath(writeTool(temp.path(), (temp / "status").string()));
    // Both real interfaces are registered so the sheet builds the real panes; toolbar button 1 is
    // the podcast target.
    ShareMailController::registerInterface(resources);
    ShareQuillonController::registerInterface(resources);
    auto app = HXApplication::sharedApplication();
    auto sheet = std::make_shared<PublishWindow>();
    sheet->setMVMovie(MVMovie::movie());
    sheet->buttonAction(sheet->toolbarButton(1).get());
    auto pane = std::dynamic_pointer_cast<ShareQuillonController>(sheet->currentPane());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->showsSignInForm());
    auto window = sheet->window();
    // Key events go to the key window, so the window is made key before any Tab is posted.
    window->makeKeyAndOrderFront(nullptr);
    // Nothing stored: typing starts at the server.
    EXPECT_EQ(window->firstResponder(), pane->serverNameTextField());
    // Each press posts one Tab with the given modifiers and runs the queued events, so the result
    // is the responder after that single key. Shift moves backwards.
    auto press = [&](uint32_t modifiers) {
        HXHeadlessWindowServer::postKey(window, "\t", modifiers);
        app->processPendingEvents();
        return window->firstResponder();
    };
    EXPECT_EQ(press(0), pane->userNameTextField());
    EXPECT_EQ(press(0), pane->passwordTextField());
    EXPECT_EQ(press(HXShiftKeyMask), pane->userNameTextField());
    EXPECT_EQ(press(HXShiftKeyMask), pane->serverNameTextField());
    // The shared application made by this test is cleared at its end, as in the other tests that
    // use one.
    HXApplication::setSharedApplication(nullptr);
}

// Share is offered as the pane that shows says: the podcast pane only once it has listed the account's
// workflows and one is chosen (a typed password alone is no sign-in), and the mail pane whatever the
// podcast pane said before.
TEST_F(ShareTest, ShareIsOfferedAsTheShownPaneSays)
{
    auto statusFile = (temp / "status").string();
    ShareQuillonController::setToolPath(writeTool(temp.path(), statusFile));
    ShareMailController::registerInterface(resources);
    ShareQuillonController::registerInterface(resources);
    // The account of the last time, without a kept password: the sign-in form, filled in.
    auto& defaults = HXUserDefaults::standardUserDefaults();
    defaults.setString("pods.example.org", "QuillonServerName");
    defaults.setString("ann", "QuillonUserName");
    auto app = HXApplication::sharedApplication();
    auto sheet = std::make_shared<PublishWindow>();
    sheet->setMVMovie(MVMovie::movie());
    answer = "Cancel"; // the password is not kept
    std::shared_ptr<ShareQuillonController> podcast;
    // show chooses a target by its tag and, for tag 1, keeps the podcast pane. An ASSERT inside
    // the lambda ends only the lambda.
    auto show = [&](long tag) {
        sheet->buttonAction(sheet->toolbarButton(tag).get());
        if (tag == 1)
            podcast = std::dynamic_pointer_cast<ShareQuillonController>(sheet->currentPane());
        ASSERT_TRUE(tag != 1 || podcast);
    };
    auto signIn = [&](const char* status) {
        writeFile(statusFile, status);
        podcast->loadWorkflows(nullptr);
    };
    auto choose = [&](long item) {
        podcast->workflowPopUpButton()->selectItemAtIndex(item);
        podcast->workflowChanged(nullptr);
    };
    // Each step acts, and then Share must be in the state given. Where errorTitle is set, the
    // podcast pane's parameters must refuse with that title.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shareEnabled;
        const char* errorTitle; // of the podcast pane's parameters; nullptr: not asked
    };
    // The steps run in order and build on each other. The podcast pane keeps its state while mail
    // is shown, so the next-to-last step finds no workflow still chosen and Share off.
    const Step steps[] = {
        { "the mail pane", [] {}, true, nullptr },
        { "the podcast pane before signing in", [&] { show(1); }, false, nullptr },
        { "a password typed, not signed in",
            [&] {
                podcast->passwordTextField()->setStringValue("s3cret");
                podcast->controlTextDidChange(*podcast->passwordTextField());
            },
            false, "No workflow" },
        { "the mail pane again", [&] { show(0); }, true, nullptr },
        { "a refused sign-in",
            [&] {
                show(1);
                // Status 21 makes the script refuse the sign-in.
                signIn("21");
            },
            false, "No workflow" },
        { "the mail pane after the refusal", [&] { show(0); }, true, nullptr },
        { "signed in, the first workflow chosen",
            [&] {
                show(1);
                signIn("0");
            },
            true, nullptr },
        { "no workflow chosen", [&] { choose(0); }, false, "No workflow" },
        { "the mail pane meanwhile", [&] { show(0); }, true, nullptr },
        { "the podcast pane as it was left", [&] { show(1); }, false, nullptr },
        { "another workflow", [&] { choose(3); }, true, nullptr },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(sheet->shareButton()->isEnabled(), step.shareEnabled);
        if (step.errorTitle) {
            EXPECT_EQ(HXPropertyList(podcast->parameters())["ErrorTitle"].stringValue(), step.errorTitle);
        }
    }
    // The real interfaces are removed so later tests register their own.
    HXInterfaceLoader::unregisterInterface("ShareMail");
    HXInterfaceLoader::unregisterInterface("ShareCastworks");
    HXApplication::setSharedApplication(nullptr);
}

// The sign-in worked from the keyboard: Return in the password field signs in. The workflows are listed
// under a line, and every message of the server can be read whole.
TEST_F(ShareTest, PodcastSignInTakesReturnAndShowsTheServersWholeMessage)
{
    auto statusFile = (temp / "status").string();
    ShareQuillonController::setToolPath(writeTool(temp.path(), statusFile));
    // The program's own texts.
    fs::create_directories(temp / "program");
    // The source tree's resources folder is linked in as the bundle's Resources, so the panes read
    // the program's real interface and texts.
    fs::create_directory_symlink(fs::path(MOVARA_SOURCE_DIR) / "resources", temp / "program" / "Resources");
    auto program = HXBundle::bundleWithPath((temp / "program").string());
    ShareMailController::registerInterface(program);
    ShareQuillonController::registerInterface(program);
    auto& defaults = HXUserDefaults::standardUserDefaults();
    defaults.setString("pods.example.org", "QuillonServerName");
    defaults.setString("ann", "QuillonUserName");
    auto app = HXApplication::sharedApplication();
    auto sheet = std::make_shared<PublishWindow>();
    sheet->setMVMovie(MVMovie::movie());
    auto window = sheet->window();
    window->makeKeyAndOrderFront(nullptr);
    sheet->buttonAction(sheet->toolbarButton(1).get());
    auto pane = std::dynamic_pointer_cast<ShareQuillonController>(sheet->currentPane());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->showsSignInForm());
    // Item 1 of the workflow pop-up is a separator: the line under which the workflows are listed.
    auto separator = pane->workflowPopUpButton()->itemAtIndex(1);
    ASSERT_TRUE(separator);
    EXPECT_TRUE(separator->isSeparatorItem());

    // Every message of the server fits the error line, wrapped.
    auto error = pane->errorTextField();
    HXStringAttributes a;
    a.font = error->font();
    // Each status's message is measured in the error field's font, at the field's width less 4,
    // and must be no taller than the field.
    for (int status : { 10, 11, 12, 20, 21, 22, 23, 24, 25, 26, 30, 31, 32, 33, 34, 35, 36, 37 }) {
        std::string message = pane->parseErrorCode(status);
        HXRect needed = HXStringDrawing::boundingRectWithSize(
            message, { error->bounds().size.width - 4, 0 }, HXStringDrawingUsesLineFragmentOrigin, a);
        EXPECT_LE(needed.size.height, error->bounds().size.height) << status << ": " << message;
    }
    EXPECT_EQ(error->cell()->lineBreakMode(), HXLineBreakByWordWrapping);

    // The names are kept from the last time: the password is typed, and Return signs in.
    window->makeFirstResponder(pane->passwordTextField());
    answer = "Cancel"; // the password is not kept
    // Each character is posted and processed on its own, so the field changes as if typed.
    for (char c : std::string("s3cret")) {
        HXHeadlessWindowServer::postKey(window, std::string(1, c));
        app->processPendingEvents();
    }
    // A carriage return in the password field signs in; the calls log and the workflow form show
    // that the sign-in ran.
    HXHeadlessWindowServer::postKey(window, "\r");
    app->processPendingEvents();
    EXPECT_TRUE(pane->showsWorkflowForm());
    EXPECT_NE(readFile(temp / "calls").find("-s pods.example.org -u ann -p s3cret --listworkflows"),
        std::string::npos);
    EXPECT_EQ(pane->workflowPopUpButton()->indexOfSelectedItem(), 2);
    EXPECT_TRUE(sheet->shareButton()->isEnabled());
    HXInterfaceLoader::unregisterInterface("ShareMail");
    HXInterfaceLoader::unregisterInterface("ShareCastworks");
    HXApplication::setSharedApplication(nullptr);
}

TEST_F(ShareTest, PodcastParameters)
{
    auto statusFile = (temp / "status").string();
    ShareQuillonController::setToolPath(writeTool(temp.path(), statusFile));
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Each case makes a fresh pane, then stores the names and sets the password. Since the names
    // are stored after make, parameters() must read them when it is called. The last case shows
    // that a missing server is reported before a missing password.
    struct Case {
        const char* name;
        std::string server, user, password;
        const char* errorTitle;
    } cases[] = {
        { "no server", "", "ann", "pw", "No server" },
        { "no user", "srv", "", "pw", "No user name" },
        { "no password", "srv", "ann", "", "No password" },
        { "no server before no password", "", "ann", "", "No server" },
    };
    for (const auto& c : cases) {
        auto pane = ShareQuillonController::make(resources);
        defaults.setString(c.server, "QuillonServerName");
        defaults.setString(c.user, "QuillonUserName");
        pane->passwordTextField()->setStringValue(c.password);
        EXPECT_EQ(HXPropertyList(pane->parameters())["ErrorTitle"].stringValue(), c.errorTitle) << c.name;
    }

    // Signed in, a movie with a file: the submit command in full, and the metadata beside it.
    defaults.setString("http://127.0.0.1:8080/pod", "QuillonServerName");
    defaults.setString("ann", "QuillonUserName");
    auto moviePath = temp / "Show.mov";
    HXError error;
    // An empty movie is written flattened to a file and opened again, so the pane's movie has a
    // file name.
    ASSERT_TRUE(MVMovie::movie()->writeToFile(moviePath.string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto movie = MVMovie::movieWithFile(moviePath.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    auto pane = ShareQuillonController::make(resources);
    pane->setMVMovie(movie);
    pane->awakeFromInterface();
    pane->passwordTextField()->setStringValue("pw");
    answer = "Cancel"; // the password is not kept
    pane->loadWorkflows(nullptr);
    ASSERT_TRUE(pane->showsWorkflowForm());
    // Index 3 is the second workflow, so the command names video-pod and the description says
    // Video Podcast.
    pane->workflowPopUpButton()->selectItemAtIndex(3);
    pane->workflowChanged(nullptr);
    pane->descriptionField()->setStringValue("Episode 1");
    auto p = HXPropertyList(pane->parameters());
    EXPECT_EQ(p["description"].stringValue(),
        "Publish \u201C" + movie->displayName() + "\u201D with Video Podcast");
    EXPECT_EQ(p["MVPublishStep"].stringValue(), "PublishPodcast");
    EXPECT_EQ(p["CmdLinePath"].stringValue(), ShareQuillonController::toolPath());
    std::vector<std::string> args;
    for (const auto& a : p["SubmitArgs"].arrayValue())
        args.push_back(a.stringValue());
    // Thirteen arguments: the credentials, --submit, the file, the workflow and the metadata file.
    // args[12] is compared with itself because its path is new on each call; it is checked on its
    // own below.
    ASSERT_EQ(args.size(), 13u) << HXString::componentsJoinedByString(args, " ");
    EXPECT_EQ(args,
        (std::vector<std::string> { "-s", "http://127.0.0.1:8080/pod", "-u", "ann", "-p", "pw", "--submit",
            "--file", moviePath.string(), "--workflow", "video-pod", "--metadata", args[12] }));
    // In a share folder of its own in the temporary folder, which the queue removes when the job ends.
    EXPECT_EQ(fs::path(args[12]).parent_path().parent_path(), temp / "tmp");
    // The metadata file's folder name starts with movara-share-, one level under the temporary
    // folder.
    EXPECT_EQ(fs::path(args[12]).parent_path().filename().string().rfind("movara-share-", 0), 0u) << args[12];
    EXPECT_EQ(p["MVPublishMetadataFile"].stringValue(), args[12]);
    auto metadata = HXPropertyList::readFromFile(args[12]);
    ASSERT_TRUE(metadata);
    EXPECT_EQ((*metadata)["Description"].stringValue(), "Episode 1");
    EXPECT_EQ((*metadata)["Title"].stringValue(), movie->displayName());
    // Nothing was kept, because the alert was answered Cancel. This lookup uses the URL's path and
    // port.
    EXPECT_FALSE(MVPPasswordStore::defaultStore().findInternetPassword(
        { "http://127.0.0.1:8080/pod", "ann", "/pod", 8080 }));

    // Changed since it was opened, the movie the person sees is not what its file holds: the job writes it
    // first into the share's own folder, and that copy is submitted; as saved, the file itself again.
    movie->setChanged(true);
    // Changed: the job flattens the movie into a copy, named after the file, in its own share
    // folder, and args[8] points at that copy.
    auto changed = HXPropertyList(pane->parameters());
    const std::string copy = changed["MVExpNameOut"].stringValue();
    EXPECT_EQ(changed["MVExpType"].stringValue(), "Flatten");
    EXPECT_TRUE(changed["MVExpNameOutTemporary"].boolValue());
    EXPECT_EQ(fs::path(copy).filename().string(), "Show.mov");
    EXPECT_EQ(fs::path(copy).parent_path().filename().string().rfind("movara-share-", 0), 0u) << copy;
    ASSERT_GT(changed["SubmitArgs"].arrayValue().size(), 8u);
    EXPECT_EQ(changed["SubmitArgs"].arrayValue()[8].stringValue(), copy);
    movie->setChanged(false);
    // Unchanged again: there is no export step, and args[8] is the file itself.
    auto saved = HXPropertyList(pane->parameters());
    EXPECT_FALSE(saved.dictionaryValue().count("MVExpType"));
    EXPECT_EQ(saved["SubmitArgs"].arrayValue()[8].stringValue(), moviePath.string());

    // A movie without a file and nothing in it cannot be submitted: said now, not by a failing job.
    pane->setMVMovie(MVMovie::movie());
    EXPECT_EQ(HXPropertyList(pane->parameters())["ErrorTitle"].stringValue(), "The movie has no file");
}

TEST(SharePodcast, ServerMessages)
{
    // The pane is built on a bundle at / with no resources; the messages come from parseErrorCode
    // whatever the bundle holds.
    auto pane = ShareQuillonController::make(HXBundle::bundleWithPath("/"));
    auto message = [&](int n) { return pane->parseErrorCode(n); };
    // 21's text carries its number in parentheses. Any status without a text of its own, such as
    // 13 or 0, gets 37's text, while 10 has its own.
    EXPECT_NE(message(21).find("(21)"), std::string::npos);
    EXPECT_EQ(message(13), message(37));
    EXPECT_EQ(message(0), message(37));
    EXPECT_NE(message(10), message(37));
}

} // namespace

// Without a path set, the tool is the installed one, else the first along PATH; with neither, signing in
// says plainly that it is not installed. (An account of its own: the password store is the process's,
// shared with the tests before.)
TEST_F(ShareTest, PodcastToolIsLookedForAlongThePathAndMissingSaysSo)
{
    // The default location is checked first, so where the program is installed the PATH lookup
    // would never be reached, and the test skips.
    if (fs::exists("/usr/bin/quillon"))
        GTEST_SKIP() << "a podcast tool is installed on this machine";
    // An empty tool path makes toolPath() search for the program.
    ShareQuillonController::setToolPath("");
    auto folder = temp / "bin";
    fs::create_directories(folder);
    // The stand-in refuses the account, so that nothing is offered for the keychain.
    writeTool(folder, (temp / "status").string());
    // Status 21 makes the script refuse the account, so no password is offered and alerts stays
    // empty.
    writeFile(temp / "status", "21");
    // The first PATH has a missing folder first, then the script's folder before the system ones,
    // so the script is found. The second has only a missing folder, so nothing is.
    struct Case {
        const char* name;
        std::string path;
        std::string tool;
    } cases[] = {
        { "on PATH", "/nonexistent:" + folder.string() + ":/usr/bin:/bin", (folder / "quillon").string() },
        { "nowhere", "/nonexistent", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PATH is changed for this process, and toolPath() is asked again in each case.
        env.set("PATH", c.path);
        EXPECT_EQ(ShareQuillonController::toolPath(), c.tool);
        auto pane = ShareQuillonController::make(resources);
        pane->awakeFromInterface();
        // authenticate returns true whenever the tool ran, even when it exited with 21, and false
        // when none was found. Either way the error line is shown.
        EXPECT_EQ(pane->authenticate("casts.example.net", "bob", "s3cret"), !c.tool.empty());
        EXPECT_TRUE(pane->errorShown());
        EXPECT_EQ(pane->errorTextField()->stringValue(),
            c.tool.empty() ? "The podcast publishing program \u201Cquillon\u201D is not installed."
                           : pane->parseErrorCode(21));
    }
    // The calls log shows that the script found along PATH is the one that ran.
    EXPECT_NE(readFile(folder / "calls").find("--listworkflows"), std::string::npos);
    EXPECT_TRUE(alerts.empty());
}
