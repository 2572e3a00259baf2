// The scripting runtime against a small object model of its own: a library holding books.
#include "platform/basekit/fourcc.h"
#include "platform/basekit/scripting_coercion.h"
#include "platform/basekit/scripting_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Dict = HXPropertyList::Dictionary;
using Array = HXPropertyList::Array;
using Specifier = HXScriptObjectSpecifier;

// Holds what the book class reads and writes; extra answers the keys the class does not declare,
// through undefinedKeys.
struct Book {
    std::string title;
    int64_t id = 0;
    int64_t pages = 0;
    std::map<std::string, HXPropertyList> extra; // keys the class does not define
};

// The application object: every request resolves from one Library, whose books are elements and
// whose open and loans are properties.
struct Library {
    std::vector<std::shared_ptr<Book>> books;
    bool open = true;
    int64_t loans = 0;
};

// Declared first because the library's elements function makes references with bookClass.
const HXScriptClass<Book>& bookClass();

// Built once in a function-local static and shared by every runtime. open is a readable and
// settable boolean and loans is read-only. books are elements that can be listed, inserted and
// removed, and lend is the class's only command.
const HXScriptClass<Library>& libraryClass()
{
    static HXScriptClass<Library> cls = [] {
        HXScriptClass<Library> c("library");
        c.getSet(
            "open", [](Library& l) { return HXScriptValue(l.open); }, "boolean",
            [](Library& l, const HXScriptValue& v, HXScriptCommand&) {
                // The test expects set to coerce values to the declared boolean kind before this
                // setter runs.
                l.open = v.propertyList().boolValue();
            });
        c.get("loans", [](Library& l) { return HXScriptValue(l.loans); });
        // Fresh references are made from the vector on each call, so index and name lookups see
        // the books as they are now.
        c.elements("books", [](Library& l) {
            HXScriptValue::List list;
            for (auto& b : l.books)
                list.emplace_back(bookClass().reference(b));
            return list;
        });
        // Only a text is accepted, and it becomes the title. The id is 100 plus the count before
        // insertion and pages start at 1. The index is clamped to 0..size, so with three books
        // index 0 inserts id 103 first, and no index appends.
        c.elementInsert("books",
            [](Library& l, const HXScriptValue& v, std::optional<int64_t> index, HXScriptCommand& command) {
                if (!v.isPropertyList() || !v.propertyList().isString()) {
                    command.fail(HXScriptParameterError, "A book is made from its title.");
                    return;
                }
                auto b = std::make_shared<Book>(
                    Book { v.propertyList().stringValue(), 100 + int64_t(l.books.size()), 1, {} });
                size_t at
                    = index ? std::min(size_t(std::max<int64_t>(*index, 0)), l.books.size()) : l.books.size();
                l.books.insert(l.books.begin() + long(at), b);
            });
        // Erases by position. In the tests below, a delete by an index past the end gets a
        // no-such-object error and a delete of every book gets a parameter error.
        c.elementRemove("books", [](Library& l, int64_t index, HXScriptCommand&) {
            l.books.erase(l.books.begin() + long(index));
        });
        // Count arrives already coerced to an integer. If that coercion failed, the command is
        // marked failed and nothing is lent; with no Count, one loan is added.
        c.command("lend", [](Library& l, HXScriptCommand& command) {
            auto count = command.integerArgument("Count");
            if (command.failed())
                return HXScriptValue();
            l.loans += count.value_or(1);
            return HXScriptValue(l.loans);
        });
        // Declares Count as lend's only argument. The runtime refuses any other argument and lists
        // this one under parameters in keys.
        c.commandArguments({ { "lend", { "Count" } } });
        return c;
    }();
    return cls;
}

// name and id are read-only, and pages can be set only to integers of at least 1. Keys held in
// extra are served through undefinedKeys. Each book specifies itself by its id under books, so a
// book returned in a reply can be sent back as a target.
const HXScriptClass<Book>& bookClass()
{
    static HXScriptClass<Book> cls = [] {
        HXScriptClass<Book> c("book");
        c.get("name", [](Book& b) { return HXScriptValue(b.title); });
        c.get("id", [](Book& b) { return HXScriptValue(b.id); });
        c.getSet(
            "pages", [](Book& b) { return HXScriptValue(b.pages); }, "integer",
            [](Book& b, const HXScriptValue& v, HXScriptCommand& command) {
                // Zero or less is refused with a parameter error, and pages keeps its old value.
                if (v.propertyList().integerValue() < 1)
                    command.fail(HXScriptParameterError, "A book has pages.");
                else
                    b.pages = v.propertyList().integerValue();
            });
        // Three functions: whether the book has a key, that key's value, and a setter that stores
        // the encoded value and returns false for keys the book lacks.
        c.undefinedKeys([](Book& b, const std::string& key) { return b.extra.count(key) > 0; },
            [](Book& b, const std::string& key) { return HXScriptValue(b.extra[key]); },
            [](Book& b, const HXScriptValue& v, const std::string& key) {
                if (!b.extra.count(key))
                    return false;
                b.extra[key] = v.encoded();
                return true;
            });
        c.command("read", [](Book& b, HXScriptCommand&) { return HXScriptValue(b.title); });
        c.specifier([](Book& b) -> std::optional<Specifier> {
            return Specifier::uniqueID("books", HXPropertyList(b.id));
        });
        return c;
    }();
    return cls;
}

