/*
 * Runs one thread's event loop in named modes: each pass hands over work queued by other threads,
 * fires due timers, runs queued performs, dispatches window-backend event hooks, works out how
 * long it may sleep, polls file descriptors plus a wake-up eventfd, then serves whatever became
 * ready. runInMode repeats passes until a stop, a handled source or the time limit, and keeps a
 * mode stack and stop-flag stack so runs can nest. Observers are told of entry, of going to sleep,
 * of each pass end and of exit. Only the cross-thread queue is guarded by a mutex; every other
 * part of State has no lock. With a manual clock a pass never sleeps on a timer; it moves the
 * clock forward by the time it would have waited.
 */
#include "platform/basekit/run_loop.h"

#include "platform/basekit/error.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/uncaught_exception.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Infinity stands for "no limit": runInMode treats seconds >= kForever as unbounded, and a wait of
// kForever becomes a poll timeout of -1.
constexpr HXTimeInterval kForever = std::numeric_limits<HXTimeInterval>::infinity();

// Captured while the library is loaded, which happens on the main thread before main() runs.
const std::thread::id gMainThread = std::this_thread::get_id();

// A descriptor watched by the loop. events == 0 or fd < 0 keeps it out of the poll set. removed
// lets a pass that still holds this shared_ptr skip a source erased from the map by a callback.
struct FdSource {
    HXRunLoopSourceID id = 0;
    int fd = -1;
    uint32_t events = 0;
    HXRunLoop::FileDescriptorCallback callback;
    HXRunLoopModes modes;
    bool removed = false;
};

// dispatch returns true when it handled events. A negative maximumWait means the hook never forces
// a wake-up. descriptors and pending stay empty until setEventHookWait sets them.
struct EventHook {
    HXRunLoopSourceID id = 0;
    std::function<bool()> dispatch;
    HXTimeInterval maximumWait = -1;
    std::function<std::vector<int>()> descriptors;
    std::function<bool()> pending;
    HXRunLoopModes modes;
    bool removed = false;
};

// activities is a bit mask; the observer is called for an activity when the two share a bit.
struct Observer {
    HXRunLoopSourceID id = 0;
    uint32_t activities = 0;
    std::function<void(HXRunLoopActivity)> callback;
    HXRunLoopModes modes;
    bool removed = false;
};

// cancelled is also set once the perform has run, so a later cancel finds nothing to do.
struct QueuedPerform {
    int order = 0;
    uint64_t sequence = 0;
    std::function<void()> fn;
    HXRunLoopModes modes;
    const void* target = nullptr;
    bool cancelled = false;
};

// The weak_ptr leaves ownership to the loop's timer list, so a fired or invalidated timer is not
// kept alive by this record.
struct DelayedPerform {
    const void* target = nullptr;
    std::string name;
    std::weak_ptr<HXTimer> timer;
};

struct TimerEntry {
    std::shared_ptr<HXTimer> timer;
    HXRunLoopModes modes;
};

// Work handed over by another thread; `done` is signalled when a waiting caller may go on.
struct CrossThreadWork {
    std::function<void()> fn;
    HXRunLoopModes modes;
    // Shared between the posting thread and the pass, so either side may leave its scope first.
    struct Waiter {
        std::mutex lock;
        std::condition_variable condition;
        bool done = false;
    };
    std::shared_ptr<Waiter> waiter;
};

// Appends only modes not already present and keeps their order; duplicates in `modes` are ignored.
void addModes(HXRunLoopModes& into, const HXRunLoopModes& modes)
{
    for (const auto& mode : modes) {
        if (std::find(into.begin(), into.end(), mode) == into.end())
            into.push_back(mode);
    }
}

} // namespace

struct HXRunLoop::State {
    // Modes served by an entry registered under the HXRunLoopCommonModes marker.
    std::set<std::string> commonModes { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode,
        HXModalPanelRunLoopMode };
    // One entry per run in progress; the back is the current mode.
    std::vector<std::string> modeStack;
    // Parallel to modeStack, so stop() affects only the innermost run.
    std::vector<bool> stopRequested; // one flag per run in progress

