/*
 * Keeps undo and redo as two stacks of groups, with `_open` holding the groups still being built,
 * innermost last. registerUndo appends an action to the innermost open group, opening one first
 * when none is open. closeTopGroup folds a nested group into its parent, or pushes a non-empty
 * outermost group onto the undo stack (the redo stack while undoing). run pops a group, sets the
 * state and opens a fresh group, so that whatever the popped actions register is collected for the
 * opposite direction. push and setLevelsOfUndo drop the oldest groups beyond the limit.
 */
#include "platform/basekit/undo_manager.h"

#include <algorithm>

void HXUndoManager::registerUndo(const void* target, Action action)
{
    // An action is dropped while any disable call is still unmatched; an empty closure is never
    // stored.
    if (!action || !isUndoRegistrationEnabled())
        return;
    // Only a fresh change clears redo. While undoing, the redo stack already holds earlier redo
    // groups that must survive.
    if (_state == State::Idle)
        _redoStack.clear();
    bool single = false;
    if (_open.empty()) {
        // Outside any group: an event group that stays open, or a group of just this action.
        _open.push_back({});
        ++_groupSerial;
        // With groupsByEvent, an idle registration leaves its group open so that later ones join
        // it until endEventGroup or undo. Otherwise `single` closes it at once: two plain
        // registrations give two undo steps.
        if (_groupsByEvent && _state == State::Idle)
            _eventGroupOpen = true;
        else
            single = true;
    }
    _open.back().entries.push_back({ target, std::move(action) });
    ++_registrations;
    if (single)
        closeTopGroup();
}

void HXUndoManager::beginUndoGrouping()
{
    // The serial moves only for outermost groups; nested beginnings share their parent's serial.
    if (_open.empty())
        ++_groupSerial;
    _open.push_back({});
}

void HXUndoManager::endUndoGrouping()
{
    if (_open.empty())
        return;
    // Ending the outermost group also ends an event group if that is the one closed, so a later
    // endEventGroup cannot close a group opened after it.
    if (_open.size() == 1)
        _eventGroupOpen = false;
    closeTopGroup();
}

void HXUndoManager::endEventGroup()
{
    // Only when the event group is the sole open group: with an explicit group nested inside it,
    // nothing closes and the flag stays set.
    if (_eventGroupOpen && _open.size() == 1) {
        _eventGroupOpen = false;
        closeTopGroup();
    }
}

// Closes the innermost group: a nested group becomes part of its parent; the outermost goes onto
// the stack that the current state writes to. Empty groups leave no trace.
void HXUndoManager::closeTopGroup()
{
    Group group = std::move(_open.back());
    _open.pop_back();
    if (!_open.empty()) {
        Group& parent = _open.back();
        for (auto& entry : group.entries)
            parent.entries.push_back(std::move(entry));
        // A nested group's name only fills a parent that has none; the parent's own name wins.
        if (parent.actionName.empty())
            parent.actionName = std::move(group.actionName);
        return;
    }
    if (group.entries.empty())
        return;
    // While redoing the state is not Undoing, so a redo's group lands on the undo stack.
    push(_state == State::Undoing ? _redoStack : _undoStack, std::move(group));
}

void HXUndoManager::push(std::vector<Group>& stack, Group group)
{
    stack.push_back(std::move(group));
    // Example: with levels 3, a push that makes 4 groups erases the single oldest at the front.
    if (_levels > 0 && stack.size() > _levels)
        stack.erase(stack.begin(), stack.begin() + std::ptrdiff_t(stack.size() - _levels));
}

void HXUndoManager::setActionName(const std::string& name)
{
    // The name goes to the outermost open group, because nested groups merge into it. During undo
    // or redo, that is the group run opened, so an action can rename the opposite step.
    if (!_open.empty())
        _open.front().actionName = name;
    else if (!_undoStack.empty() && _state == State::Idle)
        _undoStack.back().actionName = name;
}

