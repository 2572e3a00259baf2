// movara-script: sends one script request to the running player and prints the reply (see kHelp).
#include "app/request_server.h"
#include "platform/basekit/property_list.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Dict = HXPropertyList::Dictionary;
using Array = HXPropertyList::Array;

// Printed below the message of every usage error, just before the program exits with status 2.
constexpr const char* kUsage
    = "usage: movara-script [--xml] [--timeout SECONDS] VERB ...   (movara-script --help tells more)";

// Printed by --help, which exits with status 0 before any request is built. It describes the path
// and value syntax that parseStep, parsePath and parseValue accept.
constexpr const char* kHelp = R"(movara-script: drives the running Movara Player with script requests.

usage: movara-script [--xml] [--timeout SECONDS] VERB ARGUMENTS...
       movara-script [--xml] [--timeout SECONDS] --request < REQUEST.plist

Verbs:
  get PATH                    the value PATH names
  set PATH VALUE              writes a property
  count PATH                  how many objects or values PATH names
  exists PATH                 whether PATH names something
  make PATH KEY VALUE [N]     makes VALUE an element KEY of the object PATH (at position N); prints it
  delete PATH                 removes the element PATH names
  keys [PATH]                 the properties, elements and commands of the object PATH (the application
                              without one), and the arguments each command takes
  do COMMAND [PATH] [--direct VALUE] [Key=VALUE]...
                              sends COMMAND to the object PATH (the application without one), with
                              the arguments "keys PATH" names for it (in any case: in=... is In=...)
  open FILE...                opens files in the player

PATH: keys joined by dots, each a property ("currentTime"), an element by position from 1
  ("movies[1]", "tracks[-1]" the last), by name ("favorites[\"Film\"]"), by identifier
  ("orderedDocuments{3}") or all of them ("movies[*]"); "application" (or nothing) is the application.
VALUE: true, false, a number, a four-character code in single quotes ('norm'), a text (in double quotes
  or bare), a list [a, b, c], a record {key: value, ...}, or @PATH for the object PATH names. Points and
  sizes are lists vertical first ([height, width], [v, h]); colours are [red, green, blue] (0...65535).
  Relative file paths are taken from the current folder.

Answers: objects print as paths, codes as 'code', points and sizes as [v, h], rectangles as
  [top, left, bottom, right], colours as [red, green, blue], other data as hexadecimal bytes.

Options:
  --xml               prints the whole reply as an XML property list
  --timeout SECONDS   gives up when the player says nothing for that long (default 60; 0 waits as long
                      as the player runs); a player busy with a long command (an export) keeps saying
                      that it works, so the wait follows the request

Exit status: 0 done; 1 the player answered an error (printed as "error NUMBER: text", NUMBER being the
scripting error number); 2 the command line is wrong; 3 no player answered.

Examples:
  movara-script get 'movies[1].tracks[*].name'
  movara-script set 'movies[1].tracks[2].soundVolume' 128
  movara-script make 'movies[1]' annotationElements '{name: "Copyright", fullText: "2024 Us"}'
  movara-script do export 'movies[1]' As=mpg4 Destination=clip.mp4
)";

// Thrown by the parsers and by buildRequest for any wrong command line; main catches it, prints
// text followed by kUsage, and returns 2.
struct UsageError {
    std::string text;
};

