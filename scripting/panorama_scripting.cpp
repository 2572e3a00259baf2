/*
 * Exposes a panorama movie's nodes and hot spots to scripts, and adds the panorama keys and
 * commands to the movie document's script class. Each class description is built once, on first
 * use, and its specifier names the object by position inside its container: a hot spot in its
 * node's "hotspots", and a node in its document's "nodes", with the document found through
 * documentForMovie. Script input is read through realOf and nodeOf, and results go back as
 * references through nodeValue and range. Going to a node always goes through the node's parent
 * movie and its unique ID.
 */
#include "scripting/panorama_scripting.h"

#include "document/movie_document.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/panorama/hotspot.h"
#include "platform/mvkit/panorama/node.h"
#include "scripting/movie_doc_scripting.h"
#include "scripting/script_values.h"

#include <cmath>

namespace {

using Doc = MVPMovieDocument;
using V = HXScriptValue;
using Specifier = HXScriptObjectSpecifier;
using MVPScriptValues::fourCC;

V range(float minimum, float maximum)
{
    // A range reaches the script as a list of two reals, minimum first, with each float widened to
    // double.
    return V(HXScriptValue::List { V(double(minimum)), V(double(maximum)) });
}

V rangeOf(const MVAngleRange& r)
{
    return range(r.minimum, r.maximum);
}

// A number a script wrote, as an angle or a speed; nothing for a value that is no number.
std::optional<float> realOf(const V& v)
{
    // Objects and other non-property-list values give nothing, so a setter that uses this ignores
    // them.
    if (!v.isPropertyList())
        return std::nullopt;
    const HXPropertyList& p = v.propertyList();
    if (!p.isReal() && !p.isInteger())
        return std::nullopt;
    // An integer is accepted too and read through realValue; NaN and infinities give nothing
    // rather than reaching the movie.
    double d = p.realValue();
    return std::isfinite(d) ? std::optional<float>(float(d)) : std::nullopt;
}

V nodeValue(const std::shared_ptr<MVNode>& node)
{
    return node ? V(MVPNodeScripting::reference(node)) : V();
}

// A node the script names: a node object of this movie.
std::shared_ptr<MVNode> nodeOf(const V& v)
{
    // The class is compared by address, so only values made by MVPNodeScripting::reference pass; a
    // hot spot or a document gives null.
    if (!v.isObject() || v.object().classDescription() != &MVPNodeScripting::classDescription())
        return nullptr;
    return std::static_pointer_cast<MVNode>(v.object().object());
}

// Goes to `node` in its movie; the node (null when it no longer belongs to a movie).
std::shared_ptr<MVNode> navigate(const std::shared_ptr<MVNode>& node)
{
    // A null node, a node with no parent movie, or an ID that goToNode refuses all give null, and
    // the script gets no value.
    auto movie = node ? node->parent() : nullptr;
    if (!movie || !movie->goToNode(node->uniqueID()))
        return nullptr;
    return node;
}

} // namespace

// ---- Nodes

namespace MVPNodeScripting {

const HXScriptClass<MVNode>& classDescription()
{
    // The lambda runs once, on the first call; every later call returns the same description.
    static const HXScriptClass<MVNode> cls = [] {
        HXScriptClass<MVNode> c("node");
        c.get("name", [](MVNode& n) { return V(n.name()); });
        c.get("id", [](MVNode& n) { return V(int64_t(n.uniqueID())); });
        // "id" and "uniqueID" read the same value.
        c.get("uniqueID", [](MVNode& n) { return V(int64_t(n.uniqueID())); });
        c.get("index", [](MVNode& n) { return V(int64_t(n.index())); });
        c.get("nodeType", [](MVNode& n) { return MVPScriptValues::codeValue(MVOSTypeForString(n.type())); });
        // The node's own extents (where its picture reaches and how far it zooms).
        c.get("panRange", [](MVNode& n) { return rangeOf(n.panRange()); });
        c.get("tiltRange", [](MVNode& n) { return rangeOf(n.tiltRange()); });
        c.get("fieldOfViewRange", [](MVNode& n) { return rangeOf(n.fieldOfViewRange()); });
        c.elements("hotspots", [](MVNode& n) {
            HXScriptValue::List list;
            for (const auto& h : n.hotspots())
                list.emplace_back(MVPHotspotScripting::reference(h));
            return list;
        });
        c.command("navigate",
            [](MVNode& n, HXScriptCommand&) { return nodeValue(navigate(n.shared_from_this())); });
        c.specifier([](MVNode& n) -> std::optional<Specifier> {
            auto movie = n.parent();
            auto doc = MVPMovieDocScripting::documentForMovie(movie.get());
            auto container
                = doc ? MVPMovieDocScripting::classDescription().objectSpecifier(doc.get()) : std::nullopt;
            if (!container)
                return std::nullopt;
            // The node's index is one-based and the specifier's index is zero-based, so node 1 is
            // position 0. When no open document holds the movie, there is no specifier.
            return Specifier::index("nodes", n.index() - 1, std::make_shared<Specifier>(*container));
        });
        return c;
    }();
    return cls;
}

HXScriptReference reference(const std::shared_ptr<MVNode>& node)
{
    return classDescription().reference(node);
}

} // namespace MVPNodeScripting

