// The recording window's set-up: its interface, the capture session from the preferred devices, the
// compression of the chosen preset, the window's geometry, and its closing.
#include "recording/capture_window_controller.h"

#include "core/preferences.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/media_keys.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/progress_indicator.h"
#include "platform/winkit/screen.h"
#include "player/controls/image_button.h"
#include "player/controls/movie_volume_view.h"
#include "player/timeline/time_text_field.h"
#include "player/window/movie_window_bevel_view.h"
#include "recording/capture_document.h"
#include "recording/capture_view.h"
#include "recording/compression_settings.h"
#include "recording/data_size_text_field.h"
#include "recording/meter_view.h"

#include <algorithm>

namespace {

// The monitor volume control sets the sound preview's volume.
class PreviewVolumeTarget : public MVPVolumeCaptureTarget {
public:
    // The control never keeps a volume of its own: both reads and writes go straight to the shared
    // preview output, so it always shows the output's current level, starting from the 0 set when
    // the session is made.
    explicit PreviewVolumeTarget(std::shared_ptr<MVCaptureAudioPreviewOutput> output)
        : _output(std::move(output))
    {
    }
    float volume() const override { return _output->volume(); }
    void setVolume(float volume) override { _output->setVolume(volume); }

private:
    std::shared_ptr<MVCaptureAudioPreviewOutput> _output;
};

// The strip's fixed height is also the fallback for the margins and minimum size when no controls
// view is wired; the minimum width applies only to audio-only windows.
constexpr double stripHeight = 56, stripMinimumWidth = 350;

// The window: the picture in its bevel above a strip with the meter and volume on the left, the button
// in the middle, and the time and size on the right. The strip keeps to the bottom as the window grows.
std::vector<std::shared_ptr<HXObject>> buildCaptureWindowInterface(const std::shared_ptr<HXObject>& owner)
{
    // The window starts at 350 by 302 points of content: the 246-point picture area sits on top of
    // the 56-point strip, which starts at y 0.
    const double width = 350, pictureHeight = 246;
    auto window = std::make_shared<MVPMovieUIWindow>(HXMakeRect(0, 0, width, pictureHeight + stripHeight),
        HXTitledWindowMask | HXClosableWindowMask | HXMiniaturizableWindowMask | HXResizableWindowMask);
    window->setReleasedWhenClosed(false);
    auto content = window->contentView();

    // The bevel fills everything above the strip and grows in both directions as the window is
    // resized.
    auto bevel = std::make_shared<MVPMovieWindowBevelView>(HXMakeRect(0, stripHeight, width, pictureHeight));
    bevel->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    // The picture view is not added to any view here; windowDidLoad makes it the bevel's content
    // view.
    auto picture = std::make_shared<MVPCaptureView>(HXMakeRect(0, 0, 320, 240));
    auto controls = std::make_shared<HXView>(HXMakeRect(0, 0, width, stripHeight));
    // A fixed height with a flexible top margin keeps the strip pinned to the bottom while its
    // width follows the window.
    controls->setAutoresizingMask(HXViewWidthSizable | HXViewMaxYMargin);

    // Centred at x (350 - 41) / 2 = 154.5; flexible left and right margins keep it centred as the
    // strip widens.
    auto button = std::make_shared<ImageButton>(HXMakeRect((width - 41) / 2, 8, 41, 41));
    button->setAutoresizingMask(HXViewMinXMargin | HXViewMaxXMargin);
    // The meter and volume control keep a fixed left inset of 12 because only their right margin
    // is flexible.
    auto meter = MVPMeterView::meterViewWithFrame(HXMakeRect(12, 30, 111, 12));
    meter->setAutoresizingMask(HXViewMaxXMargin);
    auto volume = MVPMovieVolumeView::create(HXMakeRect(12, 8, 68, 18), nullptr, 2);
    volume->setAutoresizingMask(HXViewMaxXMargin);
    // The time and size fields start at x 350 - 112 = 238, so their 100-point width ends 12 points
    // from the right edge; a flexible left margin keeps that gap.
    auto time = MVPTimeTextField::timeTextFieldWithFrame(HXMakeRect(width - 112, 28, 100, 16), 2);
    time->setAutoresizingMask(HXViewMinXMargin);
    auto size = MVPDataSizeTextField::dataSizeTextFieldWithFrame(HXMakeRect(width - 112, 10, 100, 14));
    size->setAutoresizingMask(HXViewMinXMargin);
    // The spinner starts at (350 + 41) / 2 + 8 = 203.5, which is 8 points past the button's right
    // edge at 195.5. It is hidden whenever it is not animating.
    auto progress = std::make_shared<HXProgressIndicator>(HXMakeRect((width + 41) / 2 + 8, 20, 16, 16));
    progress->setAutoresizingMask(HXViewMinXMargin | HXViewMaxXMargin);
    progress->setDisplayedWhenStopped(false);
    for (const std::shared_ptr<HXView>& view : std::vector<std::shared_ptr<HXView>> { button, meter, volume, time, size, progress })
        controls->addSubview(view);
    content->addSubview(bevel);
    content->addSubview(controls);

    // Outlets, the button's target and action, the window and its delegate are wired only when the
    // owner is the capture window controller. Any other owner gets an unwired window.
    if (auto controller = std::dynamic_pointer_cast<MVPKitCaptureWindowController>(owner)) {
        controller->setOutlets(picture, bevel, controls, button, meter, volume, size, time, progress);
        button->setTarget(controller);
        button->setAction(HXSelector("changeRecordingState:"));
        controller->setWindow(window);
        window->setDelegate(controller);
    }
    return { window };
}

// This namespace-scope object registers the builder under "CaptureWindow" when it is constructed,
// during static initialisation.
HXInterfaceRegistration registration("CaptureWindow", buildCaptureWindowInterface);

} // namespace