// Accepts only a whole decimal integer within int64_t. "12" gives 12, while "12x", "", a leading
// '+' or space, or a number out of range give nullopt, so parseValue ends up treating "+5" as
// text.
std::optional<int64_t> parseInteger(std::string_view text)
{
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

// The same whole-text rule for doubles: "1.5" and "1e3" parse, but "1.5s" does not.
std::optional<double> parseReal(std::string_view text)
{
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

// Takes the string by value, so the caller's text stays as it was. The uint8_t cast keeps bytes
// above 127 from reaching isspace as negative values.
std::string trimmed(std::string text)
{
    while (!text.empty() && std::isspace(uint8_t(text.front())))
        text.erase(text.begin());
    while (!text.empty() && std::isspace(uint8_t(text.back())))
        text.pop_back();
    return text;
}

// Removes one pair of double quotes only when both ends carry one, and leaves inner quotes
// untouched: "\"a\"" gives a, while "\"a" stays as it is.
std::string unquoted(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

// Splits at `separator` outside quotes and brackets.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    bool quoted = false;
    // Each '"' toggles quoting, with no escapes, and square brackets and braces share one depth
    // counter. So split("[1, 2], 3", ',') gives "[1, 2]" and " 3", with the space kept for callers
    // to trim.
    for (char ch : text) {
        if (ch == '"')
            quoted = !quoted;
        else if (!quoted && (ch == '[' || ch == '{'))
            ++depth;
        else if (!quoted && (ch == ']' || ch == '}'))
            --depth;
        if (ch == separator && depth == 0 && !quoted) {
            parts.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    // The last part is pushed even when empty, so "a," gives "a" and "", and empty text gives one
    // empty part rather than none; callers may rely on front() existing.
    parts.push_back(current);
    return parts;
}

// True for a letter or underscore followed by letters, digits or underscores: "In" and "_x2" pass,
// "2x" and "a.b" fail. argumentOf relies on it to tell Key=VALUE from a path.
bool isIdentifier(std::string_view text)
{
    if (text.empty() || !(std::isalpha(uint8_t(text[0])) || text[0] == '_'))
        return false;
    for (char ch : text)
        if (!std::isalnum(uint8_t(ch)) && ch != '_')
            return false;
    return true;
}

// Declared ahead so that parseValue can turn @PATH into a specifier.
std::optional<HXPropertyList> parsePath(const std::string& path);

// Tries the forms in a fixed order, so the first match wins: boolean, integer, real, quoted code,
// list, record, @PATH, then text. So 12 is sent as a number, while "12" in double quotes fails
// both number parsers and arrives as the text 12.
HXPropertyList parseValue(const std::string& raw)
{
    std::string text = trimmed(raw);
    if (text == "true" || text == "false")
        return HXPropertyList(text == "true");
    if (auto i = parseInteger(text))
        return HXPropertyList(*i);
    if (auto d = parseReal(text))
        return HXPropertyList(*d);
    // At most four characters between single quotes. They are padded with spaces to four and
    // packed with the first character as the highest byte, so 'ab' becomes the bytes a, b, space,
    // space, sent as an integer.
    if (text.size() >= 2 && text.size() <= 6 && text.front() == '\'' && text.back() == '\'') {
        std::string code = text.substr(1, text.size() - 2);
        code.resize(4, ' ');
        uint32_t v = 0;
        for (char ch : code)
            v = (v << 8) | uint8_t(ch);
        return HXPropertyList(int64_t(v));
    }
    // Items are split at top-level commas and parsed recursively, so [1, [2, 3], "a,b"] has three
    // items. "[]" and "[ ]" give an empty list rather than one empty text.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        Array list;
        std::string inner = text.substr(1, text.size() - 2);
        if (!trimmed(inner).empty())
            for (const auto& item : split(inner, ','))
                list.push_back(parseValue(item));
        return HXPropertyList(std::move(list));
    }
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        // A record: {key: value, ...}.
        Dict record;
        std::string inner = text.substr(1, text.size() - 2);
        if (!trimmed(inner).empty())
            for (const auto& field : split(inner, ',')) {
                // split always returns at least one part, so front() is present. The value is
                // everything after the field's first ':', so {t: "1:30"} gives t the text 1:30. A
                // repeated key keeps its last value.
                auto parts = split(field, ':');
                std::string key = unquoted(trimmed(parts.front()));
                if (parts.size() < 2 || key.empty())
                    throw UsageError { "\u201c" + trimmed(field)
                        + "\u201d is no field of a record (key: value)." };
                std::string value = field.substr(field.find(':') + 1);
                record[key] = parseValue(value);
            }
        return HXPropertyList(std::move(record));
    }
    // "@" alone is too short and falls through to text. "@application" throws because parsePath
    // returns nothing for the application. The specifier is wrapped in a one-entry dictionary
    // keyed $specifier.
    if (text.size() > 1 && text.front() == '@') {
        auto objectSpec = parsePath(text.substr(1));
        if (!objectSpec)
            throw UsageError { "\u201c" + text + "\u201d names nothing." };
        return HXPropertyList(Dict { { "$specifier", *objectSpec } });
    }
    // Bare words and double-quoted strings both arrive as strings, with one pair of surrounding
    // quotes removed.
    return HXPropertyList(unquoted(text));
}

// One step of a path as a specifier dictionary (its container added by the caller).
Dict parseStep(const std::string& step)
{
    // A step without brackets, or one beginning with a bracket, is a property whose key is the
    // whole step as written.
    auto open = step.find_first_of("[{");
    if (open == std::string::npos || open == 0)
        return { { "form", HXPropertyList("property") }, { "key", HXPropertyList(step) } };
    // The closing bracket must match the first opening one and end the step, so "movies[1" throws.
    char close = step[open] == '[' ? ']' : '}';
    if (step.back() != close)
        throw UsageError { "\u201c" + step + "\u201d is not a path step." };
    Dict s { { "key", HXPropertyList(step.substr(0, open)) } };
    // The text between the brackets: for "movies[2]" open is 6 and inside is "2".
    std::string inside = step.substr(open + 1, step.size() - open - 2);
    // Braces give the id form. A whole integer is sent as a number and anything else as text
    // without its quotes, so "orderedDocuments{3}" carries 3.
    if (close == '}') {
        s["form"] = HXPropertyList("id");
        auto i = parseInteger(inside);
        s["value"] = i ? HXPropertyList(*i) : HXPropertyList(unquoted(inside));
    } else if (inside == "*") {
        s["form"] = HXPropertyList("every");
    } else if (auto i = parseInteger(inside)) {
        if (*i == 0)
            throw UsageError { "Positions count from 1 (or from -1 at the end)." };
        s["form"] = HXPropertyList("index");
        s["value"] = HXPropertyList(*i > 0 ? *i - 1 : *i);
    } else {
        s["form"] = HXPropertyList("name");
        s["value"] = HXPropertyList(unquoted(inside));
    }
    return s;
}

// Builds the specifier outward. Each step becomes a dictionary whose "container" is the specifier
// built so far, and the last step is the one returned. "movies[1].name" yields a property
// specifier for name whose container is the index-0 specifier for movies. An empty path or
// "application" returns nullopt, so callers send no target.
std::optional<HXPropertyList> parsePath(const std::string& path)
{
    if (path.empty() || path == "application")
        return std::nullopt;
    std::optional<HXPropertyList> objectSpec;
    for (const auto& step : split(path, '.')) {
        // An empty step comes from a leading, trailing or doubled dot, such as ".a" or "a..b".
        if (step.empty())
            throw UsageError { "\u201c" + path + "\u201d has an empty step." };
        Dict s = parseStep(step);
        if (objectSpec)
            s["container"] = *objectSpec;
        objectSpec = HXPropertyList(std::move(s));
    }
    return objectSpec;
}

// A specifier as a path again, for printing objects.
std::string pathOf(const HXPropertyList& objectSpec)
{
    // Recursing into "container" first puts the outer steps before the inner ones. Index values
    // turn back to 1-based (0 prints as [1], -1 stays [-1]), and a form not listed below prints as
    // the key alone.
    std::string prefix = objectSpec.contains("container") ? pathOf(objectSpec["container"]) + "." : "";
    std::string key = objectSpec["key"].stringValue();
    std::string form = objectSpec["form"].stringValue();
    const auto& value = objectSpec["value"];
    if (form == "index")
        return prefix + key + "["
            + std::to_string(value.integerValue() >= 0 ? value.integerValue() + 1 : value.integerValue())
            + "]";
    if (form == "name")
        return prefix + key + "[\"" + value.stringValue() + "\"]";
    if (form == "id")
        return prefix + key + "{"
            + (value.isString() ? value.stringValue() : std::to_string(value.integerValue())) + "}";
    if (form == "every")
        return prefix + key + "[*]";
    return prefix + key;
}

// The 16-bit fields of a record in the player's byte order (the same machine's).
template<class T> std::string fieldsOf(const std::vector<uint8_t>& bytes)
{
    std::string out = "[";
    // Reads consecutive T-sized fields through memcpy, which avoids misaligned reads. Trailing
    // bytes too few for a whole field are dropped, so 9 bytes print as four 16-bit numbers.
    for (size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
        T v;
        std::memcpy(&v, bytes.data() + at, sizeof(T));
        out += (at ? ", " : "") + std::to_string(v);
    }
    return out + "]";
}

// Unpacks the low 32 bits highest byte first, the reverse of parseValue's packing. Byte 0xA9
// prints as ©, and any other unprintable byte or a single quote makes the whole value print in
// decimal; 0 therefore prints as "0".
std::string codeText(int64_t value)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((uint64_t(value) >> shift) & 0xFF);
        if (uint8_t(c) == 0xA9) {
            text += "\u00a9";
            continue;
        }
        if (!std::isprint(uint8_t(c)) || c == '\'')
            return std::to_string(value); // no readable code: the number
        text += c;
    }
    return "'" + text + "'";
}