// ---- Hot spots

namespace MVPHotspotScripting {

const HXScriptClass<MVHotspot>& classDescription()
{
    static const HXScriptClass<MVHotspot> cls = [] {
        HXScriptClass<MVHotspot> c("hotspot");
        c.get("name", [](MVHotspot& h) { return V(h.name()); });
        c.get("id", [](MVHotspot& h) { return V(int64_t(h.hotspotID())); });
        c.get("index", [](MVHotspot& h) { return V(int64_t(h.index())); });
        c.get("type", [](MVHotspot& h) { return MVPScriptValues::codeValue(MVOSTypeForString(h.type())); });
        c.command("trigger", [](MVHotspot& h, HXScriptCommand&) {
            // The command answers no value.
            h.triggerHotspot();
            return V();
        });
        c.specifier([](MVHotspot& h) -> std::optional<Specifier> {
            auto node = h.parent();
            auto container
                = node ? MVPNodeScripting::classDescription().objectSpecifier(node.get()) : std::nullopt;
            if (!container)
                return std::nullopt;
            // The hot spot's index becomes a zero-based position in its node's "hotspots", in the
            // same way as for nodes.
            return Specifier::index("hotspots", h.index() - 1, std::make_shared<Specifier>(*container));
        });
        return c;
    }();
    return cls;
}

HXScriptReference reference(const std::shared_ptr<MVHotspot>& hotspot)
{
    return classDescription().reference(hotspot);
}

} // namespace MVPHotspotScripting

// ---- The movie's panorama keys and commands

