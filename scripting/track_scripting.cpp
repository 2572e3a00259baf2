/*
 * Exposes a movie track to scripts as the "track" class, with properties, element lists, commands
 * and the helpers they need. Most property setters and the transform commands go through change(),
 * which snapshots the track (and any other track it touches) as TrackSettings and runs the edit.
 * If the edit reports a change, change() registers an undo closure that restores the snapshot and
 * registers the opposite state for redo, then calls movieChanged. Frame insertions and removals
 * work differently: they capture the movie's edit state before the edit and register it afterwards
 * as one edit step. The class itself is built once on first use and also serves as the type check
 * when a script passes a track.
 */
#include "scripting/track_scripting.h"

#include "core/matrix_array_additions.h"
#include "document/movie_document.h"
#include "inspectors/property_column_values.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/scripting_coercion.h"
#include "platform/basekit/locale.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/sample_description.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/data_reference.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/text_track_reader.h"
#include "platform/mvkit/track_geometry.h"
#include "scripting/model_annotation.h"
#include "scripting/model_frame.h"
#include "scripting/movie_doc_scripting.h"
#include "scripting/script_values.h"
#include "scripting/scripted_export.h"
#include "scripting/stream_scripting.h"
#include "scripting/text_frame.h"
#include "scripting/track_samples.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace MVPTrackScripting {

using V = HXScriptValue;
using namespace MVPScriptValues;

namespace {

const HXScriptCoercionHandler& coercion()
{
    return HXScriptCoercionHandler::sharedCoercionHandler();
}

// Only valid for a track already owned by a shared_ptr; shared_from_this on an unowned object
// throws std::bad_weak_ptr.
std::shared_ptr<MVTrack> shared(MVTrack& t)
{
    return t.shared_from_this();
}

// ---- Undo: what a script may change of a track, kept before a change and put back by the undo.

// The attributes the track keeps as given (hints, link, mask).
constexpr const char* kKeptAttributes[] = { MVTrackHrefAttribute, MVTrackMaskAttribute,
    MVTrackNeverPurgeTrackAttribute, MVTrackPreloadTrackAttribute, MVTrackSingleFieldVideoAttribute,
    MVTrackHighQualityVideoAttribute, MVTrackDeinterlaceVideoAttribute };
// The attributes kept in the media's information header.
constexpr const char* kHeaderAttributes[]
    = { MVTrackOperationColorAttribute, MVTrackTransferModeAttribute, MVTrackBalanceAttribute };

// Everything applySettings writes back: one snapshot is enough to undo any change a setter or
// command in this file makes through change().
struct TrackSettings {
    MVTrackHeader header;
    float gain = 1, bass = 0, treble = 0;
    bool muted = false;
    uint16_t language = 0;
    MVUserData userData;
    std::vector<MVTrackEdit> edits;
    // Keyed by attribute name; every kept attribute is present, and a header attribute only when
    // the track had one.
    std::map<std::string, HXPropertyList> attributes;
    HXPropertyList chapterList;
};

// The braces follow the field order: header, gain, bass, treble, muted, language, userData, edits,
// an empty attributes map filled below, then the chapter list.
TrackSettings settingsOf(const MVTrack& t)
{
    TrackSettings s { t.header(), t.gain(), t.bass(), t.treble(), t.isMuted(), t.language(), t.userData(),
        t.edits(), {}, t.attributeForKey(MVTrackChapterlistAttribute) };
    for (const char* key : kKeptAttributes)
        s.attributes[key] = t.attributeForKey(key);
    // Header attributes that read as null are left out, so restoring never writes a null into a
    // media header that lacks them.
    for (const char* key : kHeaderAttributes)
        if (auto v = t.attributeForKey(key); !v.isNull())
            s.attributes[key] = v;
    return s;
}

// Puts a snapshot back through the track's own setters, field by field; any field not in
// TrackSettings is left as it is.
void applySettings(MVTrack& t, const TrackSettings& s)
{
    t.setEnabled(s.header.flags & MVTrackEnabledFlag);
    t.setLayer(s.header.layer);
    t.setAlternateGroup(s.header.alternateGroup);
    // The header volume is 8.8 fixed point: 256 gives 1.0, and 192 gives 0.75.
    t.setVolume(float(s.header.volume) / 256.0f);
    t.setGain(s.gain);
    t.setBass(s.bass);
    t.setTreble(s.treble);
    t.setMuted(s.muted);
    t.setMatrix(s.header.matrix);
    // Header width and height are 16.16 fixed point: 320 × 65536 gives 320.0.
    t.setDimensions(s.header.width / 65536.0, s.header.height / 65536.0);
    t.setLanguage(s.language);
    t.userData() = s.userData;
    t.setEdits(s.edits);
    // A kept attribute is written even when it was null at snapshot time; a header attribute only
    // when it was present then.
    for (const auto& [key, value] : s.attributes)
        t.setAttributeForKey(value, key);
    t.setAttributeForKey(s.chapterList, MVTrackChapterlistAttribute);
}

using SavedSettings = std::vector<std::pair<std::weak_ptr<MVTrack>, TrackSettings>>;

// Registers, with the movie's undo manager, putting the tracks back as `saved` holds them (the undo
// registers the way back again, for redo).
void registerRestore(const std::shared_ptr<MVMovie>& movie, SavedSettings saved, const std::string& action)
{
    // Nothing is registered without a movie, an undo manager, or while registration is disabled;
    // setContents relies on that last case to keep its inner changes out of the undo stack.
    HXUndoManager* undo = movie ? movie->undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled())
        return;
    // The closure holds the movie weakly, so an undo stack that outlives the movie does nothing
    // rather than keeping it alive.
    std::weak_ptr<MVMovie> weakMovie = movie;
    undo->registerUndo(movie.get(), [weakMovie, saved, action] {
        auto m = weakMovie.lock();
        if (!m)
            return;
        // The present state is captured before the snapshot is applied; taken afterwards, it would
        // equal the saved state and the redo would change nothing.
        SavedSettings current;
        for (const auto& [weak, settings] : saved)
            if (auto t = weak.lock())
                current.emplace_back(t, settingsOf(*t));
        registerRestore(m, std::move(current), action);
        for (const auto& [weak, settings] : saved)
            if (auto t = weak.lock())
                applySettings(*t, settings);
        m->movieChanged();
    });
    // Names the step the undo manager shows for this change.
    undo->setActionName(action);
}

