// The composition document's window: its views, its transport and the save panel's accessory.
#include "player/window/composition_window_controller.h"

#include "core/preferences.h"
#include "player/controls/button_image_set.h"
#include "player/controls/image_button.h"
#include "player/window/image_for_current_os.h"
#include "player/window/movie_window_bevel_view.h"

#include "platform/basekit/bundle.h"
#include "platform/vckit/composition_movie_export.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include <cmath>

namespace {

bool preferenceIsOn(const char* key)
{
    return MVPPreferences::preferences().preference(key).boolValue();
}

// Accepts only a finite, positive number no larger than VCCompositionMovieMaximumDuration. NaN,
// infinity, 0 and -5 all fail, and callers then keep the duration they already had.
bool isSaveDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 && seconds <= VCCompositionMovieMaximumDuration;
}

} // namespace

// Hands the window class a maker, so each composition window it asks for gets a fresh controller
// owned by a shared_ptr. windowDidLoad relies on that ownership when it calls shared_from_this.
void MVPVitrelCompController::installDocumentWindowMaker()
{
    MVPVitrelCompWindow::setMaker([] { return std::make_shared<MVPVitrelCompController>(); });
}

// Builds the window in code, under interfaceName, as a loadable interface. Its outlets and its
// delegate are wired only when the owner is this controller type; any other owner gets a bare
// window.
struct MVPVitrelCompWindowInterface {
    static std::vector<std::shared_ptr<HXObject>> build(const std::shared_ptr<HXObject>& owner)
    {
        // The bevel takes the 360 × 270 picture area. Below it, a 36-point strip at y = 0 holds
        // the transport buttons, so the window is 306 points tall.
        const double width = 360, height = 270, strip = 36;
        auto window = std::make_shared<HXWindow>(HXMakeRect(0, 0, width, height + strip),
            HXTitledWindowMask | HXClosableWindowMask | HXMiniaturizableWindowMask | HXResizableWindowMask);
        // Closing the window hides it but does not release it, so the controller's reference to it
        // stays good.
        window->setReleasedWhenClosed(false);
        window->setBackgroundColor(HXColor::colorWithCalibratedWhite(0.84, 1));
        auto content = window->contentView();
        auto bevel = std::make_shared<MVPMovieWindowBevelView>(HXMakeRect(0, strip, width, height));
        bevel->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
        content->addSubview(bevel);
        // The composition view is made at the bevel's size but is not added here. windowDidLoad
        // sets it as the bevel's content view.
        auto view = std::make_shared<MVPVCView>(HXMakeRect(0, 0, width, height));
        view->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);

        std::vector<std::shared_ptr<ImageButton>> buttons;
        // Five 28-point buttons with 4-point gaps span 5 × 28 + 4 × 4 = 156 points. They start at
        // floor((360 − 156) / 2) = 102, then 134, 166, 198 and 230. Flexible left and right
        // margins keep the group centred as the window resizes.
        const double size = 28, gap = 4, total = 5 * size + 4 * gap;
        for (int i = 0; i < 5; ++i) {
            auto button = std::make_shared<ImageButton>(
                HXMakeRect(std::floor((width - total) / 2) + i * (size + gap), 4, size, size));
            button->setAutoresizingMask(HXViewMinXMargin | HXViewMaxXMargin);
            content->addSubview(button);
            buttons.push_back(button);
        }
        // The 15 × 15 thumb sits in the bottom-right corner. A flexible left margin keeps it
        // pinned to the right edge.
        auto indicator = std::make_shared<HXImageView>(HXMakeRect(width - 15, 0, 15, 15));
        indicator->setAutoresizingMask(HXViewMinXMargin);
        content->addSubview(indicator);

        if (auto controller = std::dynamic_pointer_cast<MVPVitrelCompController>(owner)) {
            controller->_bevelView = bevel;
            controller->_vcView = view;
            controller->_beginningButton = buttons[0];
            controller->_rewindButton = buttons[1];
            controller->_playPauseButton = buttons[2];
            controller->_forwardButton = buttons[3];
            controller->_endButton = buttons[4];
            controller->_resizeIndicator = indicator;
            controller->setWindow(window);
            window->setDelegate(controller);
        }
        // The window is the only top-level object returned; the views are reached through the
        // controller's fields.
        return { window };
    }
};

MVPVitrelCompController::MVPVitrelCompController()
    : HXWindowController(interfaceName)
{
    // The builder is registered once per process, so later documents reuse it instead of
    // registering it again.
    if (!HXInterfaceLoader::hasInterface(interfaceName))
        HXInterfaceLoader::registerInterface(interfaceName, &MVPVitrelCompWindowInterface::build);
    // The autoplay preference only seeds _shouldPlay. windowDidLoad then plays or pauses from it.
    _shouldPlay = preferenceIsOn("GeneralPreferenceAutoPlayMoviesWhenOpened");
    setActionHandler("playButtonPushed:", [this](HXObject* sender) { playButtonPushed(sender); });
    setActionHandler("rewindButtonPushed:", [this](HXObject* sender) { rewindButtonPushed(sender); });
    // The field is built lazily by saveAccessoryView, so this action does nothing before the
    // accessory exists.
    setActionHandler("saveDurationChanged:", [this](HXObject*) {
        if (_saveDurationField)
            setSaveDuration(_saveDurationField->doubleValue());
    });
}

