/*
 * Builds and runs a heads-up panel that shows a document's name, up to a set number of information
 * lines and a column of label/value rows. There are two kinds. One shared inspector is kept in a
 * process-wide slot, floats, and follows whichever player window becomes main. A panel made for
 * one document stays with that document and forwards menu commands to it. createInfoPanel makes
 * the window and its delegate. showHidePanel then restores the frame, registers the notification
 * observers and calls setDocument. setDocument subscribes to that document's attribute changes and
 * calls update. update rebuilds the title, information, separator and rows, then rearrangeViews
 * stacks them from the top and resizes the panel downwards. Full-screen notifications hide the
 * panel and later show it again, and quitting saves the inspector's frame and visibility.
 */
#include "inspectors/movie_info.h"

#include "document/composition_document.h"
#include "document/media_attributes.h"
#include "document/movie_document.h"
#include "player/controls/hud_content_view.h"
#include "player/controls/hud_window.h"
#include "fullscreen/presentation_manager.h"
#include "fullscreen/presentation_window_controller.h"
#include "inspectors/movie_info_item_view.h"
#include "inspectors/window_frame_defaults.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/application.h"
#include "platform/winkit/box.h"
#include "platform/winkit/document.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/event.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"
#include "player/window/movie_ui_window.h"

#include <algorithm>

// The panel of a document: unlike the inspector it may become the main window, so that cycling through
// the windows reaches it.
class WindowCyclablePanel : public HUDWindow {
public:
    using HUDWindow::HUDWindow;
    bool canBecomeMainWindow() const override { return true; }
};

// The inspector floats beside the player windows and never takes main status from them.
class MovieInspectorPanel : public HUDWindow {
public:
    using HUDWindow::HUDWindow;
    bool canBecomeMainWindow() const override { return false; }
};

// The panel's delegate: hands the panel's own events to its controller. A document's panel, which may be
// the main window, passes the commands it does not answer itself on to its document (Show Movie
// Properties, Save, Export ...), as the document's own windows do.
class MovieInfoPanelDelegate : public HXObject, public HXWindowDelegate, public HUDWindowEventHandler {
public:
    // Only a raw pointer is kept. ~MovieInfo sets the panel's delegate to null before the owner
    // goes away, so the panel no longer calls into a destroyed MovieInfo.
    explicit MovieInfoPanelDelegate(MovieInfo* owner)
        : _owner(owner)
    {
    }
    // MovieInfo records the closing frame, drops the built views and always lets the close
    // proceed.
    bool windowShouldClose(HXWindow& window) override { return _owner->windowShouldClose(window); }
    void windowDidMove(HXWindow& window) override { _owner->windowDidMove(window); }
    void windowDidResize(HXWindow& window) override { _owner->windowDidResize(window); }
    // MovieInfo::handleEvent returns true only for scroll-wheel events; every other event type
    // gets false.
    bool handleEvent(const HXEvent& event) override { return _owner->handleEvent(event); }

    // All four forwarding methods answer false when document() is null. That is always the case
    // for the inspector and for a document panel whose document was cleared.
    bool respondsToAction(HXSelector action) const override
    {
        auto doc = document();
        return doc && doc->respondsToAction(action);
    }
    bool performAction(HXSelector action, HXObject* sender) override
    {
        auto doc = document();
        return doc && doc->performAction(action, sender);
    }
    bool validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item) override
    {
        auto doc = document();
        return doc && doc->validateUserInterfaceItem(item);
    }
    bool validateMenuItem(HXMenuItem& item) override
    {
        auto doc = document();
        return doc && doc->validateMenuItem(item);
    }

private:
    // The inspector never forwards commands, even to the document it is currently showing; only a
    // document panel passes them on.
    std::shared_ptr<HXDocument> document() const { return _owner->isInspector() ? nullptr : _owner->document(); }

    MovieInfo* _owner;
};