// One change a script makes to `track` (and `others`): `apply` answers whether anything changed. A change
// is one step of the movie's undo and marks the movie changed, which the playing movie follows at once.
template<class F>
void change(MVTrack& track, const std::string& action, F apply,
    const std::vector<std::shared_ptr<MVTrack>>& others = {})
{
    // The snapshot is taken before apply runs, because afterwards the track already holds the new
    // values.
    auto movie = track.movie();
    SavedSettings saved { { shared(track), settingsOf(track) } };
    for (const auto& t : others)
        if (t && t.get() != &track)
            saved.emplace_back(t, settingsOf(*t));
    // A false answer, such as setting mute to its current value, leaves no undo step and does not
    // mark the movie changed.
    if (!apply())
        return;
    registerRestore(movie, std::move(saved), action);
    if (movie)
        movie->movieChanged();
}

// A setter that changes the track through `apply`.
template<class F> auto changing(const char* action, F apply)
{
    // Adapts a (track, value, command) → bool edit into the void setter the script class expects,
    // with the bool deciding whether change() records a step.
    return [action, apply](MVTrack& t, const V& v, HXScriptCommand& command) {
        change(t, action, [&] { return apply(t, v, command); });
    };
}

// ---- Values of the track.

std::optional<MVVideoSampleDescription> videoDescription(const MVTrack& t)
{
    // Only "vide" media with at least one sample description qualifies, and only the first
    // description is parsed.
    if (!t.media() || t.mediaType() != MVFourCC("vide") || t.media()->sampleDescriptions().empty())
        return std::nullopt;
    return MVParseVideoSampleDescription(t.media()->sampleDescriptions().front());
}

std::optional<MVSoundSampleDescription> soundDescription(const MVTrack& t)
{
    // Unlike videoDescription, this checks hasAudio rather than one media type, so any track with
    // sound qualifies.
    if (!t.media() || !t.hasAudio() || t.media()->sampleDescriptions().empty())
        return std::nullopt;
    return MVParseSoundSampleDescription(t.media()->sampleDescriptions().front());
}

// A missing attribute, or one that is not an array of exactly three, reads as black (0, 0, 0).
std::array<uint16_t, 3> operationColor(const MVTrack& t)
{
    HXPropertyList c = t.attributeForKey(MVTrackOperationColorAttribute);
    std::array<uint16_t, 3> rgb {};
    if (c.isArray() && c.count() == 3)
        for (size_t i = 0; i < 3; ++i)
            rgb[i] = uint16_t(c[i].integerValue());
    return rgb;
}

bool setOperationColor(MVTrack& t, const std::array<uint16_t, 3>& rgb)
{
    // Only a video track's media header keeps a colour.
    if (t.attributeForKey(MVTrackOperationColorAttribute).isNull())
        return false;
    // Stored as an array of three integers, the same shape operationColor reads back.
    t.setAttributeForKey(HXPropertyList::Array { int64_t(rgb[0]), int64_t(rgb[1]), int64_t(rgb[2]) },
        MVTrackOperationColorAttribute);
    return true;
}

// Reads one part ("time" or "duration") of the track's range attribute as a time string in the
// track's time scale; an unparsable or non-numeric time reads as 0.
int64_t attributeTime(const MVTrack& t, const char* part)
{
    auto time = MVTimeFromString(t.attributeForKey(MVTrackRangeAttribute)[part].stringValue());
    return time && MVTimeIsNumeric(*time) ? MVTimeInScale(*time, t.timeScale()).timeValue : 0;
}

// Always answers a list, empty when there is no track, so a script reading the reference gets a
// list either way.
V trackList(const std::shared_ptr<MVTrack>& t)
{
    HXScriptValue::List list;
    if (t)
        list.emplace_back(reference(t));
    return V(std::move(list));
}

// The track a script named: the track itself, or the one track of a list of one.
std::shared_ptr<MVTrack> trackOfValue(const V& v)
{
    // A list of any size other than one names no track; only an object of this track class counts,
    // whatever else the value holds.
    const V* item = &v;
    if (v.isList()) {
        if (v.list().size() != 1)
            return nullptr;
        item = &v.list().front();
    }
    if (item->isObject() && item->object().classDescription() == &classDescription())
        return item->object().as<MVTrack>();
    return nullptr;
}

// The next track of the same alternate group (the track's alternate); none outside a group.
std::shared_ptr<MVTrack> alternateOf(const MVTrack& t)
{
    // Group 0 means the track belongs to no group.
    auto movie = t.movie();
    if (!movie || t.alternateGroup() == 0)
        return nullptr;
    const auto& tracks = movie->tracks();
    // A track not found in its movie leaves it at end, and the loop below then does not run.
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& e) { return e.get() == &t; });
    // Steps forward from the track and wraps round, with n from 1 to size−1 so the track itself is
    // never tested. For tracks A, B, C and t = C, it checks A, then B.
    for (size_t n = 1; it != tracks.end() && n < tracks.size(); ++n) {
        const auto& other = tracks[(size_t(it - tracks.begin()) + n) % tracks.size()];
        if (other->alternateGroup() == t.alternateGroup())
            return other;
    }
    return nullptr;
}

bool isTextTrack(const MVTrack& t)
{
    // Whether a track is text is decided by its media type alone.
    return MVTextTrackReader::isTextMedia(t.mediaType());
}

// ---- Frames

// How the elements of a list of frames are made: frames (text frames in a text track), text frames, chapters.
using FrameFactory = HXScriptValue (*)(const std::shared_ptr<MVTrack>&, int32_t);

HXScriptValue::List framesOf(MVTrack& t, FrameFactory make)
{
    HXScriptValue::List list;
    auto track = shared(t);
    // Frames are numbered 1 to frameCount, and each element is made by the given factory, so all
    // three element kinds share one numbering.
    int64_t n = MVPTrackSamples::frameCount(t);
    list.reserve(size_t(n));
    for (int64_t i = 1; i <= n; ++i)
        list.push_back(make(track, int32_t(i)));
    return list;
}