// Each test gets a new library holding Dune, Emma and Ulysses, with ids 7, 9 and 11, 200 pages
// each and shelf "A" in extra.
class ScriptingRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = std::make_shared<Library>();
        for (auto [title, id] : { std::pair { "Dune", 7 }, { "Emma", 9 }, { "Ulysses", 11 } })
            library->books.push_back(
                std::make_shared<Book>(Book { title, id, 200, { { "shelf", HXPropertyList("A") } } }));
    }
    // Wraps the dictionary as a request and returns the reply from execute, which is always read
    // as a dictionary.
    HXPropertyList run(Dict request) { return runtime.execute(HXPropertyList(std::move(request))); }
    static HXPropertyList objectSpec(const Specifier& s) { return s.propertyList(); }
    // Containers of specifiers are held by shared pointer, and this wraps a plain specifier for
    // that.
    static std::shared_ptr<Specifier> ptr(Specifier s) { return std::make_shared<Specifier>(std::move(s)); }

    std::shared_ptr<Library> library;
    // The root is a reference to this fixture's library. The lambda reads the member, so it sees
    // the library that SetUp made.
    HXScriptRuntime runtime { [this] { return libraryClass().reference(library); } };
};

// Index 1 is Emma, so indexes count from 0; -1 counts from the end, while 3 and -4 fall outside
// three books. An identifier given as the text "7" still finds id 7. "every" answers a list in the
// order of the elements, and a property of the boolean open names nothing.
TEST_F(ScriptingRuntimeTest, SpecifiersResolve)
{
    struct Case {
        const char* name;
        Specifier target;
        HXPropertyList result; // Null: an error is expected
        int error = 0;
    };
    auto titleOf = [](const char* key, Specifier element) {
        return Specifier::property(key, ptr(std::move(element)));
    };
    const Case cases[] = {
        { "by index", titleOf("name", Specifier::index("books", 1)), HXPropertyList("Emma") },
        { "negative index from the end", titleOf("name", Specifier::index("books", -1)),
            HXPropertyList("Ulysses") },
        { "index past the end", titleOf("name", Specifier::index("books", 3)), {},
            HXScriptNoSuchObjectError },
        { "index before the start", titleOf("name", Specifier::index("books", -4)), {},
            HXScriptNoSuchObjectError },
        { "by name", titleOf("id", Specifier::name("books", "Ulysses")), HXPropertyList(11) },
        { "unknown name", titleOf("id", Specifier::name("books", "Odyssey")), {}, HXScriptNoSuchObjectError },
        { "by unique identifier", titleOf("name", Specifier::uniqueID("books", HXPropertyList(9))),
            HXPropertyList("Emma") },
        { "identifier as text", titleOf("name", Specifier::uniqueID("books", HXPropertyList("7"))),
            HXPropertyList("Dune") },
        { "unknown identifier", titleOf("name", Specifier::uniqueID("books", HXPropertyList(8))), {},
            HXScriptNoSuchObjectError },
        { "every", titleOf("name", Specifier::every("books")),
            HXPropertyList(
                Array { HXPropertyList("Dune"), HXPropertyList("Emma"), HXPropertyList("Ulysses") }) },
        { "property of the application", Specifier::property("open"), HXPropertyList(true) },
        { "unknown property", Specifier::property("colour"), {}, HXScriptNoSuchObjectError },
        { "unknown elements", Specifier::index("shelves", 0), {}, HXScriptNoSuchObjectError },
        { "an undefined key the object answers", titleOf("shelf", Specifier::index("books", 0)),
            HXPropertyList("A") },
        { "property of a property", Specifier::property("x", ptr(Specifier::property("open"))), {},
            HXScriptNoSuchObjectError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = run({ { "event", HXPropertyList("get") }, { "target", objectSpec(c.target) } });
        if (c.error) {
            EXPECT_EQ(reply["errorNumber"].integerValue(), c.error);
            EXPECT_FALSE(reply["error"].stringValue().empty());
        } else {
            // The error text is streamed so that a failure shows why.
            EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
            EXPECT_EQ(reply["result"], c.result);
        }
    }
}

// A book comes back as a dictionary holding its class and its specifier rather than as a plain
// value. Sending read to that specifier reaches the same book.
TEST_F(ScriptingRuntimeTest, ObjectsComeBackAsTheirSpecifiersAndCanBeSentBack)
{
    // A book specifies itself by identifier under the library: the answer can be used as a target again.
    auto reply
        = run({ { "event", HXPropertyList("get") }, { "target", objectSpec(Specifier::index("books", 2)) } });
    ASSERT_TRUE(reply["result"].isDictionary());
    EXPECT_EQ(reply["result"]["$class"].stringValue(), "book");
    auto back = run({ { "event", HXPropertyList("read") }, { "target", reply["result"]["$specifier"] } });
    EXPECT_EQ(back["result"].stringValue(), "Ulysses");
}

// pages is declared integer, so 12.9 is truncated to 12, "44" is parsed and a list of one is
// unwrapped. "many" and 1e300 cannot become an integer. Read-only properties, elements and unknown
// keys are refused, and every failing case must leave the 200 pages set at the start of its round.
TEST_F(ScriptingRuntimeTest, SetCoercesToThePropertysKind)
{
    struct Case {
        const char* name;
        Specifier target;
        HXPropertyList value;
        int error;
        int64_t pagesAfter;
    };
    auto pages = Specifier::property("pages", ptr(Specifier::index("books", 0)));
    const Case cases[] = {
        { "an integer", pages, HXPropertyList(321), 0, 321 },
        { "a real is truncated", pages, HXPropertyList(12.9), 0, 12 },
        { "a numeric text", pages, HXPropertyList("44"), 0, 44 },
        { "a list of one", pages, HXPropertyList(Array { HXPropertyList(5) }), 0, 5 },
        { "a text that is no number", pages, HXPropertyList("many"), HXScriptCoercionError, 200 },
        { "a real out of range", pages, HXPropertyList(1e300), HXScriptCoercionError, 200 },
        { "the setter refuses", pages, HXPropertyList(0), HXScriptParameterError, 200 },
        { "a read-only property", Specifier::property("name", ptr(Specifier::index("books", 0))),
            HXPropertyList("X"), HXScriptReadOnlyError, 200 },
        { "an element, not a property", Specifier::index("books", 0), HXPropertyList("X"),
            HXScriptReadOnlyError, 200 },
        { "a key nobody knows", Specifier::property("weight", ptr(Specifier::index("books", 0))),
            HXPropertyList(1), HXScriptNoSuchObjectError, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset each round so that every case starts from the same count.
        library->books[0]->pages = 200;
        auto reply = run(
            { { "event", HXPropertyList("set") }, { "target", objectSpec(c.target) }, { "value", c.value } });
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error) << reply["error"].stringValue();
        EXPECT_EQ(library->books[0]->pages, c.pagesAfter);
    }
    // Every book at once, and a key the class hands to the object.
    run({ { "event", HXPropertyList("set") },
        { "target", objectSpec(Specifier::property("pages", ptr(Specifier::every("books")))) },
        { "value", HXPropertyList(9) } });
    for (auto& b : library->books)
        EXPECT_EQ(b->pages, 9);
    run({ { "event", HXPropertyList("set") },
        { "target", objectSpec(Specifier::property("shelf", ptr(Specifier::index("books", 1)))) },
        { "value", HXPropertyList("B") } });
    EXPECT_EQ(library->books[1]->extra["shelf"], HXPropertyList("B"));
}

// count gives 3, and exists answers false for index 7 rather than an error. make at index 0 puts
// Ada first. Numeric data is refused by the insert function and an unknown element key by the
// runtime. After Emma is deleted, Ulysses is at index 2, and neither refused delete removes
// anything.
TEST_F(ScriptingRuntimeTest, CountExistsMakeAndDelete)
{
    EXPECT_EQ(run({ { "event", HXPropertyList("count") },
                  { "target", objectSpec(Specifier::every("books")) } })["result"],
        HXPropertyList(3));
    EXPECT_EQ(run({ { "event", HXPropertyList("exists") },
                  { "target", objectSpec(Specifier::name("books", "Emma")) } })["result"],
        HXPropertyList(true));
    EXPECT_EQ(run({ { "event", HXPropertyList("exists") },
                  { "target", objectSpec(Specifier::index("books", 7)) } })["result"],
        HXPropertyList(false));

    run({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("books") },
        { "data", HXPropertyList("Ada") }, { "index", HXPropertyList(0) } });
    ASSERT_EQ(library->books.size(), 4u);
    EXPECT_EQ(library->books[0]->title, "Ada");
    auto refused = run({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("books") },
        { "data", HXPropertyList(3) } });
    EXPECT_EQ(refused["errorNumber"].integerValue(), HXScriptParameterError);
    EXPECT_EQ(
        run({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("shelves") } })["errorNumber"]
            .integerValue(),
        HXScriptNoSuchObjectError);

    run({ { "event", HXPropertyList("delete") },
        { "target", objectSpec(Specifier::name("books", "Emma")) } });
    ASSERT_EQ(library->books.size(), 3u);
    EXPECT_EQ(library->books[2]->title, "Ulysses");
    EXPECT_EQ(run({ { "event", HXPropertyList("delete") },
                  { "target", objectSpec(Specifier::index("books", 5)) } })["errorNumber"]
                  .integerValue(),
        HXScriptNoSuchObjectError);
    EXPECT_EQ(run({ { "event", HXPropertyList("delete") },
                  { "target", objectSpec(Specifier::every("books")) } })["errorNumber"]
                  .integerValue(),
        HXScriptParameterError);
    EXPECT_EQ(library->books.size(), 3u);
}