    std::vector<TimerEntry> timers;
    // Tie-breaker for timers with equal fire dates: lower values were added earlier.
    uint64_t timerOrder = 0;
    std::vector<DelayedPerform> delayedPerforms;
    std::vector<std::shared_ptr<QueuedPerform>> performs;
    uint64_t performSequence = 0;

    std::map<HXRunLoopSourceID, std::shared_ptr<FdSource>> sources;
    std::map<HXRunLoopSourceID, std::shared_ptr<EventHook>> hooks;
    std::map<HXRunLoopSourceID, std::shared_ptr<Observer>> observers;
    HXRunLoopSourceID nextID = 1;

    // Written by runPass, read by runInMode to decide whether one more pass is owed.
    bool lastPassWaited = false;

    // -1 when eventfd creation failed; cross-thread work then waits for the loop to wake for
    // another reason.
    int wakeFd = -1;
    std::mutex crossThreadLock;
    std::vector<CrossThreadWork> crossThread;

    // Matches a mode directly or through the common-modes marker. For example, modes
    // {HXRunLoopCommonModes} serves HXEventTrackingRunLoopMode, because that mode is in
    // commonModes.
    bool serves(const HXRunLoopModes& modes, const std::string& mode) const
    {
        for (const auto& m : modes) {
            if (m == mode)
                return true;
            if (m == HXRunLoopCommonModes && commonModes.count(mode))
                return true;
        }
        return false;
    }

    // Linear search by pointer identity; nullptr when the timer is not in this loop.
    TimerEntry* findTimer(const HXTimer* timer)
    {
        for (auto& entry : timers) {
            if (entry.timer.get() == timer)
                return &entry;
        }
        return nullptr;
    }
};

// MARK: Clocks

HXTimeInterval HXMonotonicClock::now() const
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, tv_sec 5 and tv_nsec 250000000 give 5.25 seconds. The monotonic clock ignores
    // changes to the wall clock.
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void HXManualClock::advance(HXTimeInterval seconds)
{
    // Negative advances are treated as zero, so the clock never goes backwards.
    if (seconds < 0)
        seconds = 0;
    // Without a run loop the clock simply jumps. With one, the loop runs for the interval, and
    // each sleeping pass moves the clock forward by its wait.
    if (!_runLoop) {
        _now += seconds;
        return;
    }
    std::string mode = _runLoop->currentMode();
    // Outside any run, timers in the default mode are served.
    if (mode.empty())
        mode = HXDefaultRunLoopMode;
    // Taken before the run, because the passes move _now themselves.
    HXTimeInterval target = _now + seconds;
    _runLoop->runInMode(mode, seconds, false);
    // A stop() from a callback may end the run early; the clock still arrives where it was sent.
    if (_now < target)
        _now = target;
}

// MARK: Life

HXRunLoop& HXRunLoop::main()
{
    // Never destroyed: objects with static lifetime may still remove their sources at exit.
    static HXRunLoop* loop = new HXRunLoop();
    return *loop;
}

bool HXRunLoop::isMainThread()
{
    return std::this_thread::get_id() == gMainThread;
}

HXRunLoop::HXRunLoop()
    : _clock(std::make_shared<HXMonotonicClock>())
    , _state(std::make_unique<State>())
{
    // Non-blocking, so wakeUp's write and the pass's read never stall. Writes add up in the
    // counter until one read clears it.
    _state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_state->wakeFd < 0)
        HXLog("HXRunLoop: eventfd failed: " + HXError::posix(errno).localizedDescription());
}

HXRunLoop::~HXRunLoop()
{
    // Timers that outlive the loop lose their pointer to it.
    for (auto& entry : _state->timers)
        entry.timer->_runLoop = nullptr;
    _clock->attach(nullptr);
    if (_state->wakeFd >= 0)
        ::close(_state->wakeFd);
}

