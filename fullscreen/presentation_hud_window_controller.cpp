/*
 * Builds and runs the heads-up panel over a full-screen presentation. Free functions compute the
 * panel's layout, its on-screen origin, the toggle's image name and the title key for a mode. The
 * panel forwards every event to its delegate first and moves with the pointer on a drag, kept
 * inside its confinement rectangle. The controller builds the panel lazily through panel() and
 * loadWindow(), then refreshes the toggle and title from the delegate in update(). It shows and
 * hides the panel with two timers: a repeating fader that steps the alpha, and a one-shot idle
 * countdown that starts a fade-out.
 */
#include "fullscreen/presentation_hud_window_controller.h"

#include "player/controls/hud_text.h"
#include "fullscreen/presentation_manager.h"
#include "document/presentation_settings.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/graphics_context.h"
#include "platform/drawing/image.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/event.h"
#include "player/controls/button_image_set.h"
#include "player/controls/image_button.h"
#include "player/controls/movie_controls_view.h"
#include "player/controls/movie_volume_view.h"
#include "player/timeline/lcd_view.h"

#include <algorithm>
#include <cmath>

namespace {

// The full-screen style of the transport bar, the volume control and the time display.
constexpr unsigned kFullScreenStyle = 1;

// Gives an empty string when there is no main bundle; otherwise the lookup is passed an empty
// default.
std::string localized(const std::string& key)
{
    auto bundle = HXBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, "") : std::string();
}


} // namespace

// ---- Geometry ----

FSPresentationHUDLayout FSPresentationHUDLayoutForSize(HXSize natural, HXSize transport, HXSize volume)
{
    const double W = natural.width, H = natural.height;
    // T is the title's baseline, 20 points below the top; C is the transport row's bottom, the
    // bar's height plus 8 below T. For example, H = 104 with a 30-point bar gives T = 84 and C =
    // 46.
    const double T = H - 20;
    const double C = T - (transport.height + 8);
    FSPresentationHUDLayout layout;
    layout.title = { { 25, T }, { W - 50, 12 } };
    // Only the transport bar is centred across; every other part is placed from the left or right
    // edge.
    layout.transport = { { (W - transport.width) * 0.5, C }, transport };
    layout.volume = { { 25, C + 12 }, volume };
    // Both buttons are 22-point squares. The exit button ends 25 points from the right edge (W -
    // 47 + 22), matching the 25-point left margin, and the toggle sits 10 points to its left.
    layout.toggle = { { W - 79, C + 9 }, { 22, 22 } };
    layout.exit = { { W - 47, C + 9 }, { 22, 22 } };
    layout.timeDisplay = { { 25, C - 23 }, { 379, 15 } };
    return layout;
}

HXPoint FSPresentationHUDOriginInside(HXRect parent, HXSize size, HXPoint origin)
{
    // A panel larger than the screen keeps its left and bottom edges on it.
    double right = std::max(HXMinX(parent), HXMaxX(parent) - size.width);
    // right and top are the largest origins that keep the panel inside. Taking the max with the
    // minimum keeps lo <= hi, which std::clamp requires when the panel is wider or taller than the
    // parent. With a parent 0...1920 wide and a 429-point panel, right = 1491, so x = 1600 becomes
    // 1491.
    double top = std::max(HXMinY(parent), HXMaxY(parent) - size.height);
    return { std::clamp(origin.x, HXMinX(parent), right), std::clamp(origin.y, HXMinY(parent), top) };
}

HXRect FSPresentationHUDFrameForParent(
    HXRect parent, HXSize size, const std::optional<HXPoint>& savedOrigin, double scaleFactor)
{
    HXPoint origin;
    // A saved origin counts only when a panel placed there overlaps the parent at all; otherwise
    // the panel is placed as if nothing had been saved.
    if (savedOrigin && HXIntersectsRect({ *savedOrigin, size }, parent)) {
        // A position kept from a larger screen comes wholly onto this one, nearest to where it was.
        origin = FSPresentationHUDOriginInside(parent, size, *savedOrigin);
    } else {
        // Centred across, with a quarter of the spare height below it. For a 1920 × 1080 parent at
        // the origin and a 429 × 104 panel, x = 745.5 and y = 244, rounded to 746 and 244.
        origin.x = parent.origin.x + (parent.size.width - size.width) * 0.5;
        origin.y = parent.origin.y + (parent.size.height - size.height) * 0.25;
    }
    origin = { std::round(origin.x), std::round(origin.y) };
    // The origin was fitted for the unscaled size, so a scaled panel can stick out; HUDFrame fits
    // it again after scaling.
    return { origin, { size.width * scaleFactor, size.height * scaleFactor } };
}