// loans is reset to 0 every round, so a successful result equals the count lent. The specifier
// argument resolves to the first book's id, 7. Argument names match regardless of case, so Count
// and COUNT together are a duplicate. A command sent to every book answers a list with one result
// per book.
TEST_F(ScriptingRuntimeTest, CommandsGetEvaluatedArguments)
{
    struct Case {
        const char* name;
        Dict request;
        HXPropertyList result;
        int error;
    };
    // Builds an arguments dictionary with a single Count entry.
    auto args = [](HXPropertyList count) { return HXPropertyList(Dict { { "Count", std::move(count) } }); };
    const Case cases[] = {
        { "default argument", { { "event", HXPropertyList("lend") } }, HXPropertyList(1), 0 },
        { "integer argument",
            { { "event", HXPropertyList("lend") }, { "arguments", args(HXPropertyList(4)) } },
            HXPropertyList(4), 0 },
        { "argument from a specifier",
            { { "event", HXPropertyList("lend") },
                { "arguments",
                    args(HXPropertyList(Dict { { "$specifier",
                        objectSpec(Specifier::property("id", ptr(Specifier::index("books", 0)))) } })) } },
            HXPropertyList(7), 0 },
        { "argument of the wrong kind",
            { { "event", HXPropertyList("lend") }, { "arguments", args(HXPropertyList("lots")) } }, {},
            HXScriptCoercionError },
        { "argument naming nothing",
            { { "event", HXPropertyList("lend") },
                { "arguments",
                    args(HXPropertyList(
                        Dict { { "$specifier", objectSpec(Specifier::index("books", 9)) } })) } },
            {}, HXScriptNoSuchObjectError },
        { "a command the object does not understand", { { "event", HXPropertyList("burn") } }, {},
            HXScriptNotHandledError },
        // An argument the command does not take is refused before the command runs (no loan made), and one
        // named in another case is the argument of that name.
        { "argument named in another case",
            { { "event", HXPropertyList("lend") },
                { "arguments", HXPropertyList(Dict { { "count", HXPropertyList(3) } }) } },
            HXPropertyList(3), 0 },
        { "argument the command does not take",
            { { "event", HXPropertyList("lend") },
                { "arguments",
                    HXPropertyList(
                        Dict { { "Count", HXPropertyList(3) }, { "Into", HXPropertyList("x") } }) } },
            {}, HXScriptParameterError },
        { "argument given twice",
            { { "event", HXPropertyList("lend") },
                { "arguments",
                    HXPropertyList(
                        Dict { { "Count", HXPropertyList(3) }, { "COUNT", HXPropertyList(2) } }) } },
            {}, HXScriptParameterError },
        { "argument to a command that takes none",
            { { "event", HXPropertyList("read") }, { "target", objectSpec(Specifier::index("books", 0)) },
                { "arguments", HXPropertyList(Dict { { "Count", HXPropertyList(3) } }) } },
            {}, HXScriptParameterError },
        { "sent to every book",
            { { "event", HXPropertyList("read") }, { "target", objectSpec(Specifier::every("books")) } },
            HXPropertyList(
                Array { HXPropertyList("Dune"), HXPropertyList("Emma"), HXPropertyList("Ulysses") }),
            0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        library->loans = 0;
        auto reply = run(c.request);
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error) << reply["error"].stringValue();
        if (!c.error) {
            EXPECT_EQ(reply["result"], c.result);
        } else {
            // A refused command must leave loans at zero, so the refusal came before lend could
            // lend.
            EXPECT_EQ(library->loans, 0) << "a refused command ran";
        }
    }
    // The keys of an object name the arguments its commands take.
    auto keys = run({ { "event", HXPropertyList("keys") } });
    EXPECT_EQ(keys["result"]["parameters"],
        HXPropertyList(Dict { { "lend", HXPropertyList(Array { HXPropertyList("Count") }) } }));
}

