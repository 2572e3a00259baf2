/*
 * Receives XDND drags on a private Xlib connection. start makes an off-screen proxy window that
 * advertises the version and names itself as proxy, and adopt points a top-level window's
 * XdndProxy at that proxy. pump passes each queued event to handleEvent, which dispatches enter,
 * position, leave and drop messages as well as SelectionNotify replies. The per-drag members that
 * reset clears tie these together. entered picks a type, the first move requests the data and
 * parks itself in _waiting, dataArrived parses the data and answers the parked move, and droppedOn
 * finishes with the source before calling dropped or exited.
 */
#include "platform/winkit/x11_drop_target.h"

#include "platform/basekit/error.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr long kVersion = 5;
// What is dragged is text of a few lines; more than this is no list of movies.
constexpr long kMostLongs = 1 << 18;
// The types we read, the best first.
constexpr const char* kTypes[] = { "text/uri-list", "text/plain;charset=utf-8", "UTF8_STRING", "text/plain" };

Display* dpy(void* display)
{
    return static_cast<Display*>(display);
}

Atom atom(void* display, const char* name)
{
    return XInternAtom(dpy(display), name, False);
}

// If bit 0 of the second long is set, the source offers more types than fit in the message and
// lists them in its XdndTypeList property. Otherwise the types are the nonzero longs 2 to 4.
std::vector<Atom> offeredTypes(void* display, const XClientMessageEvent& enter)
{
    std::vector<Atom> types;
    if (enter.data.l[1] & 1) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy(display), Window(enter.data.l[0]), atom(display, "XdndTypeList"), 0, 1024,
                False, XA_ATOM, &actual, &format, &count, &after, &data)
                == Success
            && actual == XA_ATOM && format == 32 && data) {
            // Xlib returns format-32 property data as an array of long, whatever the platform's
            // long width.
            auto* list = reinterpret_cast<const long*>(data);
            types.assign(list, list + count);
        }
        if (data)
            XFree(data);
    } else {
        for (int i = 2; i <= 4; ++i)
            if (enter.data.l[i])
                types.push_back(Atom(enter.data.l[i]));
    }
    return types;
}

// Copy-like bits are tested first, so Copy|Link answers Copy. Link alone answers Link, and
// anything else falls back to Copy.
const char* actionName(unsigned operation)
{
    // Never a move: the source would delete what it gave us (a file manager, the file).
    if (operation & (HXDragOperationCopy | HXDragOperationGeneric | HXDragOperationMove))
        return "XdndActionCopy";
    if (operation & HXDragOperationLink)
        return "XdndActionLink";
    return "XdndActionCopy";
}

} // namespace

std::unique_ptr<HXX11DropTarget> HXX11DropTarget::start(Handlers handlers)
{
    // Returns null when no display opens.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    std::unique_ptr<HXX11DropTarget> target(new HXX11DropTarget);
    target->_handlers = std::move(handlers);
    target->_display = display;
    XSetWindowAttributes attributes {};
    // The proxy is a 1×1 InputOnly window at (-10, -10) on the root, so it is never drawn.
    target->_proxy = XCreateWindow(
        display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    Window proxy = target->_proxy;
    // Format-32 property data is read from longs, so the version and the window id are copied into
    // long-sized locals first.
    long version = kVersion;
    XChangeProperty(display, proxy, atom(display, "XdndAware"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&version), 1);
    // The protocol's check that the proxy is one: it names itself.
    XChangeProperty(display, proxy, atom(display, "XdndProxy"), XA_WINDOW, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&proxy), 1);
    XFlush(display);
    return target;
}

HXX11DropTarget::~HXX11DropTarget()
{
    if (!_display)
        return;
    XDestroyWindow(dpy(_display), _proxy);
    XCloseDisplay(dpy(_display));
}

void HXX11DropTarget::adopt(unsigned long xWindow)
{
    Window proxy = _proxy;
    XChangeProperty(dpy(_display), xWindow, atom(_display, "XdndProxy"), XA_WINDOW, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&proxy), 1);
    XFlush(dpy(_display));
}

void HXX11DropTarget::pump()
{
    // Drains every queued event, so one call handles a whole burst of moves.
    while (XPending(dpy(_display)) > 0) {
        XEvent event {};
        XNextEvent(dpy(_display), &event);
        handleEvent(&event);
    }
}

int HXX11DropTarget::connectionNumber() const
{
    return ConnectionNumber(dpy(_display));
}

bool HXX11DropTarget::hasPendingEvents() const
{
    return XPending(dpy(_display)) > 0;
}

void HXX11DropTarget::handleEvent(const void* e)
{
    const XEvent& event = *static_cast<const XEvent*>(e);
    if (event.type == SelectionNotify) {
        dataArrived(&event.xselection);
        return;
    }
    // The XDND messages handled here all use format 32; any other client message is ignored.
    if (event.type != ClientMessage || event.xclient.format != 32)
        return;
    const Atom type = event.xclient.message_type;
    if (type == atom(_display, "XdndEnter"))
        entered(&event.xclient);
    else if (type == atom(_display, "XdndPosition"))
        positioned(&event.xclient);
    else if (type == atom(_display, "XdndLeave"))
        left();
    else if (type == atom(_display, "XdndDrop"))
        droppedOn(&event.xclient);
}

void HXX11DropTarget::reset()
{
    _source = 0;
    _version = 0;
    _type = None;
    _data = Data::Unread;
    _items = {};
    _waiting.reset();
    _last.reset();
    _operation = HXDragOperationNone;
    _told = false;
}