namespace {

// The style of both panels: titled, closable, utility, heads-up.
constexpr unsigned kPanelStyle
    = HXTitledWindowMask | HXClosableWindowMask | HXUtilityWindowMask | HXHUDWindowMask;
// Distance from the top right of the visible screen area for the inspector's first placement.
constexpr double kDefaultPlacementInset = 10;
// Horizontal gap between a document's window and its panel.
constexpr double kDocumentWindowGap = 5;
// Delay before delayedCheckForMainWindow runs. It is scheduled after a main window resigns, is
// miniaturized or is closed.
constexpr double kMainWindowCheckDelay = 0.05;
// Size and placement of the separator line inside the top view: its width, its x, and the gap
// between it and the information text above.
constexpr double kSeparatorWidth = 334;
constexpr double kSeparatorX = 8;
constexpr double kSeparatorGap = 6;

// releaseMovieInspector empties this slot; movieInspector fills it again on its next call.
std::shared_ptr<MovieInfo>& inspectorSlot()
{
    // Kept for the whole process (never torn down after the window server is gone).
    static auto* inspector = new std::shared_ptr<MovieInfo>();
    return *inspector;
}

// What a document tells the panel; documents of other kinds tell nothing.
std::optional<std::vector<std::string>> informationOf(const HXDocument* document)
{
    // The casts are tried in order (movie, composition, then the general info-panel kind), so a
    // type matching more than one uses the first branch.
    if (auto* movie = dynamic_cast<const MVPMovieDocument*>(document))
        return movie->information();
    if (auto* composition = dynamic_cast<const MVPVitrelCompDocument*>(document))
        return composition->information();
    if (auto* other = dynamic_cast<const MVPInfoPanelDocument*>(document))
        return other->infoPanelInformation();
    return std::nullopt;
}

// Same order as informationOf. nullopt, which other document kinds and a null document give, makes
// updateDetails remove every row.
std::optional<std::vector<MVPAttributePair>> attributesOf(const HXDocument* document)
{
    if (auto* movie = dynamic_cast<const MVPMovieDocument*>(document))
        return movie->attributes();
    if (auto* composition = dynamic_cast<const MVPVitrelCompDocument*>(document))
        return composition->attributes();
    if (auto* other = dynamic_cast<const MVPInfoPanelDocument*>(document))
        return other->infoPanelAttributes();
    return std::nullopt;
}

// Whether a notification's object is `document` (posted through any of its base classes).
bool isSentBy(const HXNotification& notification, const HXDocument* document)
{
    // Three pointer forms are compared because, with multiple inheritance, the HXObject base or
    // the most-derived object can sit at a different address than the HXDocument pointer. A null
    // document never matches.
    const void* object = notification.object();
    return document
        && (object == document || object == static_cast<const HXObject*>(document)
            || object == dynamic_cast<const void*>(document));
}

// The registered presentation that sent a state notification, or none.
FSPresentationWindowController* presentationOf(const HXNotification& notification)
{
    // Matches by pointer identity. A notification from an object that is not a registered
    // presentation yields nullptr, and both full-screen handlers then do nothing.
    for (auto* presentation : FSPresentationManager::fsPresentationManager().fsPresentations()) {
        if (presentation == notification.object())
            return presentation;
    }
    return nullptr;
}

// Sets the frame only when it changed (setting a frame redraws and notifies).
void placeView(HXView& view, HXRect frame)
{
    if (!HXEqualRects(view.frame(), frame))
        view.setFrame(frame);
}

// Ignores a null view and re-parents only when needed, so repeated rearrangeViews calls do not
// remove and re-add views that are already in place.
void addTo(HXView& container, const std::shared_ptr<HXView>& view)
{
    if (view && view->superview().get() != &container) {
        view->removeFromSuperview();
        container.addSubview(view);
    }
}

} // namespace

// ---- Making

MovieInfo::MovieInfo(bool isInspector)
    : _isInspector(isInspector)
{
    // One delegate per MovieInfo, held here as a shared_ptr and handed to the panel in
    // createInfoPanel.
    _panelDelegate = std::make_shared<MovieInfoPanelDelegate>(this);
}

// The document is stored directly, without setDocument, so no attributes observer exists and no
// update happens until showHidePanel shows the panel.
std::shared_ptr<MovieInfo> MovieInfo::movieInfoForDocument(const std::shared_ptr<HXDocument>& document)
{
    auto info = std::shared_ptr<MovieInfo>(new MovieInfo(false));
    info->_currentDocument = document;
    info->createInfoPanel();
    return info;
}

// Each call of the installed maker returns a new, still hidden panel bound to the given document.
void MovieInfo::installDocumentInfoPanelMaker()
{
    MVPDocumentInfoPanel::setMaker(
        [](const std::shared_ptr<HXDocument>& document) -> std::shared_ptr<MVPDocumentInfoPanel> {
            return movieInfoForDocument(document);
        });
}

