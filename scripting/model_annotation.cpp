/*
 * Lets scripts list, add, change and remove text annotations kept in a movie's or a track's user
 * data, each named through a fixed table of item codes. annotationsOf reads the owner's items into
 * new MVPModelAnnotation objects tied to their owner. insertAnnotation checks a detached
 * annotation and attaches it, and setFullText on an attached one writes through writeItem. Every
 * write first registers an undo that restores the whole user data, and that restore registers its
 * own reverse for redo.
 */
#include "scripting/model_annotation.h"

#include "document/movie_document.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/user_data.h"
#include "scripting/movie_doc_scripting.h"
#include "scripting/track_scripting.h"

#include <map>
#include <mutex>

namespace MVPAnnotationScripting {

namespace {

using V = HXScriptValue;

// Both directions of the code table, keyed by the four-character id string; emplace keeps the
// first entry should a key repeat.
struct Maps {
    std::map<std::string, std::string> namesToIDs;
    std::map<std::string, std::string> idsToNames;
};

// Built once for the process, whichever thread asks first.
const Maps& maps()
{
    static Maps m;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& [code, name] : annotationCodes()) {
            std::string id = MVStringForOSType(code);
            m.namesToIDs.emplace(name, id);
            m.idsToNames.emplace(id, name);
        }
    });
    return m;
}

// The user data an annotation's owner keeps, and the movie it belongs to.
struct Owner {
    MVUserData* userData = nullptr;
    std::shared_ptr<MVTrack> track;
    std::shared_ptr<MVMovie> movie;
};

// Resolves a script reference to the user data it owns: a movie document gives its movie's user
// data (none when it has no movie), a track gives its own; any other class, or a null reference,
// gives an empty Owner.
Owner ownerOf(const HXScriptReference& owner)
{
    Owner o;
    if (!owner)
        return o;
    if (owner.classDescription() == &MVPMovieDocScripting::classDescription()) {
        o.movie = owner.as<MVPMovieDocument>()->movie();
        if (o.movie)
            o.userData = &o.movie->userData();
    } else if (owner.classDescription() == &MVPTrackScripting::classDescription()) {
        o.track = owner.as<MVTrack>();
        o.movie = o.track->movie();
        o.userData = &o.track->userData();
    }
    return o;
}

// Puts the owner's user data back as `saved` holds it, registering the way back again (for redo).
void registerRestore(const HXScriptReference& owner, MVUserData saved)
{
    Owner o = ownerOf(owner);
    // Without an undo manager, or with registration turned off, the change still happens, only
    // without an undo step.
    HXUndoManager* undo = o.movie ? o.movie->undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled())
        return;
    undo->registerUndo(o.movie.get(), [owner, saved] {
        // The owner is resolved again when the undo runs rather than kept, so the restore acts on
        // whatever the reference names at that moment.
        Owner now = ownerOf(owner);
        if (!now.userData)
            return;
        // The current data is registered as the way back before `saved` overwrites it; swapping
        // these two steps would register the restored state and lose redo.
        registerRestore(owner, *now.userData);
        *now.userData = saved;
        if (now.track)
            now.track->noteUserDataChanged();
        now.movie->movieChanged();
    });
    undo->setActionName("Annotation");
}

// A movie keeps an annotation in an item of at most 65535 bytes: a longer text is refused whole rather
// than cut where a reader would find half a character.
bool fitsInAnItem(const std::string& text, HXScriptCommand& command)
{
    constexpr size_t kLongestText = 0xFFFF;
    if (text.size() <= kLongestText)
        return true;
    command.fail(HXScriptParameterError,
        "An annotation holds at most " + std::to_string(kLongestText) + " bytes of text; this one has "
            + std::to_string(text.size()) + ".");
    return false;
}

// Writes (or, for an empty text, removes) the item `code` of the owner's user data, with undo.
void writeItem(const HXScriptReference& owner, uint32_t code, const std::string& text)
{
    Owner o = ownerOf(owner);
    // A null reference or an owner without a movie writes nothing and registers no undo.
    if (!o.userData || !o.movie)
        return;
    // The snapshot is taken before the write, so undo brings back the items exactly as they were.
    registerRestore(owner, *o.userData);
    // The text the annotation was read as is replaced where the movie keeps it, in its own language; a new
    // one of a movie is English (in the classic 8-bit encoding when that holds it, what older readers
    // expect). A track's go where other programs read a track's texts.
    MVUserDataReplaceText(
        *o.userData, code, text, 0, o.track ? MVUserDataOwner::Track : MVUserDataOwner::Movie);
    if (o.track)
        o.track->noteUserDataChanged();
    o.movie->movieChanged();
}