std::string FSPresentationHUDToggleImageName(
    HXSize content, HXSize display, bool panoramicAvailable, uint16_t mysteryMode)
{
    // Compares aspect ratios by cross-multiplying, which avoids a division by a zero height.
    // Content of 1920 × 1080 on a 1440 × 1080 display gives wide = 2,073,600 against tall =
    // 1,555,200, so "FSLetterbox" is chosen.
    double wide = content.width * display.height;
    double tall = content.height * display.width;
    if (wide == tall || !panoramicAvailable)
        return {};
    std::string base = wide > tall ? "FSLetterbox" : "FSPillarbox";
    // The suffix depends only on whether mysteryPresentationMode is the letterbox mode, e.g.
    // "FSLetterboxIn".
    return base + (mysteryMode == FSPresentationModeLetterbox ? "In" : "Out");
}

std::string FSPresentationHUDModeTitleKey(uint16_t mode)
{
    switch (mode) {
    case FSPresentationModeActualSize:
        return "mvpActualSize";
    case FSPresentationModeDoubleSize:
        return "mvpDoubleSize";
    case FSPresentationModeHalfSize:
        return "mvpHalfSize";
    case FSPresentationModeLetterbox:
        return "mvpLetterbox";
    case FSPresentationModeCrop:
        return "mvpZoom";
    case FSPresentationModeStretch:
        return "mvpStretch";
    case FSPresentationModePanoramic:
        return "mvpPanoramicStretch";
    // Any other mode has no name, and windowTitle then falls back to the movie's name.
    default:
        return {};
    }
}

// ---- The panel and its background ----

FSPresentationHUDPanel::FSPresentationHUDPanel(HXRect frame)
    : HXPanel(frame, HXBorderlessWindowMask)
{
    setLevel(HXFloatingWindowLevel + 1000);
    setBecomesKeyOnlyIfNeeded(true);
    // The panel starts fully transparent; only fadeHUD and the fader timer raise its alpha.
    setAlphaValue(0);
    setBackgroundColor(HXColor::clearColor());
    setOpaque(false);
    setHasShadow(false);
    setHidesOnDeactivate(false);
    setUnconstrained(true);
}

void FSPresentationHUDPanel::sendEvent(const HXEvent& event)
{
    // The delegate returns true to consume the event; the controller returns false for pointer
    // events, so drags and button clicks still reach the panel.
    if (_eventDelegate && _eventDelegate->handleEvent(event))
        return;
    HXPanel::sendEvent(event);
}

bool FSPresentationHUDPanel::performKeyEquivalent(const HXEvent& event)
{
    if (_eventDelegate && _eventDelegate->handleEvent(event))
        return true;
    return HXPanel::performKeyEquivalent(event);
}

HXPoint FSPresentationHUDPanel::screenLocation(const HXEvent& event) const
{
    // Where the server saw the pointer: a location in the window goes stale while the window moves under it.
    if (auto onScreen = event.locationOnScreen())
        return *onScreen;
    return convertBaseToScreen(event.locationInWindow());
}

void FSPresentationHUDPanel::mouseDown(const HXEvent& event)
{
    HXPoint mouse = screenLocation(event);
    // Keeps the pointer's offset from the panel's origin, so a drag moves the panel without the
    // grab point jumping. A press at (500, 300) on a panel at (400, 250) stores (100, 50).
    _initialMouseLocation = { mouse.x - frame().origin.x, mouse.y - frame().origin.y };
    _dragging = true;
}

void FSPresentationHUDPanel::mouseDragged(const HXEvent& event)
{
    if (!_dragging)
        return;
    HXPoint mouse = screenLocation(event);
    HXPoint origin { std::round(mouse.x - _initialMouseLocation.x),
        std::round(mouse.y - _initialMouseLocation.y) };
    // The panel stays wholly on the screen it presents on, however far the pointer goes.
    if (!HXIsEmptyRect(_confinement))
        origin = FSPresentationHUDOriginInside(_confinement, frame().size, origin);
    // setFrameOrigin is called only when rounding and confinement actually moved the panel.
    if (!(origin == frame().origin))
        setFrameOrigin(origin);
}