// Built lazily on the first call; later calls return the same instance until
// releaseMovieInspector.
std::shared_ptr<MovieInfo> MovieInfo::movieInspector()
{
    auto& inspector = inspectorSlot();
    if (!inspector) {
        inspector = std::shared_ptr<MovieInfo>(new MovieInfo(true));
        inspector->createInfoPanel();
    }
    return inspector;
}

void MovieInfo::releaseMovieInspector()
{
    // Moving out empties the slot first. The destructor then runs with the slot already empty, and
    // the next movieInspector call builds a fresh inspector.
    auto inspector = std::move(inspectorSlot());
    inspector.reset();
}

// Hides first, while the delegate is still attached, so the close path records the frame and drops
// the views. The delegate is then detached before orderOut, and finally every observer and the
// pending timer are removed.
MovieInfo::~MovieInfo()
{
    if (_isVisible && _movieInfoPanel)
        hidePanel();
    if (_movieInfoPanel) {
        _movieInfoPanel->setDelegate(nullptr);
        _movieInfoPanel->orderOut();
    }
    removePanelObservers();
    auto& center = HXNotificationCenter::defaultCenter();
    if (_terminateObserver)
        center.removeObserver(*_terminateObserver);
    if (_attributesObserver)
        center.removeObserver(*_attributesObserver);
    // The timer is held only weakly. Its callback also holds only a weak self, so a timer that
    // outlives this object does nothing.
    if (auto timer = _mainWindowCheckTimer.lock())
        timer->invalidate();
}

void MovieInfo::createInfoPanel()
{
    // Starts only as tall as the title bar; rearrangeViews sets the real height on the first
    // update.
    HXRect content { { 0, 0 }, { MovieInfoPanelWidth, MovieInfoTitleBarHeight } };
    if (_isInspector)
        _movieInfoPanel = std::make_shared<MovieInspectorPanel>(content, kPanelStyle);
    else
        _movieInfoPanel = std::make_shared<WindowCyclablePanel>(content, kPanelStyle);
    auto& panel = *_movieInfoPanel;
    // The content view follows the window's size but does not move its subviews, because
    // rearrangeViews places each of them itself.
    auto contentView = HUDContentView::initWithFrame(content, HUDUtilityWindowMask);
    contentView->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    contentView->setAutoresizesSubviews(false);
    panel.setContentView(contentView);
    // These three settings are on only for the inspector: it hides when the app deactivates, stays
    // out of the Windows menu and becomes key only if needed. A document panel behaves like an
    // ordinary window.
    panel.setHidesOnDeactivate(_isInspector);
    panel.setExcludedFromWindowsMenu(_isInspector);
    panel.setBecomesKeyOnlyIfNeeded(_isInspector);
    panel.setTitle(localized(_isInspector ? "movieInspectorNoTitle" : "movieInfoNoTitle"));
    panel.setOneShot(true);
    panel.setHasShadow(true);
    static_cast<HUDWindow&>(panel).setDelegate(_panelDelegate);

    auto& center = HXNotificationCenter::defaultCenter();
    // Registered at creation, so even an inspector that is never shown writes its defaults on
    // quit. It captures a raw this, which the destructor removes.
    _terminateObserver = center.addObserver(HXApplicationWillTerminateNotification, nullptr,
        [this](const HXNotification& n) { appWillTerminate(n); });
}

std::string MovieInfo::localized(const std::string& key) const
{
    return HXLocalizedStringFromTable(key, MovieInfoStringsTable);
}

// True only for documents that derive from MVPInfoPanelDocument. delayedCheckForMainWindow uses it
// to decide whether the current document can be shown.
bool MovieInfo::displayInfoForDocumentType(const HXDocument* document)
{
    return dynamic_cast<const MVPInfoPanelDocument*>(document) != nullptr;
}

// ---- Showing and hiding