namespace MVPMovieDocScripting {

void addPanoramaProperties(HXScriptClass<Doc>& c)
{
    // A value that is not a node becomes null, and navigate then does nothing; neither this nor a
    // refused node fails the command.
    c.getSet(
        "currentNode", [](Doc& d) { return nodeValue(d.movie() ? d.movie()->currentNode() : nullptr); },
        "any", [](Doc&, const V& v, HXScriptCommand&) { navigate(nodeOf(v)); });
    // The default node is the first of the movie's nodes; with no movie or no nodes the script
    // gets no value.
    c.get("defaultNode", [](Doc& d) {
        auto nodes = d.movie() ? d.movie()->nodes() : std::vector<std::shared_ptr<MVNode>> {};
        return nodes.empty() ? V() : nodeValue(nodes.front());
    });
    // The five real-valued keys share one getter and one setter through member-function pointers:
    // the getter reads 0 when there is no movie, and the setter ignores non-numbers.
    struct Angle {
        const char* key;
        float (MVMovie::*get)() const;
        void (MVMovie::*set)(float);
    };
    static const Angle angles[] = {
        { "zoomRate", &MVMovie::zoomRate, &MVMovie::setZoomRate },
        { "tiltAngle", &MVMovie::tiltAngle, &MVMovie::setTiltAngle },
        { "panTiltSpeed", &MVMovie::panTiltSpeed, &MVMovie::setPanTiltSpeed },
        { "panAngle", &MVMovie::panAngle, &MVMovie::setPanAngle },
        { "fieldOfView", &MVMovie::fieldOfView, &MVMovie::setFieldOfView },
    };
    for (const Angle& a : angles)
        c.getSet(
            a.key, [get = a.get](Doc& d) { return V(d.movie() ? double((*d.movie().*get)()) : 0.0); }, "real",
            [set = a.set](Doc& d, const V& v, HXScriptCommand&) {
                if (auto value = realOf(v); value && d.movie())
                    (*d.movie().*set)(*value);
            });
    c.getSet(
        "showHotSpots", [](Doc& d) { return V(d.movie() && d.movie()->hotspotsVisible()); }, "boolean",
        [](Doc& d, const V& v, HXScriptCommand&) {
            if (d.movie())
                d.movie()->setHotspotsVisible(v.propertyList().boolValue());
        });
    // kind 0, 1 and 2 select the movie's pan, tilt and field-of-view constraints, in this array's
    // order. These differ from a node's own extents, and read {0, 0} with no movie.
    const char* ranges[] = { "panRange", "tiltRange", "fieldOfViewRange" };
    for (int kind = 0; kind < 3; ++kind)
        c.get(ranges[kind], [kind](Doc& d) {
            auto [minimum, maximum]
                = d.movie() ? d.movie()->constraints(kind) : std::pair<float, float> { 0, 0 };
            return range(minimum, maximum);
        });
    c.elements("nodes", [](Doc& d) {
        HXScriptValue::List list;
        if (d.movie())
            for (const auto& n : d.movie()->nodes())
                list.emplace_back(MVPNodeScripting::reference(n));
        return list;
    });
}

// The angles are in degrees: 'left' is 180, 'up  ' is 90 and 'dole' is 225. Any code not listed,
// including no direction, gives 0.
float nudgeAngleForCode(uint32_t code)
{
    static const struct {
        uint32_t code;
        float angle;
    } angles[] = { { fourCC("left"), 180 }, { fourCC("uple"), 135 }, { fourCC("up  "), 90 },
        { fourCC("upri"), 45 }, { fourCC("dori"), 315 }, { fourCC("down"), 270 }, { fourCC("dole"), 225 } };
    for (const auto& a : angles)
        if (a.code == code)
            return a.angle;
    return 0;
}

void addPanoramaCommands(HXScriptClass<Doc>& c)
{
    // Zoom and nudge answer a reference to the document itself; the cast needs the document to be
    // owned by a shared_ptr.
    auto self = [](Doc& d) { return V(reference(std::static_pointer_cast<Doc>(d.shared_from_this()))); };
    c.command("zoom", [self](Doc& d, HXScriptCommand& command) {
        auto direction = command.codeArgument("Direction");
        // A Direction that cannot be read as a code fails the command, which then returns before
        // touching the movie.
        if (command.failed())
            return V();
        if (auto movie = d.movie()) {
            // One step: a zoom started by a script has nobody to let go of a button and stop it.
            movie->zoom(direction && *direction == fourCC("inwa") ? -1.0f : 1.0f);
            movie->zoom(0);
        }
        return self(d);
    });
    c.command("nudge", [self](Doc& d, HXScriptCommand& command) {
        auto direction = command.codeArgument("Direction");
        if (command.failed())
            return V();
        // With no Direction, the code 0 maps to angle 0.
        if (auto movie = d.movie())
            movie->nudge(nudgeAngleForCode(direction.value_or(0)));
        return self(d);
    });
    // Navigating to a coordinate, with a mode, a transition, a speed or a direction does nothing more than
    // answer where the viewer is.
    c.command("navigate",
        [](Doc& d, HXScriptCommand&) { return nodeValue(d.movie() ? d.movie()->currentNode() : nullptr); });
    // These are the argument names each command accepts. The handler for navigate reads none of
    // its five arguments.
    c.commandArguments({
        { "zoom", { "Direction" } },
        { "nudge", { "Direction" } },
        { "navigate",
            { "ToCoordinate", "WithMode", "WithTransition", "WithTranslationSpeed",
                "WithTranslationDirection" } },
    });
}

} // namespace MVPMovieDocScripting
