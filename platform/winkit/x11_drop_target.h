#pragma once
// HXX11DropTarget: the drags of other programs over our windows (the X drag-and-drop protocol, XDND 5),
// taken in SDL's stead. SDL tells of a drag only once it is dropped, answers every drag as taken, and
// leaves out the URLs that are not files; the player needs the drag's moves (a drop indicator follows
// them), must read what is dragged before it is dropped, and must be able to say no.
//
// Each of our top-level windows names a window of ours as its XDND proxy, so the drag sources that
// follow the protocol talk to that window, on a connection of the target's own that SDL does not read.
// A source that ignores the proxy still reaches SDL, whose drops go on as before.
//
// What is dragged is read at the first move (a URI list, else UTF-8 text); the answer to that move waits
// for it. Only the main thread uses the target.
#include "platform/winkit/dragging.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class HXX11DropTarget {
public:
    struct Handlers {
        // The drag moved to (rootX, rootY) over our top-level window `xWindow` with `items` (empty when
        // what it holds is nothing we take): what a drop would do there (HXDragOperationNone: refused).
        std::function<unsigned(unsigned long xWindow, int rootX, int rootY, const HXExternalDragItems& items)>
            moved;
        // The drag left, or its drop was refused.
        std::function<void()> exited;
        // The drag was dropped where it last moved and the source was told it was taken.
        std::function<void()> dropped;
    };

    // Null where there is no X display to connect to.
    static std::unique_ptr<HXX11DropTarget> start(Handlers handlers);
    ~HXX11DropTarget();
    HXX11DropTarget(const HXX11DropTarget&) = delete;
    HXX11DropTarget& operator=(const HXX11DropTarget&) = delete;

    // Takes the drags over `xWindow`, one of our top-level windows.
    void adopt(unsigned long xWindow);
    // Handles what the server sent since the last call; called often by the run loop.
    void pump();
    // The connection the drag sources' messages arrive on, and whether some were already read off it.
    int connectionNumber() const;
    bool hasPendingEvents() const;
    // The window the drag sources talk to.
    unsigned long proxyWindow() const { return _proxy; }

private:
    struct Move {
        unsigned long target = 0;
        int x = 0;
        int y = 0;
    };
    enum class Data { Unread, Requested, Read };

    HXX11DropTarget() = default;
    void handleEvent(const void* event);
    void entered(const void* message);
    void positioned(const void* message);
    void droppedOn(const void* message);
    void left();
    void dataArrived(const void* selection);
    void answer(const Move& move);
    void sendToSource(const char* message, unsigned long target, long l1, long l2, long l3, long l4);
    void reset();

    Handlers _handlers;
    void* _display = nullptr; // Display*
    unsigned long _proxy = 0;
    // The drag in progress: its source, the type read from it, what it holds, the move waiting for an
    // answer, and whether the last answer took it.
    unsigned long _source = 0;
    int _version = 0;
    unsigned long _type = 0;
    Data _data = Data::Unread;
    HXExternalDragItems _items;
    std::optional<Move> _waiting;
    std::optional<Move> _last;
    unsigned _operation = HXDragOperationNone;
    bool _told = false; // the handlers heard of a move
};