// The parallel type value chooses how integers and data print. "code" turns integers into codes,
// point, size and rectangle data print as signed 16-bit fields, and color data as unsigned ones.
// An array type gives each item its matching entry, and a missing entry means plain printing.
// Dictionary entries are rendered without types.
std::string render(const HXPropertyList& value, const HXPropertyList& type = {})
{
    const std::string kind = type.isString() ? type.stringValue() : std::string();
    switch (value.type()) {
    case HXPropertyList::Type::Null:
        return "";
    case HXPropertyList::Type::String:
        return value.stringValue();
    case HXPropertyList::Type::Integer:
        return kind == "code" ? codeText(value.integerValue()) : std::to_string(value.integerValue());
    case HXPropertyList::Type::Real: {
        // Default stream precision is six significant digits, so 1234567.0 prints as 1.23457e+06.
        std::ostringstream out;
        out << value.realValue();
        return out.str();
    }
    case HXPropertyList::Type::Boolean:
        return value.boolValue() ? "true" : "false";
    case HXPropertyList::Type::Date:
        // Dates print as Unix seconds.
        return std::to_string(value.dateValue().unixTime());
    case HXPropertyList::Type::Data: {
        const auto& bytes = value.dataValue().bytes;
        if (kind == "point" || kind == "size" || kind == "rectangle")
            return fieldsOf<int16_t>(bytes);
        if (kind == "color")
            return fieldsOf<uint16_t>(bytes);
        // Other data prints in hex with a space after every four bytes, covering the first 64
        // bytes only; 70 bytes show 64 of them and then "... 70 bytes".
        static const char* hex = "0123456789abcdef";
        std::string out = "<";
        for (size_t i = 0; i < bytes.size() && i < 64; ++i)
            out += std::string(i && i % 4 == 0 ? " " : "") + hex[bytes[i] >> 4] + hex[bytes[i] & 15];
        if (bytes.size() > 64)
            out += " ... " + std::to_string(bytes.size()) + " bytes";
        return out + ">";
    }
    case HXPropertyList::Type::Array: {
        std::string out = "[";
        for (size_t i = 0; i < value.count(); ++i)
            out += (i ? ", " : "")
                + render(value[i], type.isArray() && i < type.count() ? type[i] : HXPropertyList());
        return out + "]";
    }
    case HXPropertyList::Type::Dictionary:
        // A dictionary with "$class" is an object: it prints as a path when it has "$specifier",
        // and otherwise as the class name alone. Other dictionaries print as records in iteration
        // order.
        if (value.contains("$class"))
            return value.contains("$specifier") ? pathOf(value["$specifier"]) : value["$class"].stringValue();
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : value.dictionaryValue()) {
            out += (first ? "" : ", ") + k + ": " + render(v);
            first = false;
        }
        return out + "}";
    }
    return "";
}

