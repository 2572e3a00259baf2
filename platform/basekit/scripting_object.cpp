/*
 * Turns script values into the property lists sent to a script, builds and parses object
 * specifiers, and answers the lookups of a class description. encoded() and encodedType() walk a
 * value the same way, so a list's types line up with its elements by position. propertyList() and
 * fromPropertyList() are inverses for the fields each form keeps: parse() checks the value against
 * the form and drops it for property and every. acceptArguments() rewrites a command's arguments
 * to the declared parameter spellings before a handler runs, and valueForKey() tries a getter,
 * then an element list, then the undefined-key fallback.
 */
#include "platform/basekit/scripting_object.h"

#include "platform/basekit/scripting_command.h"
#include "platform/basekit/strings.h"

#include <algorithm>

namespace {

// Gives the text each form is written as in a specifier dictionary; a value outside the enum falls
// back to "property", the same form parse() assumes when "form" is absent.
const char* formName(HXScriptObjectSpecifier::Form form)
{
    switch (form) {
    case HXScriptObjectSpecifier::Form::Index:
        return "index";
    case HXScriptObjectSpecifier::Form::Name:
        return "name";
    case HXScriptObjectSpecifier::Form::UniqueID:
        return "id";
    case HXScriptObjectSpecifier::Form::Property:
        return "property";
    case HXScriptObjectSpecifier::Form::Every:
        return "every";
    }
    return "property";
}

// Recursive: `depth` is 0 for the outermost dictionary and grows by one per container, so up to 65
// nested levels (depth 0 through 64) parse and the next one fails. `error` is written only when
// non-null, and only by the level that fails.
std::optional<HXScriptObjectSpecifier> parse(const HXPropertyList& plist, std::string* error, int depth)
{
    auto fail = [error](std::string text) -> std::optional<HXScriptObjectSpecifier> {
        if (error)
            *error = std::move(text);
        return std::nullopt;
    };
    if (depth > HXScriptObjectSpecifier::maximumDepth)
        return fail("The specifier nests too deep.");
    if (!plist.isDictionary())
        return fail("A specifier is a dictionary.");
    const auto& key = plist["key"];
    if (!key.isString() || key.stringValue().empty())
        return fail("A specifier names its key.");
    HXScriptObjectSpecifier s;
    s.key = key.stringValue();
    // A missing or non-text "form" means a property specifier, so {"key": "name"} alone names a
    // property of the application.
    std::string form = plist["form"].isString() ? plist["form"].stringValue() : "property";
    const auto& value = plist["value"];
    if (form == "index") {
        if (!value.isInteger())
            return fail("An index specifier holds an integer.");
        s.form = HXScriptObjectSpecifier::Form::Index;
    } else if (form == "name") {
        if (!value.isString())
            return fail("A name specifier holds a text.");
        s.form = HXScriptObjectSpecifier::Form::Name;
    } else if (form == "id") {
        // Any kind other than Null, array or dictionary is accepted as an identifier; it is kept
        // as it stands, without conversion.
        if (value.isNull() || value.isArray() || value.isDictionary())
            return fail("An identifier specifier holds a number or a text.");
        s.form = HXScriptObjectSpecifier::Form::UniqueID;
    } else if (form == "property") {
        s.form = HXScriptObjectSpecifier::Form::Property;
    } else if (form == "every") {
        s.form = HXScriptObjectSpecifier::Form::Every;
    } else {
        return fail("Unknown specifier form \u201c" + form + "\u201d.");
    }
    // Property and every specifiers drop any "value" the dictionary holds, so they compare equal
    // to ones built by property() and every(), and propertyList() omits "value" for them.
    if (s.form != HXScriptObjectSpecifier::Form::Property && s.form != HXScriptObjectSpecifier::Form::Every)
        s.value = value;
    if (plist.contains("container")) {
        auto container = parse(plist["container"], error, depth + 1);
        // The inner call has already set `error`; returning without writing keeps its more precise
        // message.
        if (!container)
            return std::nullopt;
        s.container = std::make_shared<HXScriptObjectSpecifier>(std::move(*container));
    }
    return s;
}

} // namespace

// A Null property list is stored as Missing, so isMissing() holds for it; encoded() turns it back
// into Null.
HXScriptValue::HXScriptValue(HXPropertyList value)
    : _kind(value.isNull() ? Kind::Missing : Kind::PropertyList)
    , _value(std::move(value))
{
}

