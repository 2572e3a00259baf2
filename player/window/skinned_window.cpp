/*
 * Lets a player window take the outline and drag area of a skin at any size. MVPSkinFrame keeps a
 * clip region, a drag region and the bounding box they were drawn in, and scales them to a frame
 * size with a rect-to-rect transform. MVPSkinWindow re-applies the scaled shape on every resize
 * and moves itself while a left button pressed in the drag region is held. It also fits itself to
 * the screen as a toggle. On a right click or a menu key, it pops up a menu lent the main menu's
 * submenus.
 */
#include "player/window/skinned_window.h"

#include "document/movie_document.h"
#include "player/window/movie_window_controller_resizing.h"
#include "player/window/window_controller.h"

#include "platform/basekit/user_defaults.h"
#include "platform/winkit/application.h"
#include "platform/winkit/menu_key.h"

#include <limits>

// Scales each axis and then translates, with no rotation or shear. From (10, 20, 100, 50) to (0,
// 0, 200, 100) gives m11 = 2, m22 = 2, tX = -20 and tY = -40, so the corner (10, 20) lands on (0,
// 0). MVPSkinFrame::scaled rejects an empty `from` before calling.
HXAffineTransform MVPAffineTransformMakeRectToRect(const HXRect& from, const HXRect& to)
{
    HXAffineTransformStruct m;
    m.m11 = to.size.width / from.size.width;
    m.m12 = 0;
    m.m21 = 0;
    m.m22 = to.size.height / from.size.height;
    m.tX = to.origin.x - from.origin.x * m.m11;
    m.tY = to.origin.y - from.origin.y * m.m22;
    return HXAffineTransform(m);
}

// Only an identity transform with no output answers MVPRegionTransformNoResult; every other case
// answers 0. Each rectangle is transformed on its own and the region is rebuilt from the results.
int MVPNewRegionByTransformingRegion(
    const HXRegion& region, const HXAffineTransform& transform, HXRegion* outRegion)
{
    if (transform.isIdentity()) {
        if (!outRegion)
            return MVPRegionTransformNoResult;
        *outRegion = region;
        return 0;
    }
    std::vector<HXRect> rects;
    rects.reserve(size_t(region.rectCount()));
    region.enumerateRects(
        [&](const HXRect& r) { rects.push_back(HXRectApplyAffineTransform(r, transform)); });
    HXRegion result = HXRegion::regionWithRects(rects);
    if (outRegion)
        *outRegion = std::move(result);
    return 0;
}

// Measures y downwards from the top of the first screen. With that screen 900 high at the origin,
// a frame at y 100 and 200 high has a top at 300, so its flipped y is 600.
HXRect MVPFlippedFrame(const HXRect& frame, const HXRect& firstScreenFrame)
{
    HXRect flipped = frame;
    flipped.origin.y = HXMaxY(firstScreenFrame) - HXMaxY(frame);
    return flipped;
}

HXRect MVPWindowFlippedFrame(const HXWindow& window)
{
    auto screens = HXScreen::screens();
    // With no screens, the zero rectangle is used, so the flipped y is minus the frame's top.
    return MVPFlippedFrame(window.frame(), screens.empty() ? HXZeroRect : screens.front().frame());
}

// ---- MVPSkinFrame ----

void MVPSkinFrame::setClipRegion(const std::optional<HXRegion>& region)
{
    if (region != _defaultClip)
        _defaultClip = region;
}

void MVPSkinFrame::setDragRegion(const std::optional<HXRegion>& region)
{
    if (region != _defaultDrag)
        _defaultDrag = region;
}

std::optional<HXRegion> MVPSkinFrame::scaled(
    const std::optional<HXRegion>& region, const HXSize& frameSize) const
{
    // No region, or a bounding box of zero or negative size, gives no region. For the clip, this
    // leaves the window rectangular.
    if (!region || _defaultBounds.size.width <= 0 || _defaultBounds.size.height <= 0)
        return std::nullopt;
    HXRegion result;
    MVPNewRegionByTransformingRegion(
        *region, MVPAffineTransformMakeRectToRect(_defaultBounds, HXRect { {}, frameSize }), &result);
    return result;
}

std::optional<HXRegion> MVPSkinFrame::shapeForFrameSize(const HXSize& frameSize) const
{
    return scaled(_defaultClip, frameSize);
}

std::optional<HXRegion> MVPSkinFrame::dragAreaForFrameSize(const HXSize& frameSize) const
{
    return scaled(_defaultDrag, frameSize);
}

