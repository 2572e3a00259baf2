/*
 * Answers script requests given as property-list dictionaries. Each request names an event and may
 * carry a target specifier, a direct parameter, arguments, a value or the data for a new element.
 * run builds an HXScriptCommand and parses the target. It then gets, sets, counts, tests, makes,
 * deletes, lists keys, or sends the event to objects reached from _root() through their class
 * descriptions. Errors are recorded on the command with fail() rather than thrown, so each step
 * checks failed() after calling down. Every path ends in a PendingReply, which turns the command's
 * error or result into one reply dictionary and sends it at most once.
 */
#include "platform/basekit/scripting_runtime.h"

#include "platform/basekit/scripting_coercion.h"

namespace {

// evaluate fails once depth passes this, so a value nested 65 arrays deep is refused instead of
// recursing further.
constexpr int kMaximumValueDepth = 64;

// "a track", "an application": a class or kind name as the messages name it.
std::string a(const std::string& word, bool capital = false)
{
    // Only the first letter decides, so a("track") gives "a track", a("application", true) gives
    // "An application", and an empty word gets "a ".
    bool vowel = !word.empty() && std::string_view("aeiouAEIOU").find(word.front()) != std::string_view::npos;
    return std::string(capital ? (vowel ? "An " : "A ") : (vowel ? "an " : "a ")) + word;
}

// Renders one step of a specifier the way error messages show it, ignoring its container.
std::string describe(const HXScriptObjectSpecifier& s)
{
    switch (s.form) {
    case HXScriptObjectSpecifier::Form::Index: {
        // Positions as a user types them: from 1, or from -1 at the end (unsigned, so that the last
        // index a request can hold still has a next one).
        int64_t i = s.value.integerValue();
        // A request index of 0 prints as "track[1]", while -2 stays "track[-2]".
        return s.key + "[" + (i >= 0 ? std::to_string(uint64_t(i) + 1) : std::to_string(i)) + "]";
    }
    case HXScriptObjectSpecifier::Form::Name:
        return s.key + " \u201c" + s.value.stringValue() + "\u201d";
    case HXScriptObjectSpecifier::Form::UniqueID:
        return s.key + " with id "
            + (s.value.isString() ? s.value.stringValue() : std::to_string(s.value.integerValue()));
    case HXScriptObjectSpecifier::Form::Every:
        return "every " + s.key;
    case HXScriptObjectSpecifier::Form::Property:
        return s.key;
    }
    // Reached only if form holds a value that none of the cases names.
    return s.key;
}

// The "uniqueID" (else "id") of an element, for identifier specifiers of classes without a lookup.
HXPropertyList identifierOf(const HXScriptValue& element)
{
    if (!element.isObject())
        return {};
    auto* cls = element.object().classDescription();
    // "id" is tried only when "uniqueID" is absent or is not a property list; if neither is
    // usable, the empty property list is compared instead.
    for (const char* key : { "uniqueID", "id" })
        if (auto v = cls->valueForKey(element.object().object().get(), key); v && v->isPropertyList())
            return v->propertyList();
    return {};
}

// A plain string element is its own name; an object answers its "name" key; anything else gives an
// empty string.
std::string nameOf(const HXScriptValue& element)
{
    if (element.isPropertyList() && element.propertyList().isString())
        return element.propertyList().stringValue();
    if (!element.isObject())
        return {};
    auto v = element.object().classDescription()->valueForKey(element.object().object().get(), "name");
    return v && v->isPropertyList() ? v->propertyList().stringValue() : std::string();
}

// Mixed number and text identifiers compare by decimal text, so 42 matches "42" but not "042"; any
// other pairing falls back to property-list equality.
bool sameIdentifier(const HXPropertyList& a, const HXPropertyList& b)
{
    if (a.isNumber() && b.isNumber())
        return a.integerValue() == b.integerValue();
    if (a.isString() && b.isNumber())
        return a.stringValue() == std::to_string(b.integerValue());
    if (a.isNumber() && b.isString())
        return std::to_string(a.integerValue()) == b.stringValue();
    return a == b;
}

} // namespace

