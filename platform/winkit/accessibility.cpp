/*
 * Implements the in-process accessibility model: lenient readers for the value variant, the
 * mixin's default answers, and the HXAccessibility functions that take any HXObject and route it
 * by dynamic_cast. Dispatch tries HXAccessibilityElement first (overrides, then the element's own
 * answer), then a plain HXView, then an HXWindow. Every plain view counts as ignored, so
 * firstUnignored, unignoredChildren and unignoredParent flatten plain views into the nearest
 * unignored element above or below them. Elements are handed out as shared_ptrs from
 * shared_from_this; an object not owned by a shared_ptr yields null.
 */
#include "platform/winkit/accessibility.h"

#include "platform/basekit/notification_center.h"
#include "platform/winkit/menu_bar_view.h"
#include "platform/winkit/toolbar.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <algorithm>

// ---- Values ------------------------------------------------------------------------------------------

bool HXAccessibilityValue::boolValue() const
{
    // A bool reads as itself and a double as non-zero (0.5 gives true, 0.0 false); text, points,
    // sizes, elements and null all read as false.
    if (auto* b = std::get_if<bool>(&_v))
        return *b;
    if (auto* d = std::get_if<double>(&_v))
        return *d != 0;
    return false;
}

double HXAccessibilityValue::doubleValue() const
{
    // A flag reads as 1 or 0; every kind other than a number or a flag gives 0.
    if (auto* d = std::get_if<double>(&_v))
        return *d;
    if (auto* b = std::get_if<bool>(&_v))
        return *b ? 1 : 0;
    return 0;
}

// There is no conversion into text: a number 3 gives an empty string, not "3".
std::string HXAccessibilityValue::stringValue() const
{
    if (auto* s = std::get_if<std::string>(&_v))
        return *s;
    return {};
}

HXPoint HXAccessibilityValue::pointValue() const
{
    if (auto* p = std::get_if<HXPoint>(&_v))
        return *p;
    return {};
}

HXSize HXAccessibilityValue::sizeValue() const
{
    if (auto* s = std::get_if<HXSize>(&_v))
        return *s;
    return {};
}

// Only a single element is returned; a list gives nullptr, not its first entry.
HXAccessibilityValue::Element HXAccessibilityValue::element() const
{
    if (auto* e = std::get_if<Element>(&_v))
        return *e;
    return nullptr;
}

HXAccessibilityValue::Elements HXAccessibilityValue::elements() const
{
    if (auto* e = std::get_if<Elements>(&_v))
        return *e;
    return {};
}

// ---- The mixin's defaults ------------------------------------------------------------------------------

namespace {

// The mixin's defaults depend on whether the concrete object is also an HXView; the virtual
// destructor makes HXAccessibilityElement polymorphic, which this cross-cast needs.
const HXView* asView(const HXAccessibilityElement* element) { return dynamic_cast<const HXView*>(element); }
HXView* asView(HXAccessibilityElement* element) { return dynamic_cast<HXView*>(element); }

std::shared_ptr<HXObject> sharedOf(HXObject& object)
{
    try {
        return object.shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        return nullptr;  // not owned by a shared_ptr (a stack object in a test): it cannot be handed out
    }
}

// Starts at the view itself and climbs superviews; returns null for a null view or a chain that is
// ignored all the way up, so a hit on a plain view inside a control rises to the control.
std::shared_ptr<HXObject> firstUnignored(std::shared_ptr<HXView> view)
{
    for (; view; view = view->superview()) {
        if (!HXAccessibility::isIgnored(*view))
            return view;
    }
    return nullptr;
}

}  // namespace

// A mixin element that is no view answers no attributes unless a subclass overrides this.
std::vector<std::string> HXAccessibilityElement::accessibilityAttributeNames() const
{
    if (asView(this))
        return HXAccessibility::viewAttributeNames();
    return {};
}

HXAccessibilityValue HXAccessibilityElement::accessibilityAttributeValue(const std::string& attribute) const
{
    if (auto* view = asView(this))
        return HXAccessibility::viewAttributeValue(*view, attribute);
    return {};
}

bool HXAccessibilityElement::accessibilityIsAttributeSettable(const std::string& attribute) const
{
    // Only AXFocused is settable, and only on a view that can become first responder.
    if (auto* view = asView(this))
        return attribute == HXAccessibilityFocusedAttribute && view->acceptsFirstResponder();
    return false;
}