// What "keys" answers, a line for each kind of key.
std::string renderKeys(const HXPropertyList& keys)
{
    // The first four lines are the class, then properties, elements and commands, each with its
    // names separated by spaces, e.g. "properties: name currentTime".
    std::string out = "class: " + keys["class"].stringValue() + "\n";
    for (const char* part : { "properties", "elements", "commands" }) {
        out += std::string(part) + ":";
        for (const auto& k : keys[part].arrayValue())
            out += " " + k.stringValue();
        out += "\n";
    }
    // The commands that take arguments, each with its argument names: "save(In)".
    std::string parameters;
    // When the dictionary is empty, parameters stays empty and the arguments line is omitted. A
    // command with an empty name list still prints as name().
    for (const auto& [command, names] : keys["parameters"].dictionaryValue()) {
        std::string list;
        for (const auto& n : names.arrayValue())
            list += (list.empty() ? "" : ", ") + n.stringValue();
        parameters += " " + command + "(" + list + ")";
    }
    if (!parameters.empty())
        out += "arguments:" + parameters + "\n";
    return out;
}

// Key=VALUE of a command, unless the text is something else (a path holding '=').
std::optional<std::pair<std::string, std::string>> argumentOf(const std::string& text)
{
    // Only the text before the first '=' decides. "As=mpg4" gives As and mpg4, "Destination=a=b"
    // gives the value "a=b", and 'favorites["a=b"]' has a non-identifier before '=', so it stays a
    // path.
    auto eq = text.find('=');
    if (eq == std::string::npos || !isIdentifier(std::string_view(text).substr(0, eq)))
        return std::nullopt;
    return std::pair { text.substr(0, eq), text.substr(eq + 1) };
}

