/*
 * Translates the toolkit's accessibility model into the terms the AT-SPI protocol reports: roles
 * and their names, an element's name and description, a two-word state bit set, key bindings,
 * action names and on-screen extents. Each function reads the element's attributes through
 * HXAccessibility, except that windows are recognised by type and answer role, name and state from
 * their own HXWindow properties. The functions keep no state besides static lookup tables built on
 * first use, so they can be called in any order. screenExtents, relativeExtents and
 * primaryScreenTop together turn the model's bottom-up positions into top-down coordinates,
 * absolute or relative to another box.
 */
#include "platform/winkit/atspi_mapping.h"

#include "platform/winkit/accessibility.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include "platform/winkit/event.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace HXATSPI {

namespace {

HXAccessibilityValue attribute(HXObject& element, const char* name)
{
    return HXAccessibility::attributeValue(element, name);
}

// Tests whether the name is among the element's attributes rather than reading the value, because
// an attribute can be present yet empty: a check menu item that is off still has a mark-char
// attribute, only with no character in it.
bool hasAttribute(HXObject& element, const char* name)
{
    auto names = HXAccessibility::attributeNames(element);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Each state is a bit across two 32-bit words: state 37 sets bit 5 of word 1 (37 / 32 = 1, 37 % 32
// = 5), so states must be below 64.
void add(std::array<uint32_t, 2>& set, State state)
{
    set[state / 32] |= 1u << (state % 32);
}

} // namespace

// Windows are classified by type before any attribute is read: a panel or a sheet is a dialog, any
// other window a frame. Other elements map their model role through the table below.
uint32_t role(HXObject& element)
{
    if (auto* window = dynamic_cast<HXWindow*>(&element))
        return dynamic_cast<HXPanel*>(window) || window->isSheet() ? RoleDialog : RoleFrame;
    static const std::map<std::string, uint32_t> roles {
        { HXAccessibilityWindowRole, RoleFrame },
        { HXAccessibilityGroupRole, RolePanel },
        { HXAccessibilityButtonRole, RolePushButton },
        { HXAccessibilityMenuButtonRole, RolePushButton },
        { HXAccessibilityCheckBoxRole, RoleCheckBox },
        { HXAccessibilityRadioButtonRole, RoleRadioButton },
        { HXAccessibilityRadioGroupRole, RoleGrouping },
        { HXAccessibilitySliderRole, RoleSlider },
        { HXAccessibilityValueIndicatorRole, RoleSlider },
        { HXAccessibilityTextFieldRole, RoleEntry },
        { HXAccessibilityTextAreaRole, RoleText },
        { HXAccessibilityStaticTextRole, RoleLabel },
        { HXAccessibilityPopUpButtonRole, RoleComboBox },
        { HXAccessibilityComboBoxRole, RoleComboBox },
        { HXAccessibilityImageRole, RoleImage },
        { HXAccessibilityProgressIndicatorRole, RoleProgressBar },
        { HXAccessibilityBusyIndicatorRole, RoleProgressBar },
        { HXAccessibilityScrollAreaRole, RoleScrollPane },
        { HXAccessibilityScrollBarRole, RoleScrollBar },
        { HXAccessibilityTableRole, RoleTable },
        { HXAccessibilityOutlineRole, RoleTreeTable },
        { HXAccessibilityRowRole, RoleTableRow },
        { HXAccessibilityTabGroupRole, RolePageTabList },
        { HXAccessibilityPageTabRole, RolePageTab },
        { HXAccessibilityToolbarRole, RoleToolBar },
        { HXAccessibilityColorWellRole, RoleColorChooser },
        { HXAccessibilityGrowAreaRole, RoleFiller },
        { HXAccessibilityMatrixRole, RolePanel },
        { HXAccessibilityMenuBarRole, RoleMenuBar },
        { HXAccessibilityMenuRole, RoleMenu },
        { HXAccessibilityMenuItemRole, RoleMenuItem },
        { HXAccessibilitySeparatorRole, RoleSeparator },
    };
    auto modelRole = attribute(element, HXAccessibilityRoleAttribute).stringValue();
    // An item that keeps a state shows a check when on: a check menu item, checked or not.
    if (modelRole == HXAccessibilityMenuItemRole
        && hasAttribute(element, HXAccessibilityMenuItemMarkCharAttribute))
        return RoleCheckMenuItem;
    auto it = roles.find(modelRole);
    // A model role with no entry, including an empty one, reports RoleUnknown.
    return it == roles.end() ? RoleUnknown : it->second;
}

// Readable names for roles; any role missing from the table, RoleUnknown among them, reads
// "unknown".
std::string roleName(uint32_t role)
{
    static const std::map<uint32_t, std::string> names {
        { RoleCheckBox, "check box" },
        { RoleCheckMenuItem, "check menu item" },
        { RoleColorChooser, "color chooser" },
        { RoleComboBox, "combo box" },
        { RoleDialog, "dialog" },
        { RoleFiller, "filler" },
        { RoleFrame, "frame" },
        { RoleImage, "image" },
        { RoleLabel, "label" },
        { RoleMenu, "menu" },
        { RoleMenuBar, "menu bar" },
        { RoleMenuItem, "menu item" },
        { RolePageTab, "page tab" },
        { RolePageTabList, "page tab list" },
        { RolePanel, "panel" },
        { RoleProgressBar, "progress bar" },
        { RolePushButton, "push button" },
        { RoleRadioButton, "radio button" },
        { RoleScrollBar, "scroll bar" },
        { RoleScrollPane, "scroll pane" },
        { RoleSeparator, "separator" },
        { RoleSlider, "slider" },
        { RoleTable, "table" },
        { RoleText, "text" },
        { RoleToolBar, "tool bar" },
        { RoleTreeTable, "tree table" },
        { RoleApplication, "application" },
        { RoleEntry, "entry" },
        { RoleTableRow, "table row" },
        { RoleGrouping, "grouping" },
    };
    auto it = names.find(role);
    return it == names.end() ? "unknown" : it->second;
}

// The name is the first non-empty of: a window's shown title, the title attribute, the description
// attribute, and for static text alone its value.
std::string name(HXObject& element)
{
    if (auto* window = dynamic_cast<HXWindow*>(&element))
        return window->shownTitle();
    auto title = attribute(element, HXAccessibilityTitleAttribute).stringValue();
    if (!title.empty())
        return title;
    auto text = attribute(element, HXAccessibilityDescriptionAttribute).stringValue();
    // A label says what it shows.
    if (text.empty() && attribute(element, HXAccessibilityRoleAttribute).stringValue() == HXAccessibilityStaticTextRole)
        text = attribute(element, HXAccessibilityValueAttribute).stringValue();
    return text;
}

// Help text wins. Without a title, name has already used the description, so it is not repeated
// here and the result is empty.
std::string description(HXObject& element)
{
    auto help = attribute(element, HXAccessibilityHelpAttribute).stringValue();
    if (!help.empty())
        return help;
    if (attribute(element, HXAccessibilityTitleAttribute).stringValue().empty())
        return {};
    return attribute(element, HXAccessibilityDescriptionAttribute).stringValue();
}

namespace {

// A view knows its window; other elements, such as menu items, are asked for their window
// attribute. False when no window is found or it does not have the keys.
bool isInKeyWindow(HXObject& element)
{
    std::shared_ptr<HXWindow> window;
    if (auto* view = dynamic_cast<HXView*>(&element))
        window = view->window();
    else
        window = std::dynamic_pointer_cast<HXWindow>(
            attribute(element, HXAccessibilityWindowAttribute).element());
    return window && window->isKeyWindow();
}

} // namespace

// Windows are always enabled and sensitive, visible and showing only while on screen and not
// minimized, active while key, and modal when they are a modal panel or a sheet.
std::array<uint32_t, 2> states(HXObject& element)
{
    std::array<uint32_t, 2> set {};
    if (auto* window = dynamic_cast<HXWindow*>(&element)) {
        add(set, StateEnabled);
        add(set, StateSensitive);
        if (window->isVisible() && !window->isMiniaturized()) {
            add(set, StateVisible);
            add(set, StateShowing);
        }
        if (window->isKeyWindow())
            add(set, StateActive);
        if (window->isModalPanel() || window->isSheet())
            add(set, StateModal);
        return set;
    }

    auto enabled = attribute(element, HXAccessibilityEnabledAttribute);
    // An element that reports no enabled attribute counts as enabled; only an explicit false
    // leaves these bits off.
    if (enabled.isNull() || enabled.boolValue()) {
        add(set, StateEnabled);
        add(set, StateSensitive);
    }
    // Showing by default for elements that are neither views nor report a boolean showing
    // attribute.
    bool showing = true;
    if (auto* view = dynamic_cast<HXView*>(&element)) {
        auto window = view->window();
        showing = !view->isHiddenOrHasHiddenAncestor() && window && window->isVisible();
    } else if (auto shown = attribute(element, HXAccessibilityShowingAttribute); shown.isBool()) {
        showing = shown.boolValue();
    }
    if (showing) {
        add(set, StateVisible);
        add(set, StateShowing);
    }
    if (HXAccessibility::isAttributeSettable(element, HXAccessibilityFocusedAttribute))
        add(set, StateFocusable);
    // Only one element has the keys: the focused one of the window that has them (every window keeps a
    // first responder of its own).
    if (attribute(element, HXAccessibilityFocusedAttribute).boolValue() && isInKeyWindow(element))
        add(set, StateFocused);

    auto orientation = attribute(element, HXAccessibilityOrientationAttribute).stringValue();
    if (orientation == HXAccessibilityHorizontalOrientationValue)
        add(set, StateHorizontal);
    else if (orientation == HXAccessibilityVerticalOrientationValue)
        add(set, StateVertical);

    auto modelRole = attribute(element, HXAccessibilityRoleAttribute).stringValue();
    if (modelRole == HXAccessibilityCheckBoxRole || modelRole == HXAccessibilityRadioButtonRole) {
        add(set, StateCheckable);
        // A check box or radio button value of 1 is checked and 2 mixed; 0 or any other value sets
        // neither bit, leaving it checkable but off.
        double value = attribute(element, HXAccessibilityValueAttribute).doubleValue();
        if (value == 1)
            add(set, StateChecked);
        else if (value == 2)
            add(set, StateIndeterminate);
    }
    if (modelRole == HXAccessibilityMenuItemRole || modelRole == HXAccessibilityMenuRole)
        add(set, StateSelectable);
    // A check menu item is checkable whenever the mark-char attribute exists, and checked only
    // when it holds a character.
    if (modelRole == HXAccessibilityMenuItemRole
        && hasAttribute(element, HXAccessibilityMenuItemMarkCharAttribute)) {
        add(set, StateCheckable);
        if (!attribute(element, HXAccessibilityMenuItemMarkCharAttribute).stringValue().empty())
            add(set, StateChecked);
    }
    // Only elements whose expanded attribute is a boolean are expandable, so a missing attribute
    // adds neither bit.
    if (auto expanded = attribute(element, HXAccessibilityExpandedAttribute); expanded.isBool()) {
        add(set, StateExpandable);
        if (expanded.boolValue())
            add(set, StateExpanded);
    }
    // A text field or area is editable only when its value can be set; a field is also single
    // line, an area is not.
    if (modelRole == HXAccessibilityTextFieldRole || modelRole == HXAccessibilityTextAreaRole) {
        if (HXAccessibility::isAttributeSettable(element, HXAccessibilityValueAttribute))
            add(set, StateEditable);
        if (modelRole == HXAccessibilityTextFieldRole)
            add(set, StateSingleLine);
    }
    if (attribute(element, HXAccessibilitySelectedAttribute).boolValue())
        add(set, StateSelected);
    return set;
}

// Reads a bit back with the same word and bit split as add: state 37 is bit 5 of word 1.
bool hasState(const std::array<uint32_t, 2>& set, State state)
{
    return (set[state / 32] >> (state % 32)) & 1u;
}

namespace {

// A key in the desktop toolkits' notation: letters in lower case, other keys by their names.
std::string toolkitKeyName(std::string key)
{
    static const std::map<std::string, std::string> names {
        { "\uF700", "Up" },
        { "\uF701", "Down" },
        { "\uF702", "Left" },
        { "\uF703", "Right" },
        { "\uF728", "Delete" },
        { "\uF729", "Home" },
        { "\uF72B", "End" },
        { "\uF72C", "Page_Up" },
        { "\uF72D", "Page_Down" },
        { "\x08", "BackSpace" },
        { "\x7f", "BackSpace" },
        { "\t", "Tab" },
        { "\r", "Return" },
        { "\x03", "KP_Enter" },
        { "\x1b", "Escape" },
        { " ", "space" },
        { "\uF704", "F1" },
        { "\uF705", "F2" },
        { "\uF706", "F3" },
        { "\uF707", "F4" },
        { "\uF708", "F5" },
        { "\uF709", "F6" },
        { "\uF70A", "F7" },
        { "\uF70B", "F8" },
        { "\uF70C", "F9" },
        { "\uF70D", "F10" },
        { "\uF70E", "F11" },
        { "\uF70F", "F12" },
        { "<", "less" },
        { ">", "greater" },
        { ";", "semicolon" },
    };
    // Named keys win over lower-casing: "\t" gives "Tab", "S" gives "s". Strings longer than one
    // byte with no entry come back unchanged.
    if (auto it = names.find(key); it != names.end())
        return it->second;
    if (key.size() == 1)
        key[0] = char(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

} // namespace

// Only menus and menu items have bindings, and only with a command character. The result has the
// form "mnemonic;;accelerator". For an item with Command and "S": Shift is added for the capital,
// giving ";;<Control><Shift>s". A menu with Option and "f" gives "<Alt>f;;".
std::string keyBinding(HXObject& element)
{
    auto modelRole = attribute(element, HXAccessibilityRoleAttribute).stringValue();
    if (modelRole != HXAccessibilityMenuItemRole && modelRole != HXAccessibilityMenuRole)
        return {};
    std::string key = attribute(element, HXAccessibilityMenuItemCmdCharAttribute).stringValue();
    if (key.empty())
        return {};
    // The modifier mask arrives as a number and is truncated to its integer bits before testing.
    uint32_t modifiers
        = uint32_t(attribute(element, HXAccessibilityMenuItemCmdModifiersAttribute).doubleValue());
    // A capital letter is typed with Shift.
    if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0])))
        modifiers |= HXShiftKeyMask;
    // The keys that make the modifiers here: Command is Ctrl, Option is Alt, Control is the Super key.
    std::string accelerator;
    if (modifiers & HXCommandKeyMask)
        accelerator += "<Control>";
    if (modifiers & HXAlternateKeyMask)
        accelerator += "<Alt>";
    if (modifiers & HXShiftKeyMask)
        accelerator += "<Shift>";
    if (modifiers & HXControlKeyMask)
        accelerator += "<Super>";
    accelerator += toolkitKeyName(key);
    // Alt and a letter alone open a menu of the bar: that is its mnemonic, not an accelerator.
    if (modelRole == HXAccessibilityMenuRole)
        return accelerator + ";;";
    return ";;" + accelerator;
}