// The samples of the first track of `path`'s movie with the same media as `track`, put in at `time`.
bool importFileSamples(MVTrack& track, const std::string& path, int64_t time, HXScriptCommand& command)
{
    // A path that does not open as a movie fails the command with the movie's own error text.
    HXError error;
    auto source = MVMovie::movieWithFile(path, &error);
    if (!source) {
        command.fail(
            HXScriptParameterError, "\u201c" + path + "\u201d is no movie: " + error.localizedDescription());
        return false;
    }
    auto tracks = source->tracksOfMediaType(track.mediaType());
    // Only the first track of the same media type in the file is used, and only when its media
    // time scale equals this track's.
    if (tracks.empty() || !tracks.front()->media()
        || tracks.front()->media()->timeScale() != track.media()->timeScale()) {
        command.fail(HXScriptParameterError,
            "\u201c" + path + "\u201d has no frames of this track\u2019s kind and timing.");
        return false;
    }
    const MVMedia& from = *tracks.front()->media();
    // appendSamplesCovering answers where the copied samples start in this media, negative on
    // failure; insertMedia then places that span of media at track time `time`.
    int64_t at = track.media()->appendSamplesCovering(from, 0, from.duration());
    return at >= 0 && track.insertMedia(time, at, from.duration());
}

// A text made into frames of the track at `time`: lines of text in a text track, the frames of a movie
// file of the same kind in others. Answers whether anything went in.
bool insertString(MVTrack& track, const std::string& text, int64_t time, HXScriptCommand& command)
{
    // No movie or an empty text answers false without failing the command.
    auto movie = track.movie();
    if (!movie || text.empty())
        return false;
    if (isTextTrack(track)) {
        // A frame's text is text, even when it reads like a path.
        return MVImportText(*movie, text, shared(track), time).durationAdded > 0;
    }
    // The edit state is taken before the import and registered only on success, so a failed import
    // leaves no undo step.
    auto before = movie->newEditState();
    if (!importFileSamples(track, command.absolutePath(text), time, command))
        return false;
    movie->registerEdit(std::move(before), "Insert Frames");
    return true;
}

// `index` is 0-based and the new frame becomes frame i+1. With 3 frames, no index gives i = 3 (a
// new frame 4 at the end); −1 also gives 3; 0 puts the frame before frame 1.
V insertFrame(
    MVTrack& t, const V& value, std::optional<int64_t> index, HXScriptCommand& command, FrameFactory make)
{
    const int64_t count = MVPTrackSamples::frameCount(t);
    int64_t i = index.value_or(count);
    if (i < 0)
        i += count + 1;
    if (i < 0 || i > count) {
        command.fail(HXScriptNoSuchObjectError,
            "A frame goes in at a position from 1 to " + std::to_string(count + 1) + ".");
        return {};
    }
    V text = value;
    // A frame object the script made carries its text as its payload; any other value must itself
    // be the text.
    auto made = MVPModelFrameScripting::frameOfValue(value);
    if (made)
        text = made->payload();
    auto string = text.isPropertyList() && text.propertyList().isString()
        ? std::optional(text.propertyList().stringValue())
        : std::nullopt;
    if (!string) {
        command.fail(HXScriptCoercionError, "A frame is made from a text.");
        return {};
    }
    // The new frame goes in at the start of the frame now at position i+1, moving it later; past
    // the last frame that time is negative and the track's end is used.
    auto next = MVPTrackSamples::getIndInterestingTimeRange(t, i + 1);
    int64_t time = next.time >= 0 ? next.time : t.duration();
    if (!insertString(t, *string, time, command))
        return {};
    // Chapter bookkeeping is brought up to date after each successful insertion.
    if (auto movie = t.movie())
        MVMovieChapterTrackEdited(*movie, t);
    // Answering the script's own object keeps the handle the script already holds valid for the
    // new frame.
    if (made) {
        // The frame the script made now stands for the frame its text became.
        made->finalizePayload(shared(t), int32_t(i + 1));
        return V(HXScriptReference(value.object().classDescription(), value.object().object()));
    }
    return make(shared(t), int32_t(i + 1));
}

// `index` is 0-based: 0 removes frame 1, the whole time range of that frame.
void removeFrame(MVTrack& t, int64_t index, HXScriptCommand& command)
{
    auto range = MVPTrackSamples::getIndInterestingTimeRange(t, index + 1);
    auto movie = t.movie();
    // A frame past the end, or a track with no movie, fails the command and nothing is edited.
    if (range.time < 0 || !movie) {
        command.fail(HXScriptNoSuchObjectError, "The track has no frame " + std::to_string(index + 1) + ".");
        return;
    }
    auto before = movie->newEditState();
    // Deleting the frame's time range moves every later frame earlier by its duration.
    MVPTrackSamples::deleteSegment(t, range.time, range.duration);
    movie->registerEdit(std::move(before), "Delete Frame");
    MVMovieChapterTrackEdited(*movie, t);
}

HXScriptValue::List frameObjects(MVTrack& t)
{
    return framesOf(t, MVPModelFrameScripting::frame);
}

// Frames are overwritten pairwise, extra items are appended at the end, and frames beyond the list
// are cut. With 5 frames and 3 items, frames 1–3 take the items and everything from frame 4's
// start onward is deleted; with 2 frames and 4 items, 2 are set and 2 are appended.
void setContents(MVTrack& t, const V& value, HXScriptCommand& command)
{
    // A value that does not coerce to a list, or a track with no movie, is ignored without failing
    // the command.
    auto items = coercion().coerce(value, "list");
    auto movie = t.movie();
    if (!items || !movie)
        return;
    auto before = movie->newEditState();
    HXUndoManager* undo = movie->undoManager();
    // One step of undo for the whole list, whatever each frame registers on the way.
    if (undo)
        undo->disableUndoRegistration();
    auto list = frameObjects(t);
    size_t i = 0;
    // Stops at the first failure; registration is still re-enabled and the edit registered below,
    // so partial changes can be undone.
    for (; i < list.size() && i < items->list().size() && !command.failed(); ++i)
        list[i].object().as<MVPModelFrame>()->setContents(items->list()[i], command);
    for (size_t k = i; k < items->list().size() && !command.failed(); ++k)
        insertFrame(t, items->list()[k], std::nullopt, command, MVPModelFrameScripting::frame);
    // `list` was taken before any insertion, so when items were appended, i equals its size and
    // nothing is cut.
    if (i < list.size() && !command.failed()) {
        int64_t from = list[i].object().as<MVPModelFrame>()->time();
        if (from >= 0)
            t.deleteSegment(from, t.duration() - from);
    }
    if (undo)
        undo->enableUndoRegistration();
    // One undo step covers everything between the state taken before the loop and now.
    movie->registerEdit(std::move(before), "Track Contents");
    MVMovieChapterTrackEdited(*movie, t);
}

