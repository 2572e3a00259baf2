#pragma once
// UserAccessibility: where the program's windows put their controls, as an assistive program reads it from
// the accessibility bus (AT-SPI over D-Bus): every element's name, role ("push button", "slider", "combo
// box"...) and frame. The program is the one that serves the accessibility tree on the bus at the given
// address.
#include "user_display.h"

#include <string>
#include <vector>

struct DBusConnection;

namespace movara::test {

struct AccessibleElement {
    std::string name;
    std::string role;
    ScreenRect frame; // relative to the top-left corner of the element's window
    int depth = 0; // 0 for a window, 1 for what the window holds, and so on
};

class UserAccessibility {
public:
    explicit UserAccessibility(const std::string& busAddress);
    ~UserAccessibility();
    UserAccessibility(const UserAccessibility&) = delete;
    UserAccessibility& operator=(const UserAccessibility&) = delete;

    bool isConnected() const { return _bus != nullptr; }
    // The program's windows (their names are their titles).
    std::vector<AccessibleElement> windows();
    // The window titled `title` and everything in it, depth first; empty when the program shows no such
    // window.
    std::vector<AccessibleElement> elements(const std::string& title);

private:
    struct Reference {
        std::string owner, path;
    };
    std::vector<Reference> children(const Reference& element);
    std::string name(const Reference& element);
    std::string role(const Reference& element);
    ScreenRect extents(const Reference& element, uint32_t coordinates);
    // The program's root element; found again when the program was replaced.
    bool findProgram();
    void walk(const Reference& element, int depth, std::vector<AccessibleElement>& into);

    DBusConnection* _bus = nullptr;
    std::string _program; // the program's unique name on the bus
};

} // namespace movara::test
