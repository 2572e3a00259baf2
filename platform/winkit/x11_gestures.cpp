/*
 * Turns the X server's input extension into application events: raw wheel and touchpad scroll
 * steps, and XInput 2.4 pinches and swipes. HXX11GestureSource::start opens a connection of its
 * own and selects raw motion, raw button presses and device changes on the root window. It reads
 * the device list and the held modifiers, then hands the connection's descriptor to the main run
 * loop, whose callback runs State::readEvents. readEvents routes keyboard state to the
 * translator's modifier flags and device changes to readDevices. Every other XI event goes to
 * HXX11GestureTranslator::handleXIEvent, which keeps each gesture's state and posts through the
 * Poster to the window the TargetFinder names when the gesture begins. Pinches and swipes come
 * only for windows passed to watchWindow.
 */
#include "platform/winkit/x11_gestures.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/x11_modifier_map.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstring>
#include <set>

// ---- Translation ----

HXX11GestureTranslator::HXX11GestureTranslator(TargetFinder target, Poster post)
    : _target(std::move(target))
    , _post(std::move(post))
{
}

HXX11GestureTranslator::~HXX11GestureTranslator()
{
    // Cancels the delayed endScrollGesture that scroll schedules with this as owner; its lambda
    // captures this, so without the cancel the run loop could call into a destroyed translator.
    HXRunLoop::main().cancelPerformRequests(this);
}

