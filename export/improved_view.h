#pragma once
// ImprovedView: sets a view's frame (whole, size only or origin only) and, with `display` and a frame that
// really changed, marks for redrawing both where the view was (in its superview, if any) and the whole view.
// Without `display` the frame is only set.
#include "platform/drawing/geometry.h"

class HXView;

void improvedSetFrame(HXView& view, HXRect frame, bool display);
void improvedSetFrameSize(HXView& view, HXSize size, bool display);
void improvedSetFrameOrigin(HXView& view, HXPoint origin, bool display);
