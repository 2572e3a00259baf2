#pragma once
// UserDragSource: a drag from another program by the X drag-and-drop protocol (XDND 5), as a file manager
// or a web browser makes it: it goes through the proxy a window names, offers its data as one type, hands
// it over whenever the target asks (before the drop too) and tells what the target answered. It sends
// only the protocol's messages: the test moves the pointer along with it.
//
//   UserDragSource drag(session.displayName(), "text/uri-list", "file:///home/u/clip.mov\r\n");
//   session.moveMouse(point);
//   bool taken = drag.moveTo(window, point);  // the target's answer to this move
//   bool done = drag.drop();                  // whether the target says it took the drop
#include "user_display.h"

#include <memory>
#include <string>

namespace movara::test {

class UserDragSource {
public:
    UserDragSource(const std::string& displayName, const std::string& type, const std::string& data);
    ~UserDragSource();
    UserDragSource(const UserDragSource&) = delete;
    UserDragSource& operator=(const UserDragSource&) = delete;

    // Moves the drag over `target` (a top-level window; entered at the first move) to `at` on the screen:
    // whether the target's answer takes the drag (false without an answer within a few seconds).
    bool moveTo(XWindowID target, ScreenPoint at);
    // Drops where the last move was: whether the target's answer says it took it.
    bool drop();
    // Ends the drag over the target without a drop.
    void leave();
    // Whether the target answered at all, and asked for the data.
    bool answered() const;
    bool dataWasAsked() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace movara::test