std::string HXUndoManager::undoActionName() const
{
    // An open event group with entries is what undo would reverse first, because undo closes it
    // before running.
    if (_eventGroupOpen && !_open.empty() && !_open.front().entries.empty())
        return _open.front().actionName;
    return _undoStack.empty() ? std::string() : _undoStack.back().actionName;
}

std::string HXUndoManager::redoActionName() const
{
    return _redoStack.empty() ? std::string() : _redoStack.back().actionName;
}

std::string HXUndoManager::undoMenuTitleForUndoActionName(const std::string& name) const
{
    return name.empty() ? "Undo" : "Undo " + name;
}

std::string HXUndoManager::redoMenuTitleForUndoActionName(const std::string& name) const
{
    return name.empty() ? "Redo" : "Redo " + name;
}

std::string HXUndoManager::undoMenuItemTitle() const
{
    return undoMenuTitleForUndoActionName(undoActionName());
}

std::string HXUndoManager::redoMenuItemTitle() const
{
    return redoMenuTitleForUndoActionName(redoActionName());
}

bool HXUndoManager::canUndo() const
{
    if (_eventGroupOpen && !_open.empty() && !_open.front().entries.empty())
        return true;
    return !_undoStack.empty();
}

bool HXUndoManager::canRedo() const
{
    return !_redoStack.empty();
}

void HXUndoManager::undo()
{
    if (_state != State::Idle)
        return;
    // Closing the event group pushes it onto the undo stack, so this same call reverses it.
    endEventGroup();
    if (!_open.empty())
        return; // an explicit group is still being built
    run(_undoStack, State::Undoing);
}

void HXUndoManager::redo()
{
    if (_state != State::Idle || !_open.empty())
        return;
    run(_redoStack, State::Redoing);
}

// Pops the top group of `from` and runs its actions last to first inside a group of their own,
// which collects what they register for the opposite direction.
void HXUndoManager::run(std::vector<Group>& from, State state)
{
    // An empty stack leaves the state untouched.
    if (from.empty())
        return;
    Group group = std::move(from.back());
    from.pop_back();

    // The destructor runs on a normal return and when an action throws. It closes every open group
    // (run's and any an action left open) while `_state` still chooses the target stack, and only
    // then returns to Idle.
    struct Restore {
        HXUndoManager& manager;
        ~Restore()
        {
            while (!manager._open.empty())
                manager.closeTopGroup();
            manager._state = State::Idle;
        }
    };
    _state = state;
    Restore restore { *this };
    ++_groupSerial;
    _open.push_back({});
    // The opposite step keeps the same name for its menu title.
    _open.back().actionName = group.actionName;
    // Reverse order: the last action registered is undone first.
    for (auto it = group.entries.rbegin(); it != group.entries.rend(); ++it)
        it->action();
}

void HXUndoManager::setLevelsOfUndo(size_t levels)
{
    _levels = levels;
    // A limit of 0 keeps every group and trims nothing.
    if (_levels == 0)
        return;
    for (auto* stack : { &_undoStack, &_redoStack })
        if (stack->size() > _levels)
            stack->erase(stack->begin(), stack->begin() + std::ptrdiff_t(stack->size() - _levels));
}

void HXUndoManager::removeAllActions()
{
    _undoStack.clear();
    _redoStack.clear();
    // Open groups are discarded with their entries, including an event group, whose flag is reset
    // with it.
    _open.clear();
    _eventGroupOpen = false;
}

void HXUndoManager::removeAllActionsWithTarget(const void* target)
{
    auto strip = [target](Group& group) {
        std::erase_if(group.entries, [target](const Entry& e) { return e.target == target; });
    };
    for (auto* stack : { &_undoStack, &_redoStack }) {
        for (auto& group : *stack)
            strip(group);
        // Groups left empty are removed from the stacks. Open groups are kept even when empty: an
        // empty outermost group leaves nothing when it closes.
        std::erase_if(*stack, [](const Group& g) { return g.entries.empty(); });
    }
    for (auto& group : _open)
        strip(group);
}

void HXUndoManager::enableUndoRegistration()
{
    // An unmatched enable is ignored, so the counter never goes below zero.
    if (_disabled > 0)
        --_disabled;
}