// Turns a request value into a script value: arrays element by element, dictionaries holding
// "$specifier" into the objects they name now, and anything else as it stands. A failing array
// element is still pushed, so callers must check failed() rather than the result.
HXScriptValue HXScriptRuntime::evaluate(const HXPropertyList& value, HXScriptCommand& command, int depth)
{
    if (depth > kMaximumValueDepth) {
        command.fail(HXScriptMalformedRequestError, "The value nests too deep.");
        return {};
    }
    if (value.isArray()) {
        HXScriptValue::List list;
        for (const auto& e : value.arrayValue())
            list.push_back(evaluate(e, command, depth + 1));
        return HXScriptValue(std::move(list));
    }
    // A dictionary without "$specifier" is data, not a reference, and falls through to be wrapped
    // unchanged.
    if (value.isDictionary() && value.contains("$specifier")) {
        std::string error;
        auto objectSpec = HXScriptObjectSpecifier::fromPropertyList(value["$specifier"], &error);
        if (!objectSpec) {
            command.fail(HXScriptMalformedRequestError, error);
            return {};
        }
        return resolve(*objectSpec, command);
    }
    return HXScriptValue(value);
}

// Recurses to the outermost container first, then applies each form on the way back in. The
// innermost specifier is therefore applied last, to whatever its containers resolved to.
HXScriptValue HXScriptRuntime::resolve(const HXScriptObjectSpecifier& specifier, HXScriptCommand& command)
{
    // A specifier with no container starts from the root object.
    HXScriptValue container
        = specifier.container ? resolve(*specifier.container, command) : HXScriptValue(_root());
    if (command.failed())
        return {};
    return applyForm(container, specifier, command);
}

// Applies one specifier step to an already resolved container.
HXScriptValue HXScriptRuntime::applyForm(
    const HXScriptValue& container, const HXScriptObjectSpecifier& specifier, HXScriptCommand& command)
{
    using Form = HXScriptObjectSpecifier::Form;
    // A list container maps the step over each member, so "every track of every playlist" gives a
    // list of lists. The first failure discards all the results.
    if (container.isList()) {
        HXScriptValue::List results;
        for (const auto& c : container.list()) {
            results.push_back(applyForm(c, specifier, command));
            if (command.failed())
                return {};
        }
        return HXScriptValue(std::move(results));
    }
    if (!container.isObject()) {
        command.fail(HXScriptNoSuchObjectError,
            "Can\u2019t get " + describe(specifier) + " of something that is no object.");
        return {};
    }
    auto* cls = container.object().classDescription();
    void* object = container.object().object().get();

    // Any value the class answers for the key is returned as is, whether a property list, an
    // object or a list.
    if (specifier.form == Form::Property) {
        if (auto v = cls->valueForKey(object, specifier.key))
            return *v;
        command.fail(HXScriptNoSuchObjectError,
            a(cls->className(), true) + " has no property \u201c" + specifier.key + "\u201d.");
        return {};
    }

    const auto* element = cls->element(specifier.key);
    // An element kind must provide list even when the unique-id fast path below would not call it.
    if (!element || !element->list) {
        command.fail(HXScriptNoSuchObjectError,
            a(cls->className(), true) + " has no elements \u201c" + specifier.key + "\u201d.");
        return {};
    }
    // A class-supplied lookup skips listing every element; a missing answer is turned into a
    // failure.
    if (specifier.form == Form::UniqueID && element->valueWithUniqueID) {
        HXScriptValue found = element->valueWithUniqueID(object, specifier.value);
        if (found.isMissing())
            command.fail(HXScriptNoSuchObjectError, "Can\u2019t get " + describe(specifier) + ".");
        return found;
    }
    HXScriptValue::List list = element->list(object);
    switch (specifier.form) {
    case Form::Every:
        return HXScriptValue(std::move(list));
    // Request indexes count from 0, and negative ones from the end. With 3 elements, -1 becomes 2,
    // while -4 (still negative) and 3 both fail with "there are 3".
    case Form::Index: {
        int64_t i = specifier.value.integerValue();
        int64_t n = int64_t(list.size());
        if (i < 0)
            i += n;
        if (i < 0 || i >= n) {
            command.fail(HXScriptNoSuchObjectError,
                "Can\u2019t get " + describe(specifier) + ": there are " + std::to_string(n) + ".");
            return {};
        }
        return list[size_t(i)];
    }
    // With duplicate names, the first element in list order wins; no match breaks out to the
    // shared failure below.
    case Form::Name:
        for (const auto& e : list)
            if (nameOf(e) == specifier.value.stringValue())
                return e;
        break;
    case Form::UniqueID:
        for (const auto& e : list)
            if (sameIdentifier(identifierOf(e), specifier.value))
                return e;
        break;
    // Property was answered before the element lookup, so this case only keeps the switch
    // exhaustive.
    case Form::Property:
        break;
    }
    command.fail(HXScriptNoSuchObjectError, "Can\u2019t get " + describe(specifier) + ".");
    return {};
}