// deep nests 101 containers and deepValue 101 arrays. The other cases send a bare text, no event,
// a numeric event, a text target, an index form without an index, a whose form, a non-dictionary
// arguments value and a set without a value. Each one must get a dictionary reply carrying an
// error number and text.
TEST_F(ScriptingRuntimeTest, MalformedRequestsGetAnErrorReply)
{
    HXPropertyList deep = HXPropertyList(Dict { { "key", HXPropertyList("books") } });
    for (int i = 0; i < 100; ++i)
        deep = HXPropertyList(Dict { { "key", HXPropertyList("books") }, { "container", deep } });
    HXPropertyList deepValue = HXPropertyList(Array {});
    for (int i = 0; i < 100; ++i)
        deepValue = HXPropertyList(Array { deepValue });
    const HXPropertyList cases[] = {
        HXPropertyList("get"),
        HXPropertyList(Dict {}),
        HXPropertyList(Dict { { "event", HXPropertyList(3) } }),
        HXPropertyList(Dict { { "event", HXPropertyList("get") }, { "target", HXPropertyList("books") } }),
        HXPropertyList(Dict { { "event", HXPropertyList("get") },
            { "target",
                HXPropertyList(
                    Dict { { "form", HXPropertyList("index") }, { "key", HXPropertyList("books") } }) } }),
        HXPropertyList(Dict { { "event", HXPropertyList("get") },
            { "target",
                HXPropertyList(
                    Dict { { "form", HXPropertyList("whose") }, { "key", HXPropertyList("books") } }) } }),
        HXPropertyList(Dict { { "event", HXPropertyList("get") }, { "target", deep } }),
        HXPropertyList(Dict { { "event", HXPropertyList("lend") }, { "direct", deepValue } }),
        HXPropertyList(Dict { { "event", HXPropertyList("lend") }, { "arguments", HXPropertyList(5) } }),
        HXPropertyList(Dict {
            { "event", HXPropertyList("set") }, { "target", objectSpec(Specifier::property("open")) } }),
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.toXML());
        auto reply = runtime.execute(request);
        ASSERT_TRUE(reply.isDictionary());
        EXPECT_NE(reply["errorNumber"].integerValue(), 0);
        EXPECT_FALSE(reply["error"].stringValue().empty());
    }
    // No malformed request may have reached lend.
    EXPECT_EQ(library->loans, 0);
}