void HXAccessibilityElement::accessibilitySetValue(const HXAccessibilityValue& value, const std::string& attribute)
{
    auto* view = asView(this);
    // Only a true value moves focus; setting false does nothing, so focus cannot be resigned
    // through this attribute.
    if (!view || attribute != HXAccessibilityFocusedAttribute || !value.boolValue())
        return;
    if (auto window = view->window())
        window->makeFirstResponder(std::static_pointer_cast<HXResponder>(view->shared_from_this()));
}

// With no actions listed, performAction refuses every action until a subclass names some.
std::vector<std::string> HXAccessibilityElement::accessibilityActionNames() const { return {}; }

// Describes the six standard actions even when this element does not list them; any other action
// gives an empty string.
std::string HXAccessibilityElement::accessibilityActionDescription(const std::string& action) const
{
    if (action == HXAccessibilityPressAction)
        return "press";
    if (action == HXAccessibilityIncrementAction)
        return "increment";
    if (action == HXAccessibilityDecrementAction)
        return "decrement";
    if (action == HXAccessibilityConfirmAction)
        return "confirm";
    if (action == HXAccessibilityCancelAction)
        return "cancel";
    if (action == HXAccessibilityShowMenuAction)
        return "show menu";
    return {};
}

void HXAccessibilityElement::accessibilityPerformAction(const std::string&) {}

// Unlike plain views, a mixin element shows in the tree by default.
bool HXAccessibilityElement::accessibilityIsIgnored() const { return false; }

std::shared_ptr<HXObject> HXAccessibilityElement::accessibilityHitTest(HXPoint point)
{
    auto* view = asView(this);
    if (!view)
        return nullptr;
    auto window = view->window();
    auto self = sharedOf(*view);
    if (!window || !view->superview())
        return self;
    // The screen point goes to window base, then into the superview's coordinates before the
    // view's own hitTest runs.
    HXPoint base = window->convertScreenToBase(point);
    HXPoint inSuper = view->superview()->convertPointFromView(base, nullptr);
    auto hit = view->hitTest(inSuper);
    // Falls back to this element when nothing is hit, when the element has no window or superview,
    // or when every view above the hit is ignored; self is null for an object not owned by a
    // shared_ptr.
    if (!hit)
        return self;
    auto found = firstUnignored(hit);
    return found ? found : self;
}

std::shared_ptr<HXObject> HXAccessibilityElement::accessibilityFocusedUIElement()
{
    auto* view = asView(this);
    if (!view)
        return nullptr;
    auto window = view->window();
    auto responder = window ? std::dynamic_pointer_cast<HXView>(window->firstResponder()) : nullptr;
    // The responder counts only when it is this view or inside it; climbing from it stops at this
    // view at the latest while this view is unignored.
    if (responder && (responder.get() == view || responder->isDescendantOf(*view)))
        return firstUnignored(responder);
    return sharedOf(*view);
}

bool HXAccessibilityElement::accessibilitySetOverrideValue(const HXAccessibilityValue& value, const std::string& attribute)
{
    // A null value erases the override; the call always reports success.
    if (value.isNull())
        _accessibilityOverrides.erase(attribute);
    else
        _accessibilityOverrides[attribute] = value;
    return true;
}

const HXAccessibilityValue* HXAccessibilityElement::accessibilityOverrideValue(const std::string& attribute) const
{
    auto it = _accessibilityOverrides.find(attribute);
    // The pointer points into the map and becomes invalid if the override is erased;
    // attributeValue copies it at once.
    return it == _accessibilityOverrides.end() ? nullptr : &it->second;
}

// ---- Dispatch over any object ----------------------------------------------------------------------------