// ---- Properties

void addIdentity(HXScriptClass<MVTrack>& c)
{
    // Setting the name always answers true, so even an unchanged name makes an undo step.
    c.getSet(
        "name", [](MVTrack& t) { return V(MVPTrackAdditions::stringForList(t)); }, "string",
        changing("Track Name", [](MVTrack& t, const V& v, HXScriptCommand&) {
            t.setAttributeForKey(v.propertyList(), MVTrackDisplayNameAttribute);
            return true;
        }));
    c.get("id", [](MVTrack& t) { return V(int64_t(t.trackID())); });
    c.get("type", [](MVTrack& t) { return V(HXStringFromFourCharCode(t.mediaType())); });
    c.get("kind", [](MVTrack& t) { return V(MVPTrackAdditions::mediaTypeName(t.mediaType())); });
    // A real track has no payload; only a track still to be made answers one.
    c.get("payload", [](MVTrack&) { return V(); });
    c.getSet(
        "trackEnabled", [](MVTrack& t) { return V(t.isEnabled()); }, "boolean",
        changing("Enable Track", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // An unchanged value answers false, so no undo step is made.
            if (t.isEnabled() == v.propertyList().boolValue())
                return false;
            t.setAttributeForKey(v.propertyList(), MVTrackEnabledAttribute);
            return true;
        }));
    c.getSet(
        "trackLayer", [](MVTrack& t) { return V(int64_t(t.layer())); }, "integer",
        changing("Track Layer", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // Held to the 16-bit layer range: 40000 becomes 32767.
            t.setAttributeForKey(
                HXPropertyList(std::clamp<int64_t>(v.propertyList().integerValue(), INT16_MIN, INT16_MAX)),
                MVTrackLayerAttribute);
            return true;
        }));
    // Reads as a language name, or "SystemDefault" when the number has no name.
    c.getSet(
        "trackLanguage", [](MVTrack& t) { return V(languageName(t.language())); }, "any",
        changing("Track Language", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // A name is looked up among the script language names; anything else is coerced to an
            // integer and cut to 16 bits, so 70000 becomes 4464. An unknown name changes nothing.
            std::optional<uint16_t> language;
            if (v.isPropertyList() && v.propertyList().isString())
                language = languageForName(v.propertyList().stringValue());
            else if (auto n = coercion().coerce(v, "integer"))
                language = uint16_t(n->propertyList().integerValue());
            if (!language)
                return false;
            t.setAttributeForKey(HXPropertyList(int64_t(*language)), MVTrackLanguageAttribute);
            return true;
        }));
    c.getSet(
        "trackHref", [](MVTrack& t) { return V(t.attributeForKey(MVTrackHrefAttribute).stringValue()); },
        "string", changing("Track Link", [](MVTrack& t, const V& v, HXScriptCommand&) {
            t.setAttributeForKey(v.propertyList(), MVTrackHrefAttribute);
            return true;
        }));
    c.getSet(
        "trackMask",
        [](MVTrack& t) {
            // The mask reads as its image data, or as nothing when the track has none.
            auto mask = MVTrackMaskData(t);
            return mask ? V(HXPropertyList(*mask)) : V();
        },
        "any", changing("Track Mask", [](MVTrack& t, const V& v, HXScriptCommand& command) {
            // The image itself, the path of an image file, or nothing (no mask).
            if (v.isMissing()
                || (v.isPropertyList() && v.propertyList().isString()
                    && v.propertyList().stringValue().empty())) {
                MVTrackClearMask(t);
                return true;
            }
            // A non-empty string is a file path, resolved against the command's location; the
            // answer is whether the mask could be set from it.
            if (v.isPropertyList() && v.propertyList().isString()) {
                auto path = command.absolutePath(v.propertyList().stringValue());
                return MVTrackSetMaskWithDataRef(t, MVDataReference::dataReferenceWithReferenceToFile(path));
            }
            if (v.isPropertyList() && v.propertyList().isData()) {
                const auto& bytes = v.propertyList().dataValue().bytes;
                // The bytes are copied into a shared buffer for the data reference to hold.
                auto data = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
                return MVTrackSetMaskWithDataRef(t, MVDataReference::dataReferenceWithReferenceToData(data));
            }
            // Any other kind of value leaves the mask as it is and makes no undo step.
            return false;
        }));
    // Each pair maps a script property name to the track attribute it reads and writes as a
    // boolean.
    for (auto [key, attribute] : { std::pair { "neverPurge", MVTrackNeverPurgeTrackAttribute },
             { "preload", MVTrackPreloadTrackAttribute }, { "singleField", MVTrackSingleFieldVideoAttribute },
             { "highQuality", MVTrackHighQualityVideoAttribute },
             { "deinterlaceFields", MVTrackDeinterlaceVideoAttribute } }) {
        // The attribute name is copied so each getter and setter captures its own key by value.
        std::string name = attribute;
        c.getSet(
            key, [name](MVTrack& t) { return V(t.attributeForKey(name).boolValue()); }, "boolean",
            changing("Track Setting", [name](MVTrack& t, const V& v, HXScriptCommand&) {
                t.setAttributeForKey(HXPropertyList(v.propertyList().boolValue()), name);
                return true;
            }));
    }
}