// Sets one property on the object, or on each object of a list, that the specifier's container
// resolves to. Targets are set in list order, so targets before a failing one keep their new
// value.
HXScriptValue HXScriptRuntime::setValue(
    const HXScriptObjectSpecifier& specifier, const HXScriptValue& value, HXScriptCommand& command)
{
    if (specifier.form != HXScriptObjectSpecifier::Form::Property) {
        command.fail(HXScriptReadOnlyError, "Only properties can be set.");
        return {};
    }
    HXScriptValue container
        = specifier.container ? resolve(*specifier.container, command) : HXScriptValue(_root());
    if (command.failed())
        return {};
    HXScriptValue::List targets = container.isList() ? container.list() : HXScriptValue::List { container };
    for (const auto& target : targets) {
        if (!target.isObject()) {
            command.fail(HXScriptNoSuchObjectError,
                "Can\u2019t set " + specifier.key + " of something that is no object.");
            return {};
        }
        auto* cls = target.object().classDescription();
        void* object = target.object().object().get();
        const auto* property = cls->property(specifier.key);
        if (!property) {
            // A key that is neither a declared property nor an element name may still be accepted
            // by the class's undefined-key setter; a true answer counts as set.
            if (!cls->element(specifier.key) && cls->setValueForUndefinedKey(object, value, specifier.key))
                continue;
            // A key the class can read but not set reports read-only; a key it cannot read at all
            // reports no such object.
            command.fail(
                cls->valueForKey(object, specifier.key) ? HXScriptReadOnlyError : HXScriptNoSuchObjectError,
                "Can\u2019t set " + specifier.key + " of " + a(cls->className()) + ".");
            return {};
        }
        if (!property->set) {
            command.fail(HXScriptReadOnlyError,
                "The " + specifier.key + " of " + a(cls->className()) + " is read only.");
            return {};
        }
        // The value is coerced to the property's declared type before the setter sees it.
        auto coerced = HXScriptCoercionHandler::sharedCoercionHandler().coerce(value, property->type);
        if (!coerced) {
            const std::string kind = HXScriptCoercionHandler::kindOf(value);
            command.fail(HXScriptCoercionError,
                "The " + specifier.key + " of " + a(cls->className()) + " is " + a(property->type)
                    + (kind == property->type ? "; this one cannot be used." : ", not " + a(kind) + "."));
            return {};
        }
        // The setter may fail the command itself, which stops the remaining targets.
        property->set(object, *coerced, command);
        if (command.failed())
            return {};
    }
    return {};
}

