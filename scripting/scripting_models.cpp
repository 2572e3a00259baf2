/*
 * Builds the scripting classes for favorites, recent items, displays, internet locations and
 * windows; each is a function-local static HXScriptClass, set up once on first use with its keys,
 * elements, commands and a specifier. Favorite and recent-item objects carry the property-list
 * entry they were made from. Their "open" command goes through openEntry, which either hands a
 * network URL to the app's open-location path or opens the data reference through the shared
 * document controller. Windows are indexed by the application's window order, but their specifiers
 * use the position among the root object's "orderedMovieWindows". The free functions at the end
 * wrap a new model object into a reference of its class.
 */
#include "scripting/scripting_models.h"

#include "app/document_controller.h"
#include "app/recent_documents.h"
#include "core/preferences.h"
#include "document/movie_document.h"
#include "platform/winkit/application.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"
#include "scripting/app_scripting.h"
#include "scripting/movie_doc_scripting.h"
#include "scripting/script_values.h"

namespace MVPScriptingModels {

using V = HXScriptValue;
using Specifier = HXScriptObjectSpecifier;
using MVPScriptValues::fourCC;

namespace {

// Asks the reference's own class for its object's specifier. An empty reference yields nothing, so
// callers can stop building a child specifier.
std::optional<Specifier> specifierOf(const HXScriptReference& object)
{
    if (!object)
        return std::nullopt;
    return object.classDescription()->objectSpecifier(object.object().get());
}

// Moves a present specifier into a shared pointer so it can serve as a container; an absent one
// becomes nullptr.
std::shared_ptr<Specifier> shared(std::optional<Specifier> objectSpec)
{
    return objectSpec ? std::make_shared<Specifier>(std::move(*objectSpec)) : nullptr;
}

// Opens what an entry stands for, as the Open Recent and Favorites menus do: the result is the document.
V openEntry(const HXPropertyList::Dictionary& entry, HXScriptCommand& command)
{
    // Both the reference and the controller are needed. If either is missing, the command fails
    // with HXScriptFailedError and an empty value is returned.
    auto reference = MVPRecentDocuments::dataReferenceOfEntry(entry);
    auto controller = MVPMovieDocumentController::sharedController();
    if (!reference || !controller) {
        command.fail(HXScriptFailedError, "The item cannot be opened.");
        return {};
    }
    // A network location is waited for as a script's open location is: the answer is the movie once it
    // plays, or why it does not (no alert waits for a person meanwhile).
    if (reference->dataReferenceType() == fourCC("url "))
        if (auto url = reference->referenceURL(); url && !url->isFileURL()
            && MVPAppScripting::openLocations(command, { url->absoluteString() },
                MVPPreferences::preferences()
                    .preference("GeneralPreferenceOpenMoviesInNewPlayers")
                    .boolValue(),
                false))
            return {};
    // This is reached for file references, for file URLs, and for network URLs whose openLocations
    // call returned false. Only a true from openLocations returns early with an empty value.
    auto doc = controller->openDataReference(*reference);
    if (!doc) {
        command.fail(HXScriptFailedError, "The item could not be opened.");
        return {};
    }
    // The opened document is wrapped as a movie document reference, so a script's open answers the
    // document itself.
    return V(MVPMovieDocScripting::reference(doc));
}

// The position of a window among the application's windows, front to back.
int64_t orderedIndex(const HXWindow& window)
{
    // Windows are compared by address. Index 0 is the first entry of orderedWindows, and -1 means
    // the window is not listed.
    auto windows = HXApp().orderedWindows();
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].get() == &window)
            return int64_t(i);
    return -1;
}

// The position of a movie or recording window among the application's "orderedMovieWindows" (what its
// specifier names), -1 for any other window.
int64_t movieWindowIndex(const HXWindow& window)
{
    // The list is fetched through the root's class description, so the index matches what an
    // "orderedMovieWindows" specifier resolves against.
    auto root = MVPAppScripting::root();
    const auto* element = root ? root.classDescription()->element("orderedMovieWindows") : nullptr;
    // No root, no such element, or an element without a list function each give -1, which leaves
    // the window with no specifier.
    if (!element || !element->list)
        return -1;
    // Items that are not objects are skipped; each object item is matched to the window by
    // address.
    auto windows = element->list(root.object().get());
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].isObject() && windows[i].object().object().get() == &window)
            return int64_t(i);
    return -1;
}

} // namespace

// Maps the entry's "dataRefType" string to a four-char code. "alis" and "url " pass through; a
// missing key or any other string gives "unkn".
uint32_t kindOfEntry(const HXPropertyList::Dictionary& entry)
{
    auto it = entry.find("dataRefType");
    // A missing key reads as an empty string, which falls through to "unkn".
    std::string type = it == entry.end() ? std::string() : it->second.stringValue();
    if (type == "alis")
        return fourCC("alis");
    if (type == "url ")
        return fourCC("url ");
    return fourCC("unkn");
}