// Only a reference with both a class description and an object counts as an object; Kind::Object
// therefore guarantees classDescription() is non-null in encoded().
HXScriptValue::HXScriptValue(HXScriptReference object)
    : _kind(object ? Kind::Object : Kind::Missing)
    , _object(std::move(object))
{
}

HXScriptValue::HXScriptValue(List list)
    : _kind(Kind::List)
    , _list(std::move(list))
{
}

HXPropertyList HXScriptValue::encoded() const
{
    switch (_kind) {
    case Kind::Missing:
        return {};
    case Kind::PropertyList:
        return _value;
    case Kind::List: {
        HXPropertyList::Array array;
        for (const auto& v : _list) {
            // Recursive: nested lists encode as nested arrays.
            auto e = v.encoded();
            // A missing element still takes its place: an empty text keeps the positions of a list.
            array.push_back(e.isNull() ? HXPropertyList(std::string()) : std::move(e));
        }
        return HXPropertyList(std::move(array));
    }
    case Kind::Object: {
        HXPropertyList::Dictionary d { { "$class", HXPropertyList(_object.classDescription()->className()) } };
        // "$specifier" is added only when the class has a specifier function and it answers one;
        // otherwise the dictionary holds just "$class".
        if (auto objectSpec = _object.classDescription()->objectSpecifier(_object.object().get()))
            d["$specifier"] = objectSpec->propertyList();
        return HXPropertyList(std::move(d));
    }
    }
    return {};
}

// The type of a typed property-list value is its name; an untyped one, a missing value or an
// object has none (Null). For a list, e.g. [typed(5, "code"), "a"], the result is ["code", ""];
// for ["a", "b"] no element is typed, so `any` stays false and the answer is Null rather than ["",
// ""].
HXPropertyList HXScriptValue::encodedType() const
{
    if (_kind == Kind::PropertyList && !_type.empty())
        return HXPropertyList(_type);
    if (_kind != Kind::List)
        return {};
    HXPropertyList::Array types;
    bool any = false;
    for (const auto& v : _list) {
        auto t = v.encodedType();
        any |= !t.isNull();
        types.push_back(t.isNull() ? HXPropertyList(std::string()) : std::move(t));
    }
    return any ? HXPropertyList(std::move(types)) : HXPropertyList();
}

HXScriptObjectSpecifier HXScriptObjectSpecifier::index(
    std::string key, int64_t index, std::shared_ptr<HXScriptObjectSpecifier> container)
{
    return { Form::Index, std::move(key), HXPropertyList(index), std::move(container) };
}

HXScriptObjectSpecifier HXScriptObjectSpecifier::name(
    std::string key, std::string name, std::shared_ptr<HXScriptObjectSpecifier> container)
{
    return { Form::Name, std::move(key), HXPropertyList(std::move(name)), std::move(container) };
}

HXScriptObjectSpecifier HXScriptObjectSpecifier::uniqueID(
    std::string key, HXPropertyList identifier, std::shared_ptr<HXScriptObjectSpecifier> container)
{
    return { Form::UniqueID, std::move(key), std::move(identifier), std::move(container) };
}

HXScriptObjectSpecifier HXScriptObjectSpecifier::property(
    std::string key, std::shared_ptr<HXScriptObjectSpecifier> container)
{
    return { Form::Property, std::move(key), {}, std::move(container) };
}

HXScriptObjectSpecifier HXScriptObjectSpecifier::every(
    std::string key, std::shared_ptr<HXScriptObjectSpecifier> container)
{
    return { Form::Every, std::move(key), {}, std::move(container) };
}

HXPropertyList HXScriptObjectSpecifier::propertyList() const
{
    HXPropertyList::Dictionary d { { "form", HXPropertyList(formName(form)) }, { "key", HXPropertyList(key) } };
    if (!value.isNull())
        d["value"] = value;
    if (container)
        d["container"] = container->propertyList();
    return HXPropertyList(std::move(d));
}

std::optional<HXScriptObjectSpecifier> HXScriptObjectSpecifier::fromPropertyList(
    const HXPropertyList& plist, std::string* error)
{
    return parse(plist, error, 0);
}

bool HXScriptObjectSpecifier::operator==(const HXScriptObjectSpecifier& other) const
{
    // Values are compared with HXPropertyList's own equality; a Null value equals only another
    // Null value.
    if (form != other.form || key != other.key || !(value == other.value))
        return false;
    // When either container is absent, the two match only if both are; otherwise the comparison
    // walks both container chains.
    if (!container || !other.container)
        return !container && !other.container;
    return *container == *other.container;
}