namespace HXAccessibility {

std::vector<std::string> viewAttributeNames()
{
    // Ten attributes; title and subrole are not among them.
    return { HXAccessibilityRoleAttribute, HXAccessibilityRoleDescriptionAttribute, HXAccessibilityParentAttribute,
        HXAccessibilityChildrenAttribute, HXAccessibilityWindowAttribute, HXAccessibilityTopLevelUIElementAttribute,
        HXAccessibilityPositionAttribute, HXAccessibilitySizeAttribute, HXAccessibilityEnabledAttribute,
        HXAccessibilityFocusedAttribute };
}

std::string roleDescription(const std::string& role, const std::string& subrole)
{
    // Built once on first call; the subrole is ignored, and a role missing from the map reads as
    // "unknown".
    static const std::map<std::string, std::string> names {
        { HXAccessibilityWindowRole, "window" },
        { HXAccessibilityGroupRole, "group" },
        { HXAccessibilityButtonRole, "button" },
        { HXAccessibilityCheckBoxRole, "check box" },
        { HXAccessibilityRadioButtonRole, "radio button" },
        { HXAccessibilityRadioGroupRole, "radio group" },
        { HXAccessibilitySliderRole, "slider" },
        { HXAccessibilityValueIndicatorRole, "value indicator" },
        { HXAccessibilityTextFieldRole, "text field" },
        { HXAccessibilityTextAreaRole, "text entry area" },
        { HXAccessibilityStaticTextRole, "text" },
        { HXAccessibilityPopUpButtonRole, "pop up button" },
        { HXAccessibilityMenuButtonRole, "menu button" },
        { HXAccessibilityComboBoxRole, "combo box" },
        { HXAccessibilityImageRole, "image" },
        { HXAccessibilityProgressIndicatorRole, "progress indicator" },
        { HXAccessibilityBusyIndicatorRole, "busy indicator" },
        { HXAccessibilityScrollAreaRole, "scroll area" },
        { HXAccessibilityScrollBarRole, "scroll bar" },
        { HXAccessibilityTableRole, "table" },
        { HXAccessibilityOutlineRole, "outline" },
        { HXAccessibilityRowRole, "row" },
        { HXAccessibilityColumnRole, "column" },
        { HXAccessibilityTabGroupRole, "tab group" },
        { HXAccessibilityPageTabRole, "tab" },
        { HXAccessibilityToolbarRole, "toolbar" },
        { HXAccessibilityColorWellRole, "color well" },
        { HXAccessibilityGrowAreaRole, "grow area" },
        { HXAccessibilityMatrixRole, "matrix" },
        { HXAccessibilityMenuBarRole, "menu bar" },
        { HXAccessibilityMenuRole, "menu" },
        { HXAccessibilityMenuItemRole, "menu item" },
        { HXAccessibilitySeparatorRole, "separator" },
    };
    (void)subrole;
    auto it = names.find(role);
    return it == names.end() ? "unknown" : it->second;
}

std::vector<std::shared_ptr<HXObject>> unignoredChildren(HXView& view)
{
    std::vector<std::shared_ptr<HXObject>> children;
    for (const auto& sub : view.subviews()) {
        // A hidden subview is skipped together with its whole subtree.
        if (sub->isHidden())
            continue;
        // An ignored subview is replaced by its own unignored children, recursively and in order:
        // a plain box holding two buttons adds the two buttons here.
        if (isIgnored(*sub)) {
            auto grand = unignoredChildren(*sub);
            children.insert(children.end(), grand.begin(), grand.end());
        } else {
            children.push_back(sub);
        }
    }
    return children;
}

std::shared_ptr<HXObject> unignoredParent(const HXView& view)
{
    if (auto found = firstUnignored(view.superview()))
        return found;
    // With no unignored ancestor the window is the parent, which is null for a view outside any
    // window.
    return view.window();
}

HXAccessibilityValue viewAttributeValue(const HXView& view, const std::string& attribute)
{
    // attributeValue and unignoredChildren take non-const objects, so the const view is cast.
    auto& mutableView = const_cast<HXView&>(view);
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityGroupRole;
    if (attribute == HXAccessibilityRoleDescriptionAttribute) {
        // Going back through attributeValue lets a subclass's role or a role override shape the
        // description: a control building on these defaults can read "button" rather than "group".
        auto role = attributeValue(mutableView, HXAccessibilityRoleAttribute).stringValue();
        auto subrole = attributeValue(mutableView, HXAccessibilitySubroleAttribute).stringValue();
        return roleDescription(role, subrole);
    }
    if (attribute == HXAccessibilityParentAttribute)
        return unignoredParent(view);
    if (attribute == HXAccessibilityChildrenAttribute)
        return unignoredChildren(mutableView);
    if (attribute == HXAccessibilityWindowAttribute || attribute == HXAccessibilityTopLevelUIElementAttribute)
        return HXAccessibilityValue::Element(view.window());
    if (attribute == HXAccessibilityPositionAttribute)
        return view.window() ? view.convertRectToScreen(view.bounds()).origin : HXPoint {};
    if (attribute == HXAccessibilitySizeAttribute) {
        // The size is converted to window coordinates and made positive, so a converted size of
        // (-40, 20) reports (40, 20).
        HXSize s = view.convertSizeToView(view.bounds().size, nullptr);
        return HXSize { std::abs(s.width), std::abs(s.height) };
    }
    if (attribute == HXAccessibilityEnabledAttribute)
        return true;
    if (attribute == HXAccessibilityFocusedAttribute) {
        auto window = view.window();
        if (!window)
            return false;
        // While a menu of the window's bar is open, the menu has the focus.
        if (auto bar = window->menuBarView(); bar && bar->hasOpenMenu())
            return false;
        auto responder = std::dynamic_pointer_cast<HXView>(window->firstResponder());
        // A field editor working for the view counts as the view.
        return responder && (responder.get() == &view || (responder->isDescendantOf(view) && isIgnored(*responder)));
    }
    return {};
}

HXAccessibilityValue windowAttributeValue(const HXWindow& window, const std::string& attribute)
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityWindowRole;
    if (attribute == HXAccessibilityRoleDescriptionAttribute)
        return roleDescription(HXAccessibilityWindowRole);
    if (attribute == HXAccessibilityTitleAttribute)
        return window.shownTitle();
    if (attribute == HXAccessibilityChildrenAttribute) {
        HXAccessibilityValue::Elements children;
        // The menu bar counts only while it is in a view hierarchy and not hidden, the toolbar
        // only while visible; the order is bar, toolbar, content.
        if (auto bar = window.menuBarView(); bar && bar->superview() && !bar->isHidden())
            children.push_back(bar);
        if (auto toolbar = window.toolbar(); toolbar && toolbar->isVisible())
            children.push_back(toolbar);
        auto content = window.contentView();
        if (!content)
            return children;
        // An ignored content view, such as any plain one, is flattened so that its unignored
        // children become the window's direct children.
        if (!isIgnored(*content)) {
            children.push_back(content);
            return children;
        }
        for (auto& child : unignoredChildren(*content))
            children.push_back(child);
        return children;
    }
    if (attribute == HXAccessibilityPositionAttribute)
        return window.frame().origin;
    if (attribute == HXAccessibilitySizeAttribute)
        return window.frame().size;
    // A window reports focus while it is the key window.
    if (attribute == HXAccessibilityFocusedAttribute)
        return window.isKeyWindow();
    if (attribute == HXAccessibilityEnabledAttribute)
        return true;
    return {};
}