// Finds the 0-based position of the specified element in its container's element list, for remove.
// An index form is checked by arithmetic alone; other forms resolve the element through applyForm
// and then look for it in the list.
std::optional<int64_t> HXScriptRuntime::elementIndex(
    const HXScriptReference& container, const HXScriptObjectSpecifier& specifier, HXScriptCommand& command)
{
    const auto* element = container.classDescription()->element(specifier.key);
    if (!element || !element->list) {
        command.fail(HXScriptNoSuchObjectError, "No elements \u201c" + specifier.key + "\u201d here.");
        return std::nullopt;
    }
    HXScriptValue::List list = element->list(container.object().get());
    if (specifier.form == HXScriptObjectSpecifier::Form::Index) {
        int64_t i = specifier.value.integerValue();
        if (i < 0)
            i += int64_t(list.size());
        // An out-of-range index falls through to the failure at the end without applyForm's count
        // message.
        if (i >= 0 && i < int64_t(list.size()))
            return i;
    } else {
        HXScriptValue found = applyForm(HXScriptValue(container), specifier, command);
        if (command.failed())
            return std::nullopt;
        // The very object, or (for elements made anew for each list) the one that names itself the same way.
        for (size_t i = 0; i < list.size(); ++i) {
            bool same = found.isObject() && list[i].isObject() && list[i].object() == found.object();
            // With equal encodings, the earliest element in the list is the one chosen.
            if (same || list[i].encoded() == found.encoded())
                return int64_t(i);
        }
    }
    command.fail(HXScriptNoSuchObjectError, "Can\u2019t get " + describe(specifier) + ".");
    return std::nullopt;
}

// Deletes the single element a specifier names, through the element kind's remove with a 0-based
// index.
HXScriptValue HXScriptRuntime::deleteElement(
    const HXScriptObjectSpecifier& specifier, HXScriptCommand& command)
{
    using Form = HXScriptObjectSpecifier::Form;
    if (specifier.form == Form::Property || specifier.form == Form::Every) {
        command.fail(HXScriptParameterError, "Delete names one element.");
        return {};
    }
    HXScriptValue container
        = specifier.container ? resolve(*specifier.container, command) : HXScriptValue(_root());
    if (command.failed())
        return {};
    // The container must be one object, so a specifier whose container resolves to a list cannot
    // be deleted.
    if (!container.isObject()) {
        command.fail(HXScriptNoSuchObjectError, "Can\u2019t delete " + describe(specifier) + ".");
        return {};
    }
    auto index = elementIndex(container.object(), specifier, command);
    if (!index)
        return {};
    // Not null here, because elementIndex already found this key on the same class.
    const auto* element = container.object().classDescription()->element(specifier.key);
    if (!element->remove) {
        command.fail(HXScriptReadOnlyError, "The " + specifier.key + " cannot be deleted.");
        return {};
    }
    // remove records its own failure on the command; the reply value is empty either way.
    element->remove(container.object().object().get(), *index, command);
    return {};
}