void addReferences(HXScriptClass<MVTrack>& c)
{
    // Reads the first "chap" reference of the track, as a list of one or an empty list.
    c.getSet(
        "trackChapterlist", [](MVTrack& t) { return trackList(t.referenceTrack(MVFourCC("chap"), 1)); },
        "any",
        [](MVTrack& t, const V& v, HXScriptCommand&) {
            // A track or a list of one names the chapter track; any other list names none.
            bool isTrack = v.isObject() && v.object().classDescription() == &classDescription();
            // A value that is neither a track, a list nor an array is ignored, with no undo step.
            if (!isTrack && !v.isList() && !(v.isPropertyList() && v.propertyList().isArray()))
                return;
            auto chapters = trackOfValue(v);
            // A track of another movie counts as none, so the chapter reference is cleared to 0.
            if (chapters && chapters->movie() != t.movie())
                chapters = nullptr;
            change(t, "Chapter Track", [&] {
                t.setAttributeForKey(
                    HXPropertyList(int64_t(chapters ? chapters->trackID() : 0)), MVTrackChapterlistAttribute);
                return true;
            });
        });
    c.getSet(
        "trackAlternate", [](MVTrack& t) { return trackList(alternateOf(t)); }, "any",
        [](MVTrack& t, const V& v, HXScriptCommand&) {
            // Only a list is accepted here, not a bare track as for the chapter list.
            if (!v.isList())
                return;
            auto other = trackOfValue(v);
            auto movie = t.movie();
            // No other track, the track itself, or a track of another movie leaves the groups as
            // they are.
            if (!other || other.get() == &t || !movie || other->movie() != movie)
                return;
            change(t, "Alternate Track",
                [&] {
                    // The track joins the other's group. When the other has none, both get one
                    // more than the highest group in the movie: with groups 0, 2 and 5, that is 6.
                    int16_t group = other->alternateGroup();
                    if (group == 0) {
                        for (const auto& e : movie->tracks())
                            group = std::max(group, e->alternateGroup());
                        group = int16_t(group + 1);
                        other->setAlternateGroup(group);
                    }
                    t.setAlternateGroup(group);
                    return true;
                },
                { other });
        });
}

void addPicture(HXScriptClass<MVTrack>& c)
{
    // The pair from pointFromValue is read as (height, width) here and as (y, x) for the position,
    // the same order sizeValue and pointValue take.
    c.getSet(
        "trackDimensions", [](MVTrack& t) { return sizeValue(t.height(), t.width()); }, "any",
        changing("Track Size", [](MVTrack& t, const V& v, HXScriptCommand&) {
            auto p = pointFromValue(v);
            if (!p)
                return false;
            t.setAttributeForKey(
                HXPropertyList::Dictionary { { "width", double(p->second) }, { "height", double(p->first) } },
                MVTrackSourceDimensionsAttribute);
            return true;
        }));
    c.get("trackNaturalDimensions", [](MVTrack& t) {
        // Taken from the first video sample description; any other track answers its current size.
        if (auto video = videoDescription(t))
            return sizeValue(video->height, video->width);
        return sizeValue(t.height(), t.width());
    });
    c.getSet(
        "trackPosition",
        [](MVTrack& t) {
            auto p = t.attributeForKey(MVTrackSourcePositionAttribute);
            return pointValue(p["y"].realValue(), p["x"].realValue());
        },
        "any", changing("Track Position", [](MVTrack& t, const V& v, HXScriptCommand&) {
            auto p = pointFromValue(v);
            if (!p)
                return false;
            t.setAttributeForKey(
                HXPropertyList::Dictionary { { "x", double(p->second) }, { "y", double(p->first) } },
                MVTrackSourcePositionAttribute);
            return true;
        }));
    c.getSet(
        "currentMatrix",
        [](MVTrack& t) { return V(HXPropertyList(HXArray_Additions::arrayForMatrixRecord(t.matrix()))); },
        "any", changing("Track Matrix", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // A value that gives no matrix makes no change and no undo step.
            auto values = MVPMovieDocScripting::matrixFromValue(v);
            if (!values)
                return false;
            MVMatrixRecord record;
            record.values = *values;
            t.setMatrix(record);
            return true;
        }));
    c.getSet(
        "trackOperationColor", [](MVTrack& t) { return colorValue(operationColor(t)); }, "any",
        changing("Operation Color", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // Anything but a colour is black.
            return setOperationColor(t, rgbFromValue(v).value_or(std::array<uint16_t, 3> {}));
        }));
    // Derived from the operation colour; see transparencyForColor.
    c.getSet(
        "transparency", [](MVTrack& t) { return V(int64_t(transparencyForColor(operationColor(t)))); },
        "real", changing("Transparency", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // A grey of equal channels; a track whose media header has no colour makes no change.
            uint16_t grey = greyForTransparency(v.propertyList().realValue());
            return setOperationColor(t, { grey, grey, grey });
        }));
    c.getSet(
        "trackTransferMode",
        [](MVTrack& t) {
            HXPropertyList mode = t.attributeForKey(MVTrackTransferModeAttribute);
            // A non-visual track, or one with no integer mode, answers "tmuk".
            return codeValue(t.isVisual() && mode.isInteger() ? MapTransferModeToEnum(mode.integerValue())
                                                              : fourCC("tmuk"));
        },
        "code", changing("Transfer Mode", [](MVTrack& t, const V& v, HXScriptCommand&) {
            HXPropertyList current = t.attributeForKey(MVTrackTransferModeAttribute);
            // Maps the script code back to a draw mode; an unknown code gives −1.
            int64_t mode = MapEnumToTransferMode(uint32_t(v.propertyList().integerValue()));
            // A mode the table does not know is no mode to draw with: it is left out.
            if (!t.isVisual() || !current.isInteger() || mode < 0 || current.integerValue() == mode)
                return false;
            t.setAttributeForKey(HXPropertyList(mode), MVTrackTransferModeAttribute);
            return true;
        }));
    c.get("videoDepth", [](MVTrack& t) {
        auto video = videoDescription(t);
        // 0 when the track has no video description.
        return V(int64_t(video ? video->depth : 0));
    });
    c.get("isVideoGrayScale", [](MVTrack& t) {
        auto video = videoDescription(t);
        // Depths above 32 read as grey-scale; without a video description the answer is false.
        return V(video && video->depth > 32);
    });
    c.get("visualCharacteristic", [](MVTrack& t) { return V(t.isVisual()); });
}