// Reals truncate toward zero (-2.75 becomes -2). NaN, infinities and 9.3e18, which is beyond the
// int64 range, fail. Text must be a whole number, and empty text fails. true becomes 1, but only 0
// and 1 become booleans. code rejects texts that are too long, values of 2^32 and above, and
// negatives. A list converts only when it has exactly one item.
TEST(ScriptingCoercionTest, BuiltInConversions)
{
    struct Case {
        HXPropertyList value;
        const char* to;
        std::optional<HXPropertyList> result;
    };
    const Case cases[] = {
        { HXPropertyList(3), "real", HXPropertyList(3.0) },
        { HXPropertyList(-2.75), "integer", HXPropertyList(-2) },
        { HXPropertyList(std::numeric_limits<double>::quiet_NaN()), "integer", std::nullopt },
        { HXPropertyList(9.3e18), "integer", std::nullopt },
        { HXPropertyList(std::numeric_limits<double>::quiet_NaN()), "real", std::nullopt },
        { HXPropertyList(-std::numeric_limits<double>::infinity()), "real", std::nullopt },
        { HXPropertyList("12"), "integer", HXPropertyList(12) },
        { HXPropertyList("12abc"), "integer", std::nullopt },
        { HXPropertyList(""), "real", std::nullopt },
        { HXPropertyList("0.5"), "real", HXPropertyList(0.5) },
        { HXPropertyList(true), "integer", HXPropertyList(1) },
        { HXPropertyList(1), "boolean", HXPropertyList(true) },
        { HXPropertyList(2), "boolean", std::nullopt },
        { HXPropertyList("no"), "boolean", HXPropertyList(false) },
        { HXPropertyList(42), "string", HXPropertyList("42") },
        { HXPropertyList("norm"), "code", HXPropertyList(int64_t(0x6E6F726D)) },
        { HXPropertyList("up"), "code", HXPropertyList(int64_t(0x75702020)) },
        { HXPropertyList("toolong"), "code", std::nullopt },
        { HXPropertyList(int64_t(0x100000000)), "code", std::nullopt },
        { HXPropertyList(-1), "code", std::nullopt },
        { HXPropertyList(Array { HXPropertyList("7") }), "integer", HXPropertyList(7) },
        { HXPropertyList(Array { HXPropertyList(1), HXPropertyList(2) }), "integer", std::nullopt },
        { HXPropertyList(Dict {}), "integer", std::nullopt },
        { HXPropertyList(HXData(std::string("ab"))), "string", std::nullopt },
    };
    // The handler is shared by the whole process, so the coercer registered below is removed
    // before the test ends.
    auto& handler = HXScriptCoercionHandler::sharedCoercionHandler();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toXML() + " to " + c.to);
        auto r = handler.coerce(HXScriptValue(c.value), c.to);
        ASSERT_EQ(r.has_value(), c.result.has_value());
        if (r) {
            EXPECT_EQ(r->encoded(), *c.result);
        }
    }
    // A single value becomes a list of one; a registered coercer comes before the built-in ones.
    auto list = handler.coerce(HXScriptValue(HXPropertyList(5)), "list");
    ASSERT_TRUE(list && list->isList());
    EXPECT_EQ(list->list().size(), 1u);
    handler.registerCoercer("string", "integer", [](const HXScriptValue& v) {
        return std::optional<HXScriptValue>(HXScriptValue(int64_t(v.propertyList().stringValue().size())));
    });
    // The registered coercer comes first, so "12" becomes its length, 2, instead of 12.
    EXPECT_EQ(handler.coerce(HXScriptValue(HXPropertyList("12")), "integer")->encoded(), HXPropertyList(2));
    // nullptr removes the coercer, so later tests get the built-in conversion again.
    handler.registerCoercer("string", "integer", nullptr);
}