// A value is reported only for a range: minimum and maximum attributes present and the value a
// number.
bool hasValue(HXObject& element)
{
    return hasAttribute(element, HXAccessibilityMinValueAttribute)
        && hasAttribute(element, HXAccessibilityMaxValueAttribute)
        && attribute(element, HXAccessibilityValueAttribute).isNumber();
}

// Read by its literal attribute name; empty when the element does not provide it.
std::string valueText(HXObject& element)
{
    return attribute(element, "AXValueDescription").stringValue();
}

namespace {

// Pairs of model action and protocol name, kept in a fixed order and searched linearly in both
// directions.
const std::vector<std::pair<std::string, std::string>>& actionNames()
{
    static const std::vector<std::pair<std::string, std::string>> names {
        { HXAccessibilityPressAction, "click" },
        { HXAccessibilityIncrementAction, "increment" },
        { HXAccessibilityDecrementAction, "decrement" },
        { HXAccessibilityConfirmAction, "activate" },
        { HXAccessibilityCancelAction, "cancel" },
        { HXAccessibilityShowMenuAction, "showmenu" },
    };
    return names;
}

} // namespace

// Actions with no pair are passed through under their model name, so they remain callable through
// modelAction.
std::string actionName(const std::string& action)
{
    for (const auto& [model, protocol] : actionNames())
        if (model == action)
            return protocol;
    return action;
}

