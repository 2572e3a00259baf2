/*
 * Plays the source side of an XDND drag over its own X connection. The constructor opens the
 * display, makes an unmapped 1×1 window and makes it owner of XdndSelection, so the target's
 * requests for the data come to this connection. moveTo enters a target, leaving any earlier one,
 * and finds where to send. It then sends a position and blocks in State::await, which serves data
 * requests from the shared type and data while it waits for the reply. drop and leave clear the
 * current target, so the next moveTo enters afresh; the answered and asked flags only ever turn
 * true.
 */
#include "user_drag_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace movara::test {

// A target of 0 means no window is entered; sendTo is only meaningful while target is set.
struct UserDragSource::State {
    Display* display = nullptr;
    ::Window source = 0;
    ::Window target = 0; // the window the drag is over
    ::Window sendTo = 0; // its proxy, or itself
    std::string type;
    std::string data;
    // answered is set by await when any awaited reply arrives, asked by answerRequest when a
    // request names the offered type; nothing clears either.
    bool answered = false;
    bool asked = false;

    // With only_if_exists False every name yields an atom, made on the server when new; names are
    // interned again at each call rather than cached.
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    ::Window windowProperty(::Window window, const char* name) const
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        ::Window result = 0;
        // Reads at most one item; result stays 0 unless the property holds exactly one 32-bit
        // value, so a missing or malformed property counts as none. Xlib hands format-32 items
        // back as longs, hence the long read.
        if (XGetWindowProperty(display, window, atom(name), 0, 1, False, AnyPropertyType, &actual, &format,
                &count, &after, &value)
                == Success
            && value && format == 32 && count == 1)
            result = ::Window(*reinterpret_cast<long*>(value));
        if (value)
            XFree(value);
        return result;
    }

    // Every XDND message carries the source window in l[0] and names the target in its window
    // field, but it is delivered to sendTo, which is the proxy when the target has one.
    void send(const char* name, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = atom(name);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, sendTo, False, NoEventMask, &event);
        // Flushed so the message reaches the server before await starts polling for the reply.
        XFlush(display);
    }

    // A reply goes out for every request so the requestor never hangs; its property stays None,
    // which the requestor takes as a refusal, unless the requested target is exactly the offered
    // type, in which case the data is first written as 8-bit items into the requestor's property.
    void answerRequest(const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == atom(type.c_str())) {
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.xselection.property = request.property;
            asked = true;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }

    // Handles the target's requests until the message `name` comes (its data.l[1]), or `seconds` pass (-1).
    long await(const char* name, double seconds)
    {
        const Atom wanted = atom(name);
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Polls every 5 ms, draining all pending events; data requests are served even while
        // waiting, because a target may fetch the data before it answers, and other events are
        // dropped. l[1] is returned as is, so callers test its bit 0, the accept flag.
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(display) > 0) {
                XEvent event {};
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    answerRequest(event.xselectionrequest);
                else if (event.type == ClientMessage && event.xclient.message_type == wanted) {
                    answered = true;
                    return event.xclient.data.l[1];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
};

// Type and data are stored even when the connection fails; a null display then makes every method
// return false or do nothing.
UserDragSource::UserDragSource(
    const std::string& displayName, const std::string& type, const std::string& data)
    : _state(std::make_unique<State>())
{
    _state->display = XOpenDisplay(displayName.c_str());
    _state->type = type;
    _state->data = data;
    if (!_state->display)
        return;
    // Owning XdndSelection is what routes the target's conversion requests to this window and so
    // into await.
    _state->source
        = XCreateSimpleWindow(_state->display, DefaultRootWindow(_state->display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(_state->display, _state->atom("XdndSelection"), _state->source, CurrentTime);
    XFlush(_state->display);
}

UserDragSource::~UserDragSource()
{
    // Nothing was created when the connection failed, so there is nothing to destroy or close.
    if (!_state->display)
        return;
    XDestroyWindow(_state->display, _state->source);
    XCloseDisplay(_state->display);
}

bool UserDragSource::moveTo(XWindowID target, ScreenPoint at)
{
    auto& s = *_state;
    if (!s.display)
        return false;
    // Entering happens only when the target changes; moving on to another window first sends
    // XdndLeave to the old one, keeping the enter/leave pairs the protocol expects.
    if (target != s.target) {
        if (s.target)
            leave();
        s.target = target;
        // A proxy is one when it names itself.
        ::Window proxy = s.windowProperty(target, "XdndProxy");
        // If the target's XdndProxy names window P and P's own XdndProxy also names P, messages go
        // to P; with no property, or a P that does not name itself, they go to the target.
        s.sendTo = proxy && s.windowProperty(proxy, "XdndProxy") == proxy ? proxy : target;
        // The protocol version 5 sits in the top byte of l[1]; l[2] is the single offered type,
        // and l[3] and l[4] stay empty since no more types exist.
        s.send("XdndEnter", 5L << 24, long(s.atom(s.type.c_str())), 0, 0);
    }
    // Screen x goes into the high 16 bits of l[2] and y into the low ones: (300, 200) gives
    // 300·65536 + 200 = 19661000; l[4] asks for the copy action.
    s.send("XdndPosition", 0, (long(at.x) << 16) | at.y, CurrentTime, long(s.atom("XdndActionCopy")));
    // Waits up to 10 s; silence returns -1, which fails the status > 0 test.
    long status = s.await("XdndStatus", 10);
    return status > 0 && (status & 1);
}

bool UserDragSource::drop()
{
    auto& s = *_state;
    if (!s.display || !s.target)
        return false;
    s.send("XdndDrop", 0, CurrentTime, 0, 0);
    long accepted = s.await("XdndFinished", 10);
    // The target is cleared whatever the answer, so a later leave does nothing and a later moveTo
    // enters again.
    s.target = 0;
    return accepted > 0 && (accepted & 1);
}

void UserDragSource::leave()
{
    auto& s = *_state;
    if (!s.display || !s.target)
        return;
    s.send("XdndLeave", 0, 0, 0, 0);
    s.target = 0;
}

bool UserDragSource::answered() const
{
    return _state->answered;
}
bool UserDragSource::dataWasAsked() const
{
    return _state->asked;
}

} // namespace movara::test