void MovieInfo::showHidePanel()
{
    // Toggles for the inspector. A visible document panel is only brought to the front, not
    // hidden.
    if (!_movieInfoPanel)
        createInfoPanel();
    // An explicit show or hide cancels the automatic reshow after full screen.
    _hidInfoPanelForFullScreen = false;
    if (_isVisible) {
        if (_isInspector)
            hidePanel();
        else
            _movieInfoPanel->makeKeyAndOrderFront();
        return;
    }
    // The frame is restored before the panel is ordered in, so it never appears at a stale place.
    restoreWindowFrame();

    // A document panel keeps its own document. The inspector takes the controller's current
    // document, else the first open document, else none.
    std::shared_ptr<HXDocument> document = this->document();
    if (_isInspector) {
        document = nullptr;
        if (HXDocumentController::hasSharedDocumentController()) {
            auto controller = HXDocumentController::sharedDocumentController();
            document = controller->currentDocument();
            if (!document && !controller->documents().empty())
                document = controller->documents().front();
        }
        // The inspector floats and is ordered front without being made key. The document panel
        // sits at normal level and becomes key.
        _movieInfoPanel->setLevel(HXFloatingWindowLevel);
        _movieInfoPanel->orderFront();
    } else {
        _movieInfoPanel->setLevel(HXNormalWindowLevel);
        _movieInfoPanel->makeKeyAndOrderFront();
    }
    // Both steps must come before setDocument. registerPanelObservers drops earlier observers, so
    // repeated shows do not stack them. update returns early while _isVisible is false.
    registerPanelObservers();
    _isVisible = true;
    setDocument(document);
}

// performClose goes through the delegate's windowShouldClose, which records the frame and drops
// the views. The panel observers stay registered; the main-window and full-screen handlers check
// _isVisible or the full-screen flag before acting.
void MovieInfo::hidePanel()
{
    if (_isVisible && _movieInfoPanel)
        static_cast<HUDWindow&>(*_movieInfoPanel).performClose();
    _isVisible = false;
}

// The frame saved here is what restoreWindowFrame reuses on the next show. The views are dropped
// so the next update rebuilds them.
bool MovieInfo::windowShouldClose(HXWindow& window)
{
    _currentWindowFrame = window.frame();
    resetInfoPanel();
    _isVisible = false;
    return true;
}

void MovieInfo::windowDidMove(HXWindow& window)
{
    _currentWindowFrame = window.frame();
}

void MovieInfo::windowDidResize(HXWindow& window)
{
    _currentWindowFrame = window.frame();
}

// Title, information and separator views are released and rebuilt by the next update. The details
// and top views are kept, and the rows are emptied.
void MovieInfo::resetInfoPanel()
{
    for (auto* view : { &_titleView, &_informationView }) {
        if (*view)
            (*view)->removeFromSuperview();
        view->reset();
    }
    if (_separatorView)
        _separatorView->removeFromSuperview();
    _separatorView.reset();
    if (_detailsView)
        _detailsView->removeFromSuperview();
    for (auto& row : _infoItems)
        row->removeFromSuperview();
    _infoItems.clear();
}

// A zero frame means the panel was never placed. The inspector tries its saved frame by name.
// Otherwise it goes near the top right with a height of 1, which rearrangeViews later corrects.
void MovieInfo::restoreWindowFrame()
{
    if (HXEqualRects(_currentWindowFrame, HXZeroRect)) {
        auto& panel = *_movieInfoPanel;
        auto screen = HXScreen::mainScreen();
        HXRect visible = screen ? screen->visibleFrame() : HXRect { { 0, 0 }, { 1024, 768 } };
        if (_isInspector) {
            if (HXWindowFrameDefaults::setFrameUsingName(panel, MVPMovieInspectorFrameName, true)) {
                _currentWindowFrame = panel.frame();
            } else {
                // Near the top right of the main screen's visible area.
                _currentWindowFrame = { { HXMaxX(visible) - MovieInfoPanelWidth - kDefaultPlacementInset,
                                            HXMaxY(visible) - kDefaultPlacementInset },
                    { MovieInfoPanelWidth, 1 } };
            }
        } else if (auto doc = document()) {
            HXRect frame = panel.frame();
            if (auto window = doc->windowForSheet()) {
                HXRect w = window->frame();
                if (auto own = window->screen())
                    visible = own->visibleFrame();
                // Beside the document's window, tops level: to its right, else to its left, else at the
                // right edge of the screen.
                double x = HXMaxX(w) + kDocumentWindowGap;
                // Example: the window's right edge is at 900, so x is 905. With a panel 350 wide
                // on a screen ending at 1200, 905+350 overflows, so x becomes the window's left
                // edge minus 355.
                if (x + frame.size.width > HXMaxX(visible))
                    x = w.origin.x - frame.size.width - kDocumentWindowGap;
                if (x < visible.origin.x)
                    x = HXMaxX(visible) - frame.size.width - kDocumentWindowGap;
                frame.origin = { x, HXMaxY(w) - frame.size.height };
                // Its title bar on the screen, however high the window reaches.
                frame.origin.y = std::min(frame.origin.y, HXMaxY(visible) - frame.size.height);
            }
            _currentWindowFrame = frame;
        } else {
            _currentWindowFrame = panel.frame();
        }
    }
    _movieInfoPanel->setFrame(_currentWindowFrame, true, false);
}