// ---- Window set-up ---------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::windowDidLoad()
{
    auto& center = HXNotificationCenter::defaultCenter();
    // Every observer and deferred block holds only this weak reference. They do nothing once the
    // controller is gone, and they do not keep it alive.
    auto weak = weakSelf();
    // Binds the selector given to the action button when the interface was built to
    // changeRecordingState.
    setActionHandler("changeRecordingState:", [this](HXObject* sender) { changeRecordingState(sender); });
    // The observer accepts this notification from any sender. connectionFormatDidChange then looks
    // only at this controller's own movie file output.
    _observerTokens.push_back(center.addObserver(
        MVCaptureConnectionFormatDescriptionDidChangeNotification, nullptr, [weak](const HXNotification&) {
            if (auto self = weak.lock())
                self->connectionFormatDidChange();
        }));
    // Sleep and wake come from the session, on the workspace's own centre.
    auto& workspace = HXWorkspace::notificationCenter();
    // These tokens are kept apart from _observerTokens because they belong to the workspace's
    // centre, not the default one.
    _workspaceTokens.push_back(workspace.addObserver(HXWorkspaceWillSleepNotification, nullptr, [weak](const HXNotification&) {
        if (auto self = weak.lock())
            self->systemWillSleep();
    }));
    _workspaceTokens.push_back(workspace.addObserver(HXWorkspaceDidWakeNotification, nullptr, [weak](const HXNotification&) {
        if (auto self = weak.lock())
            self->systemDidWake();
    }));

    // Every outlet is checked for null because the interface wires outlets only when its owner is
    // this controller class.
    if (_bevelView && _captureView)
        _bevelView->setContentView(_captureView);
    if (_timeText)
        _timeText->setStyle(2);
    if (_volumeView)
        _volumeView->setStyle(2);

    // setupCaptureSession clears the error first, so a code of 0 here means nothing was reported.
    // In that case the generic no-device title and message are used instead.
    HXError error;
    if (!setupCaptureSession(&error)) {
        std::optional<HXError> reported;
        if (error.code() != 0)
            reported = error;
        _setupFailure = reported
            ? reported->localizedDescription()
            : HXLocalizedString("mvpCaptureNoDeviceTitle") + " " + HXLocalizedString("mvpCaptureNoDeviceMessage");
        // The failure is reported on a later pass of the main run loop, after loading has
        // finished. The session is never started, and the meter timer never runs.
        HXRunLoop::main().perform([weak, reported] {
            if (auto self = weak.lock())
                self->initRecordingErrored(reported);
        }, 0, { HXRunLoopCommonModes });
        return;
    }
    // Runtime errors are observed only from this controller's own session, which exists only once
    // setup has succeeded.
    _observerTokens.push_back(center.addObserver(
        MVCaptureSessionRuntimeErrorNotification, _captureSession.get(), [weak](const HXNotification& n) {
            if (auto self = weak.lock())
                self->captureSessionRuntimeError(n);
        }));
    // setupCompression reads the movie file output that a successful setupCaptureSession has just
    // created.
    setupCompression();
    if (_volumeView)
        _volumeView->setCaptureTarget(std::make_shared<PreviewVolumeTarget>(_captureAudioPreviewOutput));

    // An audio-only window asks for a zero size. setVideoSize then gives it just the strip's
    // minimum height.
    bool haveSize = true;
    HXSize size = _videoSize;
    if (isAudioOnly()) {
        if (_captureView)
            _captureView->setHidden(true);
        if (_bevelView)
            _bevelView->setHidden(true);
        size = { 0, 0 };
    } else {
        if (_captureView) {
            _captureView->setCaptureSession(_captureSession);
            // While the state is Stopping, the first frame shown is kept in _lastFrame and
            // returned for every later frame. In any other state _lastFrame is cleared, so the
            // next stop captures a fresh frame. With the controller gone, images pass through
            // unchanged.
            _captureView->setWillDisplayImage([weak](std::shared_ptr<HXImage> image) {
                auto self = weak.lock();
                if (!self || self->_state != MVPCaptureStateStopping) {
                    if (self)
                        self->_lastFrame = nullptr;
                    return image;
                }
                // While the file is finished the picture stays on the last frame.
                if (!self->_lastFrame)
                    self->_lastFrame = image;
                return self->_lastFrame;
            });
        }
        // The preset is looked up by the stored format identifier, the same lookup
        // setupCompression makes.
        HXPropertyList preset = MVPPreferences::preferences().captureFormatWithIdentifier(
            MVPPreferences::preferences().preference(kCapturePreferenceFormatIdentifier).stringValue());
        const HXPropertyList& settings = preset["VideoSettings"];
        // For a native preset the size is the device's clean aperture. With no video connection
        // the default format description gives no usable size, haveSize turns false, and the
        // window keeps its frame.
        if (settings["NativeFormat"].boolValue()) {
            auto connection = _captureMovieFileOutput->defaultConnectionForMediaType(MVMediaTypeVideo);
            auto format = connection ? connection->formatDescription() : MVCaptureFormatDescription {};
            HXSize native = format.cleanApertureDisplaySize();
            haveSize = native.width > 0 && native.height > 0;
            if (haveSize)
                size = native;
        } else if (settings.isDictionary() && settings["Width"].integerValue() > 0) {
            size = { double(settings["Width"].integerValue()), double(settings["Height"].integerValue()) };
        }
    }
    if (haveSize)
        setVideoSize(size, false);

    // The session starts only after the button, key loop, attributes and meter timer are set up,
    // and after setupCompression has configured the outputs.
    updateButton();
    if (_actionButton)
        window()->setInitialFirstResponder(_actionButton);
    HXRecalculateKeyViewLoop(*window());
    updateAttributes();
    runMeterTimer(true);
    _captureSession->startRunning();
}