const HXScriptClassDescription::Property* HXScriptClassDescription::property(const std::string& key) const
{
    auto it = _properties.find(key);
    return it == _properties.end() ? nullptr : &it->second;
}

const HXScriptClassDescription::Element* HXScriptClassDescription::element(const std::string& key) const
{
    auto it = _elements.find(key);
    return it == _elements.end() ? nullptr : &it->second;
}

const HXScriptClassDescription::Handler* HXScriptClassDescription::commandHandler(const std::string& name) const
{
    auto it = _commands.find(name);
    return it == _commands.end() ? nullptr : &it->second;
}

const std::vector<std::string>& HXScriptClassDescription::commandParameters(const std::string& name) const
{
    // A static empty vector keeps the returned reference valid for commands that registered no
    // parameters.
    static const std::vector<std::string> none;
    auto it = _commandParameters.find(name);
    return it == _commandParameters.end() ? none : it->second;
}

// Each argument key is matched to a declared parameter ignoring case and stored under the declared
// spelling: with parameters {"in", "as"}, {"In": x} becomes {"in": x}. Keys "in" and "IN" both map
// to "in", so the second fails as given twice. On any failure the command's arguments are left
// unchanged and the command carries HXScriptParameterError.
bool HXScriptClassDescription::acceptArguments(HXScriptCommand& command) const
{
    const auto& parameters = commandParameters(command.name());
    std::map<std::string, HXScriptValue> accepted;
    for (const auto& argument : command.evaluatedArguments()) {
        const std::string& key = argument.first;
        const HXScriptValue& value = argument.second;
        auto parameter = std::find_if(parameters.begin(), parameters.end(),
            [&key](const std::string& p) { return HXString::equalsIgnoringCase(p, key); });
        if (parameter == parameters.end()) {
            std::string takes;
            for (const auto& p : parameters)
                takes += (takes.empty() ? "" : ", ") + p;
            command.fail(HXScriptParameterError,
                "\u201c" + command.name() + "\u201d has no argument \u201c" + key + "\u201d; it takes "
                    + (takes.empty() ? std::string("none") : takes) + ".");
            return false;
        }
        // emplace fails when an earlier argument already mapped to the same declared name.
        if (!accepted.emplace(*parameter, value).second) {
            command.fail(
                HXScriptParameterError, "The argument \u201c" + *parameter + "\u201d is given twice.");
            return false;
        }
    }
    command.setEvaluatedArguments(std::move(accepted));
    return true;
}

// Keys come out in std::map order, that is sorted by string comparison, not in registration order;
// the same holds for commandNames() and elementKeys().
std::vector<std::string> HXScriptClassDescription::propertyKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [k, p] : _properties)
        keys.push_back(k);
    return keys;
}

std::vector<std::string> HXScriptClassDescription::commandNames() const
{
    std::vector<std::string> names;
    for (const auto& [k, h] : _commands)
        names.push_back(k);
    return names;
}

std::vector<std::string> HXScriptClassDescription::elementKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [k, e] : _elements)
        keys.push_back(k);
    return keys;
}

std::optional<HXScriptValue> HXScriptClassDescription::valueForKey(void* object, const std::string& key) const
{
    // A property registered without a getter does not end the search: the element list and then
    // the fallback are still tried.
    if (auto p = property(key); p && p->get)
        return p->get(object);
    if (auto e = element(key); e && e->list)
        return HXScriptValue(e->list(object));
    // The fallback runs only when both the getter and the has-key test are installed and the test
    // accepts the key; otherwise the key is unknown and nothing is answered.
    if (_undefinedGetter && _undefinedHasKey && _undefinedHasKey(object, key))
        return _undefinedGetter(object, key);
    return std::nullopt;
}

void HXScriptClassDescription::setUndefinedKeyHandlers(std::function<HXScriptValue(void*, const std::string&)> getter,
    std::function<bool(void*, const std::string&)> hasKey,
    std::function<bool(void*, const HXScriptValue&, const std::string&)> setter)
{
    _undefinedGetter = std::move(getter);
    _undefinedHasKey = std::move(hasKey);
    _undefinedSetter = std::move(setter);
}

bool HXScriptClassDescription::setValueForUndefinedKey(
    void* object, const HXScriptValue& value, const std::string& key) const
{
    // With no undefined-key setter installed the write is refused; otherwise the setter's own
    // answer is returned.
    return _undefinedSetter && _undefinedSetter(object, value, key);
}