void HXX11DropTarget::entered(const void* m)
{
    const auto& message = *static_cast<const XClientMessageEvent*>(m);
    // A new enter that arrives while the handlers still follow an earlier drag ends that drag for
    // them first.
    if (_told && _handlers.exited)
        _handlers.exited();
    reset();
    _source = Window(message.data.l[0]);
    // The source's protocol version is the top byte of the second long; for example, 0x05000001
    // gives 5.
    _version = int((unsigned long)message.data.l[1] >> 24);
    auto types = offeredTypes(_display, message);
    // Scans best first, so a source offering both text and a URI list is read as a URI list. With
    // no match, _type stays None and no data is ever requested.
    for (const char* name : kTypes) {
        Atom wanted = atom(_display, name);
        if (std::find(types.begin(), types.end(), wanted) != types.end()) {
            _type = wanted;
            break;
        }
    }
}

void HXX11DropTarget::positioned(const void* m)
{
    const auto& message = *static_cast<const XClientMessageEvent*>(m);
    if (!_source)
        _source = Window(message.data.l[0]); // a position without its enter: it offers nothing we know
    // The root position packs x into the high 16 bits and y into the low 16; for example,
    // 0x012C00C8 gives x 300 and y 200.
    Move move { message.window, int((unsigned long)message.data.l[2] >> 16),
        int(message.data.l[2] & 0xffff) };
    if (_type != None && _data == Data::Unread) {
        // The answer waits for what is dragged.
        Time time = _version >= 1 && message.data.l[3] ? Time(message.data.l[3]) : CurrentTime;
        // The data is asked for once per drag. It is delivered into a property on the proxy and
        // arrives later as SelectionNotify.
        XConvertSelection(dpy(_display), atom(_display, "XdndSelection"), _type,
            atom(_display, "MOVARA_XDND_DATA"), _proxy, time);
        XFlush(dpy(_display));
        _data = Data::Requested;
    }
    // While the data is on its way, only the latest move is kept, and earlier ones get no answer.
    if (_data == Data::Requested) {
        _waiting = move;
        return;
    }
    answer(move);
}

void HXX11DropTarget::dataArrived(const void* s)
{
    const auto& selection = *static_cast<const XSelectionEvent*>(s);
    // Ignores replies to another request and replies that arrive after a reset.
    if (_data != Data::Requested || selection.requestor != _proxy
        || selection.selection != atom(_display, "XdndSelection"))
        return;
    // Marked read even when reading fails, so the waiting move is answered with empty items
    // instead of never.
    _data = Data::Read;
    if (selection.property != None) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Deletes the property as it reads it. Data left over (after nonzero), incremental
        // transfers and non-8-bit formats are all treated as unreadable.
        if (XGetWindowProperty(dpy(_display), _proxy, selection.property, 0, kMostLongs, True,
                AnyPropertyType, &actual, &format, &count, &after, &data)
                == Success
            && data && format == 8 && after == 0 && actual != atom(_display, "INCR")) {
            std::string_view text(reinterpret_cast<const char*>(data), count);
            _items = _type == atom(_display, "text/uri-list") ? HXExternalDragItems::fromURIList(text)
                                                              : HXExternalDragItems::fromText(text);
        } else {
            HXLog("XDND: what is dragged could not be read");
        }
        if (data)
            XFree(data);
    }
    // _waiting is cleared before answer runs.
    if (auto waiting = std::exchange(_waiting, std::nullopt))
        answer(*waiting);
}

void HXX11DropTarget::answer(const Move& move)
{
    // _last keeps the move a drop will refer to. _told records that the handlers now expect exited
    // or dropped.
    _last = move;
    _operation = HXDragOperationNone;
    if (_handlers.moved) {
        _operation = _handlers.moved(move.target, move.x, move.y, _items);
        _told = true;
    }
    const bool takes = _operation != HXDragOperationNone;
    // Bit 1: every move wanted, so that the indicator follows the pointer.
    sendToSource("XdndStatus", move.target, takes ? 3 : 2, 0, 0,
        takes ? long(atom(_display, actionName(_operation))) : long(None));
}

void HXX11DropTarget::droppedOn(const void* m)
{
    const auto& message = *static_cast<const XClientMessageEvent*>(m);
    const Window source = Window(message.data.l[0]);
    // Reports the window of the last answered move, else the drop message's own window.
    const Window target = _last ? _last->target : message.window;
    // Taken only from this drag's source, after its data was read and a move was answered with an
    // operation.
    const bool takes = source == _source && _data == Data::Read && _last && _operation != HXDragOperationNone;
    // A drop with no enter or position before it still gets its XdndFinished, sent to the dropping
    // source.
    if (!_source)
        _source = source;
    sendToSource("XdndFinished", target, takes ? 1 : 0,
        takes ? long(atom(_display, actionName(_operation))) : 0, 0, 0);
    // _told is saved before reset clears it. The handlers run after reset, so they find no drag
    // state left.
    const bool told = _told;
    reset();
    if (takes) {
        if (_handlers.dropped)
            _handlers.dropped();
    } else if (told && _handlers.exited) {
        _handlers.exited();
    }
}

void HXX11DropTarget::left()
{
    const bool told = _told;
    reset();
    if (told && _handlers.exited)
        _handlers.exited();
}

void HXX11DropTarget::sendToSource(const char* name, unsigned long target, long l1, long l2, long l3, long l4)
{
    // Without a known source there is nowhere to send. An empty event mask makes XSendEvent
    // deliver to the client that created the source window.
    if (!_source)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = dpy(_display);
    event.xclient.window = _source;
    event.xclient.message_type = atom(_display, name);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(target);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(dpy(_display), _source, False, NoEventMask, &event);
    XFlush(dpy(_display));
}