void HXRunLoop::setClock(std::shared_ptr<HXClock> clock)
{
    // Passing null restores the real clock. The old clock is detached before the new one is
    // attached.
    if (!clock)
        clock = std::make_shared<HXMonotonicClock>();
    _clock->attach(nullptr);
    _clock = std::move(clock);
    _clock->attach(this);
}

// MARK: Modes

const std::string& HXRunLoop::currentMode() const
{
    // A static empty string keeps the returned reference valid when no run is in progress.
    static const std::string none;
    return _state->modeStack.empty() ? none : _state->modeStack.back();
}

void HXRunLoop::addCommonMode(const std::string& mode)
{
    // The marker is refused, so it can never be a member of the set it stands for.
    if (mode != HXRunLoopCommonModes)
        _state->commonModes.insert(mode);
}

bool HXRunLoop::isCommonMode(const std::string& mode) const
{
    return _state->commonModes.count(mode) != 0;
}

int HXRunLoop::runDepth() const
{
    return int(_state->modeStack.size());
}

// MARK: Timers

void HXRunLoop::addTimer(const std::shared_ptr<HXTimer>& timer, const std::string& mode)
{
    addTimer(timer, HXRunLoopModes { mode });
}

void HXRunLoop::addTimer(const std::shared_ptr<HXTimer>& timer, const HXRunLoopModes& modes)
{
    // A null or already invalid timer is ignored. A timer owned by another loop is refused with a
    // log message.
    if (!timer || !timer->isValid())
        return;
    if (timer->_runLoop && timer->_runLoop != this) {
        HXLog("HXRunLoop: a timer can belong to one run loop only");
        return;
    }
    // Adding a known timer again only widens its modes; its order and fire date stay unchanged.
    if (TimerEntry* entry = _state->findTimer(timer.get())) {
        addModes(entry->modes, modes);
        return;
    }
    timer->_runLoop = this;
    timer->_order = ++_state->timerOrder;
    TimerEntry entry { timer, {} };
    addModes(entry.modes, modes);
    _state->timers.push_back(std::move(entry));
}

void HXRunLoop::timerDidChange(HXTimer&)
{
    // Fire dates are read afresh on every pass; nothing is cached.
}

// Drops the loop's shared_ptr; any timer copy already taken by a pass stays alive until that pass
// ends.
void HXRunLoop::timerDidInvalidate(HXTimer& timer)
{
    auto& timers = _state->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                     [&](const TimerEntry& e) { return e.timer.get() == &timer; }),
        timers.end());
}

// A pending perform for this mode returns now(), which makes the computed wait zero. Otherwise the
// result is the earliest fire date of a valid timer serving the mode, or kForever. Cross-thread
// work is not considered here; runPass's pendingWork checks it.
HXTimeInterval HXRunLoop::nextFireDate(const std::string& mode) const
{
    // A perform queued for the mode runs on the next pass.
    for (const auto& p : _state->performs)
        if (!p->cancelled && _state->serves(p->modes, mode))
            return now();
    HXTimeInterval next = kForever;
    for (const auto& entry : _state->timers) {
        if (entry.timer->isValid() && _state->serves(entry.modes, mode))
            next = std::min(next, entry.timer->fireDate());
    }
    return next;
}

// MARK: Performs

void HXRunLoop::performAfterDelay(
    const void* target, HXTimeInterval delay, std::function<void()> fn, const HXRunLoopModes& modes)
{
    performAfterDelay(target, std::string(), delay, std::move(fn), modes);
}

void HXRunLoop::performAfterDelay(const void* target, const std::string& name, HXTimeInterval delay,
    std::function<void()> fn, const HXRunLoopModes& modes)
{
    // Records whose timer is gone or no longer valid are pruned here, so the list does not grow
    // with fired performs.
    auto& performs = _state->delayedPerforms;
    performs.erase(std::remove_if(performs.begin(), performs.end(),
                       [](const DelayedPerform& p) {
                           auto timer = p.timer.lock();
                           return !timer || !timer->isValid();
                       }),
        performs.end());
    // A negative delay is clamped to 0, so the timer fires on the next pass. Interval 0 with
    // repeat false makes a one-shot timer.
    auto timer = std::make_shared<HXTimer>(
        now() + std::max(0.0, delay), 0.0, false, [fn = std::move(fn)](HXTimer&) { fn(); });
    addTimer(timer, modes);
    performs.push_back({ target, name, timer });
}