std::shared_ptr<MVCaptureDevice> MVPKitCaptureWindowController::preferredDevice(const std::string& key, uint32_t)
{
    // A usable preference is a dictionary with a string UID. The device it names must exist, must
    // not be suspended, and must open.
    HXPropertyList description = MVPPreferences::preferences().fixedDevicePreferenceForKey(key);
    if (!description.isDictionary() || !description[MVPPreferencesCaptureDeviceUIDKey].isString())
        return nullptr;
    auto device = MVCaptureDevice::deviceWithUniqueID(description[MVPPreferencesCaptureDeviceUIDKey].stringValue());
    if (!device || device->isSuspended() || !device->open(nullptr))
        return nullptr;
    // The stored input index is optional and applied only when it falls in range. For example,
    // index 2 with two sources is ignored, and the device keeps its current source.
    const HXPropertyList& index = description[MVPPreferencesCaptureDeviceInputIndexKey];
    auto sources = device->availableInputSources();
    if (index.isInteger() && sources && index.integerValue() >= 0 && size_t(index.integerValue()) < sources->size())
        device->setInputSourceIdentifier((*sources)[size_t(index.integerValue())].identifier);
    return device;
}

bool MVPKitCaptureWindowController::setupCaptureSession(HXError* outError)
{
    // The error is reset so that a code of 0 afterwards tells windowDidLoad that nothing was
    // reported.
    if (outError)
        *outError = HXError();
    std::shared_ptr<MVCaptureDevice> video;
    if (!isAudioOnly()) {
        // The video device comes from the first of these that succeeds: the preferred device, any
        // video device, then any muxed device. The fallbacks may write outError along the way.
        video = preferredDevice(kCapturePreferenceDefaultMovieVideoDevice, MVMediaTypeVideo);
        if (!video)
            video = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeVideo, outError);
        if (!video)
            video = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeMuxed, outError);
        if (video)
            _captureVideoDeviceInput = MVCaptureDeviceInput::deviceInputWithDevice(video, outError);
        if (!_captureVideoDeviceInput)
            return false;
    }

    std::shared_ptr<MVCaptureDevice> audio;
    HXPropertyList stored = MVPPreferences::preferences().fixedDevicePreferenceForKey(kCapturePreferenceDefaultMovieAudioDevice);
    // When the stored audio preference names the video device itself, it is not opened a second
    // time. Sound then comes from a linked device or a default one.
    bool namesVideoDevice = video && stored.isDictionary()
        && stored[MVPPreferencesCaptureDeviceUIDKey].stringValue() == video->uniqueID();
    if (!namesVideoDevice)
        audio = preferredDevice(kCapturePreferenceDefaultMovieAudioDevice, MVMediaTypeSound);
    if (!audio && video) {
        // A muxed device brings its own sound; a camera may have a microphone linked to it.
        if (!video->hasMediaType(MVMediaTypeMuxed)) {
            auto linked = video->linkedDevices();
            if (!linked.empty()) {
                // Only the last linked device is considered. It must carry sound, must not be
                // suspended, and must open.
                auto& last = linked.back();
                if (last->hasMediaType(MVMediaTypeSound) && !last->isSuspended() && last->open(nullptr))
                    audio = last;
            }
        }
    }
    // Default sound or muxed devices are tried only when the video device is not muxed. Their
    // errors are not recorded, so a missing microphone does not fail a movie recording.
    if (!audio && !(video && video->hasMediaType(MVMediaTypeMuxed))) {
        audio = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeSound, nullptr);
        if (!audio)
            audio = MVCaptureDevice::openedDeviceWithMediaType(MVMediaTypeMuxed, nullptr);
    }
    // When the audio and video devices are the same object, for example a default muxed device, no
    // second input is made for it.
    if (audio && audio != video)
        _captureAudioDeviceInput = MVCaptureDeviceInput::deviceInputWithDevice(audio, outError);
    // An audio recording without a sound input fails. When the error code is 0, windowDidLoad
    // shows the no-device message.
    if (isAudioOnly() && !_captureAudioDeviceInput) {
        if (outError && outError->code() == 0)
            *outError = HXError();
        return false;
    }

    _captureSession = std::make_shared<MVCaptureSession>();
    auto& center = HXNotificationCenter::defaultCenter();
    auto weak = weakSelf();
    // The lambda captures by reference, which holds only because it is used within this function.
    auto observeDevice = [&](const std::shared_ptr<MVCaptureDevice>& device) {
        _observerTokens.push_back(center.addObserver(
            MVCaptureDeviceAttributeDidChangeNotification, device.get(), [weak](const HXNotification& n) {
                if (auto self = weak.lock())
                    self->deviceAttributeDidChange(n);
            }));
    };
    if (_captureVideoDeviceInput) {
        auto main = _captureVideoDeviceInput->defaultConnectionForMediaType(MVMediaTypeVideo);
        // Only the default video connection stays enabled. A sound connection stays enabled too,
        // but only when no separate audio input exists; a muxed camera then supplies the sound
        // itself.
        for (auto& connection : _captureVideoDeviceInput->connections()) {
            bool keep = connection == main
                || (connection->mediaType() == MVMediaTypeSound && !_captureAudioDeviceInput);
            connection->setEnabled(keep);
        }
        if (!_captureSession->addInput(_captureVideoDeviceInput, outError))
            return false;
        observeDevice(_captureVideoDeviceInput->device());
    }
    if (_captureAudioDeviceInput) {
        for (auto& connection : _captureAudioDeviceInput->connections())
            connection->setEnabled(connection->mediaType() == MVMediaTypeSound);
        if (!_captureSession->addInput(_captureAudioDeviceInput, outError))
            return false;
        observeDevice(_captureAudioDeviceInput->device());
    }
    // The preview output starts at volume 0, so monitoring is silent until the volume control
    // raises it.
    _captureAudioPreviewOutput = std::make_shared<MVCaptureAudioPreviewOutput>();
    _captureAudioPreviewOutput->setVolume(0);
    if (!_captureSession->addOutput(_captureAudioPreviewOutput, outError))
        return false;
    _captureMovieFileOutput = std::make_shared<MVCaptureMovieFileOutput>();
    _captureMovieFileOutput->setDelegate(weak);
    // The result of adding the movie file output is the result of the whole setup.
    return _captureSession->addOutput(_captureMovieFileOutput, outError);
}