bool MVPSkinFrame::hitsDragRegion(const HXPoint& p, const HXRect& frame) const
{
    // The point is in window coordinates, with `frame` giving the window's size at the origin.
    if (!_defaultDrag || frame.size.width <= 0 || frame.size.height <= 0)
        return false;
    // Into natural coordinates, whose y grows downwards.
    double x
        = (p.x - frame.origin.x) / frame.size.width * _defaultBounds.size.width + _defaultBounds.origin.x;
    // Example: a frame (0, 0, 200, 100) and bounds (0, 0, 400, 200). The point (50, 75) maps to x
    // = 50 / 200 × 400 = 100 and y = (100 - 75) / 100 × 200 = 50.
    double y = (frame.size.height + frame.origin.y - p.y) / frame.size.height * _defaultBounds.size.height
        + _defaultBounds.origin.y;
    return _defaultDrag->containsPoint({ x, y });
}

// ---- MVPSkinWindow ----

MVPSkinWindow::MVPSkinWindow(HXRect contentRect, unsigned styleMask)
    : MVPMovieUIWindow(contentRect, styleMask)
{
    setOpaque(false);
    setBackgroundColor(HXColor::clearColor());
    setActionHandler("performClose:", [this](HXObject* sender) { performSkinClose(sender); });
    setActionHandler("performMiniaturize:", [this](HXObject* sender) { miniaturize(sender); });
    setActionHandler("performZoom:", [this](HXObject* sender) { performSkinZoom(sender); });
    setActionHandler("fitToScreen:", [this](HXObject* sender) { fitToScreen(sender); });
    // Every resize reshapes the window. The handler captures `this`, so the destructor removes the
    // observer.
    _resizeObserver = HXNotificationCenter::defaultCenter().addObserver(
        this, HXWindowDidResizeNotification, this, [this](const HXNotification&) { shapeWindow(); });
}

MVPSkinWindow::~MVPSkinWindow()
{
    if (_resizeObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_resizeObserver);
}

void MVPSkinWindow::setClipRegion(
    const std::optional<HXRegion>& clip, const std::optional<HXRegion>& drag, const HXRect& boundingBox)
{
    _frame.setClipRegion(clip);
    _frame.setDragRegion(drag);
    _frame.setBoundingBox(boundingBox);
    // Clearing the shaped size makes shapeWindow rebuild the regions even when the frame size has
    // not changed.
    _shapedSize = {};
    shapeWindow();
}

void MVPSkinWindow::shapeWindow()
{
    HXSize size = frame().size;
    // Moves and repeated notifications at the same size leave the shape alone.
    if (size == _shapedSize)
        return;
    _shapedSize = size;
    // Without a clip region the window keeps its rectangle.
    setWindowShape(_frame.shapeForFrameSize(size));
    _dragArea = _frame.dragAreaForFrameSize(size);
}

void MVPSkinWindow::performSkinClose(HXObject* sender)
{
    // While a sheet is attached the close does nothing, matching the validation below.
    if (attachedSheet())
        return;
    // The document's close path: the controller closes the document with its window.
    performClose(sender);
}

bool MVPSkinWindow::validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item)
{
    HXSelector action = item.action();
    if (action == HXSelector("performZoom:") || action == HXSelector("performMiniaturize:"))
        return true;
    if (action == HXSelector("performClose:"))
        return attachedSheet() == nullptr;
    return MVPMovieUIWindow::validateUserInterfaceItem(item);
}

void MVPSkinWindow::zoomWindow(bool toggle)
{
    HXRect current = frame();
    auto screen = this->screen();
    if (!screen)
        return;
    // This is the largest rectangle of the window's current proportions inside the screen's
    // visible frame.
    HXRect fitted = MVPBestRectWithAspectRatio(screen->visibleFrame(), current.size);
    // The first call records the current frame as the one to return to.
    if (HXEqualRects(_userFrame, HXZeroRect))
        _userFrame = current;
    HXRect target = fitted;
    if (toggle) {
        // When every edge is within 35 points of the fitted frame, the window counts as fitted and
        // goes back; otherwise the current frame is saved first. Without `toggle` the window
        // always fits, and the saved frame changes only when none was set.
        if (MVPEqualRectsWithinDelta(fitted, current, 35))
            target = _userFrame;
        else
            _userFrame = current;
    }
    setFrame(target, true, false);
    // The document's user size follows the new frame size.
    if (auto controller = std::dynamic_pointer_cast<MVPWindowController>(windowController()))
        if (auto doc = controller->movieDocument())
            doc->setUserSize(target.size);
}