bool MovieInfo::shouldMenuItemBeValid() const
{
    // The inspector's menu item is always valid; a document panel's item is invalid while a
    // presentation is full screen.
    return _isInspector || !FSPresentationManager::fsPresentationManager().isFullscreen();
}

bool MovieInfo::isKey() const
{
    return _movieInfoPanel && _movieInfoPanel->isKeyWindow();
}

bool MovieInfo::handleEvent(const HXEvent& event)
{
    return event.type() == HXScrollWheel;
}

// ---- Observing

void MovieInfo::registerPanelObservers()
{
    // Clears earlier panel observers and re-adds the terminate observer, so exactly one of each is
    // registered after any number of shows.
    removePanelObservers();
    auto& center = HXNotificationCenter::defaultCenter();
    if (_terminateObserver)
        center.removeObserver(*_terminateObserver);
    _terminateObserver = center.addObserver(HXApplicationWillTerminateNotification, nullptr,
        [this](const HXNotification& n) { appWillTerminate(n); });
    // Binds a member-function pointer to this. Each token is kept in _panelObservers so
    // removePanelObservers can undo all of them.
    auto add = [&](const char* name, void (MovieInfo::*handler)(const HXNotification&)) {
        _panelObservers.push_back(center.addObserver(
            name, nullptr, [this, handler](const HXNotification& n) { (this->*handler)(n); }));
    };
    add(FSPresentationEnteringFullScreenStateNotification, &MovieInfo::enteringFullScreen);
    add(FSPresentationInactiveStateNotification, &MovieInfo::inactiveFullScreen);
    add(HXWindowDidBecomeMainNotification, &MovieInfo::windowDidBecomeMain);
    add(HXWindowDidResignMainNotification, &MovieInfo::windowDidResignMain);
    add(HXWindowDidMiniaturizeNotification, &MovieInfo::windowDidMiniaturize);
    add(HXWindowWillCloseNotification, &MovieInfo::windowWillClose);
}

void MovieInfo::removePanelObservers()
{
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : _panelObservers)
        center.removeObserver(token);
    _panelObservers.clear();
}

// At most one attributes observer exists at a time. It listens for all senders and keeps only
// notifications from this document; the raw pointer is used only for that comparison.
void MovieInfo::setDocument(const std::shared_ptr<HXDocument>& document)
{
    auto& center = HXNotificationCenter::defaultCenter();
    if (_attributesObserver)
        center.removeObserver(*_attributesObserver);
    _attributesObserver.reset();
    _currentDocument = document;
    if (document) {
        const HXDocument* sender = document.get();
        _attributesObserver = center.addObserver(
            kMVPMediaAttributesHaveChangedNotification, nullptr, [this, sender](const HXNotification& n) {
                if (isSentBy(n, sender))
                    attributesDidChange(n);
            });
    }
    // Runs even for a null document, which makes the panel show its no-title text and the
    // unavailable row.
    update();
}

void MovieInfo::attributesDidChange(const HXNotification&)
{
    update();
}

// ---- Following the main window

void MovieInfo::windowDidBecomeMain(const HXNotification& notification)
{
    // Only a visible inspector follows the main window, and only player windows switch it; other
    // windows becoming main leave it as it is.
    if (!_isInspector || !_isVisible)
        return;
    auto window = notification.objectAs<HXWindow>();
    if (!dynamic_cast<MVPMovieUIWindow*>(window.get())
        || !HXDocumentController::hasSharedDocumentController())
        return;
    if (auto doc = HXDocumentController::sharedDocumentController()->documentForWindow(*window))
        setDocument(doc);
}