void addSound(HXScriptClass<MVTrack>& c)
{
    c.get("audioCharacteristic", [](MVTrack& t) { return V(t.hasAudio()); });
    // The volume as 8.8 fixed point, truncated to 16 bits: 0.75 reads as 192.
    c.getSet(
        "soundVolume", [](MVTrack& t) { return V(int64_t(int16Truncating(t.volume() * 256))); }, "integer",
        changing("Track Volume", [](MVTrack& t, const V& v, HXScriptCommand&) {
            int16_t value
                = int16_t(std::clamp<int64_t>(v.propertyList().integerValue(), INT16_MIN, INT16_MAX));
            // Clamped to the 16-bit range, then divided by 256: 256 sets 1.0.
            t.setAttributeForKey(HXPropertyList(double(value) / 256.0), MVTrackVolumeAttribute);
            return true;
        }));
    c.getSet(
        "soundBalance",
        [](MVTrack& t) {
            // Balance runs −1 to 1 and reads as −128 to 128: 0.5 reads as 64.
            return V(int64_t(int16Truncating(t.attributeForKey(MVTrackBalanceAttribute).realValue() * 128)));
        },
        "integer", changing("Track Balance", [](MVTrack& t, const V& v, HXScriptCommand&) {
            // A track whose header has no balance makes no change.
            if (t.attributeForKey(MVTrackBalanceAttribute).isNull())
                return false;
            int64_t value = std::clamp<int64_t>(v.propertyList().integerValue(), -128, 128);
            t.setAttributeForKey(HXPropertyList(double(value) / 128.0), MVTrackBalanceAttribute);
            return true;
        }));
    // Bass and treble as the movie's are: 32 steps to a decibel, held to ±8 dB; gain linear; muting.
    auto shelving = [](float (MVTrack::*read)() const, void (MVTrack::*write)(float), const char* action) {
        // Reads dB × 32: 8 dB reads as 256, and −3 dB as −96.
        return std::pair { [read](
                               MVTrack& t) { return V(int64_t(int16Truncating((t.*read)() * 256 * 0.125))); },
            changing(action, [read, write](MVTrack& t, const V& v, HXScriptCommand&) {
                // Clamped to ±256, then ×8/256: 128 sets 4 dB, and 300 sets 8 dB.
                float db = float(
                    double(std::clamp<int64_t>(v.propertyList().integerValue(), -256, 256)) / 256 * 8);
                // Exact float comparison: only an identical value is treated as unchanged.
                if ((t.*read)() == db)
                    return false;
                (t.*write)(db);
                return true;
            }) };
    };
    auto [bass, setBass] = shelving(&MVTrack::bass, &MVTrack::setBass, "Track Bass");
    c.getSet("bassGain", bass, "integer", setBass);
    auto [treble, setTreble] = shelving(&MVTrack::treble, &MVTrack::setTreble, "Track Treble");
    c.getSet("trebleGain", treble, "integer", setTreble);
    c.getSet(
        "gain", [](MVTrack& t) { return V(double(t.gain())); }, "real",
        changing("Track Gain", [](MVTrack& t, const V& v, HXScriptCommand& command) {
            double gain = v.propertyList().realValue();
            // `!(gain >= 0)` also rejects NaN, and isfinite rejects infinity; 0 is allowed.
            if (!(gain >= 0) || !std::isfinite(gain)) {
                command.fail(HXScriptParameterError, "A gain is a number from 0 on.");
                return false;
            }
            // Compared after rounding to float, so a double that rounds to the current gain makes
            // no step.
            if (t.gain() == float(gain))
                return false;
            t.setGain(float(gain));
            return true;
        }));
    c.getSet(
        "muted", [](MVTrack& t) { return V(t.isMuted()); }, "boolean",
        changing("Mute Track", [](MVTrack& t, const V& v, HXScriptCommand&) {
            if (t.isMuted() == v.propertyList().boolValue())
                return false;
            t.setMuted(v.propertyList().boolValue());
            return true;
        }));
    c.get("trackAudioSampleRate", [](MVTrack& t) {
        auto sound = soundDescription(t);
        // 0 when the track has no sound description.
        return V(sound ? sound->sampleRate : 0.0);
    });
}

void addTiming(HXScriptClass<MVTrack>& c)
{
    c.get("trackDataRate", [](MVTrack& t) {
        // Bytes a second over the time the track lasts.
        int64_t duration = t.duration();
        if (!t.media() || duration <= 0)
            return V(int64_t(0));
        // Media bytes × time scale / duration: 1,000,000 bytes, scale 600 and duration 6000 (10 s)
        // give 100,000.
        return V(int64_t(double(t.media()->dataSize()) * t.timeScale() / double(duration)));
    });
    // Only the streaming track of a playing movie has figures (kilobits per second, and 100 less the
    // percentage lost over the last second); anything else answers -1.
    auto streaming = [](MVTrack& t, const char* key, auto figure) {
        auto movie = t.movie();
        if (!movie || !movie->isPlaying() || t.mediaType() != MVFourCC("strm"))
            return V(-1.0);
        HXPropertyList value = t.attributeForKey(key);
        return value.isNumber() ? V(figure(value.realValue())) : V(-1.0);
    };
    c.get("streamingBitRate", [streaming](MVTrack& t) {
        // Bits per second over 1024: 262,144 gives 256.
        return streaming(t, MVTrackStreamingBitsPerSecondAttribute, [](double bps) { return bps / 1024; });
    });
    c.get("streamingQuality", [streaming](MVTrack& t) {
        // 3 percent lost answers 97.
        return streaming(t, MVTrackStreamingPercentLostAttribute, [](double lost) { return 100 - lost; });
    });
    c.getSet(
        "startTime", [](MVTrack& t) { return V(attributeTime(t, "time")); }, "integer",
        changing("Track Start", [](MVTrack& t, const V& v, HXScriptCommand& command) {
            // The start is in the track's time scale.
            int64_t start = v.propertyList().integerValue();
            if (start < 0) {
                command.fail(HXScriptParameterError, "A track cannot start before its movie.");
                return false;
            }
            auto movie = t.movie();
            // The shift from the current start is checked against how far the movie may grow.
            if (movie && !mayGrowBy(*movie, timeDifference(start, attributeTime(t, "time")))) {
                command.fail(HXScriptParameterError, "A track cannot start that late.");
                return false;
            }
            // Only the range's "time" entry is replaced; its duration is kept.
            HXPropertyList range = t.attributeForKey(MVTrackRangeAttribute);
            range.mutableDictionary()["time"]
                = HXPropertyList(MVStringFromTime(MVMakeTime(start, t.timeScale())));
            t.setAttributeForKey(range, MVTrackRangeAttribute);
            return true;
        }));
    // Read from the range attribute, not from the track's edit duration.
    c.get("duration", [](MVTrack& t) { return V(attributeTime(t, "duration")); });
}