// Builds a new element from the request's "key", optional "target" container, "index", "data" and
// "properties", then inserts it. The container is resolved first, the element kind is checked for
// insert, and index and properties are validated. The data is evaluated and coerced, the
// properties are applied, and insert is called last.
HXScriptValue HXScriptRuntime::makeElement(const HXPropertyList& request, HXScriptCommand& command)
{
    const std::string key = request["key"].stringValue();
    HXScriptValue container = _root();
    if (request.contains("target")) {
        std::string error;
        auto objectSpec = HXScriptObjectSpecifier::fromPropertyList(request["target"], &error);
        if (!objectSpec) {
            command.fail(HXScriptMalformedRequestError, error);
            return {};
        }
        container = resolve(*objectSpec, command);
        if (command.failed())
            return {};
    }
    if (!container.isObject()) {
        command.fail(HXScriptNoSuchObjectError, "Elements are made in an object.");
        return {};
    }
    const auto* element = container.object().classDescription()->element(key);
    if (!element) {
        command.fail(HXScriptNoSuchObjectError,
            a(container.object().classDescription()->className(), true) + " has no elements \u201c" + key
                + "\u201d.");
        return {};
    }
    if (!element->insert) {
        command.fail(HXScriptReadOnlyError, "Nothing can be added to the " + key + ".");
        return {};
    }
    std::optional<int64_t> index;
    if (request.contains("index")) {
        if (!request["index"].isInteger()) {
            command.fail(HXScriptCoercionError, "The index is an integer.");
            return {};
        }
        // The index is handed to insert unchanged; how it is read is up to insert.
        index = request["index"].integerValue();
    }
    if (request.contains("properties") && !request["properties"].isDictionary()) {
        command.fail(HXScriptMalformedRequestError, "The properties are a dictionary.");
        return {};
    }
    HXScriptValue data = evaluate(request["data"], command);
    if (command.failed())
        return {};
    // The value becomes an element of the elements' class (a text becomes a track, say), then takes the
    // properties it was given.
    if (!element->elementClass.empty()) {
        // If coercion gives no usable value, the request still proceeds when there are no
        // properties and no data, leaving insert to work from the missing value.
        auto made = HXScriptCoercionHandler::sharedCoercionHandler().coerce(data, element->elementClass);
        if (made && !made->isMissing())
            data = std::move(*made);
        else if (request.contains("properties") || !data.isMissing()) {
            command.fail(HXScriptCoercionError,
                a(HXScriptCoercionHandler::kindOf(data), true) + " cannot be made into "
                    + a(element->elementClass) + ".");
            return {};
        }
    }
    // Properties are set before insert, on the value that is about to become the element.
    for (const auto& [name, raw] : request["properties"].dictionaryValue()) {
        // Data that is not an object fails at the first property, so a text made into no object
        // cannot take properties.
        if (!data.isObject()) {
            command.fail(HXScriptParameterError, "Only an object takes properties.");
            return {};
        }
        HXScriptValue value = evaluate(raw, command);
        if (command.failed())
            return {};
        auto* cls = data.object().classDescription();
        const auto* property = cls->property(name);
        if (!property || !property->set) {
            command.fail(
                HXScriptReadOnlyError, "A new " + cls->className() + " takes no \u201c" + name + "\u201d.");
            return {};
        }
        // Same coercion as setValue, with a shorter message that names only the expected type.
        auto coerced = HXScriptCoercionHandler::sharedCoercionHandler().coerce(value, property->type);
        if (!coerced) {
            command.fail(HXScriptCoercionError,
                "The " + name + " of " + a(cls->className()) + " is " + a(property->type) + ".");
            return {};
        }
        property->set(data.object().object().get(), *coerced, command);
        if (command.failed())
            return {};
    }
    return element->insert(container.object().object().get(), data, index, command);
}

// Answers a dictionary naming the target's class, property keys, element keys, command names, and
// the extra parameters of each command.
HXScriptValue HXScriptRuntime::describeKeys(const HXScriptValue& target, HXScriptCommand& command)
{
    if (!target.isObject()) {
        command.fail(HXScriptNoSuchObjectError, "Only objects have keys.");
        return {};
    }
    auto* cls = target.object().classDescription();
    auto texts = [](const std::vector<std::string>& names) {
        HXPropertyList::Array array;
        for (const auto& n : names)
            array.emplace_back(n);
        return HXPropertyList(std::move(array));
    };
    // The arguments of each command that takes some besides its direct parameter.
    HXPropertyList::Dictionary parameters;
    // Commands whose parameter list is empty are left out of "parameters" but still listed under
    // "commands".
    for (const auto& name : cls->commandNames())
        if (const auto& p = cls->commandParameters(name); !p.empty())
            parameters[name] = texts(p);
    return HXScriptValue(HXPropertyList(HXPropertyList::Dictionary {
        { "class", HXPropertyList(cls->className()) }, { "properties", texts(cls->propertyKeys()) },
        { "elements", texts(cls->elementKeys()) }, { "commands", texts(cls->commandNames()) },
        { "parameters", HXPropertyList(std::move(parameters)) } }));
}

