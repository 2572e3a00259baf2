/*
 * A table view that sends Delete or Backspace on its selected rows to its request data source
 * while the view is its window's first responder. A key the source declines goes on to
 * HXTableView.
 */
#include "app/mv_table_view.h"

#include "app/list_keys.h"
#include "platform/winkit/window.h"

MVTableView::MVTableView(HXRect frame)
    : HXTableView(frame)
{
}

void MVTableView::keyDown(const HXEvent& event)
{
    auto keep = shared_from_this();
    auto source = requestDataSource();
    auto win = window();
    if (MVListKeys::isBackwardDelete(event.firstCharacterIgnoringModifiers()) && source
        && !selectedRowIndexes().empty() && win && win->firstResponder().get() == this) {
        if (source->mvTableViewDeleteObjectsAtRows(*this, selectedRowIndexes()).value_or(false))
            return;
    }
    HXTableView::keyDown(event);
}