void MVPSkinWindow::sendEvent(const HXEvent& event)
{
    bool inFrame = HXPointInRect(event.locationInWindow(), HXRect { {}, frame().size });
    // A right click inside the window without a sheet opens the commands menu and is not delivered
    // further.
    if (event.type() == HXRightMouseDown && isVisible() && inFrame && !attachedSheet()) {
        popUpCommandsMenu(event.locationInWindow());
        return;
    }
    if (isVisible() && inFrame
        && _frame.hitsDragRegion(event.locationInWindow(), HXRect { {}, frame().size })) {
        if (event.type() == HXLeftMouseDown) {
            // A double-click miniaturizes only with that default set; otherwise the window is
            // brought to the key position and dragged.
            if (event.clickCount() == 2
                && HXUserDefaults::standardUserDefaults().boolForKey("HXMiniaturizeOnDoubleClick")) {
                miniaturize(nullptr);
                return;
            }
            if (canBecomeKeyWindow() && !isKeyWindow())
                makeKeyAndOrderFront();
            dragWindowFrom(event);
            return;
        }
    }
    MVPMovieUIWindow::sendEvent(event);
}

void MVPSkinWindow::dragWindowFrom(const HXEvent& down)
{
    // Holds a reference to the window for as long as the drag loop runs.
    auto keep = shared_from_this();
    HXPoint startMouse = convertBaseToScreen(down.locationInWindow());
    HXPoint startOrigin = frame().origin;
    for (;;) {
        // Waits for events with no timeout; the loop ends on a mouse-up or when no event comes
        // back.
        auto next = HXApplication::sharedApplication()->nextEventMatchingMask(
            HXLeftMouseDraggedMask | HXLeftMouseUpMask, std::numeric_limits<double>::infinity(),
            HXEventTrackingRunLoopMode, true);
        if (!next)
            break;
        HXPoint mouse = convertBaseToScreen(next->locationInWindow());
        // The new origin is the starting origin moved by the pointer's offset from where the drag
        // began, in screen coordinates.
        HXPoint origin { startOrigin.x + mouse.x - startMouse.x, startOrigin.y + mouse.y - startMouse.y };
        if (!(origin == frame().origin))
            setFrameOrigin(origin);
        if (next->type() == HXLeftMouseUp)
            break;
    }
}

// ---- The commands menu ----

bool MVPSkinWindow::performKeyEquivalent(const HXEvent& event)
{
    char32_t key = event.firstCharacterIgnoringModifiers();
    bool plainOrShift = !(event.modifierFlags() & (HXControlKeyMask | HXAlternateKeyMask | HXCommandKeyMask));
    // The menu key opens the menu with any modifiers. The function key nine after F1 opens it only
    // with at most Shift held.
    bool opensMenu = key == HXMenuFunctionKey || (key == char32_t(HXF1FunctionKey + 9) && plainOrShift);
    if (event.type() == HXKeyDown && opensMenu && isVisible() && !attachedSheet()) {
        popUpCommandsMenu(std::nullopt);
        return true;
    }
    return MVPMovieUIWindow::performKeyEquivalent(event);
}

std::shared_ptr<HXMenu> MVPSkinWindow::commandsMenu() const
{
    auto main
        = HXApplication::hasSharedApplication() ? HXApplication::sharedApplication()->mainMenu() : nullptr;
    if (!main)
        return nullptr;
    // The menu takes the window's title and gets one item per visible top-level submenu of the
    // main menu. The submenus are the main menu's own, not copies. An empty menu answers null.
    auto menu = std::make_shared<HXMenu>(title());
    for (const auto& top : main->itemArray()) {
        if (!top->hasSubmenu() || top->isHidden())
            continue;
        auto item = std::make_shared<HXMenuItem>(top->title(), HXSelector(), "");
        menu->addItem(item);
        item->setSubmenu(top->submenu());
    }
    return menu->numberOfItems() > 0 ? menu : nullptr;
}

void MVPSkinWindow::popUpCommandsMenu(std::optional<HXPoint> location)
{
    auto keep = shared_from_this();
    auto menu = commandsMenu();
    auto view = contentView();
    if (!menu || !view)
        return;
    // The commands act on this window (through its responder chain): it is the key window for them.
    if (canBecomeKeyWindow() && !isKeyWindow())
        makeKeyAndOrderFront();
    // A click location is given in window coordinates; from a key, the menu opens at the content
    // view's centre.
    HXPoint at = location ? view->convertPointFromView(*location, nullptr)
                          : HXPoint { HXMidX(view->bounds()), HXMidY(view->bounds()) };
    menu->popUpMenuPositioningItem(nullptr, at, view);
    // The menus are the menu bar's: they belong to it again.
    if (auto main
        = HXApplication::hasSharedApplication() ? HXApplication::sharedApplication()->mainMenu() : nullptr)
        for (const auto& item : menu->itemArray())
            if (auto submenu = item->submenu())
                submenu->setSupermenu(main);
}
