#include "player/window/resize_thumb_view.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/window.h"

HXRect MVPResizeThumbView::draggedFrame(const HXRect& startFrame, double dx, double dy)
{
    double width = std::max(1.0, startFrame.size.width + dx);
    double height = std::max(1.0, startFrame.size.height - dy);
    return HXMakeRect(HXMinX(startFrame), HXMaxY(startFrame) - height, width, height);
}

void MVPResizeThumbView::mouseDown(const HXEvent& event)
{
    auto window = this->window();
    if (!window || !(window->styleMask() & HXResizableWindowMask))
        return;
    const HXRect start = window->frame();
    // Where each event happened on the screen, as the window server reported it: the window has usually
    // changed size since the event was queued, so its location in the window no longer tells. (Reading
    // the pointer instead would take where it is by the time the event is handled: after a quick
    // release, wherever the person has moved on to.)
    auto screenLocation = [&](const HXEvent& e) {
        return e.locationOnScreen().value_or(window->convertBaseToScreen(e.locationInWindow()));
    };
    const HXPoint startMouse = screenLocation(event);
    const HXEventMask mask = HXLeftMouseDraggedMask | HXLeftMouseUpMask;
    // A drag whose mouse-up never arrives ends after a while without events.
    for (;;) {
        auto next = window->nextEventMatchingMask(mask, HXRunLoop::main().now() + 5.0, HXEventTrackingRunLoopMode, true);
        if (!next)
            break;
        // Without a window server the mouse goes up where the last drag left it. With one the last drag
        // seen may stop short of where the button went up: the release is where the person let go.
        const bool up = next->type() == HXLeftMouseUp;
        // A release that never reached us comes with no click: where it was is unknown, and the pointer
        // is already on with the next drag.
        if (up && (!next->locationOnScreen() || next->clickCount() == 0))
            break;
        HXPoint mouse = screenLocation(*next);
        HXRect proposed = draggedFrame(start, mouse.x - startMouse.x, mouse.y - startMouse.y);
        if (auto delegate = window->delegate())
            proposed.size = delegate->windowWillResize(*window, proposed.size);
        proposed.origin.y = HXMaxY(start) - proposed.size.height;
        if (!(proposed == window->frame()))
            window->setFrame(proposed, true);
        if (up)
            break;
    }
}