void HXRunLoop::cancelPerformRequests(const void* target)
{
    // Collected first: invalidating a timer may run destructors that queue or cancel other performs.
    std::vector<std::shared_ptr<HXTimer>> doomed;
    for (auto& p : _state->delayedPerforms) {
        if (p.target == target) {
            if (auto timer = p.timer.lock())
                doomed.push_back(timer);
        }
    }
    // A null target never matches queued performs, so performs queued without a target cannot be
    // cancelled this way. Delayed performs with a null target are still matched.
    for (auto& p : _state->performs) {
        if (p->target == target && target)
            p->cancelled = true;
    }
    auto& performs = _state->performs;
    performs.erase(
        std::remove_if(performs.begin(), performs.end(), [](const auto& p) { return p->cancelled; }),
        performs.end());
    // Invalidated only after the loop's lists are consistent again.
    for (auto& timer : doomed)
        timer->invalidate();
}

// Cancels only delayed performs whose target and name both match; queued performs are untouched.
// An empty name matches performs added through the unnamed overload.
void HXRunLoop::cancelPerformRequests(const void* target, const std::string& name)
{
    std::vector<std::shared_ptr<HXTimer>> doomed;
    for (auto& p : _state->delayedPerforms) {
        if (p.target == target && p.name == name) {
            if (auto timer = p.timer.lock())
                doomed.push_back(timer);
        }
    }
    for (auto& timer : doomed)
        timer->invalidate();
}

// Runs on a later pass in any served mode. Lower order runs first, and equal orders keep queue
// order.
void HXRunLoop::perform(std::function<void()> fn, int order, const HXRunLoopModes& modes, const void* target)
{
    auto p = std::make_shared<QueuedPerform>();
    p->order = order;
    p->sequence = ++_state->performSequence;
    p->fn = std::move(fn);
    p->modes = modes;
    p->target = target;
    _state->performs.push_back(std::move(p));
}

void HXRunLoop::performOnMainThread(std::function<void()> fn, bool wait, const HXRunLoopModes& modes)
{
    // Waiting on the main thread for itself would deadlock, so the work runs inline. Without wait,
    // it is queued even on the main thread.
    if (wait && isMainThread()) {
        fn();
        return;
    }
    HXRunLoop& loop = main();
    CrossThreadWork work { std::move(fn), modes, nullptr };
    std::shared_ptr<CrossThreadWork::Waiter> waiter;
    if (wait) {
        waiter = std::make_shared<CrossThreadWork::Waiter>();
        work.waiter = waiter;
    }
    {
        std::lock_guard guard(loop._state->crossThreadLock);
        loop._state->crossThread.push_back(std::move(work));
    }
    loop.wakeUp();
    if (waiter) {
        std::unique_lock lock(waiter->lock);
        // The predicate covers spurious wake-ups. The caller stays blocked until a main-loop pass
        // in one of `modes` has run fn.
        waiter->condition.wait(lock, [&] { return waiter->done; });
    }
}

void HXRunLoop::wakeUp()
{
    if (_state->wakeFd < 0)
        return;
    uint64_t one = 1;
    // Adds 1 to the eventfd counter, which makes the wake descriptor readable in the next poll.
    ssize_t n = ::write(_state->wakeFd, &one, sizeof one);
    (void)n; // a full counter already means "awake"
}

// MARK: Sources, hooks, observers

HXRunLoopSourceID HXRunLoop::addFileDescriptor(
    int fd, uint32_t events, FileDescriptorCallback callback, const HXRunLoopModes& modes)
{
    auto source = std::make_shared<FdSource>();
    // Sources, hooks and observers draw IDs from one counter, so removeSource can search all three
    // maps by ID.
    source->id = _state->nextID++;
    source->fd = fd;
    source->events = events;
    source->callback = std::move(callback);
    source->modes = modes;
    _state->sources[source->id] = source;
    return source->id;
}