// The re-check runs later on the timer, not now.
void MovieInfo::windowDidResignMain(const HXNotification&)
{
    if (_isInspector && _isVisible)
        scheduleCheckForMainWindow();
}

void MovieInfo::windowDidMiniaturize(const HXNotification&)
{
    if (_isInspector && _isVisible)
        scheduleCheckForMainWindow();
}

// A closing player window makes the inspector re-check. A document panel hides and clears its
// document when the window belongs to its document, found either by windowForSheet or by the
// controller's lookup.
void MovieInfo::windowWillClose(const HXNotification& notification)
{
    auto window = notification.objectAs<HXWindow>();
    if (!dynamic_cast<MVPMovieUIWindow*>(window.get()))
        return;
    if (_isInspector) {
        scheduleCheckForMainWindow();
        return;
    }
    auto doc = document();
    if (!doc)
        return;
    bool ours = doc->windowForSheet() == window;
    if (!ours && HXDocumentController::hasSharedDocumentController())
        ours = HXDocumentController::sharedDocumentController()->documentForWindow(*window) == doc;
    if (ours) {
        setDocument(nullptr);
        hidePanel();
    }
}

void MovieInfo::scheduleCheckForMainWindow()
{
    // The weak captures keep the timer from holding this object or the document alive. The
    // snapshot lets the later check see whether the panel has moved on.
    std::weak_ptr<HXDocument> shown = _currentDocument;
    std::weak_ptr<HXObject> self = weak_from_this();
    _mainWindowCheckTimer = HXTimer::scheduledTimer(kMainWindowCheckDelay, false, [self, shown](HXTimer&) {
        if (auto info = std::static_pointer_cast<MovieInfo>(self.lock()))
            info->delayedCheckForMainWindow(shown);
    });
}

// Prefers the controller's current document when it differs from the shown one and can be
// displayed. Otherwise it takes the first ordered document whose window is a player window, else
// none.
void MovieInfo::delayedCheckForMainWindow(const std::weak_ptr<HXDocument>& shownWhenScheduled)
{
    // The panel moved on to another document since: that one stays.
    if (_currentDocument.lock() != shownWhenScheduled.lock()
        || !HXDocumentController::hasSharedDocumentController())
        return;
    auto controller = HXDocumentController::sharedDocumentController();
    auto current = controller->currentDocument();
    if (current && current != document() && displayInfoForDocumentType(current.get())) {
        setDocument(current);
        return;
    }
    for (const auto& doc : controller->orderedDocuments()) {
        if (dynamic_cast<MVPMovieUIWindow*>(doc->windowForSheet().get())) {
            setDocument(doc);
            return;
        }
    }
    setDocument(nullptr);
}

// ---- Full screen

void MovieInfo::enteringFullScreen(const HXNotification& notification)
{
    // Hides only a visible panel that overlaps the presenting screen, and sets the flag so
    // inactiveFullScreen can bring it back.
    auto* presentation = presentationOf(notification);
    auto screen = presentation ? presentation->presentingScreen() : std::nullopt;
    if (!screen || !_movieInfoPanel || !_isVisible)
        return;
    if (HXIntersectsRect(_movieInfoPanel->frame(), screen->frame())) {
        hidePanel();
        _hidInfoPanelForFullScreen = true;
    }
}

// Reshows only a panel that full screen hid, that is still hidden and that overlaps that screen.
// The inspector then takes the presentation's document, overriding the choice showHidePanel made.
void MovieInfo::inactiveFullScreen(const HXNotification& notification)
{
    auto* presentation = presentationOf(notification);
    auto screen = presentation ? presentation->presentingScreen() : std::nullopt;
    if (!screen || !_movieInfoPanel || !_hidInfoPanelForFullScreen || _isVisible)
        return;
    if (!HXIntersectsRect(_movieInfoPanel->frame(), screen->frame()))
        return;
    auto document = _isInspector ? presentation->document() : this->document();
    showHidePanel();
    setDocument(document);
}

// ---- Quitting

void MovieInfo::writeInspectorStateToDefaults()
{
    // Does nothing when no inspector has been built.
    auto& inspector = inspectorSlot();
    if (!inspector)
        return;
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Only a panel that was on screen has a place worth keeping: the one the menu's validation made and
    // never showed still has its made-up frame at the screen's corner.
    bool shown = inspector->_isVisible || !HXEqualRects(inspector->_currentWindowFrame, HXZeroRect);
    if (inspector->_movieInfoPanel && shown)
        HXWindowFrameDefaults::saveFrameUsingName(*inspector->_movieInfoPanel, MVPMovieInspectorFrameName);
    // The visibility flag is written whether or not the frame was saved.
    defaults.setBool(inspector->_isVisible, MVPMovieInspectorShowPanelDefault);
    defaults.synchronize();
}

