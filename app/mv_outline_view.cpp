/*
 * An outline view that turns delete and open keys on its selected rows into requests to its
 * request data source, and turns Home and End into scrolling. keyDown and performKeyEquivalent
 * send requests only while canSendRequest holds. A key the source declines or leaves unanswered
 * falls through to HXOutlineView, and drags from the view offer only linking.
 */
#include "app/mv_outline_view.h"

#include "app/list_keys.h"
#include "platform/winkit/window.h"

MVOutlineView::MVOutlineView(HXRect frame)
    : HXOutlineView(frame)
{
}

bool MVOutlineView::canSendRequest() const
{
    auto win = window();
    return !selectedRowIndexes().empty() && win && win->firstResponder().get() == this;
}

void MVOutlineView::keyDown(const HXEvent& event)
{
    // Keeps a strong reference to the view until keyDown returns, whatever the source does while
    // answering.
    auto keep = shared_from_this();
    char32_t key = event.firstCharacterIgnoringModifiers();
    auto source = requestDataSource();
    if (MVListKeys::isDelete(key) && source && canSendRequest()) {
        // The confirming request when the source answers it, else the plain one: never a request the
        // source does not handle.
        HXIndexSet rows = selectedRowIndexes();
        auto answer = source->mvOutlineViewDeleteObjectsAtRows(*this, rows, true);
        if (!answer)
            answer = source->mvOutlineViewDeleteObjectsAtRows(*this, rows);
        if (answer.value_or(false))
            return;
    } else if (MVListKeys::isOpen(key) && source && canSendRequest()) {
        if (source->mvOutlineViewOpenObjectsAtRows(*this, selectedRowIndexes()).value_or(false))
            return;
    } else if (key == HXHomeFunctionKey) {
        if (numberOfRows() > 0)
            scrollRowToVisible(0);
        // Home scrolls to the first row and never reaches HXOutlineView. End, below, scrolls to
        // the last row and then still passes the key on.
        return;
    } else if (key == HXEndFunctionKey) {
        if (numberOfRows() > 0)
            scrollRowToVisible(numberOfRows() - 1);
    }
    HXOutlineView::keyDown(event);
}

bool MVOutlineView::performKeyEquivalent(const HXEvent& event)
{
    if (event.type() != HXKeyDown)
        return false;
    char32_t key = event.firstCharacterIgnoringModifiers();
    bool commandDelete = MVListKeys::isBackwardDelete(key) && (event.modifierFlags() & HXCommandKeyMask);
    bool forwardDelete = key == HXDeleteFunctionKey;
    auto source = requestDataSource();
    if (!(commandDelete || forwardDelete) || !source || !canSendRequest())
        return false;
    auto keep = shared_from_this();
    HXIndexSet rows = selectedRowIndexes();
    // Here the plain request is tried first and the one with false second, the reverse of keyDown.
    // Command-Backspace with rows 2 and 5 selected sends one request covering both rows.
    auto answer = source->mvOutlineViewDeleteObjectsAtRows(*this, rows);
    if (!answer)
        answer = source->mvOutlineViewDeleteObjectsAtRows(*this, rows, false);
    return answer.value_or(false);
}

unsigned MVOutlineView::draggingSourceOperationMaskForLocal(bool)
{
    return HXDragOperationLink;
}
