// The capture session on the generated tone: levels are measured, and the monitor plays what it hears.
#include "recording_test_support.h"

#include "platform/basekit/notification_center.h"
#include "recording/capture_session.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace movara::test;
using namespace movara::test::recording;

namespace {

// A preset's size is a frame the pictures fit in: their proportions are kept, and the sides are even.
TEST(CaptureSessionTest, PicturesFitThePresetsSizeKeepingTheirProportions)
{
    struct Case {
        int boxWidth, boxHeight, sourceWidth, sourceHeight, width, height;
    };
    const Case cases[] = {
        { 1280, 720, 320, 240, 960, 720 }, // 4:3 in 16:9: as tall, narrower
        { 640, 480, 1280, 720, 640, 360 }, // 16:9 in 4:3: as wide, lower
        { 640, 480, 320, 240, 640, 480 }, // the same proportions fill it
        { 80, 60, 320, 240, 80, 60 }, { 1280, 720, 333, 250, 960, 720 }, // odd sides round to even ones
        { 0, 0, 321, 241, 322, 242 }, // no size: the device's own, made even
        { 1280, 720, 0, 0, 1280, 720 }, // a source of unknown size takes the preset's
    };
    for (const auto& c : cases) {
        MVCaptureCompressionOptions options;
        options.width = c.boxWidth;
        options.height = c.boxHeight;
        auto [width, height] = options.pictureSizeForSource(c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(width, c.width) << c.boxWidth << "x" << c.boxHeight << " " << c.sourceWidth << "x"
                                  << c.sourceHeight;
        EXPECT_EQ(height, c.height) << c.boxWidth << "x" << c.boxHeight << " " << c.sourceWidth << "x"
                                    << c.sourceHeight;
    }
}

TEST(CaptureSessionTest, TheMonitorPlaysTheSoundItMeasures)
{
    EnvironmentGuard environment;
    environment.set("SDL_AUDIODRIVER", "dummy"); // a device that takes sound without a sound card
    MVCaptureDevice::setBackend(std::make_shared<MVCaptureStandInBackend>());
    auto tone = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeSound, nullptr);
    ASSERT_TRUE(tone);
    auto input = MVCaptureDeviceInput::deviceInputWithDevice(tone, nullptr);
    ASSERT_TRUE(input);
    auto session = std::make_shared<MVCaptureSession>();
    auto preview = std::make_shared<MVCaptureAudioPreviewOutput>();
    ASSERT_TRUE(session->addInput(input, nullptr));
    ASSERT_TRUE(session->addOutput(preview, nullptr));
    EXPECT_FALSE(preview->isMonitoring()) << "no device is opened at volume 0";
    preview->setVolume(0.5f);
    EXPECT_TRUE(preview->isMonitoring());
    session->startRunning();
    auto connection = preview->defaultConnectionForMediaType(MVMediaTypeSound);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(runUntil([&] { return !connection->averagePowerLevels().empty(); }, 5));
    runUntil([] { return false; }, 0.3);
    session->stopRunning();
    auto levels = connection->averagePowerLevels();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0], -9.0, 1.0) << "a half-scale sine averages about -9 dB";
    EXPECT_FALSE(session->isRunning());
    tone->close();
    MVCaptureDevice::setBackend(nullptr);
}

TEST(CaptureSessionTest, ADeviceThatCannotBeReadIsReportedOnTheMainThread)
{
    auto broken = std::make_shared<TestCaptureBackend>();
    auto info = deviceInfo("bad", "Broken Camera", MVMediaTypeVideo);
    info.url = "no_such_filter_anywhere";
    broken->setDevices({ info });
    MVCaptureDevice::setBackend(broken);
    auto device = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeVideo, nullptr);
    ASSERT_TRUE(device);
    auto session = std::make_shared<MVCaptureSession>();
    ASSERT_TRUE(session->addInput(MVCaptureDeviceInput::deviceInputWithDevice(device, nullptr), nullptr));
    std::string reported;
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVCaptureSessionRuntimeErrorNotification, session.get(), [&](const HXNotification& n) {
            EXPECT_TRUE(HXRunLoop::isMainThread());
            reported = HXError::fromArchive(n.userInfo().at(MVCaptureSessionErrorKey)).localizedDescription();
        });
    session->startRunning();
    EXPECT_TRUE(runUntil([&] { return !reported.empty(); }, 5));
    EXPECT_NE(reported.find("Broken Camera"), std::string::npos) << reported;
    session->stopRunning();
    HXNotificationCenter::defaultCenter().removeObserver(token);
    device->close();
    MVCaptureDevice::setBackend(nullptr);
}