void FSPresentationHUDPanel::mouseUp(const HXEvent&)
{
    // Drags that arrive without a press on this panel are ignored until the next mouseDown.
    _dragging = false;
}

FSPresentationHUDContentView::FSPresentationHUDContentView(HXRect frame)
    : HXView(frame)
{
}

HXSize FSPresentationHUDContentView::naturalSize()
{
    // The picture is looked up on every call, and the fallback size is used whenever it is
    // missing.
    auto base = HXImage::imageNamed("FSBase");
    // Wide enough for the 379-point time display with its margins when the picture is missing.
    return base ? base->size() : HXSize { 429, 104 };
}

void FSPresentationHUDContentView::drawRect(HXRect dirtyRect)
{
    // The dirty area is cleared to transparent first, so wherever the picture is transparent the
    // panel stays see-through.
    HXRectFillUsingOperation(dirtyRect, HXCompositeClear);
    if (auto base = HXImage::imageNamed("FSBase"))
        base->compositeToPoint({ 0, 0 }, HXCompositeSourceOver);
}

// ---- The controller ----

std::shared_ptr<FSPresentationHUDWindowController>
FSPresentationHUDWindowController::fsPresentationHUDWindowControllerWithMovie(
    const std::shared_ptr<MVMovie>& movie, FSPresentationHUDDelegate* delegate)
{
    return std::make_shared<FSPresentationHUDWindowController>(movie, delegate);
}

FSPresentationHUDWindowController::FSPresentationHUDWindowController(
    const std::shared_ptr<MVMovie>& movie, FSPresentationHUDDelegate* delegate)
    : _delegate(delegate)
{
    setShouldCascadeWindows(false);
    // Before loadWindow no subviews exist, so setMovie only stores the movie, and loadWindow later
    // hands _movie to the views it creates.
    setMovie(movie);
}

FSPresentationHUDWindowController::~FSPresentationHUDWindowController()
{
    _delegate = nullptr;
    setHUDTimer(nullptr);
    setHUDFaderTimer(nullptr);
    if (_panel) {
        // The panel holds a raw pointer back to this controller, so the pointer is cleared before
        // the panel is ordered out.
        _panel->setEventDelegate(nullptr);
        _panel->orderOut();
    }
}

void FSPresentationHUDWindowController::setMovie(const std::shared_ptr<MVMovie>& movie)
{
    _movie = movie;
    // The casts give null until loadWindow has created the views, which makes this method usable
    // before the window exists.
    if (auto volume = std::dynamic_pointer_cast<MVPMovieVolumeView>(_movieVolumeView)) {
        volume->setMovie(movie);
        volume->update();
    }
    if (auto transport = std::dynamic_pointer_cast<MVPMovieControlsView>(_movieControlsView)) {
        transport->setMovie(movie);
        transport->update();
    }
    if (auto lcd = std::dynamic_pointer_cast<MVPLCDView>(_LCDView))
        lcd->setMovie(movie);
    update();
}

void FSPresentationHUDWindowController::setHUDTimer(std::shared_ptr<HXTimer> timer)
{
    // Setting the same timer again keeps it running; any other value, null included, invalidates
    // the old one. The fader setter works the same way.
    if (_HUDTimer && _HUDTimer != timer)
        _HUDTimer->invalidate();
    _HUDTimer = std::move(timer);
}

void FSPresentationHUDWindowController::setHUDFaderTimer(std::shared_ptr<HXTimer> timer)
{
    if (_HUDFaderTimer && _HUDFaderTimer != timer)
        _HUDFaderTimer->invalidate();
    _HUDFaderTimer = std::move(timer);
}