void MovieInfo::appWillTerminate(const HXNotification&)
{
    // State is written before resetInfoPanel, which leaves the frame untouched anyway.
    writeInspectorStateToDefaults();
    resetInfoPanel();
}

// ---- Updating

void MovieInfo::update()
{
    // Does nothing while hidden. Window flushing is disabled so all five steps appear on screen
    // together.
    if (!_isVisible || !_movieInfoPanel)
        return;
    auto panel = _movieInfoPanel;
    panel->disableFlushWindow();
    updateTitle();
    updateInformation();
    updateSeparator();
    updateDetails();
    rearrangeViews();
    panel->enableFlushWindow();
}

// The window title is the row text plus a localized suffix. Without a document, the panel shows
// the no-title string and the unavailable text.
void MovieInfo::updateTitle()
{
    auto doc = document();
    std::string title;
    std::string rowText;
    if (doc) {
        rowText = doc->displayName();
        // A document with no file yet (a recording about to start) goes by what its window's title says.
        if (doc->fileURL().isEmpty() && !doc->windowControllers().empty()) {
            auto window = doc->windowControllers().front()->window();
            if (window && !window->title().empty())
                rowText = window->title();
        }
        title = rowText + localized(_isInspector ? "movieInspector" : "movieInfo");
    } else {
        title = localized(_isInspector ? "movieInspectorNoTitle" : "movieInfoNoTitle");
        rowText = localized("unAvailableString");
    }
    _movieInfoPanel->setTitle(title);

    HXParagraphStyle paragraph;
    paragraph.alignment = HXCenterTextAlignment;
    paragraph.lineBreakMode = HXLineBreakByTruncatingTail;
    HXShadow shadow;
    shadow.shadowOffset = { 0, -1 };
    shadow.shadowBlurRadius = 1;
    HXStringAttributes attributes;
    attributes.font = HXFont::systemFontOfSize(HXFont::systemFontSize());
    attributes.foregroundColor = MovieInfoHUDTextColor();
    attributes.paragraphStyle = paragraph;
    attributes.shadow = shadow;
    HXAttributedString text(rowText, attributes);
    // The title view is created once; later updates only change its text.
    if (_titleView)
        _titleView->setAttributedValue(text);
    else
        _titleView = MovieInfoItemView::movieInfoItemViewWithAttributedValue(text);
}

void MovieInfo::updateInformation()
{
    auto lines = informationOf(document().get());
    std::string text;
    if (lines) {
        // Lines past MovieInfoMaximumInformationLines are dropped. Example: five lines with a
        // maximum of 3 give "a\nb\nc".
        size_t count = std::min(lines->size(), MovieInfoMaximumInformationLines);
        for (size_t i = 0; i < count; ++i)
            text += (i ? "\n" : "") + (*lines)[i];
    }
    // Style is applied only at creation; later updates change only the text.
    if (!_informationView) {
        _informationView = MovieInfoItemView::movieInfoItemViewWithValue(text);
        auto view = _informationView->valueTextView();
        view->setAlignment(HXCenterTextAlignment);
        view->setTextColor(MovieInfoHUDTextColor());
        _informationView->setValueFont(HXFont::systemFontOfSize(HXFont::smallSystemFontSize()));
    }
    _informationView->setValue(text);
}

void MovieInfo::updateSeparator()
{
    // The separator is made once and never changes; only resetInfoPanel discards it.
    if (_separatorView)
        return;
    _separatorView = std::make_shared<HXBox>(HXRect { { 0, 0 }, { kSeparatorWidth, 1 } });
    _separatorView->setBoxType(HXBoxSeparator);
    _separatorView->setBorderType(HXNoBorder);
}