void MVPKitCaptureWindowController::setupCompression()
{
    HXPropertyList preset = MVPPreferences::preferences().captureFormatWithIdentifier(
        MVPPreferences::preferences().preference(kCapturePreferenceFormatIdentifier).stringValue());
    const HXPropertyList& video = preset["VideoSettings"];
    auto videoConnection = _captureMovieFileOutput->defaultConnectionForMediaType(MVMediaTypeVideo);
    if (video.isDictionary() && videoConnection) {
        HXPropertyList settings = video;
        // Native presets are normally recorded as they come. A media key set to always compress
        // forces compression. Otherwise a high-resolution device is compressed unless the
        // never-compress key is set. When both keys are set, always wins.
        bool compress = !settings["NativeFormat"].boolValue();
        if (!compress) {
            auto& keys = MVMediaKeys::mediaKeys();
            bool highResolution = _captureVideoDeviceInput && _captureVideoDeviceInput->device()->isHighResolution();
            if (keys.boolForType("MVPlayerCaptureAlwaysCompressDeviceNative", false)
                || (!keys.boolForType("MVPlayerCaptureNeverCompressDeviceNative", false) && highResolution)) {
                // The settings become the VideoSettings of the last entry in the bundled
                // high-resolution list. If the list or that entry is missing, or is not a
                // dictionary, compress turns false and the native format stays.
                settings = {};
                auto bundle = HXBundle::mainBundle();
                auto list = bundle ? HXPropertyList::readFromFile(bundle->pathForResource("captureSettingsHighRes", "plist"))
                                   : std::nullopt;
                if (list && list->isArray() && !list->arrayValue().empty())
                    settings = list->arrayValue().back()["VideoSettings"];
                compress = settings.isDictionary();
            }
        }
        if (compress) {
            // The device's pictures are encoded at the preset's size (its own size when the preset names
            // none), with the codec, data rate and key frame rate of its compression settings (the best
            // codec this machine has when they name none or one we cannot record).
            MVCaptureCompressionOptions options;
            // Negative dimensions clamp to 0, and a zero in either clears both. For example, width
            // 640 with no height becomes 0 by 0, meaning the device's own size.
            options.width = int(std::max<int64_t>(0, settings["Width"].integerValue()));
            options.height = int(std::max<int64_t>(0, settings["Height"].integerValue()));
            if (options.width == 0 || options.height == 0)
                options.width = options.height = 0;
            const HXPropertyList& data = settings["CompressionData"];
            // Unreadable or missing compression data leaves the codec, bit rate and key frame
            // interval at their defaults.
            if (auto compression = data.isData() ? MVPCaptureCompressionSettingsFromData(data.dataValue()) : std::nullopt) {
                options.videoCodec = MVPCaptureEncoderForCodecType(compression->codecType);
                // The stored data rate is multiplied by 8 for the bit rate: 250000 gives 2000000.
                options.bitRate = compression->dataRate * 8;
                options.keyFrameInterval = compression->keyFrameRate;
            }
            videoConnection->setCompressionOptions(options);
        }
    }
    const HXPropertyList& audio = preset["AudioSettings"];
    auto soundConnection = _captureMovieFileOutput->defaultConnectionForMediaType(MVMediaTypeSound);
    // A non-native audio preset records AAC in two channels. A native preset, or no sound
    // connection, leaves the audio as the device gives it.
    if (audio.isDictionary() && soundConnection && !audio["NativeFormat"].boolValue()) {
        MVCaptureCompressionOptions options;
        options.aac = true;
        options.channels = 2;
        soundConnection->setCompressionOptions(options);
    }
}