// Accepts either the protocol name or the model name, giving the model action; empty when neither
// matches.
std::string modelAction(const std::string& name)
{
    for (const auto& [model, protocol] : actionNames())
        if (protocol == name || model == name)
            return model;
    return {};
}

// The model places the origin at the bottom-left with y growing upward; the protocol wants the
// top-left with y growing downward. With primaryScreenTop 900, origin y 100 and height 50, y
// becomes 900 - 150 = 750.
HXRect screenExtents(HXObject& element, double primaryScreenTop)
{
    HXPoint origin = attribute(element, HXAccessibilityPositionAttribute).pointValue();
    HXSize size = attribute(element, HXAccessibilitySizeAttribute).sizeValue();
    return HXMakeRect(origin.x, primaryScreenTop - (origin.y + size.height), size.width, size.height);
}

// Only the origin shifts; the size is kept. Extents at (300, 200) relative to a box at (100, 50)
// give (200, 150).
HXRect relativeExtents(const HXRect& extents, const HXRect& origin)
{
    return HXMakeRect(extents.origin.x - origin.origin.x, extents.origin.y - origin.origin.y,
        extents.size.width, extents.size.height);
}

// The top edge of the first listed screen, in model coordinates; a frame at y 0 and 900 high gives
// 900. With no screens this is 0, so screenExtents then yields negative y values.
double primaryScreenTop()
{
    auto screens = HXScreen::screens();
    if (screens.empty())
        return 0;
    HXRect first = screens.front().frame();
    return first.origin.y + first.size.height;
}

} // namespace HXATSPI