void MovieInfo::updateDetails()
{
    if (!_detailsView) {
        _detailsView = std::make_shared<HXView>(HXRect { { 0, 0 }, { MovieInfoPanelWidth, 10 } });
        // The rows are placed one by one after every change.
        _detailsView->setAutoresizesSubviews(false);
    }
    // Existing rows are reused in place. Pairs missing a label or value are skipped, and surplus
    // rows are removed from the end. Example: four rows and two complete pairs update rows 0 and 1
    // and remove rows 2 and 3.
    size_t kept = 0;
    if (auto pairs = attributesOf(document().get())) {
        for (const auto& pair : *pairs) {
            if (!pair.label || !pair.value)
                continue;
            if (kept < _infoItems.size()) {
                _infoItems[kept]->setLabel(*pair.label);
                _infoItems[kept]->setValue(*pair.value);
            } else {
                _infoItems.push_back(MovieInfoItemView::movieInfoItemViewWithLabel(*pair.label, *pair.value));
            }
            ++kept;
        }
    }
    while (_infoItems.size() > kept) {
        _infoItems.back()->removeFromSuperview();
        _infoItems.pop_back();
    }
}

void MovieInfo::rearrangeViews()
{
    auto& panel = *_movieInfoPanel;
    auto content = panel.contentView();
    // Needs every view, which update's order guarantees has been built by this point.
    if (!content || !_detailsView || !_titleView || !_informationView || !_separatorView)
        return;

    // The rows, the first at the top, each 3 points above the next.
    double detailsHeight = 0;
    // A gap is counted after every row, the last included. Rows are placed in reverse from y=0 so
    // the first sits on top. Example: two rows 14 high with gap 3 give a height of 34, with the
    // last row at 0 and the first at 17.
    for (const auto& row : _infoItems)
        detailsHeight += row->frame().size.height + MovieInfoRowGap;
    double y = 0;
    for (auto it = _infoItems.rbegin(); it != _infoItems.rend(); ++it) {
        addTo(*_detailsView, *it);
        placeView(**it, { { 0, y }, (*it)->frame().size });
        y += (*it)->frame().size.height + MovieInfoRowGap;
    }

    // Title, information and separator.
    if (!_topView)
        _topView = std::make_shared<HXView>(HXRect { { 0, 0 }, { MovieInfoPanelWidth, 10 } });
    double titleHeight = _titleView->frame().size.height;
    double informationHeight = _informationView->frame().size.height;
    double separatorHeight = _separatorView->frame().size.height;
    double topHeight = separatorHeight + informationHeight + titleHeight + 9;

    // The panel grows or shrinks downwards: its top edge stays.
    HXSize contentSize { MovieInfoPanelWidth,
        detailsHeight + MovieInfoTitleBarHeight + topHeight + MovieInfoBottomMargin };
    // Keeps the top edge fixed. Example: old y 500, height 200 (top at 700) and a new height of
    // 260 give y 440.
    HXRect old = panel.frame();
    HXRect frame = panel.frameRectForContentRect({ old.origin, contentSize });
    frame.origin.y = HXMaxY(old) - frame.size.height;
    if (!HXEqualRects(frame, old))
        panel.setFrame(frame, true, false);

    placeView(*_detailsView, { _detailsView->frame().origin, { MovieInfoPanelWidth, detailsHeight } });
    placeView(*_topView, { _topView->frame().origin, { _detailsView->frame().size.width, topHeight } });
    addTo(*_topView, _titleView);
    addTo(*_topView, _informationView);
    addTo(*_topView, _separatorView);
    // Inside the top view, the title sits at the top, the information one row gap below it, and
    // the separator kSeparatorGap below that at kSeparatorX.
    double titleY = topHeight - titleHeight;
    placeView(*_titleView, { { 0, titleY }, _titleView->frame().size });
    double informationY = titleY - MovieInfoRowGap - informationHeight;
    placeView(*_informationView, { { 0, informationY }, _informationView->frame().size });
    placeView(*_separatorView,
        { { kSeparatorX, informationY - kSeparatorGap - separatorHeight }, _separatorView->frame().size });

    addTo(*content, _topView);
    addTo(*content, _detailsView);
    // The top view sits just under the title bar. The details view's y works out to
    // MovieInfoBottomMargin minus MovieInfoRowGap.
    double topY = contentSize.height - MovieInfoTitleBarHeight - topHeight;
    placeView(*_topView, { { 0, topY }, _topView->frame().size });
    placeView(*_detailsView, { { 0, topY - MovieInfoRowGap - detailsHeight }, _detailsView->frame().size });
    content->setNeedsDisplay(true);
}