const HXScriptClass<MVPModelFavorite>& favoriteClassDescription()
{
    // The immediately invoked lambda runs once, on the first call; every later call returns the
    // same class.
    static const HXScriptClass<MVPModelFavorite> cls = [] {
        HXScriptClass<MVPModelFavorite> c("favorite");
        // A favorite is what it was made from: its name, kind and category are read only (a write that
        // changed nothing would tell the script it had).
        c.get("name",
            [](MVPModelFavorite& f) { return V(HXPropertyList(f._favoriteInfo["name"].stringValue())); });
        // Favorites answer kind as a code value, while recent items answer the same code as a
        // plain integer.
        c.get("kind",
            [](MVPModelFavorite& f) { return MVPScriptValues::codeValue(kindOfEntry(f._favoriteInfo)); });
        // Every favorite answers the same fixed string.
        c.get("category", [](MVPModelFavorite&) { return V("Category"); });
        // A file reference ("alis") yields one file-path element; any other kind yields an empty
        // list.
        c.elements("files", [](MVPModelFavorite& f) {
            HXScriptValue::List list;
            auto ref = MVPRecentDocuments::dataReferenceOfEntry(f._favoriteInfo);
            if (ref && ref->dataReferenceType() == fourCC("alis"))
                list.emplace_back(ref->referenceFilePath());
            return list;
        });
        // A network reference yields one internet location. Its parent is a fresh favorite
        // reference made from the same entry, so the location's specifier nests under this
        // favorite by name.
        c.elements("internetLocations", [](MVPModelFavorite& f) {
            HXScriptValue::List list;
            auto ref = MVPRecentDocuments::dataReferenceOfEntry(f._favoriteInfo);
            if (ref && ref->dataReferenceType() == fourCC("url "))
                if (auto url = ref->referenceURL())
                    list.emplace_back(internetLocation(*url, favorite(f._favoriteInfo)));
            return list;
        });
        c.command("open", [](MVPModelFavorite& f, HXScriptCommand& command) {
            return openEntry(f._favoriteInfo, command);
        });
        // Named by the entry's "name" under "favorites", so two favorites with the same name
        // produce equal specifiers.
        c.specifier([](MVPModelFavorite& f) -> std::optional<Specifier> {
            return Specifier::name("favorites", f._favoriteInfo["name"].stringValue());
        });
        return c;
    }();
    return cls;
}

const HXScriptClass<MVPModelRecentItem>& recentItemClassDescription()
{
    static const HXScriptClass<MVPModelRecentItem> cls = [] {
        HXScriptClass<MVPModelRecentItem> c("recent item");
        c.get("name", [](MVPModelRecentItem& r) {
            return V(HXPropertyList(r._recentDocumentInfo["name"].stringValue()));
        });
        c.get("kind", [](MVPModelRecentItem& r) { return V(int64_t(kindOfEntry(r._recentDocumentInfo))); });
        c.command("open", [](MVPModelRecentItem& r, HXScriptCommand& command) {
            return openEntry(r._recentDocumentInfo, command);
        });
        c.specifier([](MVPModelRecentItem& r) -> std::optional<Specifier> {
            // Named by the entry's "name" under "recentItems", in the same way as favorites.
            return Specifier::name("recentItems", r._recentDocumentInfo["name"].stringValue());
        });
        return c;
    }();
    return cls;
}

const HXScriptClass<MVPModelDisplay>& displayClassDescription()
{
    static const HXScriptClass<MVPModelDisplay> cls = [] {
        HXScriptClass<MVPModelDisplay> c("display");
        // Finds the display's position by matching screen numbers against the current screen list.
        // It gives -1 when the screen is no longer listed, so the index and specifier follow
        // screen changes.
        auto indexOf = [](const MVPModelDisplay& d) {
            auto screens = HXScreen::screens();
            for (size_t i = 0; i < screens.size(); ++i)
                if (screens[i].screenNumber() == d._screen.screenNumber())
                    return int64_t(i);
            return int64_t(-1);
        };
        // These are fixed answers: the same name for every display and an empty id.
        c.get("name", [](MVPModelDisplay&) { return V("my screen"); });
        c.get("id", [](MVPModelDisplay&) { return V(); });
        c.get("index", [indexOf](MVPModelDisplay& d) { return V(indexOf(d)); });
        c.get("main", [](MVPModelDisplay& d) {
            auto main = HXScreen::mainScreen();
            // True only when a main screen exists and has the same screen number.
            return V(main && main->screenNumber() == d._screen.screenNumber());
        });
        c.get("currentDepth", [](MVPModelDisplay& d) { return V(int64_t(d._screen.bitsPerPixel())); });
        c.get("position", [](MVPModelDisplay& d) {
            // The frame origin is passed as (vertical, horizontal), y first, as pointValue takes
            // it.
            return MVPScriptValues::pointValue(d._screen.frame().origin.y, d._screen.frame().origin.x);
        });
        c.get("dimensions", [](MVPModelDisplay& d) {
            // Height comes before width, in the same order as position.
            return MVPScriptValues::sizeValue(d._screen.frame().size.height, d._screen.frame().size.width);
        });
        c.get("presentationBackgroundColor",
            [](MVPModelDisplay&) { return MVPScriptValues::colorValue(std::array<uint16_t, 3> {}); });
        // Both commands are accepted, do nothing and return an empty value.
        c.command("enterFullScreen", [](MVPModelDisplay&, HXScriptCommand&) { return V(); });
        c.command("exitFullScreen", [](MVPModelDisplay&, HXScriptCommand&) { return V(); });
        // Every display has the same name, so a display names itself by its position: a reference a
        // script got back finds the same display again.
        c.specifier([indexOf](MVPModelDisplay& d) -> std::optional<Specifier> {
            return Specifier::index("displays", indexOf(d));
        });
        return c;
    }();
    return cls;
}