HXRect FSPresentationHUDWindowController::HUDFrame()
{
    HXSize size = FSPresentationHUDContentView::naturalSize();
    // An all-zero rectangle means no parent has been set, and the first screen's frame is used
    // instead.
    if (_parentWindowRect.size.width == 0 && _parentWindowRect.size.height == 0
        && _parentWindowRect.origin.x == 0 && _parentWindowRect.origin.y == 0) {
        auto screens = HXScreen::screens();
        if (!screens.empty())
            _parentWindowRect = screens.front().frame();
    }
    std::optional<HXPoint> saved;
    std::string stored = HXUserDefaults::standardUserDefaults().stringForKey(FSPresentationHUDPosition);
    if (!stored.empty())
        saved = HXPointFromString(stored);
    // The frame is first computed at scale 1 so that the screen which would hold it can be found.
    HXRect frame = FSPresentationHUDFrameForParent(_parentWindowRect, size, saved);
    // The screen holding most of the panel gives the scale.
    double factor = 0, best = 0;
    for (const auto& screen : HXScreen::screens()) {
        HXRect common = HXIntersectionRect(screen.frame(), frame);
        double area = common.size.width * common.size.height;
        // The screen sharing the largest area wins, and a tie keeps the earlier screen. With no
        // overlap at all the factor stays 0 and the main screen's factor, or 1, is used.
        if (area > best) {
            best = area;
            factor = screen.userSpaceScaleFactor();
        }
    }
    if (factor == 0) {
        auto main = HXScreen::mainScreen();
        factor = main ? main->userSpaceScaleFactor() : 1;
    }
    // Scaling grows the panel up and to the right from its origin (a factor of 2 turns 429 × 104
    // into 858 × 208), so it is fitted inside the parent again and rounded.
    frame.size = { size.width * factor, size.height * factor };
    if (factor != 1 && HXIntersectsRect(frame, _parentWindowRect)) {
        frame.origin = FSPresentationHUDOriginInside(_parentWindowRect, frame.size, frame.origin);
        frame.origin = { std::round(frame.origin.x), std::round(frame.origin.y) };
    }
    // The rectangle may have just been filled from the first screen, so the drag confinement is
    // kept in step with it.
    if (_panel)
        _panel->setConfinement(_parentWindowRect);
    return frame;
}

void FSPresentationHUDWindowController::setParentWindowRect(HXRect rect)
{
    _parentWindowRect = rect;
    if (_panel)
        _panel->setConfinement(rect);
}