void HXX11GestureTranslator::handleXIEvent(int evtype, const void* data)
{
    // Without event data there is nothing to read, and no gesture state changes.
    if (!data)
        return;
    // One timestamp serves every event posted for this one X event.
    const double now = HXRunLoop::main().now();
    switch (evtype) {
    case XI_GesturePinchBegin: {
        // No target means the pointer is over none of our windows: _pinch stays empty and every
        // update and end of this pinch is ignored. The scale is counted from 1, so updates
        // reporting 1.1 and then 1.25 post magnify changes of 0.1 and then 0.15.
        _pinch = target();
        _pinchScale = 1;
        if (_pinch)
            post(HXEvent::gestureEvent(HXEventTypeBeginGesture, _pinch->locationInWindow, now, _pinch->windowNumber,
                HXGestureSubtypeMagnify));
        break;
    }
    case XI_GesturePinchUpdate:
    case XI_GesturePinchEnd: {
        if (!_pinch)
            break;
        const auto* e = static_cast<const XIGesturePinchEvent*>(data);
        // Only an end carries the cancelled flag; a cancelled end posts no last magnify but still
        // posts the end-gesture event below.
        bool cancelled = evtype == XI_GesturePinchEnd && (e->flags & XIGesturePinchEventCancelled);
        // A non-finite scale counts as no change, so it never reaches an event and leaves
        // _pinchScale as it was.
        double change = std::isfinite(e->scale) ? e->scale - _pinchScale : 0;
        if (!cancelled && change != 0) {
            _pinchScale = e->scale;
            post(HXEvent::magnifyEvent(_pinch->locationInWindow, now, _pinch->windowNumber, change));
        }
        if (evtype == XI_GesturePinchEnd) {
            post(HXEvent::gestureEvent(HXEventTypeEndGesture, _pinch->locationInWindow, now, _pinch->windowNumber,
                HXGestureSubtypeMagnify));
            // Cleared so that stray updates after the end are dropped.
            _pinch.reset();
        }
        break;
    }
    case XI_GestureSwipeBegin:
        // A swipe posts nothing until it ends; only its summed travel decides whether it is one.
        _swipe = target();
        _swipeX = _swipeY = 0;
        break;
    case XI_GestureSwipeUpdate:
    case XI_GestureSwipeEnd: {
        if (!_swipe)
            break;
        const auto* e = static_cast<const XIGestureSwipeEvent*>(data);
        // The unaccelerated deltas are summed; when either one is not finite, the whole step is
        // skipped so both axes stay comparable.
        if (std::isfinite(e->delta_unaccel_x) && std::isfinite(e->delta_unaccel_y)) {
            _swipeX += e->delta_unaccel_x;
            _swipeY += e->delta_unaccel_y;
        }
        if (evtype != XI_GestureSwipeEnd)
            break;
        if (!(e->flags & XIGestureSwipeEventCancelled)) {
            double x = std::fabs(_swipeX), y = std::fabs(_swipeY);
            // The larger axis must reach kSwipeDistance and strictly exceed the other. Totals
            // (-80, 30) post deltaX -1; (40, 45) reach neither; (60, 60) tie and post nothing. A
            // positive _swipeY means the fingers went down, which posts deltaY -1.
            if (x >= kSwipeDistance && x > y)
                post(HXEvent::swipeEvent(
                    _swipe->locationInWindow, now, _swipe->windowNumber, _swipeX < 0 ? -1.0 : 1.0, 0));
            else if (y >= kSwipeDistance && y > x)
                post(HXEvent::swipeEvent(
                    _swipe->locationInWindow, now, _swipe->windowNumber, 0, _swipeY > 0 ? -1.0 : 1.0));
        }
        // Cleared on every end, cancelled or not.
        _swipe.reset();
        break;
    }
    case XI_RawMotion: {
        const auto* e = static_cast<const XIRawEvent*>(data);
        // Steps the server made up from wheel clicks come as those clicks (XI_RawButtonPress); the copy
        // sent again for the master device came already from its source.
        if ((e->flags & XIPointerEmulated) || e->deviceid != e->sourceid)
            break;
        // An unknown device, or one without scroll axes, moved the pointer only.
        const HXPointerDevice* device = deviceWithID(e->deviceid);
        if (!device || device->scrollAxes.empty())
            break;
        double right = 0, down = 0;
        int value = 0;
        // raw_values is packed: it holds only the valuators whose mask bit is set, in bit order.
        // So `value` counts set bits; with bits 0, 1 and 3 set, raw_values[2] belongs to valuator
        // 3.
        for (int bit = 0; bit < e->valuators.mask_len * 8; ++bit) {
            if (!XIMaskIsSet(e->valuators.mask, bit))
                continue;
            double v = e->raw_values ? e->raw_values[value] : 0;
            ++value;
            for (const auto& axis : device->scrollAxes) {
                // A zero increment would divide by zero and is skipped. The quotient counts wheel
                // clicks: increment 15 and a raw value of 7.5 give half a click down.
                if (axis.number != bit || !(axis.increment != 0) || !std::isfinite(v))
                    continue;
                (axis.horizontal ? right : down) += v / axis.increment;
            }
        }
        // A motion that touched no scroll axis posts nothing.
        if (right != 0 || down != 0)
            scroll(device, right, down);
        break;
    }
    case XI_RawButtonPress: {
        const auto* e = static_cast<const XIRawEvent*>(data);
        // A press the server emulated from smooth-scroll motion is skipped, so each step counts
        // once. That motion was scrolled already as XI_RawMotion.
        if ((e->flags & XIPointerEmulated) || e->deviceid != e->sourceid)
            break;
        // The device may be null here; scroll then treats the wheel as no touchpad.
        const HXPointerDevice* device = deviceWithID(e->deviceid);
        // In the X convention buttons 4 and 5 are the vertical wheel and 6 and 7 the horizontal
        // one. Button 4 gives clicksDown -1, one click up. Any other button scrolls nothing.
        switch (e->detail) {
        case 4: scroll(device, 0, -1); break;
        case 5: scroll(device, 0, 1); break;
        case 6: scroll(device, -1, 0); break;
        case 7: scroll(device, 1, 0); break;
        default: break;
        }
        break;
    }
    default:
        break;
    }
}

// The pointer points into _devices and is only good until the next setDevices.
const HXPointerDevice* HXX11GestureTranslator::deviceWithID(int id) const
{
    for (const auto& device : _devices)
        if (device.id == id)
            return &device;
    return nullptr;
}