// Each specifier, nested containers included, must turn into a property list and back into an
// equal specifier.
TEST(ScriptingSpecifierTest, PropertyListRoundTrip)
{
    auto movie = std::make_shared<Specifier>(Specifier::uniqueID("orderedDocuments", HXPropertyList(4)));
    auto track = std::make_shared<Specifier>(Specifier::index("tracks", -1, movie));
    const Specifier specs[] = { Specifier::property("currentTime", movie),
        Specifier::every("chapters", track), Specifier::name("favorites", "Film"), *track };
    for (const auto& s : specs) {
        auto back = Specifier::fromPropertyList(s.propertyList());
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == s);
    }
}

} // namespace

namespace {

// A shelf of notes: elements made from plain values (a text becomes a note), commands that answer later,
// and answers that say what they are.
struct Note {
    std::string text;
    int64_t colour = 0;
};
struct Shelf {
    std::vector<std::shared_ptr<Note>> notes;
    // Resumptions of suspended wait commands. The tests expect that calling one sends the reply
    // and that destroying one unanswered sends an error reply.
    std::vector<HXScriptCommand::Resumption> waiting;
};

// colour is answered typed as code, so replies carry a resultType, and it is set through code
// coercion.
const HXScriptClass<Note>& noteClass()
{
    static HXScriptClass<Note> cls = [] {
        HXScriptClass<Note> c("note");
        c.getSet(
            "text", [](Note& n) { return HXScriptValue(n.text); }, "string",
            [](Note& n, const HXScriptValue& v, HXScriptCommand&) {
                n.text = v.propertyList().stringValue();
            });
        c.getSet(
            "colour", [](Note& n) { return HXScriptValue::typed(HXPropertyList(n.colour), "code"); }, "code",
            [](Note& n, const HXScriptValue& v, HXScriptCommand&) {
                n.colour = v.propertyList().integerValue();
            });
        return c;
    }();
    return cls;
}

const HXScriptClass<Shelf>& shelfClass()
{
    static HXScriptClass<Shelf> cls = [] {
        HXScriptClass<Shelf> c("shelf");
        c.elements("notes", [](Shelf& s) {
            HXScriptValue::List list;
            for (auto& n : s.notes)
                list.emplace_back(noteClass().reference(n));
            return list;
        });
        // Unlike elementInsert, this receives the data already coerced to note by the fixture's
        // coercers, from a text or from missing data, so a Note object arrives. The function
        // stores it and returns it as the answer; properties given to make are then set on it, as
        // the test below expects.
        c.elementMake("notes", "note",
            [](Shelf& s, const HXScriptValue& v, std::optional<int64_t>, HXScriptCommand& command) {
                if (!v.isObject()) {
                    command.fail(HXScriptParameterError, "Not a note.");
                    return HXScriptValue();
                }
                s.notes.push_back(v.object().as<Note>());
                return v;
            });
        // One plain value and one typed value, so the reply's resultType is a list with empty text
        // for the untyped item.
        c.get("sizes", [](Shelf&) {
            return HXScriptValue(HXScriptValue::List {
                HXScriptValue(int64_t(1)), HXScriptValue::typed(HXPropertyList(int64_t(2)), "point") });
        });
        // Answers when the shelf is told to (or never, when it forgets).
        c.command("wait", [](Shelf& s, HXScriptCommand& command) {
            // With no reply function passed to execute, the command cannot suspend and answers at
            // once.
            if (!command.canSuspend())
                return HXScriptValue("at once");
            // The resumption is kept in waiting, and the empty value returned here is not sent as
            // a reply.
            s.waiting.push_back(command.suspendExecution());
            return HXScriptValue();
        });
        // The direct parameter is resolved against the sender's directory taken from the request.
        c.command("whereAmI", [](Shelf&, HXScriptCommand& command) {
            return HXScriptValue(
                command.absolutePath(command.directParameter().propertyList().stringValue()));
        });
        return c;
    }();
    return cls;
}

class ScriptingMakingTest : public ::testing::Test {
protected:
    // Registers coercers from string and from missing to note in the shared handler, so make can
    // build notes. TearDown removes them.
    void SetUp() override
    {
        HXScriptCoercionHandler::sharedCoercionHandler().registerCoercer(
            "string", "note", [](const HXScriptValue& v) {
                auto n = std::make_shared<Note>();
                n->text = v.propertyList().stringValue();
                return std::optional<HXScriptValue>(HXScriptValue(noteClass().reference(n)));
            });
        // The source kind "missing" covers a make request that carries no data.
        HXScriptCoercionHandler::sharedCoercionHandler().registerCoercer(
            "missing", "note", [](const HXScriptValue&) {
                return std::optional<HXScriptValue>(
                    HXScriptValue(noteClass().reference(std::make_shared<Note>())));
            });
    }
    void TearDown() override
    {
        HXScriptCoercionHandler::sharedCoercionHandler().registerCoercer("string", "note", nullptr);
        HXScriptCoercionHandler::sharedCoercionHandler().registerCoercer("missing", "note", nullptr);
    }
    std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
    HXScriptRuntime runtime { [this] { return shelfClass().reference(shelf); } };
};

// An integer has no coercer to note, and fails. "red " is coerced to a four-character code. weight
// is not a property of notes and is answered as read-only, while -1 is refused by code coercion.
// Every failing case must add no note.
TEST_F(ScriptingMakingTest, MakeCoercesToTheElementsClassAndAnswersWhatItMade)
{
    struct Case {
        const char* name;
        Dict request;
        std::string text; // of the note made ("" with an error)
        int64_t colour = 0;
        int error = 0;
    };
    // Builds a make request for notes with optional data and optional properties.
    auto make = [](std::optional<HXPropertyList> data, std::optional<Dict> properties) {
        Dict r { { "event", HXPropertyList("make") }, { "key", HXPropertyList("notes") } };
        if (data)
            r["data"] = *data;
        if (properties)
            r["properties"] = HXPropertyList(*properties);
        return r;
    };
    const Case cases[] = {
        { "from a text", make(HXPropertyList("milk"), std::nullopt), "milk" },
        { "from nothing, with properties",
            make(std::nullopt,
                Dict { { "text", HXPropertyList("eggs") }, { "colour", HXPropertyList("red ") } }),
            "eggs", int64_t(HXFourCharCode("red ")) },
        { "a text with properties", make(HXPropertyList("tea"), Dict { { "colour", HXPropertyList(7) } }),
            "tea", 7 },
        { "from a number", make(HXPropertyList(3), std::nullopt), "", 0, HXScriptCoercionError },
        { "with a property notes lack", make(HXPropertyList("x"), Dict { { "weight", HXPropertyList(1) } }),
            "", 0, HXScriptReadOnlyError },
        { "with a property of the wrong kind",
            make(HXPropertyList("x"), Dict { { "colour", HXPropertyList(-1) } }), "", 0,
            HXScriptCoercionError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = shelf->notes.size();
        auto reply = runtime.execute(HXPropertyList(c.request));
        EXPECT_EQ(reply[HXScriptRuntime::errorNumberKey].integerValue(), c.error)
            << reply["error"].stringValue();
        if (c.error) {
            EXPECT_EQ(shelf->notes.size(), before);
            continue;
        }
        ASSERT_EQ(shelf->notes.size(), before + 1);
        EXPECT_EQ(shelf->notes.back()->text, c.text);
        EXPECT_EQ(shelf->notes.back()->colour, c.colour);
        EXPECT_EQ(reply["result"]["$class"].stringValue(), "note");
    }
}

// A typed getter adds resultType to the reply, a list gets one type per item, and count, which is
// untyped, leaves the key out.
TEST_F(ScriptingMakingTest, AnswersCarryTheirTypes)
{
    auto colour = [&] {
        return runtime.execute(HXPropertyList(Dict { { "event", HXPropertyList("get") },
            { "target",
                Specifier::property("colour", std::make_shared<Specifier>(Specifier::index("notes", 0)))
                    .propertyList() } }));
    };
    shelf->notes.push_back(std::make_shared<Note>(Note { "a", int64_t(HXFourCharCode("blue")) }));
    EXPECT_EQ(colour()["resultType"], HXPropertyList("code"));
    EXPECT_EQ(colour()["result"].integerValue(), int64_t(HXFourCharCode("blue")));
    auto sizes = runtime.execute(HXPropertyList(Dict {
        { "event", HXPropertyList("get") }, { "target", Specifier::property("sizes").propertyList() } }));
    EXPECT_EQ(sizes["resultType"], HXPropertyList(Array { HXPropertyList(""), HXPropertyList("point") }));
    auto plain = runtime.execute(HXPropertyList(Dict {
        { "event", HXPropertyList("count") }, { "target", Specifier::every("notes").propertyList() } }));
    EXPECT_FALSE(plain.contains("resultType"));
}

// keys answers the class and its element and command names. Properties come sorted, colour before
// text, even though text was registered first.
TEST_F(ScriptingMakingTest, KeysOfAnObject)
{
    auto reply = runtime.execute(HXPropertyList(Dict { { "event", HXPropertyList("keys") } }));
    EXPECT_EQ(reply["result"]["class"].stringValue(), "shelf");
    EXPECT_EQ(reply["result"]["elements"], HXPropertyList(Array { HXPropertyList("notes") }));
    EXPECT_EQ(reply["result"]["commands"],
        HXPropertyList(Array { HXPropertyList("wait"), HXPropertyList("whereAmI") }));
    shelf->notes.push_back(std::make_shared<Note>());
    auto note = runtime.execute(HXPropertyList(Dict {
        { "event", HXPropertyList("keys") }, { "target", Specifier::index("notes", 0).propertyList() } }));
    EXPECT_EQ(note["result"]["properties"],
        HXPropertyList(Array { HXPropertyList("colour"), HXPropertyList("text") }));
    // A position past the end is named as a script types it (from 1).
    auto missing = runtime.execute(HXPropertyList(Dict {
        { "event", HXPropertyList("get") }, { "target", Specifier::index("notes", 3).propertyList() } }));
    EXPECT_NE(missing["error"].stringValue().find("notes[4]"), std::string::npos)
        << missing["error"].stringValue();
}

// send passes a reply function, which is what allows wait to suspend. No reply arrives until the
// stored resumption is called. The second call is ignored, and clearing waiting destroys the
// second resumption without an answer, which produces a failed-error reply.
TEST_F(ScriptingMakingTest, ASuspendedCommandAnswersWhenResumed)
{
    std::vector<HXPropertyList> replies;
    auto send = [&] {
        runtime.execute(HXPropertyList(Dict { { "event", HXPropertyList("wait") } }),
            [&](HXPropertyList r) { replies.push_back(std::move(r)); });
    };
    send();
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(shelf->waiting.size(), 1u);
    shelf->waiting.front()(HXScriptValue("done"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["result"].stringValue(), "done");
    // Resuming twice answers once; a resumption dropped unanswered answers an error.
    shelf->waiting.front()(HXScriptValue("again"));
    send();
    // Destroying the unanswered resumption is what delivers the error reply checked next.
    shelf->waiting.clear();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1]["errorNumber"].integerValue(), HXScriptFailedError);
    // Where the reply is wanted at once, the command cannot wait.
    EXPECT_EQ(
        runtime.execute(HXPropertyList(Dict { { "event", HXPropertyList("wait") } }))["result"].stringValue(),
        "at once");
}

// A relative path is joined to the request's directory with .. folded. An absolute path ignores
// the directory, empty text stays empty, and ~ expands from HOME rather than from the directory.
TEST_F(ScriptingMakingTest, RelativePathsAreTheSendersPaths)
{
    auto where = [&](const char* path, std::optional<std::string> directory) {
        Dict r { { "event", HXPropertyList("whereAmI") }, { "direct", HXPropertyList(path) } };
        if (directory)
            r["directory"] = HXPropertyList(*directory);
        return runtime.execute(HXPropertyList(r))["result"].stringValue();
    };
    EXPECT_EQ(where("clip.mov", "/home/someone/films"), "/home/someone/films/clip.mov");
    EXPECT_EQ(where("../clip.mov", "/home/someone/films"), "/home/someone/clip.mov");
    EXPECT_EQ(where("/tmp/clip.mov", "/home/someone"), "/tmp/clip.mov");
    EXPECT_EQ(where("", "/home/someone"), "");
    setenv("HOME", "/home/me", 1);
    EXPECT_EQ(where("~/clip.mov", "/elsewhere"), "/home/me/clip.mov");
}

} // namespace