void FSPresentationHUDWindowController::loadWindow()
{
    HXSize natural = FSPresentationHUDContentView::naturalSize();
    // _panel is still null while HUDFrame runs here, so HUDFrame skips setting the confinement and
    // the line below sets it instead.
    auto panel = std::make_shared<FSPresentationHUDPanel>(HUDFrame());
    panel->setEventDelegate(this);
    panel->setConfinement(_parentWindowRect);
    _panel = panel;
    auto content = std::make_shared<FSPresentationHUDContentView>(HXRect { { 0, 0 }, natural });
    panel->setContentView(content);
    setWindow(panel);
    // This controller becomes the owner of every tracking rectangle, so mouseEntered and
    // mouseExited arrive here.
    auto self = std::static_pointer_cast<HXResponder>(shared_from_this());
    // Positions come from the unscaled natural size; the panel's frame alone carries the screen
    // scale.
    auto layout = FSPresentationHUDLayoutForSize(natural, MVPMovieControlsView::naturalSize(kFullScreenStyle),
        MVPMovieVolumeView::naturalSize(kFullScreenStyle));

    _titleTextField = std::make_shared<HUDTextField>(layout.title);
    _titleTextField->setAlignment(HXCenterTextAlignment);
    _titleTextField->setFont(HXFont::fontWithName("LucidaGrande-Bold", 10));
    _titleTextField->setTextColor(HXColor::whiteColor());
    content->addSubview(_titleTextField);

    auto volume = MVPMovieVolumeView::create(layout.volume, _movie, kFullScreenStyle);
    volume->setAlwaysActive(true);
    _movieVolumeView = volume;
    content->addSubview(volume);
    auto transport = MVPMovieControlsView::create(layout.transport, _movie, kFullScreenStyle);
    transport->setAlwaysActive(true);
    _movieControlsView = transport;
    content->addSubview(transport);

    if (MVMediaKeys::mediaKeys().boolForType("MVPlayerFSHUDZoomButton", true)) {
        _toggleButton = std::make_shared<ImageButton>(layout.toggle);
        _toggleButton->setBordered(false);
        _toggleButton->setButtonType(HXMomentaryChangeButton);
        _toggleButton->setTarget(shared_from_this());
        _toggleButton->setAction(HXSelector("togglePresentationMode:"));
        content->addSubview(_toggleButton);
        // The tag lets mouseEntered and mouseExited tell the toggle's rectangle apart from the
        // others.
        _mysteryButtonTrackingRectTagNumber
            = _toggleButton->addTrackingRect(_toggleButton->bounds(), self, nullptr, false);
        auto menu = std::make_shared<HXMenu>("");
        menu->setAutoenablesItems(true);
        std::shared_ptr<HXObject> target;
        // Menu items target the delegate only when it is also an HXObject held by a shared_ptr;
        // otherwise lock() gives null and the items have no target.
        if (auto* object = dynamic_cast<HXObject*>(_delegate))
            target = object->weak_from_this().lock();
        // Each entry holds a localized title key, an action selector and a key equivalent.
        const std::tuple<const char*, const char*, const char*> items[] = {
            { "mvpLetterbox", "letterboxToScreen:", "3" },
            { "mvpZoom", "cropToScreen:", "4" },
            { "mvpPanoramicStretch", "panoramicStretchToScreen:", "5" },
        };
        for (auto [key, action, equivalent] : items) {
            auto item = menu->addItemWithTitle(localized(key), HXSelector(action), equivalent);
            item->setTarget(target);
        }
        _toggleButton->setMenu(menu);
    }

    auto exit = std::make_shared<ImageButton>(layout.exit);
    exit->setButtonImageSet(MVPButtonImageSet::imageSetWithBaseImageName("FSExit"));
    _closeButton = exit;
    _closeButton->setBordered(false);
    _closeButton->setButtonType(HXMomentaryChangeButton);
    _closeButton->setTarget(shared_from_this());
    _closeButton->setAction(HXSelector("endFullScreen:"));
    content->addSubview(_closeButton);
    _exitButtonTrackingRectTagNumber = _closeButton->addTrackingRect(_closeButton->bounds(), self, nullptr, false);

    auto lcd = MVPLCDView::LCDViewWithFrame(layout.timeDisplay, _movie, nullptr);
    lcd->setStyle(kFullScreenStyle);
    lcd->setEqualizerEnabled(false);
    lcd->setEditingEnabled(false);
    _LCDView = lcd;
    content->addSubview(lcd);

    // A rectangle over the whole content keeps the panel up while the pointer is inside and
    // restarts the countdown when it leaves.
    _panelTrackingRectTagNumber = content->addTrackingRect(content->bounds(), self, nullptr, false);

    // These handlers route the selectors set on the buttons to the member functions. They capture
    // the raw this pointer.
    setActionHandler(HXSelector("togglePresentationMode:"), [this](HXObject* s) { togglePresentationMode(s); });
    setActionHandler(HXSelector("endFullScreen:"), [this](HXObject* s) { endFullScreen(s); });
    // Now that the buttons exist, this picks the toggle's image set and the title.
    update();
}

void FSPresentationHUDWindowController::setTitle(const std::string& title)
{
    if (_titleTextField)
        _titleTextField->setStringValue(title);
}

std::string FSPresentationHUDWindowController::title() const
{
    return _titleTextField ? _titleTextField->stringValue() : std::string();
}

std::string FSPresentationHUDWindowController::windowTitle(bool forToggle)
{
    if (forToggle && _delegate && _delegate->answersPresentationQueries()) {
        // Only the low 16 bits of the mode are used, as in update and togglePresentationMode.
        std::string key = FSPresentationHUDModeTitleKey(_delegate->mysteryPresentationMode() & 0xFFFF);
        if (!key.empty())
            return localized(key);
    }
    std::string name = _movie ? _movie->displayName() : std::string();
    // Falls back to the localized "mvpMovie" when there is no movie or its name is empty.
    return name.empty() ? localized("mvpMovie") : name;
}

bool FSPresentationHUDWindowController::mouseIsInsideToggle()
{
    if (!_toggleButton || !_panel)
        return false;
    auto app = HXApplication::sharedApplication();
    auto server = app ? app->windowServerPointer() : nullptr;
    if (!server)
        return false;
    // Reads the pointer's current position from the window server and converts it from the screen
    // to the window, then to the button. The method answers false when the toggle, the panel, the
    // application or the server is missing.
    HXPoint inWindow = _panel->convertScreenToBase(server->mouseLocation());
    HXPoint inButton = _toggleButton->convertPointFromView(inWindow, nullptr);
    return HXPointInRect(inButton, _toggleButton->bounds());
}