// Produces a dictionary tagged with the "script" command. "event" holds the verb (for do, the
// command itself), "target" holds the path's specifier when there is one, and value, key, data,
// index, direct and arguments carry the rest. Arguments a verb does not read are ignored, except
// under do.
HXPropertyList buildRequest(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError { "Nothing to do." };
    const std::string& verb = args[0];
    Dict request { { MVPRequestCommandKey, HXPropertyList("script") } };
    // Leaves "target" out when the index is past the arguments or the path names the application;
    // this is how keys with no PATH reaches the application.
    auto target = [&](size_t i) {
        if (i < args.size())
            if (auto objectSpec = parsePath(args[i]))
                request["target"] = *objectSpec;
    };
    // n counts the verb too, so need(2) asks for one argument after it.
    auto need = [&](size_t n) {
        if (args.size() < n)
            throw UsageError { verb + " needs more arguments." };
    };
    if (verb == "get" || verb == "count" || verb == "exists" || verb == "delete") {
        need(2);
        request["event"] = HXPropertyList(verb);
        target(1);
    } else if (verb == "keys") {
        request["event"] = HXPropertyList(verb);
        target(1);
    } else if (verb == "set") {
        need(3);
        request["event"] = HXPropertyList(verb);
        target(1);
        request["value"] = parseValue(args[2]);
    } else if (verb == "make") {
        need(4);
        request["event"] = HXPropertyList(verb);
        target(1);
        request["key"] = HXPropertyList(args[2]);
        request["data"] = parseValue(args[3]);
        if (args.size() > 4) {
            auto i = parseInteger(args[4]);
            if (!i || *i < 1)
                throw UsageError { "The position to make at counts from 1." };
            // Sent 0-based like path positions, so position 1 becomes index 0. Zero and negative
            // positions were refused above.
            request["index"] = HXPropertyList(*i - 1);
        }
    } else if (verb == "do") {
        need(2);
        request["event"] = HXPropertyList(args[1]);
        Dict arguments;
        // Read in order. --direct consumes the next argument as its value, and Key=VALUE entries
        // collect into "arguments", where a repeated key keeps the last value. Only the argument
        // right after the command may be a path; a path anywhere else throws.
        for (size_t i = 2; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--direct") {
                if (++i >= args.size())
                    throw UsageError { "--direct needs a value." };
                request["direct"] = parseValue(args[i]);
            } else if (auto argument = argumentOf(a)) {
                arguments[argument->first] = parseValue(argument->second);
            } else if (i == 2) {
                target(i);
            } else {
                throw UsageError { "\u201c" + a + "\u201d is neither Key=VALUE nor --direct." };
            }
        }
        if (!arguments.empty())
            request["arguments"] = HXPropertyList(std::move(arguments));
    } else if (verb == "open") {
        need(2);
        request["event"] = HXPropertyList("open");
        Array files;
        // Names are sent as typed. main later adds the current folder as "directory" to a request
        // that lacks one.
        for (size_t i = 1; i < args.size(); ++i)
            files.emplace_back(args[i]);
        request["direct"] = HXPropertyList(std::move(files));
    } else {
        throw UsageError { "Unknown verb \u201c" + verb + "\u201d." };
    }
    return HXPropertyList(std::move(request));
}

} // namespace