// Owns the session it is the file output's delegate in, as a recording window does. While it is told of a
// frame (on a reader's thread) the main thread lets go of it: the reader then holds its last reference,
// and the window and the session go on that reader's thread.
class SessionOwner : public MVCaptureFileOutputDelegate {
public:
    std::shared_ptr<MVCaptureSession> session;
    std::shared_ptr<MVCaptureMovieFileOutput> output;
    std::mutex mutex;
    std::condition_variable changed;
    bool told = false; // a frame was told, and its reader waits
    bool letGo = false; // the main thread let go
    std::atomic<bool>* gone = nullptr;

    ~SessionOwner() override
    {
        output->setDelegate({});
        session.reset(); // the last reference: the session stops its readers here
        *gone = true;
    }
    void captureOutputDidStartRecording(MVCaptureMovieFileOutput&, const std::string&) override { }
    void captureOutputWillFinishRecording(MVCaptureMovieFileOutput&, const std::string&) override { }
    void captureOutputDidFinishRecording(
        MVCaptureMovieFileOutput&, const std::string&, const std::optional<HXError>&) override
    {
    }
    void captureOutputDidOutputSampleBuffer(
        MVCaptureMovieFileOutput&, const std::shared_ptr<MVCaptureConnection>&) override
    {
        std::unique_lock lock(mutex);
        if (told)
            return;
        told = true;
        changed.notify_all();
        changed.wait(lock, [this] { return letGo; });
    }
};

TEST(CaptureSessionTest, ASessionLetGoWhileAReaderTellsOfAFrameEndsWithoutWaitingForItself)
{
    TempDir dir;
    MVCaptureDevice::setBackend(std::make_shared<MVCaptureStandInBackend>());
    auto tone = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeSound, nullptr);
    ASSERT_TRUE(tone);
    std::atomic<bool> gone { false };
    {
        auto owner = std::make_shared<SessionOwner>();
        owner->gone = &gone;
        owner->session = std::make_shared<MVCaptureSession>();
        owner->output = std::make_shared<MVCaptureMovieFileOutput>();
        ASSERT_TRUE(owner->session->addInput(MVCaptureDeviceInput::deviceInputWithDevice(tone, nullptr), nullptr));
        ASSERT_TRUE(owner->session->addOutput(owner->output, nullptr));
        owner->output->setDelegate(owner);
        owner->session->startRunning();
        owner->output->recordToOutputFileURL((dir.path() / "tone.mov").string());
        {
            std::unique_lock lock(owner->mutex);
            ASSERT_TRUE(owner->changed.wait_for(lock, std::chrono::seconds(10), [&] { return owner->told; }));
        }
        // The reader holds the delegate while it waits; the main thread's reference goes first.
        std::weak_ptr<SessionOwner> weak = owner;
        auto* raw = owner.get();
        owner.reset();
        EXPECT_FALSE(weak.expired());
        {
            std::lock_guard lock(raw->mutex);
            raw->letGo = true;
        }
        raw->changed.notify_all();
    }
    // The reader lets go of the owner, which lets go of the session: the session ends its readers, that
    // one included, and nothing waits for itself (which ended the program).
    EXPECT_TRUE(runUntil([&] { return gone.load(); }, 10));
    runUntil([] { return false; }, 0.3); // the orphaned reader ends by itself
    tone->close();
    MVCaptureDevice::setBackend(nullptr);
}

} // namespace
