/*
 * Provides a pane base that ties controls to named values of a movie. Each bound control's action
 * reads its value according to the control kind and passes it to setValueForKey. setValueForKey
 * coerces the value to the kind of the current value, records undo on the movie's undo manager and
 * then stores the value. didChangeValueForKey pushes values back into the bound controls while
 * bindings are active, and always notifies onValueChanged. The reading and storing of values
 * themselves (valueForKey, takeValueForKey, unsetValueForKey) happen outside this file.
 */
#include "key_value_pane.h"

#include "platform/drawing/image.h"
#include "platform/winkit/button.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

MVPKeyValuePane::MVPKeyValuePane(std::shared_ptr<MVMovie> movie)
    : _movie(std::move(movie))
{
}

MVPKeyValuePane::~MVPKeyValuePane()
{
    // Registered undo actions capture `this`, so they are removed before the pane goes away.
    if (auto* manager = undoManager())
        manager->removeAllActionsWithTarget(this);
}

HXUndoManager* MVPKeyValuePane::undoManager() const
{
    return _movie ? _movie->undoManager() : nullptr;
}

bool MVPKeyValuePane::validateValue(HXPropertyList& value, const std::string&, const HXPropertyList& current)
{
    // Converts the input to the kind of the current value and always accepts it.
    value = MVPCoerceLike(value, current);
    return true;
}

bool MVPKeyValuePane::setValueForKey(const HXPropertyList& value, const std::string& key)
{
    HXPropertyList old = valueForKey(key);
    HXPropertyList now = value;
    if (!validateValue(now, key, old)) {
        didChangeValueForKey(key); // a control showing the refused value goes back
        return false;
    }
    // An unchanged value registers no undo step and sends no notification.
    if (old == now)
        return true;
    // What the ordinary setter registers itself is part of the same undo step. An event group, when
    // the manager keeps one, gathers both anyway; undo and redo fill a group of their own.
    auto* manager = undoManager();
    // A group of its own is opened unless an event group already gathers everything, that is, when
    // grouping by event outside undo and redo.
    const bool group
        = manager && !(manager->groupsByEvent() && !manager->isUndoing() && !manager->isRedoing());
    if (group)
        manager->beginUndoGrouping();
    // The undo step is registered before storing, so anything the setter registers falls into the
    // same group.
    if (manager)
        manager->registerUndo(this, [this, old, key] { unsetValueForKey(old, key); });
    takeValueForKey(now, key);
    if (group)
        manager->endUndoGrouping();
    didChangeValueForKey(key);
    return true;
}

// A colour well's value, as the media stores colours: red, green and blue from 0 to 65535.
HXPropertyList MVPKeyValuePane::colorComponents(const HXColor& color)
{
    // Clamped, then scaled and rounded: 0.5 gives 32768, and 1.2 gives 65535.
    auto component = [](double c) { return int64_t(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); };
    return HXPropertyList::Array { component(color.redComponent()), component(color.greenComponent()),
        component(color.blueComponent()) };
}

HXColor MVPKeyValuePane::colorOfComponents(const HXPropertyList& value)
{
    auto component = [&](size_t i) {
        // Missing components, or a value that is not an array, count as 0, so such a value shows
        // black.
        return value.isArray() && value.arrayValue().size() > i ? value.arrayValue()[i].realValue() / 65535 : 0.0;
    };
    return HXColor::colorWithDeviceRed(component(0), component(1), component(2));
}

void MVPKeyValuePane::bindControl(const std::shared_ptr<HXControl>& control, const std::string& key)
{
    _bindings.push_back({ control, key });
    control->setTarget(std::static_pointer_cast<HXObject>(shared_from_this()));
    // Each key gets its own action selector, and it is routed to the handler registered below.
    HXSelector action("takeValueFor_" + key + ":");
    control->setAction(action);
    // A typed value is taken when the typing ends, by Return, Tab or a click elsewhere, as a bound field's
    // value is; not only on Return.
    if (auto* field = dynamic_cast<HXTextField*>(control.get()))
        field->setSendsActionOnEndEditing(true);
    setActionHandler(action, [this, key](HXObject* sender) {
        auto* c = dynamic_cast<HXControl*>(sender);
        if (!c)
            return;
        HXPropertyList value;
        // Checked in this order, and the first matching control kind decides how the value is
        // read.
        if (auto* well = dynamic_cast<HXColorWell*>(c))
            value = colorComponents(well->color());
        else if (auto* popup = dynamic_cast<HXPopUpButton*>(c))
            value = HXPropertyList(int64_t(popup->selectedTag()));
        else if (auto* button = dynamic_cast<HXButton*>(c))
            value = HXPropertyList(button->state() != 0);
        else
            value = c->objectValue();
        setValueForKey(value, key);
    });
    // A control bound while bindings are active shows its value at once. Otherwise it waits for
    // setBindingsActive.
    if (_bindingsActive)
        refreshBinding(_bindings.back());
}

void MVPKeyValuePane::refreshBinding(const Binding& binding)
{
    // The control is held weakly. One that is already gone is skipped.
    auto control = binding.control.lock();
    if (!control)
        return;
    HXPropertyList value = valueForKey(binding.key);
    if (auto* well = dynamic_cast<HXColorWell*>(control.get()))
        well->setColor(colorOfComponents(value));
    else if (auto* image = dynamic_cast<HXImageView*>(control.get()))
        image->setImage(value.isData() && !value.dataValue().bytes.empty() ? HXImage::initWithData(value.dataValue())
                                                                          : nullptr);
    else if (auto* popup = dynamic_cast<HXPopUpButton*>(control.get()))
        popup->selectItemWithTag(long(value.integerValue()));
    else if (auto* button = dynamic_cast<HXButton*>(control.get()))
        button->setState(value.boolValue() ? 1 : 0);
    else
        control->setObjectValue(value);
}

void MVPKeyValuePane::setBindingsActive(bool active)
{
    _bindingsActive = active;
    // An empty key refreshes every binding.
    if (active)
        didChangeValueForKey();
}

void MVPKeyValuePane::didChangeValueForKey(const std::string& key)
{
    if (_bindingsActive) {
        for (const auto& binding : _bindings)
            if (key.empty() || binding.key == key)
                refreshBinding(binding);
    }
    // The callback runs even while bindings are inactive.
    if (onValueChanged)
        onValueChanged(key);
}

HXPropertyList MVPCoerceLike(const HXPropertyList& value, const HXPropertyList& model)
{
    // With model integer 3, "2.6" parses to 2.6 and then rounds to 3. "2.6x" and "" stay text.
    if ((model.isNumber() || model.isBoolean()) && value.isString()) {
        // Text typed into a field: a number only when the whole text is one.
        const std::string text = value.stringValue();
        char* end = nullptr;
        double number = std::strtod(text.c_str(), &end);
        if (text.empty() || !end || *end != '\0')
            return value;
        return MVPCoerceLike(HXPropertyList(number), model);
    }
    // Any non-zero number becomes true.
    if (model.isBoolean() && value.isNumber())
        return HXPropertyList(value.realValue() != 0);
    if (model.isInteger() && (value.isReal() || value.isBoolean()))
        return HXPropertyList(int64_t(std::llround(value.realValue())));
    if (model.isReal() && (value.isInteger() || value.isBoolean()))
        return HXPropertyList(value.realValue());
    return value;
}
