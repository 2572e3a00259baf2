/*
 * Draws a colour swatch control that can be made the one active well. It then opens the shared
 * colour panel and takes the colours picked there. A static weak slot names the active well:
 * activate swaps it in and deactivates any earlier one, and the panel reads it through activeWell
 * to call panelPickedColor. setColor pushes a colour to the panel only while this well is active.
 * Accessibility presents the well with the colour-well role, a spoken colour description as its
 * value and a press action that activates it.
 */
#include "platform/winkit/color_well.h"

#include "platform/drawing/bezier_path.h"
#include "platform/drawing/graphics_context.h"
#include "platform/winkit/color_panel.h"
#include "platform/winkit/event.h"

#include <cmath>
#include <cstdio>

namespace {

std::weak_ptr<HXColorWell>& activeWellSlot()
{
    // The slot is weak, so it never keeps a well alive.
    static std::weak_ptr<HXColorWell> slot;
    return slot;
}

// Rounds to the nearest whole percent: 0.125 gives 12.5, which lround makes 13.
int percent(double component) { return int(std::lround(component * 100)); }

}  // namespace

HXColorWell::HXColorWell(HXRect frame)
    : HXControl(frame)
{
}

HXColorWell::~HXColorWell()
{
    // A dying active well leaves the slot empty by itself (weak); nothing else points at it.
}

std::shared_ptr<HXColorWell> HXColorWell::activeWell() { return activeWellSlot().lock(); }

void HXColorWell::setColor(const HXColor& color)
{
    // Setting an equal colour does nothing: no redraw, no value note, no panel update.
    if (color == _color)
        return;
    _color = color;
    setNeedsDisplay(true);
    noteValueChanged();
    // sharedColorPanelExists is checked first so that setting a colour never creates the panel.
    if (_active && HXColorPanel::sharedColorPanelExists())
        HXColorPanel::sharedColorPanel()->setColor(color);
}

void HXColorWell::takeColorFrom(HXObject* sender)
{
    // Only a well or the colour panel is taken as a source. Any other sender changes nothing and
    // sends no action.
    if (auto* well = dynamic_cast<HXColorWell*>(sender))
        setColor(well->color());
    else if (auto* panel = dynamic_cast<HXColorPanel*>(sender))
        setColor(panel->color());
    else
        return;
    sendAction();
}

// The panel already holds this colour, so it is not pushed back. No equality test is made, and
// each pick sends the action.
void HXColorWell::panelPickedColor(const HXColor& color)
{
    if (!isEnabled())
        return;
    _color = color;
    setNeedsDisplay(true);
    noteValueChanged();
    sendAction();
}

void HXColorWell::activate(bool)
{
    if (!isEnabled())
        return;
    // Needs the well to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<HXColorWell>(shared_from_this());
    // Only one well is active at a time; re-activating the same well keeps it.
    if (auto previous = activeWell(); previous && previous != self)
        previous->deactivate();
    activeWellSlot() = self;
    _active = true;
    setNeedsDisplay(true);
    auto panel = HXColorPanel::sharedColorPanel();
    panel->setColor(_color);
    panel->orderFront(this);
}

void HXColorWell::deactivate()
{
    if (!_active)
        return;
    _active = false;
    // The slot is cleared only if it still names this well.
    if (activeWell().get() == this)
        activeWellSlot().reset();
    setNeedsDisplay(true);
}

void HXColorWell::setBordered(bool flag)
{
    _bordered = flag;
    setNeedsDisplay(true);
}

void HXColorWell::setEnabled(bool enabled)
{
    // Deactivates first, so a disabled well is never the active one.
    if (!enabled)
        deactivate();
    HXControl::setEnabled(enabled);
}