// ---- Commands: the track's place in the movie, turned, scaled, skewed, moved and mirrored.

std::optional<std::pair<double, double>> pointArgument(HXScriptCommand& command, const char* key)
{
    // An absent argument answers nothing and does not fail the command; callers check
    // command.failed() for the bad case.
    if (!command.hasArgument(key))
        return std::nullopt;
    auto p = pointFromValue(command.argument(key));
    if (!p) {
        command.fail(HXScriptCoercionError, std::string("The argument \u201c") + key + "\u201d is a point.");
        return std::nullopt;
    }
    // pointFromValue answers (vertical, horizontal); this swaps the pair to (x, y).
    return std::pair { double(p->second), double(p->first) }; // (x, y)
}

template<class F> auto transforming(const char* action, F apply)
{
    // Every transform command answers no value; the edit's bool decides only whether an undo step
    // is made.
    return [action, apply](MVTrack& t, HXScriptCommand& command) {
        change(t, action, [&] { return apply(t, command); });
        return V();
    };
}

void addCommands(HXScriptClass<MVTrack>& c)
{
    c.command("rotateRight", transforming("Rotate", [](MVTrack& t, HXScriptCommand&) {
        MVTrackRotate(t, std::numbers::pi / 2);
        return true;
    }));
    c.command("rotateLeft", transforming("Rotate", [](MVTrack& t, HXScriptCommand&) {
        MVTrackRotate(t, -std::numbers::pi / 2);
        return true;
    }));
    c.command("rotate", transforming("Rotate", [](MVTrack& t, HXScriptCommand& command) {
        // Degrees to radians: 90 gives π/2. A missing "By" gives 0 and still makes an undo step.
        double radians = command.realArgument("By").value_or(0) * (std::numbers::pi / 180);
        auto around = pointArgument(command, "Around");
        if (command.failed())
            return false;
        if (around)
            MVTrackRotateAbout(t, radians, around->first, around->second);
        else
            MVTrackRotate(t, radians);
        return true;
    }));
    c.command("scale", transforming("Scale", [](MVTrack& t, HXScriptCommand& command) {
        // A missing "By" gives a factor of 0; a missing "Around" scales about (0, 0).
        double factor = command.realArgument("By").value_or(0);
        auto around = pointArgument(command, "Around").value_or(std::pair { 0.0, 0.0 });
        if (command.failed())
            return false;
        // The 2×2 part is (factor, 0, 0, factor), applied about the given point.
        MVTrackTransformAbout(t, factor, 0, 0, factor, around.first, around.second);
        return true;
    }));
    c.command("skew", transforming("Skew", [](MVTrack& t, HXScriptCommand& command) {
        auto by = pointArgument(command, "By").value_or(std::pair { 0.0, 0.0 });
        auto around = pointArgument(command, "Around").value_or(std::pair { 0.0, 0.0 });
        if (command.failed())
            return false;
        // The y skew and the x skew fill the off-diagonal entries; with both 0 the matrix is the
        // identity.
        MVTrackTransformAbout(t, 1, by.second, by.first, 1, around.first, around.second);
        return true;
    }));
    c.command("translate", transforming("Move", [](MVTrack& t, HXScriptCommand& command) {
        auto by = pointArgument(command, "By");
        // Unlike the other commands, a missing "By" makes no change and no undo step.
        if (!by)
            return false;
        MVTrackBox box = MVTrackDisplayedBox(t);
        // Moves the displayed box's origin by (x, y).
        MVTrackSetOffset(t, box.x + by->first, box.y + by->second);
        return true;
    }));
    c.command("flipHorizontal", transforming("Flip", [](MVTrack& t, HXScriptCommand&) {
        MVTrackFlipX(t);
        return true;
    }));
    c.command("flipVertical", transforming("Flip", [](MVTrack& t, HXScriptCommand&) {
        MVTrackFlipY(t);
        return true;
    }));
    // The track alone, exported as the movie's export command exports the movie.
    c.command("export", [](MVTrack& t, HXScriptCommand& command) {
        // A track with no movie exports nothing and does not fail.
        if (auto movie = t.movie())
            MVPScriptedExport::Export(command, movie, shared(t));
        return V();
    });
    // Lists the argument keys each command reads.
    c.commandArguments({
        { "rotate", { "By", "Around" } },
        { "scale", { "By", "Around" } },
        { "skew", { "By", "Around" } },
        { "translate", { "By" } },
        { "export", MVPScriptedExport::exportParameters() },
    });
}

void addElements(HXScriptClass<MVTrack>& c)
{
    c.elements("annotationElements",
        [](MVTrack& t) { return MVPAnnotationScripting::annotationsOf(reference(shared(t))); });
    c.elementMake("annotationElements", "annotation",
        [](MVTrack& t, const V& v, std::optional<int64_t>, HXScriptCommand& command) {
            return MVPAnnotationScripting::insertAnnotation(reference(shared(t)), v, command);
        });
    c.elementRemove("annotationElements", [](MVTrack& t, int64_t index, HXScriptCommand& command) {
        MVPAnnotationScripting::removeAnnotation(reference(shared(t)), index, command);
    });
    c.elements("streams", [](MVTrack& t) { return MVPStreamScripting::streamsOf(shared(t)); });
    // Three views of the same samples: their insertions and removals are the same too.
    const std::tuple<const char*, const char*, FrameFactory> kinds[]
        = { { "frames", "frame", MVPModelFrameScripting::frame },
              { "textFrames", "textFrame", MVPTextFrameScripting::textFrame },
              { "chapters", "chapter", MVPTextFrameScripting::chapter } };
    for (auto [key, kind, make] : kinds) {
        c.elements(key, [make](MVTrack& t) { return framesOf(t, make); });
        c.elementMake(
            key, kind, [make](MVTrack& t, const V& v, std::optional<int64_t> i, HXScriptCommand& command) {
                return insertFrame(t, v, i, command, make);
            });
        // The same removal serves all three kinds, since each removes the frame's time range.
        c.elementRemove(key, removeFrame);
    }
    c.getSet(
        "contents",
        [](MVTrack& t) {
            HXScriptValue::List list;
            // Each frame's contents, in frame order.
            for (const auto& f : frameObjects(t))
                list.push_back(f.object().as<MVPModelFrame>()->contents());
            return V(std::move(list));
        },
        "any", setContents);
}

} // namespace