const HXScriptClass<MVPModelInternetLocation>& internetLocationClassDescription()
{
    static const HXScriptClass<MVPModelInternetLocation> cls = [] {
        HXScriptClass<MVPModelInternetLocation> c("internet location");
        // Both keys answer the full URL string.
        c.get("location", [](MVPModelInternetLocation& l) { return V(l._location.absoluteString()); });
        c.get("name", [](MVPModelInternetLocation& l) { return V(l._location.absoluteString()); });
        c.specifier([](MVPModelInternetLocation& l) -> std::optional<Specifier> {
            // With no parent, or a parent whose class gives no specifier, the location has no
            // specifier either.
            auto parent = specifierOf(l._parent);
            if (!parent)
                return std::nullopt;
            // Named by its URL under the parent's "internetLocations", the element the favorite
            // class lists.
            return Specifier::name("internetLocations", l._location.absoluteString(), shared(parent));
        });
        return c;
    }();
    return cls;
}

const HXScriptClass<HXWindow>& windowClassDescription()
{
    static const HXScriptClass<HXWindow> cls = [] {
        HXScriptClass<HXWindow> c("window");
        c.get("name", [](HXWindow& w) { return V(w.title()); });
        // Read as the lower-left corner, written as the top-left corner (what scripts have always done).
        c.getSet(
            "windowPosition",
            [](HXWindow& w) { return MVPScriptValues::pointValue(w.frame().origin.y, w.frame().origin.x); },
            "any",
            [](HXWindow& w, const V& v, HXScriptCommand& command) {
                // A value that does not convert to a point fails with a coercion error and leaves
                // the window where it was.
                auto p = MVPScriptValues::pointFromValue(v);
                if (!p) {
                    command.fail(HXScriptCoercionError, "A window position is a point record.");
                    return;
                }
                // The pair is (vertical, horizontal), so the second value becomes x.
                w.setFrameTopLeftPoint({ double(p->second), double(p->first) });
            });
        c.getSet(
            "windowIndex", [](HXWindow& w) { return V(orderedIndex(w)); }, "integer",
            [](HXWindow& w, const V& v, HXScriptCommand&) {
                // Index 0 or below, or no windows, brings the window to the front; an index at or
                // past the count sends it to the back. Otherwise the window is ordered below the
                // one at index-1 so it takes that place: with 4 windows, index 2 puts it under
                // windows[1]. Nothing moves if it is already at that index.
                auto windows = HXApp().orderedWindows();
                int64_t index = v.propertyList().integerValue();
                if (index <= 0 || windows.empty())
                    w.orderFront(nullptr);
                else if (index >= int64_t(windows.size()))
                    w.orderBack(nullptr);
                else if (windows[size_t(index)].get() != &w)
                    w.orderWindow(HXWindowBelow, windows[size_t(index - 1)]->windowNumber());
            });
        c.elements("movies", [](HXWindow& w) {
            HXScriptValue::List list;
            // A window whose controller holds a movie document lists that one movie; any other
            // window lists none.
            if (auto controller = w.windowController())
                if (auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(controller->document()))
                    list.emplace_back(MVPMovieDocScripting::reference(doc));
            return list;
        });
        // Named by its place among the movie windows (a panel in front of it does not count there).
        c.specifier([](HXWindow& w) -> std::optional<Specifier> {
            // Windows outside the movie-window list, such as panels, get no specifier.
            int64_t index = movieWindowIndex(w);
            if (index < 0)
                return std::nullopt;
            return Specifier::index("orderedMovieWindows", index);
        });
        return c;
    }();
    return cls;
}

HXScriptReference favorite(const HXPropertyList::Dictionary& entry)
{
    return favoriteClassDescription().reference(
        std::make_shared<MVPModelFavorite>(MVPModelFavorite { entry }));
}

HXScriptReference recentItem(const HXPropertyList::Dictionary& entry)
{
    return recentItemClassDescription().reference(
        std::make_shared<MVPModelRecentItem>(MVPModelRecentItem { entry }));
}

HXScriptReference display(const HXScreen& screen)
{
    return displayClassDescription().reference(std::make_shared<MVPModelDisplay>(MVPModelDisplay { screen }));
}

HXScriptReference internetLocation(const HXURL& url, HXScriptReference parent)
{
    return internetLocationClassDescription().reference(
        std::make_shared<MVPModelInternetLocation>(MVPModelInternetLocation { url, std::move(parent) }));
}

} // namespace MVPScriptingModels