std::shared_ptr<MVPModelAnnotation> annotationOf(const V& value)
{
    // Only objects of this annotation class count; any other value gives null, which
    // insertAnnotation reports as a coercion failure.
    if (!value.isObject() || value.object().classDescription() != &classDescription())
        return nullptr;
    return value.object().as<MVPModelAnnotation>();
}

} // namespace

const std::vector<std::pair<uint32_t, std::string>>& annotationCodes()
{
    // Built on first use; the static initialisation runs once even with several threads, and the
    // returned reference stays valid for the process.
    static const std::vector<std::pair<uint32_t, std::string>> codes = [] {
        const std::pair<const char*, const char*> table[] = { { "alb", "Album" }, { "ART", "Artist" },
            { "aut", "Author" }, { "cmt", "Comment" }, { "com", "Composer" }, { "cpy", "Copyright" },
            { "day", "Creation Date" }, { "des", "Description" }, { "dir", "Director" },
            { "dis", "Disclaimer" }, { "dsa", "Display Source As" }, { "enc", "Encoded By" },
            { "nam", "Full Name" }, { "gen", "Genre" }, { "hst", "Host Computer" }, { "inf", "Information" },
            { "key", "Keywords" }, { "mak", "Make" }, { "mod", "Model" }, { "ope", "Original Artist" },
            { "fmt", "Original Format" }, { "src", "Original Source" }, { "prf", "Performers" },
            { "prd", "Producer" }, { "PRD", "Product" }, { "swr", "Software" },
            { "req", "Special Playback Requirements" }, { "trk", "Track" }, { "url", "URL Link" },
            { "wrn", "Warning" }, { "wrt", "Writer" }, { "ed1", "Edit Date 1" }, { "ed2", "Edit Date 2" },
            { "ed3", "Edit Date 3" }, { "ed4", "Edit Date 4" }, { "ed5", "Edit Date 5" },
            { "ed6", "Edit Date 6" }, { "ed7", "Edit Date 7" }, { "ed8", "Edit Date 8" },
            { "ed9", "Edit Date 9" } };
        std::vector<std::pair<uint32_t, std::string>> out;
        // Each three-letter tag fills the low three bytes under a fixed high byte: "alb" gives
        // 0xA9000000 | 'a'<<16 | 'l'<<8 | 'b'. Casting through uint8_t keeps a char with its top
        // bit set from sign-extending into the higher bytes.
        for (auto [letters, name] : table)
            out.emplace_back(0xA9000000u | (uint32_t(uint8_t(letters[0])) << 16)
                    | (uint32_t(uint8_t(letters[1])) << 8) | uint32_t(uint8_t(letters[2])),
                name);
        return out;
    }();
    return codes;
}

std::string annotationNameForID(const std::string& code)
{
    auto it = maps().idsToNames.find(code);
    // Any id not in the table reads as the name "Unknown", which insertAnnotation relies on to
    // refuse it; an unknown name likewise gives the id "Unknown".
    return it == maps().idsToNames.end() ? std::string("Unknown") : it->second;
}

std::string annotationIDForName(const std::string& name)
{
    auto it = maps().namesToIDs.find(name);
    return it == maps().namesToIDs.end() ? std::string("Unknown") : it->second;
}

HXScriptValue::List annotationsOf(const HXScriptReference& owner)
{
    // Each call builds new objects in the order MVUserDataAnnotations gives.
    HXScriptValue::List list;
    Owner o = ownerOf(owner);
    if (!o.userData)
        return list;
    for (const auto& [code, text] : MVUserDataAnnotations(*o.userData)) {
        auto a = std::make_shared<MVPModelAnnotation>();
        a->_annotationText = text;
        a->_annotationID = code;
        // Giving each its owner makes later setFullText calls write through to the user data, and
        // freezes its name and id.
        a->_parent = owner;
        list.emplace_back(classDescription().reference(a));
    }
    return list;
}