void HXX11GestureTranslator::scroll(const HXPointerDevice* device, double clicksRight, double clicksDown)
{
    auto where = target();
    // With no window under the pointer the step is dropped whole, the touchpad's gesture state
    // included.
    if (!where)
        return;
    const double now = HXRunLoop::main().now();
    if (device && device->touchpad) {
        // Only a touchpad scroll's first step is classified, while neither flag is set. The flag
        // it sets holds until endScrollGesture. A first step (right 0.3, down 0.1) begins the drag
        // gesture; (0.2, 0.2) ties and stays a plain scroll.
        if (!_scrollGesture && !_scrollingUpright) {
            // The way the fingers set off decides: sideways is the drag gesture, anything else a scroll.
            if (std::fabs(clicksRight) > std::fabs(clicksDown)) {
                _scrollGesture = where;
                post(HXEvent::gestureEvent(HXEventTypeBeginGesture, where->locationInWindow, now,
                    where->windowNumber, HXGestureSubtypeTwoFingerDrag));
            } else {
                _scrollingUpright = true;
            }
        }
        // Drag steps go to the window the drag began in, in points: half a click right gives
        // deltaX -0.5 * 10 = -5.
        if (_scrollGesture)
            post(HXEvent::gestureEvent(HXEventTypeGesture, _scrollGesture->locationInWindow, now,
                _scrollGesture->windowNumber, HXGestureSubtypeTwoFingerDrag, -clicksRight * kPointsPerClick,
                -clicksDown * kPointsPerClick));
        auto& loop = HXRunLoop::main();
        loop.cancelPerformRequests(this);
        // Each step cancels and reschedules the timer, so the gesture ends kScrollGestureGap (0.25
        // s) after the last step, not after the first.
        loop.performAfterDelay(this, kScrollGestureGap, [this] { endScrollGesture(); }, { HXRunLoopCommonModes });
    }
    // Every step, a touchpad drag's included, is also a wheel event, negated so that positive
    // means left and up. The modifiers are the ones the server last told; until it has told any,
    // they are the ones HXEvent::modifierFlagsNow gives.
    post(HXEvent::scrollEvent(where->locationInWindow, _modifierFlags.value_or(HXEvent::modifierFlagsNow()),
        now, where->windowNumber, -clicksRight, -clicksDown));
}

void HXX11GestureTranslator::endScrollGesture()
{
    // Cancels the pending timer, so a direct call leaves no second end behind. It clears the
    // upright flag even when no drag is active, so the next touchpad scroll is classified afresh.
    HXRunLoop::main().cancelPerformRequests(this);
    _scrollingUpright = false;
    if (!_scrollGesture)
        return;
    Target where = *_scrollGesture;
    // Reset before posting, so a poster that asks isScrollGestureActive during the end event
    // already gets false.
    _scrollGesture.reset();
    post(HXEvent::gestureEvent(HXEventTypeEndGesture, where.locationInWindow, HXRunLoop::main().now(),
        where.windowNumber, HXGestureSubtypeTwoFingerDrag));
}

// ---- The X server's side ----

struct HXX11GestureSource::State {
    Display* display = nullptr;
    // The extension's major opcode, which readEvents compares with each generic event's extension.
    int opcode = 0;
    HXX11ModifierMap modifierMap;
    // Set when the server speaks XInput 2.4; watchWindow selects pinches and swipes only then.
    bool gestures = false;
    // The run loop's registration of the connection's descriptor; 0 when none was made.
    HXRunLoopSourceID source = 0;
    std::unique_ptr<HXX11GestureTranslator> translator;

    ~State()
    {
        // The descriptor's callback is removed first, so no read reaches a connection that is
        // closing. The translator goes next, cancelling its timer, and the display is closed last.
        if (source)
            HXRunLoop::main().removeSource(source);
        translator.reset();
        if (display)
            XCloseDisplay(display);
    }
    void readDevices();
    void readEvents();
    void followModifiers();
    bool select(Window window, const std::vector<int>& types, int device);
};

namespace {

// Shared by every State; select zeroes it before each request it checks.
int failures = 0;
int noteFailure(Display*, XErrorEvent*)
{
    // Returning 0 lets Xlib go on where its default handler would end the program.
    ++failures;
    return 0;
}

} // namespace