// ---- Geometry --------------------------------------------------------------------------------------------

MVPKitCaptureWindowController::Margins MVPKitCaptureWindowController::margins() const
{
    // Audio-only windows, and windows without a bevel, have no margins around a picture.
    if (isAudioOnly() || !_bevelView)
        return {};
    Margins m;
    m.left = _bevelView->contentBorderThicknessForEdge(HXMinXEdge);
    m.bottom = _bevelView->contentBorderThicknessForEdge(HXMinYEdge);
    m.right = _bevelView->contentBorderThicknessForEdge(HXMaxXEdge);
    m.top = _bevelView->contentBorderThicknessForEdge(HXMaxYEdge);
    // The bottom margin adds the strip's height to the bevel's border. For example, a 1-point
    // border over a 56-point strip gives 57.
    m.bottom += _controls ? _controls->frame().size.height : stripHeight;
    return m;
}

HXSize MVPKitCaptureWindowController::minimumWindowContentSize() const
{
    if (isAudioOnly())
        return { stripMinimumWidth, _controls ? _controls->frame().size.height : stripHeight };
    Margins m = margins();
    // Room for a 16 by 16 picture plus the margins.
    return { m.left + 16 + m.right, m.bottom + 16 + m.top };
}

// Sizes below 16 are raised to 16. The extra space only ever arises with zero margins, as in
// audio-only windows. For example, 100 by 40 against a 350 by 56 minimum gives extras of 250 and
// 16, so the frame starts at 125, 8.
HXRect MVPKitCaptureWindowController::videoFrameForUserSize(HXSize size) const
{
    Margins m = margins();
    HXSize minimum = minimumWindowContentSize();
    size.width = std::max(size.width, 16.0);
    size.height = std::max(size.height, 16.0);
    double extraX = std::max(0.0, minimum.width - (m.left + size.width + m.right));
    double extraY = std::max(0.0, minimum.height - (m.bottom + size.height + m.top));
    return HXMakeRect(m.left + extraX / 2, m.bottom + extraY / 2, size.width, size.height);
}