// Maps the stored numeric draw mode to its four-character script code; any other mode answers
// "tmuk".
uint32_t MapTransferModeToEnum(int64_t mode)
{
    switch (mode) {
    case 0:
        return fourCC("tmcp");
    case 32:
        return fourCC("tmbl");
    case 36:
        return fourCC("tmtr");
    case 64:
        return fourCC("tmdc");
    case 256:
        return fourCC("tmsa");
    case 257:
        return fourCC("tmwa");
    case 258:
        return fourCC("tmba");
    case 259:
        return fourCC("tmcm");
    case 260:
        return fourCC("tmab");
    default:
        return fourCC("tmuk");
    }
}

int64_t MapEnumToTransferMode(uint32_t code)
{
    // Tries only the nine known modes, so "tmuk" and any other unknown code answer −1.
    for (int64_t mode : { 0, 32, 36, 64, 256, 257, 258, 259, 260 })
        if (MapTransferModeToEnum(mode) == code)
            return mode;
    return -1;
}

namespace {

// The ISO 639-2/T codes of the script language names, in the order of their classic numbers.
constexpr const char* kLanguageCodes[] = { "eng", "fra", "deu", "ita", "nld", "swe", "spa", "dan", "por",
    "nor", "heb", "jpn", "ara", "fin", "ell", "isl", "mlt", "tur", "hrv", "zho", "urd", "hin", "tha", "kor",
    "lit", "pol", "hun", "est", "lav", "sme", "fao", "fas", "rus", "zho", "nld", "gle", "sqi" };

} // namespace

// A stored value that is not ISO letters is used as the classic number and indexes the names
// directly. Letters are found in kLanguageCodes, so "ger" becomes "deu", which is number 2 and
// names[2]. Letters not in the table, or a number past the names, give "SystemDefault".
std::string languageName(uint16_t language)
{
    const auto& names = MVPMovieDocScripting::movieLanguages();
    int64_t number = language;
    // A language stored as ISO letters reads as the first classic language of those letters.
    if (auto letters = MVLanguageCodeFromPacked(language)) {
        // The bibliographic letters some files carry ("ger", "fre") name the same languages.
        std::string terminology = HXLocale::ISO639TerminologyCode(*letters);
        number = -1;
        for (size_t i = 0; i < std::size(kLanguageCodes) && number < 0; ++i)
            if (terminology == kLanguageCodes[i])
                number = int64_t(i);
    }
    return number >= 0 && number < int64_t(names.size()) ? names[size_t(number)]
                                                         : std::string("SystemDefault");
}

// An exact match among the names; its position is the classic number written back, never ISO
// letters. An unknown name answers nothing.
std::optional<uint16_t> languageForName(const std::string& name)
{
    const auto& names = MVPMovieDocScripting::movieLanguages();
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return std::nullopt;
    return uint16_t(it - names.begin());
}

// 100 minus the colour's mean brightness as a percentage: black gives 100, white gives 0, and
// (32767, 32767, 32767) gives 50.
int transparencyForColor(const std::array<uint16_t, 3>& rgb)
{
    return int(100.0 - 100.0 * (double(rgb[0]) + rgb[1] + rgb[2]) / 196605.0);
}

uint16_t greyForTransparency(double percent)
{
    // NaN counts as 0 and the percent is clamped to 0–100. 50 gives (0.5 × 65535) truncated to
    // 32767, which reads back as 50.
    percent = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
    return uint16_t((percent / -100.0 + 1.0) * 65535.0);
}

// Specifies the track by index among the document's "tracks", its 1-based index turned 0-based;
// with no document, or an index below 1, there is none.
std::optional<HXScriptObjectSpecifier> specifier(const MVTrack& track)
{
    auto doc = MVPMovieDocScripting::documentForMovie(track.movie().get());
    auto container = doc ? MVPMovieDocScripting::classDescription().objectSpecifier(doc.get()) : std::nullopt;
    if (!container || track.index() < 1)
        return std::nullopt;
    return HXScriptObjectSpecifier::index(
        "tracks", track.index() - 1, std::make_shared<HXScriptObjectSpecifier>(*container));
}

const HXScriptClass<MVTrack>& classDescription()
{
    // Built once on the first call; the static's initialisation is thread-safe under C++11 rules.
    static const HXScriptClass<MVTrack> cls = [] {
        HXScriptClass<MVTrack> c("track");
        addIdentity(c);
        addReferences(c);
        addPicture(c);
        addSound(c);
        addTiming(c);
        addElements(c);
        addCommands(c);
        c.specifier([](MVTrack& t) { return specifier(t); });
        return c;
    }();
    return cls;
}

HXScriptReference reference(const std::shared_ptr<MVTrack>& track)
{
    return classDescription().reference(track);
}

// Shares the script name "track" but answers only its payload.
const HXScriptClass<MVPScriptMadeTrack>& madeTrackClassDescription()
{
    static const HXScriptClass<MVPScriptMadeTrack> cls = [] {
        // A track still to be made: it answers only what it will be made of.
        HXScriptClass<MVPScriptMadeTrack> c("track");
        c.get("payload", [](MVPScriptMadeTrack& t) { return t.payload; });
        return c;
    }();
    return cls;
}

HXScriptReference madeTrack(HXScriptValue payload)
{
    // Each call makes a new object holding the payload; the reference answered is that object's.
    auto made = std::make_shared<MVPScriptMadeTrack>();
    made->payload = std::move(payload);
    return madeTrackClassDescription().reference(made);
}

} // namespace MVPTrackScripting