int main(int argc, char** argv)
{
    // Options are taken from the front until the first argument not starting with "--", or until
    // --request. Anything after the verb, --direct included, is left for buildRequest.
    std::vector<std::string> args(argv + 1, argv + argc);
    bool xml = false;
    double timeout = 60;
    HXPropertyList request;
    try {
        // Options come before the verb.
        while (!args.empty() && args[0].rfind("--", 0) == 0 && args[0] != "--request") {
            if (args[0] == "--help" || args[0] == "-h") {
                std::cout << kHelp;
                return 0;
            }
            if (args[0] == "--xml") {
                xml = true;
            } else if (args[0] == "--timeout") {
                auto seconds = args.size() > 1 ? parseReal(args[1]) : std::nullopt;
                if (!seconds || *seconds < 0)
                    throw UsageError { "--timeout takes a number of seconds (0: no limit)." };
                timeout = *seconds;
                // --timeout uses the next argument as its value, so this erase and the one below
                // drop both. Non-numeric or negative values throw.
                args.erase(args.begin());
            } else {
                throw UsageError { "Unknown option \u201c" + args[0] + "\u201d." };
            }
            args.erase(args.begin());
        }
        // Reads all of standard input as an XML property list. A dictionary without the command
        // key gets "script"; other keys are sent as given. Input that is no dictionary exits with
        // 2 without the usage text.
        if (!args.empty() && args[0] == "--request") {
            std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            HXError error;
            auto plist = HXPropertyList::fromXML(input, &error);
            if (!plist || !plist->isDictionary()) {
                std::cerr << "movara-script: the request is no property-list dictionary" << std::endl;
                return 2;
            }
            request = *plist;
            if (!request.contains(MVPRequestCommandKey))
                request.mutableDictionary()[MVPRequestCommandKey] = HXPropertyList("script");
        } else {
            request = buildRequest(args);
        }
    } catch (const UsageError& e) {
        std::cerr << "movara-script: " << e.text << "\n" << kUsage << std::endl;
        return 2;
    }
    // Relative paths in the request are this folder's.
    std::error_code ec;
    // Added only when the current folder can be found and the request has no "directory" yet, so a
    // --request input may supply its own.
    if (auto here = std::filesystem::current_path(ec); !ec && !request.contains("directory"))
        request.mutableDictionary()["directory"] = HXPropertyList(here.string());

    HXError error;
    // A failed send prints the error's description and exits with 3; nothing of the request is
    // retried.
    auto reply = MVPRequestServer::sendRequest(request, timeout, &error);
    if (!reply) {
        std::cerr << "movara-script: " << error.localizedDescription() << std::endl;
        return 3;
    }
    // Each alert in the reply goes to standard error before any result, with its message and the
    // answer given.
    for (const auto& alert : (*reply)["alerts"].arrayValue())
        std::cerr << "movara-script: the player answered \u201c" << alert["answer"].stringValue()
                  << "\u201d to \u201c" << alert["message"].stringValue() << "\u201d" << std::endl;
    // With --xml the whole reply is printed in place of the rendered result. The error check below
    // still runs, so the exit status matches the plain output.
    if (xml) {
        std::cout << reply->toXML();
    } else if ((*reply).contains("result")) {
        // keys replies get their own line layout; for --request input the "event" key decides the
        // same way. Everything else renders with the reply's "resultType".
        if (request["event"].stringValue() == "keys")
            std::cout << renderKeys((*reply)["result"]);
        else
            std::cout << render((*reply)["result"], (*reply)["resultType"]) << std::endl;
    }
    // An error entry sets exit status 1 even when a result was already printed. The message goes
    // to standard error as "error NUMBER: text", with the number left out when the reply has none.
    if (reply->contains(MVPRequestErrorKey)) {
        std::cerr << "movara-script: error";
        if (reply->contains("errorNumber"))
            std::cerr << " " << (*reply)["errorNumber"].integerValue();
        std::cerr << ": " << (*reply)[MVPRequestErrorKey].stringValue() << std::endl;
        return 1;
    }
    return 0;
}