void FSPresentationHUDWindowController::update()
{
    // Without answers the toggle is left as it is and the title shows the movie's name.
    if (!_delegate || !_delegate->answersPresentationQueries()) {
        setTitle(windowTitle(false));
        return;
    }
    _toggleImageName = FSPresentationHUDToggleImageName(_delegate->contentSize(), _delegate->displaySize(),
        _delegate->isPanoramicStretchAvailable(), _delegate->mysteryPresentationMode() & 0xFFFF);
    if (_toggleImageName.empty()) {
        if (_toggleButton)
            _toggleButton->setHidden(true);
        setTitle(windowTitle(false));
        return;
    }
    if (_toggleButton) {
        std::static_pointer_cast<ImageButton>(_toggleButton)
            ->setButtonImageSet(MVPButtonImageSet::imageSetWithBaseImageName(_toggleImageName));
        _toggleButton->setHidden(false);
    }
    // If the pointer is already resting on the toggle, the title shows the new mode's name right
    // after the mode changes.
    setTitle(windowTitle(mouseIsInsideToggle()));
}

// ---- Showing, hiding, fading ----

std::shared_ptr<HXWindow> FSPresentationHUDWindowController::panel()
{
    if (!_panel)
        loadWindow();
    return _panel;
}

void FSPresentationHUDWindowController::setEnabled(bool enabled)
{
    _enabled = enabled;
    // panel() builds the window on first use, so even disabling loads it.
    auto panel = this->panel();
    if (!enabled) {
        // The panel is also hidden when it is still visible while _isVisible is already false, as
        // during a fade-out.
        if (_isVisible || panel->isVisible())
            hideHUD(false);
        // The next presentation puts the panel where the user left it, faded out or not.
        HXUserDefaults::standardUserDefaults().setObject(
            HXPropertyList(HXStringFromPoint(panel->frame().origin)), FSPresentationHUDPosition);
    } else {
        // Enabling reads back the origin that disabling saved, through HUDFrame.
        panel->setFrame(HUDFrame(), false);
    }
}

void FSPresentationHUDWindowController::showHUD(bool autoHide)
{
    // An already visible panel returns here without restarting its countdown, which is why the
    // tracking handlers call enableAutoFadeOut themselves.
    if (!_enabled || _isVisible)
        return;
    _autoFadeOut = autoHide;
    HXCursor::setHiddenUntilMouseMoves(false);
    update();
    panel()->display();
    fadeHUD(true);
    // A fade-out time of 0 starts no countdown, so the panel stays until something hides it.
    if (_fadeOutTime > 0)
        enableAutoFadeOut(autoHide);
}

void FSPresentationHUDWindowController::hideHUD(bool fade)
{
    // The idle countdown is cancelled whether the panel fades out or vanishes at once.
    setHUDTimer(nullptr);
    if (fade) {
        fadeHUD(false);
        return;
    }
    setHUDFaderTimer(nullptr);
    if (_panel) {
        _panel->orderOut();
        // Resetting the alpha to 0 lets the next fade-in start from fully transparent.
        _panel->setAlphaValue(0);
    }
    _isVisible = false;
}

void FSPresentationHUDWindowController::enableAutoFadeOut(bool enable)
{
    if (!enable) {
        setHUDTimer(nullptr);
        return;
    }
    auto& loop = HXRunLoop::main();
    // A running countdown is moved to now + _fadeOutTime instead of being replaced, so every call
    // restarts the full idle period, 5 seconds by default.
    if (_HUDTimer && _HUDTimer->isValid()) {
        _HUDTimer->setFireDate(loop.now() + _fadeOutTime);
        return;
    }
    // The timer holds only a weak pointer, so it never keeps the controller alive. It fires once
    // and then clears itself.
    std::weak_ptr<FSPresentationHUDWindowController> weak
        = std::static_pointer_cast<FSPresentationHUDWindowController>(shared_from_this());
    auto timer = HXTimer::timer(_fadeOutTime, false, [weak](HXTimer&) {
        if (auto self = weak.lock()) {
            self->fadeHUD(false);
            self->setHUDTimer(nullptr);
        }
    });
    loop.addTimer(timer, HXRunLoopModes { HXRunLoopCommonModes });
    setHUDTimer(timer);
}