HXScriptValue insertAnnotation(
    const HXScriptReference& owner, const HXScriptValue& value, HXScriptCommand& command)
{
    auto a = annotationOf(value);
    // An annotation without text is none: it would take the place of one of that name and leave nothing.
    if (!a || a->fullText().empty()) {
        command.fail(HXScriptCoercionError, "An annotation is made from its name and text.");
        return {};
    }
    if (annotationNameForID(a->_annotationID) == "Unknown") {
        command.fail(HXScriptParameterError,
            "An annotation is named by one of the names of the table (\u201cFull Name\u201d, "
            "\u201cCopyright\u201d, ...).");
        return {};
    }
    if (!fitsInAnItem(a->fullText(), command))
        return {};
    // From here on setName and setAnnotationId ignore changes, so the item code written below
    // stays the one the object reports.
    a->_parent = owner;
    writeItem(owner, MVOSTypeForString(a->_annotationID), a->_annotationText);
    return value;
}

void removeAnnotation(const HXScriptReference& owner, int64_t index, HXScriptCommand& command)
{
    auto list = annotationsOf(owner);
    // index is zero-based while the message counts from one: index 3 in a list of two reads "There
    // is no annotation 4.".
    if (index < 0 || index >= int64_t(list.size())) {
        command.fail(HXScriptNoSuchObjectError, "There is no annotation " + std::to_string(index + 1) + ".");
        return;
    }
    // Clearing the text goes through writeItem, which removes the item and registers the undo like
    // any other write.
    annotationOf(list[size_t(index)])->setFullText({}, command);
}

const HXScriptClass<MVPModelAnnotation>& classDescription()
{
    static const HXScriptClass<MVPModelAnnotation> cls = [] {
        HXScriptClass<MVPModelAnnotation> c("annotation");
        // Setting the name stores the matching table id, or "Unknown" for a name outside the
        // table, and only on a detached annotation.
        c.getSet(
            "name", [](MVPModelAnnotation& a) { return V(a.name()); }, "string",
            [](MVPModelAnnotation& a, const V& v, HXScriptCommand&) {
                a.setName(v.propertyList().stringValue());
            });
        c.getSet(
            "annotationId", [](MVPModelAnnotation& a) { return V(a._annotationID); }, "string",
            [](MVPModelAnnotation& a, const V& v, HXScriptCommand&) {
                a.setAnnotationId(v.propertyList().stringValue());
            });
        c.getSet(
            "fullText", [](MVPModelAnnotation& a) { return V(a.fullText()); }, "string",
            [](MVPModelAnnotation& a, const V& v, HXScriptCommand& command) {
                a.setFullText(v.propertyList().stringValue(), command);
            });
        c.get("parent", [](MVPModelAnnotation& a) { return a._parent ? V(a._parent) : V(); });
        // An attached annotation is addressed by name within its owner's specifier; a detached
        // one, or one whose owner has no specifier, has none.
        c.specifier([](MVPModelAnnotation& a) -> std::optional<HXScriptObjectSpecifier> {
            auto container = a._parent
                ? a._parent.classDescription()->objectSpecifier(a._parent.object().get())
                : std::nullopt;
            if (!container)
                return std::nullopt;
            return HXScriptObjectSpecifier::name(
                "annotationElements", a.name(), std::make_shared<HXScriptObjectSpecifier>(*container));
        });
        return c;
    }();
    return cls;
}

} // namespace MVPAnnotationScripting

std::string MVPModelAnnotation::name() const
{
    return MVPAnnotationScripting::annotationNameForID(_annotationID);
}

void MVPModelAnnotation::setName(const std::string& name)
{
    // Only a detached annotation may be renamed: an attached one's item is already stored under
    // its code.
    if (!_parent)
        _annotationID = MVPAnnotationScripting::annotationIDForName(name);
}

void MVPModelAnnotation::setAnnotationId(const std::string& code)
{
    if (!_parent)
        _annotationID = code;
}

std::string MVPModelAnnotation::fullText() const
{
    return _annotationText;
}

void MVPModelAnnotation::setFullText(const std::string& text, HXScriptCommand& command)
{
    // A text too long fails the command and changes neither the stored item nor this object.
    if (!MVPAnnotationScripting::fitsInAnItem(text, command))
        return;
    if (_parent)
        MVPAnnotationScripting::writeItem(_parent, MVOSTypeForString(_annotationID), text);
    // The text is kept even when detached, which is how a new annotation carries its text until
    // insertAnnotation writes it.
    _annotationText = text;
}