void MVPKitCaptureWindowController::setVideoSize(HXSize size, bool animate)
{
    auto w = window();
    if (!w)
        return;
    // Each pass that finds the frame too large for the screen halves the size and tries again. The
    // 32-pass bound ends the loop even if no pass settles.
    for (int attempt = 0; attempt < 32; ++attempt) {
        HXRect content = w->contentRectForFrameRect(w->frame());
        // The screen's visible frame less the desktop's decoration round the window.
        auto screen = w->screen();
        // Without a screen, a 1280 by 800 area is assumed.
        HXRect screenFrame = screen ? w->frameAreaOfScreen(*screen) : HXMakeRect(0, 0, 1280, 800);
        HXRect area = HXInsetRect(screenFrame, 4, 4);
        Margins m = margins();
        HXSize minimum = minimumWindowContentSize();
        double width = std::max(minimum.width, size.width + m.left + m.right);
        // A height of 0, as in audio-only windows, gives the minimum height.
        double height = size.height > 0 ? std::max(minimum.height, size.height + m.top + m.bottom) : minimum.height;
        // The window keeps its horizontal centre and its top edge.
        HXRect next = HXMakeRect(HXMidX(content) - width / 2, HXMaxY(content) - height, width, height);
        HXRect frame = w->frameRectForContentRect(next);
        // Bottom is clamped before top and right before left. A frame taller than the area
        // therefore ends up top-aligned, and a frame wider than it ends up left-aligned.
        if (frame.origin.y < area.origin.y)
            frame.origin.y = area.origin.y;
        if (HXMaxY(frame) > HXMaxY(area))
            frame.origin.y = HXMaxY(area) - frame.size.height;
        if (HXMaxX(frame) > HXMaxX(area))
            frame.origin.x = HXMaxX(area) - frame.size.width;
        if (frame.origin.x < area.origin.x)
            frame.origin.x = area.origin.x;
        // When the frame is already in place, only the size is recorded and no resize is made.
        if (HXEqualRects(frame, w->frame())) {
            _videoSize = size;
            return;
        }
        // The check is against the whole screen frame, not the inset area. Halving stops once half
        // the width or height would drop below 16. For example, 1920 by 1080 on a 1280 by 800
        // screen becomes 960 by 540.
        bool tooLarge = frame.size.width > screenFrame.size.width || frame.size.height > screenFrame.size.height;
        if (tooLarge && size.width / 2 >= 16 && size.height / 2 >= 16) {
            size = { size.width / 2, size.height / 2 };
            continue;
        }
        // The stored size is the one that fit, which may have been halved.
        _videoSize = size;
        w->setContentMinSize(minimum);
        w->setFrame(frame, true, animate);
        return;
    }
}