// Sends the one shared command to each receiver in turn. A list of receivers gets a list of
// results, and the first failure drops them all.
HXScriptValue HXScriptRuntime::sendCommand(const HXScriptValue& receivers, HXScriptCommand& command)
{
    if (receivers.isList()) {
        HXScriptValue::List results;
        for (const auto& r : receivers.list()) {
            results.push_back(sendCommand(r, command));
            if (command.failed())
                return {};
        }
        return HXScriptValue(std::move(results));
    }
    if (!receivers.isObject()) {
        command.fail(
            HXScriptNoSuchObjectError, "The command \u201c" + command.name() + "\u201d goes to an object.");
        return {};
    }
    auto* cls = receivers.object().classDescription();
    const auto* handler = cls->commandHandler(command.name());
    if (!handler) {
        command.fail(HXScriptNotHandledError,
            a(cls->className(), true) + " does not understand \u201c" + command.name() + "\u201d.");
        return {};
    }
    // A false answer returns an empty value without any error being recorded here.
    if (!cls->acceptArguments(command))
        return {};
    return (*handler)(receivers.object().object().get(), command);
}

namespace {

// A failed command gives its error number and text, with "Error " plus the number when the text is
// empty. A success gives the encoded result and its type, and only when the encoding is not null;
// otherwise the reply is an empty dictionary.
HXPropertyList replyFor(const HXScriptCommand& command, const HXScriptValue& result)
{
    HXPropertyList::Dictionary reply;
    if (command.failed()) {
        reply[HXScriptRuntime::errorNumberKey] = HXPropertyList(int64_t(command.scriptErrorNumber()));
        std::string text = command.scriptErrorString();
        reply[HXScriptRuntime::errorKey]
            = HXPropertyList(text.empty() ? "Error " + std::to_string(command.scriptErrorNumber()) : text);
    } else if (auto encoded = result.encoded(); !encoded.isNull()) {
        reply[HXScriptRuntime::resultKey] = std::move(encoded);
        if (auto types = result.encodedType(); !types.isNull())
            reply[HXScriptRuntime::resultTypeKey] = std::move(types);
    }
    return HXPropertyList(std::move(reply));
}

// The answer of a suspended command, owed until it is given: a command whose resumption is dropped
// unanswered answers an error rather than leaving its script waiting.
struct PendingReply {
    std::shared_ptr<HXScriptCommand> command;
    std::function<void(HXPropertyList)> reply;
    // Guards answer, so neither a later resumption nor the destructor can reply a second time.
    bool answered = false;
    void answer(const HXScriptValue& result)
    {
        if (answered)
            return;
        answered = true;
        if (reply)
            reply(replyFor(*command, result));
    }
    // Runs once the last holder lets go, which is run's local pointer or a resumption copy. A
    // command not yet failed is failed first, so the script gets an error reply rather than an
    // empty success.
    ~PendingReply()
    {
        if (!answered && !command->failed())
            command->fail(HXScriptFailedError, "The command ended without an answer.");
        answer({});
    }
};

} // namespace

// No resumption is ever set here, so a handler that suspends anyway leaves its PendingReply to be
// destroyed as run returns. That destructor fills answer with the failure.
HXPropertyList HXScriptRuntime::execute(const HXPropertyList& request)
{
    // No command may answer later here: each answers before this returns.
    HXPropertyList answer;
    run(
        request, [&answer](HXPropertyList reply) { answer = std::move(reply); }, {}, false);
    return answer;
}

// reply may be called after this returns, from the resumption of a suspended command sent to one
// object.
void HXScriptRuntime::execute(const HXPropertyList& request, std::function<void(HXPropertyList)> reply,
    std::function<void(double)> progress)
{
    run(request, std::move(reply), std::move(progress), true);
}

