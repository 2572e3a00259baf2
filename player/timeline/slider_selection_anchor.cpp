/*
 * Picks the fixed end once per drag, from the source's selection and current time, then writes an
 * ordered start and end on every call until reset.
 */
#include "player/timeline/slider_selection_anchor.h"

#include "player/timeline/slider_media_source_protocol.h"

#include <algorithm>

void MVPSliderSelectionAnchor::extend(MVPSliderMediaSourceProtocol& source, double percent)
{
    if (!_hasAnchor) {
        if (source.selectionDurationPercent() == 0) {
            _anchor = source.currentTimePercent();
        } else {
            double start = source.selectionStartPercent();
            double end = source.selectionEndPercent();
            // Ties move the end, as a click on the tick strip does.
            _anchor = (start + end) * 0.5 > percent ? end : start;
        }
        _hasAnchor = true;
    }
    // min and max keep start at or before end: with anchor 0.6 and pointer 0.2, the selection
    // becomes 0.2..0.6.
    source.setSelectionStartPercentSelectionEndPercent(std::min(_anchor, percent), std::max(_anchor, percent));
}