bool HXX11GestureSource::State::select(Window window, const std::vector<int>& types, int device)
{
    // One bit per XI event type, in a buffer long enough for the highest type.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : types)
        XISetMask(bits, type);
    XIEventMask mask { device, int(sizeof bits), bits };
    // A refusal (another client has the gestures of that window) must not end the program: Xlib's own
    // handler would.
    failures = 0;
    auto previous = XSetErrorHandler(&noteFailure);
    XISelectEvents(display, window, &mask, 1);
    // The round trip makes the server's answer to this request, and any error in it, arrive while
    // noteFailure is installed.
    XSync(display, False);
    // The previous handler is restored whatever the outcome.
    XSetErrorHandler(previous);
    return failures == 0;
}

void HXX11GestureSource::State::readDevices()
{
    std::set<XID> touchpads;
    // With only_if_exists True the atom is None when the server never interned it, and then no
    // device is taken from the old device list.
    Atom touchpadType = XInternAtom(display, XI_TOUCHPAD, True);
    int count = 0;
    if (XDeviceInfo* list = XListInputDevices(display, &count)) {
        for (int i = 0; i < count; ++i)
            if (touchpadType != None && list[i].type == touchpadType)
                touchpads.insert(list[i].id);
        XFreeDeviceList(list);
    }
    std::vector<HXPointerDevice> devices;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i) {
        // Only slave pointers are kept, matching the raw events that handleXIEvent accepts, where
        // deviceid equals sourceid.
        if (info[i].use != XISlavePointer)
            continue;
        HXPointerDevice device;
        device.id = info[i].deviceid;
        device.touchpad = touchpads.count(XID(info[i].deviceid)) > 0;
        for (int c = 0; c < info[i].num_classes; ++c) {
            const XIAnyClassInfo* any = info[i].classes[c];
            // A device can have several scroll classes; each becomes its own axis with its
            // valuator number and increment.
            if (any->type == XIScrollClass) {
                const auto* scroll = reinterpret_cast<const XIScrollClassInfo*>(any);
                device.scrollAxes.push_back(
                    { scroll->number, scroll->scroll_type == XIScrollTypeHorizontal, scroll->increment });
            } else if (any->type == XITouchClass) {
                // A touch surface that moves the pointer instead of pointing where it is touched.
                if (reinterpret_cast<const XITouchClassInfo*>(any)->mode == XIDependentTouch)
                    device.touchpad = true;
            }
        }
        devices.push_back(std::move(device));
    }
    if (info)
        XIFreeDeviceInfo(info);
    // The whole list is replaced; device pointers from deviceWithID are stale afterwards.
    translator->setDevices(std::move(devices));
}

// A wheel's click gets the modifier keys held as the server sent it, wherever the keys went and however
// late we read it: the keyboard's changes come on this connection, in order with the raw clicks.
void HXX11GestureSource::State::followModifiers()
{
    // Without the keyboard extension nothing is set, and scrolls keep taking
    // HXEvent::modifierFlagsNow. The map is read again because the state bits mean nothing without
    // it.
    if (auto held = HXX11ModifierMap::followModifiers(display)) {
        modifierMap = HXX11ModifierMap::read(display);
        translator->setModifierFlags(modifierMap.flags(*held));
    }
}

void HXX11GestureSource::State::readEvents()
{
    // XPending flushes and reads the socket, so the loop drains everything waiting in Xlib's queue
    // and on the connection.
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        if (auto held = HXX11ModifierMap::changedModifiers(display, event)) {
            translator->setModifierFlags(modifierMap.flags(*held));
            continue;
        }
        // After a change of the modifier mapping the Mod1 ... Mod5 bits may mean other keys, so
        // the map is read again.
        if (event.type == MappingNotify && event.xmapping.request == MappingModifier) {
            modifierMap = HXX11ModifierMap::read(display);
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        // Events of other extensions, and cookies whose data cannot be fetched, are skipped.
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
            continue;
        // A device added, removed or changed may alter its scroll axes, so the whole list is read
        // again.
        if (cookie->evtype == XI_HierarchyChanged || cookie->evtype == XI_DeviceChanged)
            readDevices();
        else
            translator->handleXIEvent(cookie->evtype, cookie->data);
        // The cookie's data is freed here, so the translator must not keep the pointer it was
        // given.
        XFreeEventData(display, cookie);
    }
}