void HXScriptRuntime::run(const HXPropertyList& request, std::function<void(HXPropertyList)> reply,
    std::function<void(double)> progress, bool mayAnswerLater)
{
    // The command is built from the event text before the request is validated, so the check below
    // can read its name.
    auto command = std::make_shared<HXScriptCommand>(request["event"].stringValue());
    command->setProgressHandler(std::move(progress));
    if (request["directory"].isString())
        command->setDirectory(request["directory"].stringValue());
    // Only a command sent to objects may answer later; everything else answers before this returns.
    auto pending = std::make_shared<PendingReply>();
    pending->command = command;
    pending->reply = std::move(reply);
    HXScriptCommand::CurrentScope current(*command);
    HXScriptValue result;
    // Captures result by reference and answers with whatever it holds when finish is called.
    auto finish = [&] { pending->answer(result); };

    if (!request.isDictionary() || !request["event"].isString() || command->name().empty()) {
        command->fail(HXScriptMalformedRequestError, "A script request names its event.");
        return finish();
    }
    std::optional<HXScriptObjectSpecifier> target;
    // make reads "target" itself as the container of the new element, so it is not parsed here.
    if (request.contains("target") && command->name() != "make") {
        std::string error;
        target = HXScriptObjectSpecifier::fromPropertyList(request["target"], &error);
        if (!target) {
            command->fail(HXScriptMalformedRequestError, error);
            return finish();
        }
    }
    if (request.contains("arguments") && !request["arguments"].isDictionary()) {
        command->fail(HXScriptMalformedRequestError, "The arguments are a dictionary.");
        return finish();
    }

    const std::string event = command->name();
    if (event == "get") {
        // A get without a target answers the root object itself.
        result = target ? resolve(*target, *command) : HXScriptValue(_root());
    } else if (event == "set") {
        if (!target)
            command->fail(HXScriptMissingParameterError, "Set needs a target.");
        else if (!request.contains("value"))
            command->fail(HXScriptMissingParameterError, "Set needs a value.");
        else if (HXScriptValue value = evaluate(request["value"], *command); !command->failed())
            setValue(*target, value, *command);
    } else if (event == "count") {
        // No target resolves to a missing value, which counts 0. A list counts its members, so
        // every track over 3 tracks gives 3; any other value counts 1.
        HXScriptValue v = target ? resolve(*target, *command) : HXScriptValue();
        if (!command->failed())
            result = HXScriptValue(int64_t(v.isList() ? v.list().size() : v.isMissing() ? 0 : 1));
    } else if (event == "exists") {
        // A no-such-object failure from resolution is replaced with HXScriptNoError, so the
        // command no longer counts as failed and answers false. Any other error is still reported.
        if (target)
            resolve(*target, *command);
        bool exists = target && !command->failed();
        if (command->scriptErrorNumber() == HXScriptNoSuchObjectError)
            command->fail(HXScriptNoError, {});
        if (!command->failed())
            result = HXScriptValue(exists);
    } else if (event == "make") {
        result = makeElement(request, *command);
    } else if (event == "delete") {
        if (!target)
            command->fail(HXScriptMissingParameterError, "Delete needs a target.");
        else
            deleteElement(*target, *command);
    } else if (event == "keys") {
        HXScriptValue object = target ? resolve(*target, *command) : HXScriptValue(_root());
        if (!command->failed())
            result = describeKeys(object, *command);
    } else {
        // Receivers are resolved before the direct parameter and arguments are evaluated, so a bad
        // target reports its error first.
        HXScriptValue receivers = target ? resolve(*target, *command) : HXScriptValue(_root());
        if (!command->failed()) {
            command->setDirectParameter(evaluate(request["direct"], *command));
            for (const auto& [key, value] : request["arguments"].dictionaryValue())
                command->setArgument(key, evaluate(value, *command));
        }
        if (!command->failed()) {
            // One object may answer later; a command sent to several answers for all of them at once.
            if (receivers.isObject() && mayAnswerLater)
                command->setResumption([pending](HXScriptValue later) { pending->answer(later); });
            result = sendCommand(receivers, *command);
            // The command stops holding the resumption once sendCommand returns, so a suspended
            // command's PendingReply lives only as long as copies of the resumption do.
            command->setResumption(nullptr);
            // Returning skips finish; if every copy of the resumption is dropped unanswered, the
            // PendingReply destructor answers with a failure.
            if (command->isSuspended() && !command->failed())
                return; // the resumption answers
        }
    }
    finish();
}