void HXColorWell::drawRect(HXRect)
{
    HXRect b = bounds();
    HXRect swatch = b;
    if (_bordered) {
        HXControlStyle::drawPanel(b, _active ? HXControlStyle::pressedFaceColor() : HXControlStyle::faceColor(),
            _active ? HXControlStyle::accentColor() : HXControlStyle::borderColor());
        swatch = HXInsetRect(b, 5, 5);
    }
    // A well too small after the 5-point inset draws nothing.
    if (swatch.size.width <= 0 || swatch.size.height <= 0)
        return;
    if (_color.alphaComponent() < 1) {
        // A checkerboard under a translucent colour shows its opacity.
        HXColor::whiteColor().setFill();
        HXBezierPath::fillRect(swatch);
        HXColor::lightGrayColor().setFill();
        const double cell = 5;
        // Squares of 5 points, shaded where the column and row indexes sum to an even number. In a
        // 22-wide swatch the last column starts at x = 20 and is trimmed to 2 points.
        for (double y = 0; y < swatch.size.height; y += cell)
            for (double x = 0; x < swatch.size.width; x += cell)
                if ((int(x / cell) + int(y / cell)) % 2 == 0)
                    HXBezierPath::fillRect({ { swatch.origin.x + x, swatch.origin.y + y },
                        { std::min(cell, swatch.size.width - x), std::min(cell, swatch.size.height - y) } });
    }
    (isEnabled() ? _color : _color.blendedColorWithFraction(0.5, HXColor::lightGrayColor())).setFill();
    HXBezierPath::fillRect(swatch);
    HXControlStyle::borderColor().setStroke();
    HXBezierPath::strokeRect(swatch);
    // Inside the well's bounds, which clip what is drawn outside them.
    if (showsKeyboardFocus())
        HXControlStyle::drawFocusRing(HXInsetRect(b, 2, 2));
}

void HXColorWell::mouseDown(const HXEvent&)
{
    if (!isEnabled())
        return;
    // A click toggles the well between active and inactive.
    if (_active)
        deactivate();
    else
        activate(true);
}

void HXColorWell::keyDown(const HXEvent& event)
{
    // Space and Return only activate the well, unlike a click, which toggles.
    if (isEnabled() && (event.keyCode() == HXKeyCodeSpace || event.keyCode() == HXKeyCodeReturn)) {
        activate(true);
        return;
    }
    HXControl::keyDown(event);
}

std::string HXColorWell::colorDescription(const HXColor& color)
{
    char text[96];
    std::snprintf(text, sizeof text, "red %d%%, green %d%%, blue %d%%", percent(color.redComponent()),
        percent(color.greenComponent()), percent(color.blueComponent()));
    std::string out = text;
    // Opacity is spoken only for translucent colours, giving for example "red 100%, green 50%,
    // blue 0%, opacity 25%".
    if (color.alphaComponent() < 1) {
        std::snprintf(text, sizeof text, ", opacity %d%%", percent(color.alphaComponent()));
        out += text;
    }
    return out;
}

std::vector<std::string> HXColorWell::accessibilityAttributeNames() const
{
    auto names = HXControl::accessibilityAttributeNames();
    // Adds the value and role names only where the control's list lacks them, so no name appears
    // twice.
    for (const char* name : { HXAccessibilityValueAttribute, HXAccessibilityRoleAttribute })
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    return names;
}

HXAccessibilityValue HXColorWell::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityColorWellRole;
    if (attribute == HXAccessibilityValueAttribute)
        return colorDescription(_color);
    if (attribute == HXAccessibilityEnabledAttribute)
        return isEnabled();
    return HXControl::accessibilityAttributeValue(attribute);
}

std::vector<std::string> HXColorWell::accessibilityActionNames() const
{
    // A disabled well offers no actions, and accessibilityPerformAction ignores a press made while
    // it is disabled.
    if (!isEnabled())
        return {};
    return { HXAccessibilityPressAction };
}

std::string HXColorWell::accessibilityActionDescription(const std::string& action) const
{
    return action == HXAccessibilityPressAction ? "open the colour panel" : std::string();
}

void HXColorWell::accessibilityPerformAction(const std::string& action)
{
    if (action == HXAccessibilityPressAction && isEnabled())
        activate(true);
}