void HXRunLoop::setFileDescriptorEvents(HXRunLoopSourceID id, uint32_t events)
{
    auto it = _state->sources.find(id);
    // Setting events to 0 stops polling without removing the source. Unknown IDs are ignored.
    if (it != _state->sources.end())
        it->second->events = events;
}

void HXRunLoop::removeSource(HXRunLoopSourceID id)
{
    if (auto it = _state->sources.find(id); it != _state->sources.end()) {
        // Marked before erasing, so a pass holding its own copy skips it. An unknown ID does
        // nothing.
        it->second->removed = true;
        _state->sources.erase(it);
    }
    if (auto it = _state->hooks.find(id); it != _state->hooks.end()) {
        it->second->removed = true;
        _state->hooks.erase(it);
    }
    if (auto it = _state->observers.find(id); it != _state->observers.end()) {
        it->second->removed = true;
        _state->observers.erase(it);
    }
}

HXRunLoopSourceID HXRunLoop::addEventHook(
    std::function<bool()> dispatch, HXTimeInterval maximumWait, const HXRunLoopModes& modes)
{
    auto hook = std::make_shared<EventHook>();
    hook->id = _state->nextID++;
    hook->dispatch = std::move(dispatch);
    hook->maximumWait = maximumWait;
    hook->modes = modes;
    _state->hooks[hook->id] = hook;
    return hook->id;
}

void HXRunLoop::setEventHookWait(
    HXRunLoopSourceID id, std::function<std::vector<int>()> descriptors, std::function<bool()> pending)
{
    auto it = _state->hooks.find(id);
    if (it == _state->hooks.end())
        return;
    it->second->descriptors = std::move(descriptors);
    it->second->pending = std::move(pending);
}

HXRunLoopSourceID HXRunLoop::addObserver(
    uint32_t activities, std::function<void(HXRunLoopActivity)> callback, const HXRunLoopModes& modes)
{
    auto observer = std::make_shared<Observer>();
    observer->id = _state->nextID++;
    observer->activities = activities;
    observer->callback = std::move(callback);
    observer->modes = modes;
    _state->observers[observer->id] = observer;
    return observer->id;
}

// MARK: Running

namespace {

void notifyObservers(HXRunLoop::State& state, HXRunLoopActivity activity, const std::string& mode)
{
    // Snapshot first, so callbacks may add or remove observers. An observer removed during
    // notification is skipped. One added during notification is not called for this activity.
    std::vector<std::shared_ptr<Observer>> snapshot;
    for (auto& [id, observer] : state.observers) {
        if ((observer->activities & activity) && state.serves(observer->modes, mode))
            snapshot.push_back(observer);
    }
    for (auto& observer : snapshot) {
        if (!observer->removed)
            observer->callback(activity);
    }
}

} // namespace

HXRunLoopRunResult HXRunLoop::runInMode(
    const std::string& mode, HXTimeInterval seconds, bool returnAfterSourceHandled)
{
    // Example: seconds 0 gives limit = now(), so exactly one pass runs unless that pass slept.
    // Negative seconds behave like 0.
    HXTimeInterval limit = seconds >= kForever ? kForever : now() + std::max(0.0, seconds);
    _state->modeStack.push_back(mode);
    _state->stopRequested.push_back(false);
    // Popped even when a callback throws, so that the loop's idea of its current mode stays right.
    struct RunGuard {
        HXRunLoop::State& state;
        const std::string& mode;
        ~RunGuard()
        {
            notifyObservers(state, HXRunLoopExit, mode);
            state.stopRequested.pop_back();
            state.modeStack.pop_back();
        }
    } guard { *_state, mode };
    // When a pass ends, stop is checked before the handled-source result, and that before the
    // timeout.
    notifyObservers(*_state, HXRunLoopEntry, mode);
    for (;;) {
        bool handled = runPass(mode, limit);
        bool waited = _state->lastPassWaited;
        if (_state->stopRequested.back())
            return HXRunLoopRunResult::Stopped;
        if (returnAfterSourceHandled && handled)
            return HXRunLoopRunResult::HandledSource;
        // After a pass that slept, one more pass serves what fell due at the very end.
        if (now() >= limit && !waited)
            return HXRunLoopRunResult::TimedOut;
    }
}