std::unique_ptr<HXX11GestureSource> HXX11GestureSource::start(
    HXX11GestureTranslator::TargetFinder target, HXX11GestureTranslator::Poster post)
{
    auto state = std::make_unique<State>();
    // Every early return below drops state, whose destructor closes this connection.
    state->display = XOpenDisplay(nullptr);
    if (!state->display)
        return nullptr;
    int event = 0, error = 0;
    if (!XQueryExtension(state->display, "XInputExtension", &state->opcode, &event, &error))
        return nullptr;
    int major = 2, minor = 4;
    // The version asked for is 2.4; the server answers with the one it speaks. Below 2.1, which
    // has no smooth scrolling, there is no source. A server at 2.3 gives a source with raw
    // scrolling and no gestures.
    if (XIQueryVersion(state->display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return nullptr;
    state->gestures = major > 2 || minor >= 4;
    state->translator = std::make_unique<HXX11GestureTranslator>(std::move(target), std::move(post));
    Window root = DefaultRootWindow(state->display);
    // One selection: a second one for the same window and devices would replace this one.
    if (!state->select(root, { XI_RawMotion, XI_RawButtonPress, XI_HierarchyChanged, XI_DeviceChanged },
            XIAllDevices))
        return nullptr;
    // Devices and modifiers are read before events start flowing through the run loop.
    state->readDevices();
    state->followModifiers();
    // The raw pointer stays valid for both callbacks: ~State removes the descriptor source, and
    // ~HXX11GestureSource cancels the perform requests owned by raw.
    State* raw = state.get();
    state->source = HXRunLoop::main().addFileDescriptor(
        ConnectionNumber(state->display), HXFileDescriptorReadable, [raw](int, uint32_t) { raw->readEvents(); });
    // Whatever the calls above already read is waiting in Xlib's queue, not on the socket.
    HXRunLoop::main().perform([raw] { raw->readEvents(); }, 0, { HXRunLoopCommonModes }, raw);
    // The constructor is private, so a source exists only through start, with _state set.
    auto source = std::unique_ptr<HXX11GestureSource>(new HXX11GestureSource);
    source->_state = std::move(state);
    return source;
}

HXX11GestureSource::~HXX11GestureSource()
{
    // The descriptor source is removed when the state is destroyed; this cancels a pending queue
    // read still holding raw.
    if (_state)
        HXRunLoop::main().cancelPerformRequests(_state.get());
}

bool HXX11GestureSource::hasGestures() const
{
    // _state is set for every source start returns.
    return _state->gestures;
}

HXX11GestureTranslator& HXX11GestureSource::translator()
{
    return *_state->translator;
}

void HXX11GestureSource::watchWindow(unsigned long window)
{
    // Does nothing without XInput 2.4 or for window 0.
    if (!_state->gestures || !window)
        return;
    // The gestures are selected for the master devices. A refusal, with another client holding the
    // window's gestures, leaves this window without pinches and swipes and is not reported.
    _state->select(Window(window),
        { XI_GesturePinchBegin, XI_GesturePinchUpdate, XI_GesturePinchEnd, XI_GestureSwipeBegin,
            XI_GestureSwipeUpdate, XI_GestureSwipeEnd },
        XIAllMasterDevices);
    // The selection's round trip may have read events into Xlib's queue, where no poll of the socket sees
    // them.
    State* raw = _state.get();
    // QueuedAlready counts Xlib's queue without reading the socket.
    if (XEventsQueued(raw->display, QueuedAlready) > 0)
        HXRunLoop::main().perform([raw] { raw->readEvents(); }, 0, { HXRunLoopCommonModes }, raw);
}
