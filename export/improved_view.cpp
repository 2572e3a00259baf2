/*
 * Sets a view's frame; only with display and a changed frame does it mark the old area and the
 * whole view for redrawing.
 */
#include "export/improved_view.h"

#include "platform/winkit/view.h"

void improvedSetFrame(HXView& view, HXRect frame, bool display)
{
    const HXRect old = view.frame();
    view.setFrame(frame);
    if (!display || old == frame)
        return;
    if (auto superview = view.superview())
        superview->setNeedsDisplayInRect(old);
    view.setNeedsDisplay(true);
}

void improvedSetFrameSize(HXView& view, HXSize size, bool display)
{
    improvedSetFrame(view, HXRect { view.frame().origin, size }, display);
}

void improvedSetFrameOrigin(HXView& view, HXPoint origin, bool display)
{
    improvedSetFrame(view, HXRect { origin, view.frame().size }, display);
}