void MVPKitCaptureWindowController::connectionFormatDidChange()
{
    auto connection = _captureMovieFileOutput ? _captureMovieFileOutput->defaultConnectionForMediaType(MVMediaTypeVideo)
                                              : nullptr;
    if (!connection || isAudioOnly())
        return;
    // The new display size is turned into the compressed size before the window is resized. A zero
    // size, or an audio-only window, is ignored.
    HXSize size = connection->formatDescription().cleanApertureDisplaySize();
    if (size.width > 0 && size.height > 0)
        setVideoSize(connection->compressedSizeForDisplaySize(size), false);
}

// ---- Closing ---------------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::windowWillClose(HXWindow& window)
{
    // The output's delegate is cleared first, so file callbacks no longer reach the controller
    // while the session stops and its devices close.
    if (_captureMovieFileOutput)
        _captureMovieFileOutput->setDelegate({});
    if (_captureSession)
        _captureSession->stopRunning();
    if (_captureVideoDeviceInput)
        _captureVideoDeviceInput->device()->close();
    if (_captureAudioDeviceInput)
        _captureAudioDeviceInput->device()->close();
    runStatisticsTimer(false);
    runMeterTimer(false);
    removeObservers();
    MVPCaptureWindowController::windowWillClose(window);
    // The delegate is cleared only after the base class has handled the close.
    window.setDelegate(nullptr);
}