void FSPresentationHUDWindowController::fadeHUD(bool fadeIn)
{
    _fadingIn = fadeIn;
    _isVisible = fadeIn;
    double alpha = panel()->alphaValue();
    // The flags change even when this returns early. A fader that is already running picks up the
    // new direction on its next step, with p still counted from the original start time.
    if ((fadeIn && alpha >= 1) || (!fadeIn && alpha <= 0) || _HUDFaderTimer)
        return;
    auto& loop = HXRunLoop::main();
    _fadeStartTime = loop.now();
    std::weak_ptr<FSPresentationHUDWindowController> weak
        = std::static_pointer_cast<FSPresentationHUDWindowController>(shared_from_this());
    // Steps every 0.0125 s, which is 80 times a second.
    auto timer = HXTimer::timer(0.0125, true, [weak](HXTimer&) {
        if (auto self = weak.lock())
            self->fadeHUDTimer();
    });
    loop.addTimer(timer, HXRunLoopModes { HXRunLoopCommonModes });
    setHUDFaderTimer(timer);
}

void FSPresentationHUDWindowController::fadeHUDTimer()
{
    auto panel = this->panel();
    // A fade-in puts the panel on screen at its first step.
    if (_fadingIn && !panel->isVisible())
        panel->orderFront();
    // p rises 4 per second, so a full fade lasts 0.25 s. At 0.1 s p = 0.4, which gives an alpha of
    // 0.4 when fading in and 0.6 when fading out.
    double p = std::min(std::max((HXRunLoop::main().now() - _fadeStartTime) * 4.0, 0.0), 1.0);
    double alpha = _fadingIn ? p : 1 - p;
    panel->setAlphaValue(alpha);
    if (_fadingIn && alpha >= 1) {
        setHUDFaderTimer(nullptr);
    } else if (!_fadingIn && alpha <= 0) {
        setHUDFaderTimer(nullptr);
        panel->orderOut();
        // Once the fade-out ends, the cursor hides until the mouse moves, but only if the delegate
        // asks for it.
        if (_delegate && _delegate->shouldHideCursor())
            HXCursor::setHiddenUntilMouseMoves(true);
    }
}

// ---- Mouse and events ----

void FSPresentationHUDWindowController::mouseEntered(const HXEvent& event)
{
    long tag = event.trackingNumber();
    // Without a toggle its tag stays 0, so the _toggleButton check keeps that unused 0 from
    // matching another rectangle's tag.
    if (_toggleButton && tag == _mysteryButtonTrackingRectTagNumber) {
        setTitle(windowTitle(true));
    } else if (tag == _exitButtonTrackingRectTagNumber) {
        setTitle(localized("mvpExitFullScreen"));
    } else if (tag == _panelTrackingRectTagNumber) {
        // The panel stays while the pointer is over it.
        showHUD(false);
        // showHUD(false) returns early when the panel is already visible, so any running countdown
        // is cancelled here explicitly.
        enableAutoFadeOut(false);
    }
}

void FSPresentationHUDWindowController::mouseExited(const HXEvent& event)
{
    long tag = event.trackingNumber();
    if ((_toggleButton && tag == _mysteryButtonTrackingRectTagNumber) || tag == _exitButtonTrackingRectTagNumber) {
        setTitle(windowTitle(false));
    } else if (tag == _panelTrackingRectTagNumber) {
        // showHUD(true) does nothing on a visible panel, so the countdown is started or pushed
        // back explicitly below.
        showHUD(true);
        enableAutoFadeOut(true);
    }
}

bool FSPresentationHUDWindowController::handleEvent(const HXEvent& event)
{
    switch (event.type()) {
    case HXLeftMouseDown:
    case HXLeftMouseUp:
    case HXMouseMoved:
    case HXLeftMouseDragged:
        // Pointer activity brings up the HUDs through the manager while this panel is enabled. The
        // event is not consumed, so dragging and buttons still work.
        if (_enabled)
            FSPresentationManager::fsPresentationManager().showHUDs(true);
        return false;
    case HXScrollWheel:
        // Scroll-wheel events go to the presentation, and are consumed only when it handles them.
        return _delegate && _delegate->handleEvent(event);
    default:
        return false;
    }
}

void FSPresentationHUDWindowController::togglePresentationMode(HXObject*)
{
    if (_delegate && _delegate->answersPresentationQueries())
        _delegate->setPresentationMode(_delegate->mysteryPresentationMode() & 0xFFFF, true);
    update();
}

void FSPresentationHUDWindowController::endFullScreen(HXObject*)
{
    if (_delegate)
        _delegate->endFullScreen();
}