std::vector<std::string> attributeNames(HXObject& element)
{
    // Dispatch order matters: an object that is both a mixin element and a view answers through
    // the mixin, so its overrides apply.
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityAttributeNames();
    if (dynamic_cast<HXView*>(&element))
        return viewAttributeNames();
    // Windows answer eight attributes, including title but not parent.
    if (dynamic_cast<HXWindow*>(&element))
        return { HXAccessibilityRoleAttribute, HXAccessibilityRoleDescriptionAttribute, HXAccessibilityTitleAttribute,
            HXAccessibilityChildrenAttribute, HXAccessibilityPositionAttribute, HXAccessibilitySizeAttribute,
            HXAccessibilityFocusedAttribute, HXAccessibilityEnabledAttribute };
    return {};
}

HXAccessibilityValue attributeValue(HXObject& element, const std::string& attribute)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element)) {
        // Overrides are applied only here; a direct call to viewAttributeValue or
        // accessibilityAttributeValue bypasses them.
        if (auto* o = e->accessibilityOverrideValue(attribute))
            return *o;
        return e->accessibilityAttributeValue(attribute);
    }
    if (auto* view = dynamic_cast<HXView*>(&element))
        return viewAttributeValue(*view, attribute);
    if (auto* window = dynamic_cast<HXWindow*>(&element))
        return windowAttributeValue(*window, attribute);
    return {};
}

bool isAttributeSettable(HXObject& element, const std::string& attribute)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityIsAttributeSettable(attribute);
    // Same rule as the mixin's default for views: only focus, and only on views that accept first
    // responder.
    if (auto* view = dynamic_cast<HXView*>(&element))
        return attribute == HXAccessibilityFocusedAttribute && view->acceptsFirstResponder();
    return false;
}