bool HXRunLoop::runMode(const std::string& mode, HXTimeInterval limitDate)
{
    // limitDate is absolute. The result is true only when a pass handled something; a stop or
    // timeout gives false.
    return runInMode(mode, std::max(0.0, limitDate - now()), true) == HXRunLoopRunResult::HandledSource;
}

void HXRunLoop::runUntilDate(HXTimeInterval limitDate)
{
    runInMode(HXDefaultRunLoopMode, std::max(0.0, limitDate - now()), false);
}

void HXRunLoop::run()
{
    // Only stop() ends this run.
    runInMode(HXDefaultRunLoopMode, kForever, false);
}

void HXRunLoop::stop()
{
    // Outside any run this does nothing.
    if (!_state->stopRequested.empty())
        _state->stopRequested.back() = true;
}

bool HXRunLoop::runPass(const std::string& mode, HXTimeInterval limitDate)
{
    State& state = *_state;
    bool handled = false;
    state.lastPassWaited = false;

    // 1. Work handed over by other threads.
    std::vector<CrossThreadWork> work;
    {
        std::lock_guard guard(state.crossThreadLock);
        auto& queue = state.crossThread;
        // The lock is held only while splitting, so the work may post more work. stable_partition
        // keeps both halves in submission order.
        auto split = std::stable_partition(queue.begin(), queue.end(),
            [&](const CrossThreadWork& w) { return !state.serves(w.modes, mode); });
        std::move(split, queue.end(), std::back_inserter(work));
        queue.erase(split, queue.end());
    }
    for (auto& w : work) {
        // The waiting thread is released even when the work throws.
        struct Release {
            std::shared_ptr<CrossThreadWork::Waiter> waiter;
            ~Release()
            {
                if (!waiter)
                    return;
                std::lock_guard guard(waiter->lock);
                waiter->done = true;
                waiter->condition.notify_all();
            }
        } release { w.waiter };
        handled = true;
        HXRunCatchingUncaughtExceptions(w.fn);
    }

    // 2. Due timers, earliest first (equal dates in the order they were added).
    HXTimeInterval current = now();
    std::vector<std::shared_ptr<HXTimer>> due;
    for (const auto& entry : state.timers) {
        if (entry.timer->isValid() && entry.timer->fireDate() <= current && state.serves(entry.modes, mode))
            due.push_back(entry.timer);
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        // Example: dates 5, 3, 3 with orders 1, 2, 3 fire in the order 2, 3, 1.
        return a->fireDate() != b->fireDate() ? a->fireDate() < b->fireDate() : a->_order < b->_order;
    });
    for (auto& timer : due) {
        // An earlier callback may have invalidated it, moved it or taken it out of this mode.
        if (!timer->isValid() || timer->fireDate() > current)
            continue;
        TimerEntry* entry = state.findTimer(timer.get());
        if (!entry || !state.serves(entry->modes, mode))
            continue;
        timer->fireScheduled(current);
        handled = true;
    }

    // 3. Queued performs, by order.
    std::vector<std::shared_ptr<QueuedPerform>> batch;
    {
        // Performs queued by this batch land back in state.performs and wait for the next pass;
        // pendingWork then makes that pass start at once.
        auto& queue = state.performs;
        auto split = std::stable_partition(
            queue.begin(), queue.end(), [&](const auto& p) { return !state.serves(p->modes, mode); });
        std::move(split, queue.end(), std::back_inserter(batch));
        queue.erase(split, queue.end());
        // Order 0 runs before order 1; equal orders keep the order they were queued in.
        std::stable_sort(
            batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    }
    for (auto& p : batch) {
        if (p->cancelled)
            continue;
        p->cancelled = true; // ran: a later cancel has nothing to do
        HXRunCatchingUncaughtExceptions(p->fn);
        handled = true;
    }

    // 4. Event hooks of window backends.
    std::vector<std::shared_ptr<EventHook>> hooks;
    for (auto& [id, hook] : state.hooks) {
        if (state.serves(hook->modes, mode))
            hooks.push_back(hook);
    }
    // Every hook serving the mode is dispatched once before the wait is computed, whether or not
    // it has new events.
    for (auto& hook : hooks) {
        if (!hook->removed && hook->dispatch())
            handled = true;
    }
    // The connections the hooks' events arrive on, asked afresh: a backend may learn of one only now.
    std::vector<std::vector<int>> hookDescriptors(hooks.size());
    auto readHookDescriptors = [&] {
        for (size_t i = 0; i < hooks.size(); ++i) {
            hookDescriptors[i].clear();
            if (!hooks[i]->removed && hooks[i]->descriptors)
                hookDescriptors[i] = hooks[i]->descriptors();
        }
    };
    // A hook that cannot be waited on is polled: the loop wakes every maximumWait for it.
    auto hookWait = [&] {
        HXTimeInterval limit = kForever;
        for (size_t i = 0; i < hooks.size(); ++i) {
            if (!hooks[i]->removed && hooks[i]->maximumWait >= 0 && hookDescriptors[i].empty())
                limit = std::min(limit, hooks[i]->maximumWait);
        }
        return limit;
    };

    // 5. How long to wait.
    auto pendingWork = [&] {
        for (const auto& p : state.performs) {
            if (state.serves(p->modes, mode))
                return true;
        }
        std::lock_guard guard(state.crossThreadLock);
        for (const auto& w : state.crossThread) {
            if (state.serves(w.modes, mode))
                return true;
        }
        return false;
    };
    // Example: nothing handled, a timer due in 2 s, a limit 10 s away and a polled hook with
    // maximumWait 0.1 give a wait of 0.1.
    auto waitTime = [&] {
        if (handled || pendingWork())
            return 0.0;
        readHookDescriptors();
        HXTimeInterval t = std::min(nextFireDate(mode), limitDate) - now();
        t = std::min(t, hookWait());
        return std::max(0.0, t);
    };
    HXTimeInterval wait = waitTime();
    // Recomputed after the observers, since they may have queued work or changed timers.
    if (wait > 0) {
        notifyObservers(state, HXRunLoopBeforeWaiting, mode);
        wait = waitTime();
    }
    // The observers (drawing, above all) talk to the window system, which may read its events into its own
    // queue on the way: those would never wake the poll below.
    std::vector<bool> hookReady(hooks.size(), false);
    if (wait > 0) {
        for (size_t i = 0; i < hooks.size(); ++i) {
            if (!hooks[i]->removed && hooks[i]->pending && hooks[i]->pending()) {
                hookReady[i] = true;
                wait = 0;
            }
        }
    }

    // 6. Poll the descriptors (and sleep, on the real clock).
    std::vector<std::shared_ptr<FdSource>> polled;
    std::vector<pollfd> fds;
    // Layout of fds: the wake descriptor at 0 (when present), then one slot per entry of `polled`,
    // then the hook descriptors from firstHookFd on.
    if (state.wakeFd >= 0)
        fds.push_back({ state.wakeFd, POLLIN, 0 });
    for (auto& [id, source] : state.sources) {
        if (source->events == 0 || source->fd < 0 || !state.serves(source->modes, mode))
            continue;
        short events = 0;
        if (source->events & HXFileDescriptorReadable)
            events |= POLLIN;
        if (source->events & HXFileDescriptorWritable)
            events |= POLLOUT;
        fds.push_back({ source->fd, events, 0 });
        polled.push_back(source);
    }
    const size_t firstHookFd = fds.size();
    std::vector<size_t> hookOfFd;
    for (size_t i = 0; i < hooks.size(); ++i) {
        for (int fd : hookDescriptors[i]) {
            if (fd < 0)
                continue;
            fds.push_back({ fd, POLLIN, 0 });
            hookOfFd.push_back(i);
        }
    }
    // A manual clock never sleeps on a timeout. It polls with 0, or blocks indefinitely when
    // nothing is scheduled, so that only a descriptor or wakeUp can end the pass.
    bool manual = _clock->isManual();
    int ready = 0;
    if (manual || wait <= 0) {
        ready = ::poll(fds.data(), fds.size(), manual && wait >= kForever ? -1 : 0);
    } else if (wait >= kForever) {
        ready = ::poll(fds.data(), fds.size(), -1);
    } else {
        timespec ts {};
        ts.tv_sec = time_t(wait);
        // Example: wait 1.25 gives tv_sec 1 and tv_nsec 250000000.
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        ready = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
    }
    // EINTR is not logged. Any negative result skips serving in step 7.
    if (ready < 0 && errno != EINTR)
        HXLog("HXRunLoop: poll failed: " + HXError::posix(errno).localizedDescription());
    if (wait > 0) {
        // Set whenever the pass meant to sleep, even if poll returned early, so runInMode grants
        // one more pass.
        state.lastPassWaited = true;
        // The manual clock jumps by the full wait only when nothing became ready. Example: now 10,
        // wait 3 gives 13.
        if (manual && ready <= 0 && wait < kForever) {
            if (auto* clock = dynamic_cast<HXManualClock*>(_clock.get()))
                clock->setNow(clock->now() + wait);
        }
    }

    // 7. Serve the descriptors that became ready; a source removed or added meanwhile is left alone.
    if (ready > 0) {
        size_t first = 0;
        if (state.wakeFd >= 0) {
            first = 1;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                // Reading clears the counter, so the next poll does not return at once.
                ssize_t n = ::read(state.wakeFd, &count, sizeof count);
                (void)n;
            }
        }
        for (size_t i = first; i < firstHookFd; ++i) {
            short revents = fds[i].revents;
            if (!revents)
                continue;
            auto& source = polled[i - first];
            // A source whose descriptor differs from the one that was polled is skipped.
            if (source->removed || source->fd != fds[i].fd)
                continue;
            if (revents & POLLNVAL) {
                HXLog("HXRunLoop: descriptor " + std::to_string(source->fd)
                    + " was closed before its source was removed; the source is switched off");
                // With events set to 0 the source stays registered but is never polled again.
                source->events = 0;
                continue;
            }
            uint32_t events = 0;
            if (revents & (POLLIN | POLLPRI))
                events |= HXFileDescriptorReadable;
            if (revents & POLLOUT)
                events |= HXFileDescriptorWritable;
            // Hang-up or error is reported as the direction the source watches, so its read or
            // write sees the end of file or the error.
            if (revents & (POLLHUP | POLLERR))
                events |= (source->events & HXFileDescriptorReadable) ? HXFileDescriptorReadable
                                                                      : HXFileDescriptorWritable;
            // Masked to the requested events; a source that asked for neither direction gets no
            // call.
            events &= source->events;
            if (!events)
                continue;
            HXRunCatchingUncaughtExceptions([&] { source->callback(source->fd, events); });
            handled = true;
        }
        for (size_t i = firstHookFd; i < fds.size(); ++i) {
            if (fds[i].revents)
                hookReady[hookOfFd[i - firstHookFd]] = true;
        }
    }
    // A hook whose connection is readable, or whose queue already holds events, reads them now.
    for (size_t i = 0; i < hooks.size(); ++i) {
        // Hooks may dispatch a second time in the same pass, now for the events that arrived while
        // waiting.
        if (hookReady[i] && !hooks[i]->removed && hooks[i]->dispatch())
            handled = true;
    }

    // 8. The end of the pass.
    notifyObservers(state, HXRunLoopPassEnd, mode);
    return handled;
}