// The observers are removed first, so no callback that captured this runs after destruction. The
// document drops the view only if it still holds this controller's view.
MVPVitrelCompController::~MVPVitrelCompController()
{
    for (auto token : _observers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    if (auto doc = compositionDocument(); doc && doc->vcView() == _vcView)
        doc->setVCView(nullptr);
    if (_vcView) {
        _vcView->setDelegate(nullptr);
        _vcView->stopRendering();
    }
}

std::shared_ptr<MVPVitrelCompDocument> MVPVitrelCompController::compositionDocument() const
{
    return std::dynamic_pointer_cast<MVPVitrelCompDocument>(document());
}

// A file URL or an empty URL adds no options. Any other URL, such as one with the http scheme, is
// passed to the view together with safe mode.
HXPropertyList::Dictionary MVPVitrelCompController::compositionLoadOptions(const HXURL& documentURL)
{
    if (documentURL.absoluteString().empty() || documentURL.isFileURL())
        return {};
    return { { VCViewCompositionURLOption, HXPropertyList(documentURL.absoluteString()) },
        { VCViewEnableSafeModeOption, HXPropertyList(true) } };
}

void MVPVitrelCompController::windowDidLoad()
{
    auto w = window();
    // The bevel and the document get the view before any composition loads into it.
    _bevelView->setContentView(_vcView);
    _vcView->setDelegate(this);
    auto doc = compositionDocument();
    if (doc)
        doc->setVCView(_vcView);
    auto& center = HXNotificationCenter::defaultCenter();
    // Miniaturizing or hiding stores the render time. Coming back from the Dock or becoming
    // visible starts rendering again at that time.
    _observers.push_back(center.addObserver(this, HXWindowDidDeminiaturizeNotification, w.get(),
        [this](const HXNotification&) { restorePlayState(); }));
    _observers.push_back(center.addObserver(this, HXWindowWillMiniaturizeNotification, w.get(),
        [this](const HXNotification&) { rememberPlayState(); }));
    _observers.push_back(center.addObserver(
        this, HXWindowWillBecomeVisible, w.get(), [this](const HXNotification&) { restorePlayState(); }));
    _observers.push_back(center.addObserver(
        this, HXWindowWillBecomeHidden, w.get(), [this](const HXNotification&) { rememberPlayState(); }));
    // When rendering really starts, renderingStarted brings the view's paused state into line with
    // _shouldPlay.
    _observers.push_back(center.addObserver(this, VCViewDidStartRenderingNotification, _vcView.get(),
        [this](const HXNotification&) { renderingStarted(); }));
    _resizeIndicator->setImage(MVPImageByNameForCurrentOS("ResizeWindowThumb"));

    auto self = shared_from_this();
    // The beginning and rewind buttons both send rewindButtonPushed:. The forward and end buttons
    // get no action and stay disabled.
    const std::pair<std::shared_ptr<ImageButton>, const char*> actions[]
        = { { _beginningButton, "rewindButtonPushed:" }, { _rewindButton, "rewindButtonPushed:" },
              { _playPauseButton, "playButtonPushed:" } };
    for (const auto& [button, action] : actions) {
        button->setTarget(self);
        button->setAction(HXSelector(action));
    }
    _forwardButton->setEnabled(false);
    _endButton->setEnabled(false);
    w->setInitialFirstResponder(_playPauseButton);
    // The loop is recalculated after the first responder is set, so Tab moves through the enabled
    // buttons.
    HXRecalculateKeyViewLoop(*w);

    if (doc && doc->composition()) {
        _vcView->loadComposition(doc->composition(), compositionLoadOptions(doc->fileURL()));
    }
    _vcView->setDrawsBackground(true);
    // A checkerboard size of 0 with an opaque black erase colour gives the composition a plain
    // black backdrop.
    _vcView->setCheckerboardSquareSize(0);
    _vcView->setEraseColor(HXColor::colorWithCalibratedWhite(0, 1));
    // Both branches start rendering; pause() leaves it started but paused.
    if (_shouldPlay)
        play();
    else
        pause();
}

// _shouldPlay is set before the view is touched, so a renderingStarted arriving later still
// resumes. The view is started if idle and resumed if paused.
void MVPVitrelCompController::play()
{
    _shouldPlay = true;
    if (_vcView) {
        if (!_vcView->isRendering())
            _vcView->startRendering();
        if (_vcView->isPausedRendering())
            _vcView->resumeRendering();
    }
    updateButtons();
}

void MVPVitrelCompController::pause()
{
    // Pausing also starts rendering if needed, then pauses it.
    _shouldPlay = false;
    if (_vcView) {
        if (!_vcView->isRendering())
            _vcView->startRendering();
        if (!_vcView->isPausedRendering())
            _vcView->pauseRendering();
    }
    updateButtons();
}

// Only the render time is reset to 0; playing or paused stays as it was.
void MVPVitrelCompController::rewind()
{
    if (_vcView)
        _vcView->setRenderTime(0);
}

void MVPVitrelCompController::playButtonPushed(HXObject*)
{
    // The toggle follows _shouldPlay, not the view's own paused flag.
    if (_shouldPlay)
        pause();
    else
        play();
}

void MVPVitrelCompController::rewindButtonPushed(HXObject*)
{
    rewind();
}

void MVPVitrelCompController::renderingStarted()
{
    if (!_vcView)
        return;
    if (_shouldPlay && _vcView->isPausedRendering())
        _vcView->resumeRendering();
    else if (!_shouldPlay && !_vcView->isPausedRendering())
        _vcView->pauseRendering();
}

void MVPVitrelCompController::updateButtons()
{
    // All five image sets are rebuilt on each call. The middle button shows "Pause" while playing
    // and "Play" otherwise; buttons not yet built are skipped.
    const std::pair<std::shared_ptr<ImageButton>, const char*> sets[] = { { _beginningButton, "Beginning" },
        { _rewindButton, "Backward" }, { _playPauseButton, _shouldPlay ? "Pause" : "Play" },
        { _forwardButton, "Forward" }, { _endButton, "End" } };
    for (const auto& [button, name] : sets)
        if (button)
            button->setButtonImageSet(MVPButtonImageSet::imageSetWithBaseImageName(name));
}

void MVPVitrelCompController::rememberPlayState()
{
    if (_vcView)
        _renderTime = _vcView->renderTime();
}

void MVPVitrelCompController::restorePlayState()
{
    if (!_vcView)
        return;
    if (!_vcView->isRendering())
        _vcView->startRendering();
    // Rendering is restarted if it had stopped, then jumps to the time stored by
    // rememberPlayState.
    _vcView->setRenderTime(_renderTime);
}

void MVPVitrelCompController::keyDown(const HXEvent& event)
{
    // A space clicks the play/pause button, so it highlights and sends playButtonPushed:. The key
    // is consumed even when that button is missing.
    if (event.charactersIgnoringModifiers() == " ") {
        if (_playPauseButton)
            _playPauseButton->performClick(nullptr);
        return;
    }
    HXWindowController::keyDown(event);
}

void MVPVitrelCompController::setSaveDuration(double seconds)
{
    // A rejected value keeps the old duration, but the field is still rewritten. Bad text is
    // therefore replaced by the current value, formatted by fpsStringForRate.
    if (isSaveDuration(seconds))
        _saveDuration = seconds;
    if (_saveDurationField)
        _saveDurationField->setStringValue(MVPVitrelCompDocument::fpsStringForRate(_saveDuration));
}

// The accessory is built once and reused. With the 180-point label, fieldX is 10 + 180 + 10 = 200
// and the view is 300 wide. A label measuring 212.3 becomes 213 wide, giving fieldX 233 and a view
// 333 wide.
std::shared_ptr<HXView> MVPVitrelCompController::saveAccessoryView()
{
    if (!_saveAccessoryView) {
        auto label = HXTextField::labelWithString(
            HXBundle::mainBundle()->localizedStringForKey("mvpSaveDurationLabel", "", "VitrelComp"),
            HXMakeRect(10, 10, 180, 20));
        // The label as wide as its words, the field after it: a longer label is not cut short.
        HXSize labelSize = label->cell()->cellSize();
        if (labelSize.width > 180)
            label->setFrameSize({ std::ceil(labelSize.width), 20 });
        const double fieldX = HXMaxX(label->frame()) + 10;
        _saveAccessoryView = std::make_shared<HXView>(HXMakeRect(0, 0, fieldX + 100, 40));
        _saveDurationField = std::make_shared<HXTextField>(HXMakeRect(fieldX, 10, 80, 22));
        // The action reaches the saveDurationChanged: handler registered in the constructor, sent
        // when editing ends.
        _saveDurationField->setTarget(shared_from_this());
        _saveDurationField->setAction(HXSelector("saveDurationChanged:"));
        _saveDurationField->setSendsActionOnEndEditing(true);
        // What is typed counts at once: the panel's Save button (or Return) does not end the field's editing
        // first, and the field's text stays as typed meanwhile.
        _observers.push_back(HXNotificationCenter::defaultCenter().addObserver(this,
            HXControlTextDidChangeNotification, _saveDurationField.get(), [this](const HXNotification&) {
                // Each keystroke takes the value only if it is a valid duration, without rewriting
                // the text. Invalid text leaves the last valid value in force.
                if (double seconds = _saveDurationField->doubleValue(); isSaveDuration(seconds))
                    _saveDuration = seconds;
            }));
        _saveAccessoryView->addSubview(label);
        _saveAccessoryView->addSubview(_saveDurationField);
        // This fills the new field with the current duration.
        setSaveDuration(_saveDuration);
    }
    return _saveAccessoryView;
}