bool setValue(HXObject& element, const HXAccessibilityValue& value, const std::string& attribute)
{
    // The mixin's setter runs only for attributes it reports settable; success is reported even
    // when a false value leaves focus unchanged.
    if (!isAttributeSettable(element, attribute))
        return false;
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element)) {
        e->accessibilitySetValue(value, attribute);
        return true;
    }
    // Windows never reach here, since nothing on them is settable; a plain view takes focus only
    // for a true value and inside a window.
    if (auto* view = dynamic_cast<HXView*>(&element); view && value.boolValue() && view->window())
        view->window()->makeFirstResponder(std::static_pointer_cast<HXResponder>(sharedOf(*view)));
    return true;
}

std::vector<std::string> actionNames(HXObject& element)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityActionNames();
    return {};
}

std::string actionDescription(HXObject& element, const std::string& action)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityActionDescription(action);
    return {};
}

bool performAction(HXObject& element, const std::string& action)
{
    auto* e = dynamic_cast<HXAccessibilityElement*>(&element);
    if (!e)
        return false;
    auto names = e->accessibilityActionNames();
    // Only actions the element lists are performed.
    if (std::find(names.begin(), names.end(), action) == names.end())
        return false;
    // The enabled check blocks only on a false flag; a missing or numeric value lets the action
    // run. Overrides count, so overriding AXEnabled to false blocks every action.
    if (auto enabled = attributeValue(element, HXAccessibilityEnabledAttribute);
        enabled.isBool() && !enabled.boolValue())
        return false;
    // Holds a reference so the element survives an action that removes it from its owner; it is
    // null for objects not owned by a shared_ptr.
    auto keep = sharedOf(element);
    e->accessibilityPerformAction(action);
    return true;
}

bool isIgnored(HXObject& element)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityIsIgnored();
    return dynamic_cast<HXView*>(&element) != nullptr;  // plain views only group what they hold
}

std::shared_ptr<HXObject> hitTest(HXObject& element, HXPoint screenPoint)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityHitTest(screenPoint);
    // A window hit-tests its frame view with the base-coordinate point directly, with no superview
    // conversion.
    if (auto* window = dynamic_cast<HXWindow*>(&element)) {
        HXPoint base = window->convertScreenToBase(screenPoint);
        auto hit = window->frameView()->hitTest(base);
        if (auto found = firstUnignored(hit))
            return found;
        return sharedOf(element);
    }
    // Plain views take the same path as the mixin default, falling back to the view itself.
    if (auto* view = dynamic_cast<HXView*>(&element)) {
        auto window = view->window();
        if (window && view->superview()) {
            auto hit = view->hitTest(view->superview()->convertPointFromView(window->convertScreenToBase(screenPoint), nullptr));
            if (auto found = firstUnignored(hit))
                return found;
        }
    }
    return sharedOf(element);
}

std::shared_ptr<HXObject> focusedUIElement(HXObject& element)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilityFocusedUIElement();
    // A window's focus is its first responder raised to the nearest unignored view; a responder
    // that is no view, or an all-ignored chain, gives the window.
    if (auto* window = dynamic_cast<HXWindow*>(&element)) {
        auto responder = std::dynamic_pointer_cast<HXView>(window->firstResponder());
        if (auto found = firstUnignored(responder))
            return found;
        return sharedOf(element);
    }
    // Plain views and other objects report themselves whatever holds the focus.
    return sharedOf(element);
}

bool setOverrideValue(HXObject& element, const HXAccessibilityValue& value, const std::string& attribute)
{
    if (auto* e = dynamic_cast<HXAccessibilityElement*>(&element))
        return e->accessibilitySetOverrideValue(value, attribute);
    // Plain views and windows keep no overrides, so the value is dropped.
    return false;
}

void postNotification(HXObject& element, const std::string& notification)
{
    auto shared = sharedOf(element);
    // A shared object travels as an owner that keeps it alive; otherwise the notification is
    // posted by name with the raw pointer as its object.
    if (shared)
        HXNotificationCenter::defaultCenter().postNotification(HXNotification(notification, shared));
    else
        HXNotificationCenter::defaultCenter().postNotificationName(notification, &element);
}

}  // namespace HXAccessibility
