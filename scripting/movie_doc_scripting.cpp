/*
 * Exposes a movie document to scripts as the "movie" class. A class description is built once and
 * holds getters and setters for the document's movie, its window and panels, and its full-screen
 * presentation settings, plus its elements (tracks, annotations, chapters, files, internet
 * locations and windows). Three wrappers set how each accessor treats a document without a movie.
 * Getters made by `reading` answer a fallback value. Setters made by `changing` mark the movie
 * changed after an edit that did not fail. Setters made by `onMovie` change playback state without
 * marking it. Several flags live as movie user-data items that each write replaces whole. The
 * exported functions at the end map library states to and from four-character codes and are shared
 * with other scripting code.
 */
#include "scripting/movie_doc_scripting.h"

#include "core/matrix_array_additions.h"
#include "core/program_mutes.h"
#include "document/media_attributes.h"
#include "document/movie_additions.h"
#include "document/movie_document.h"
#include "fullscreen/presentation_window_controller.h"
#include "inspectors/av_controls.h"
#include "inspectors/movie_info.h"
#include "inspectors/property_inspector_browser.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/notification_queue.h"
#include "platform/basekit/scripting_coercion.h"
#include "platform/basekit/strings.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/startup_settings.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/window.h"
#include "player/window/window_controller.h"
#include "scripting/model_annotation.h"
#include "scripting/model_frame.h"
#include "scripting/panorama_scripting.h"
#include "scripting/script_values.h"
#include "scripting/scripting_models.h"
#include "scripting/text_frame.h"
#include "scripting/track_samples.h"
#include "scripting/track_scripting.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace MVPMovieDocScripting {

using Doc = MVPMovieDocument;
using V = HXScriptValue;
using namespace MVPScriptValues;

namespace {

// The one coercion handler that every list, integer, real and string coercion in this file goes
// through.
const HXScriptCoercionHandler& coercion()
{
    return HXScriptCoercionHandler::sharedCoercionHandler();
}

int64_t integerOf(const V& v)
{
    return v.propertyList().integerValue();
}

double realOf(const V& v)
{
    return v.propertyList().realValue();
}

// A number as a float, held to the float's range (a larger one has no float value).
float floatOf(const V& v)
{
    // NaN is passed on unchanged; any other value beyond the float range is pinned to its signed
    // limit, so 1e40 gives FLT_MAX and -1e40 gives -FLT_MAX, instead of a narrowing conversion
    // whose result is undefined.
    const double d = realOf(v);
    return std::isnan(d) ? float(d) : float(std::clamp<double>(d, -FLT_MAX, FLT_MAX));
}

bool boolOf(const V& v)
{
    return v.propertyList().boolValue();
}

// Each user-data item of `type` removed, then one item per value of `items` added.
void replaceUserData(MVMovie& movie, uint32_t type, const std::vector<MVBytes>& items)
{
    // Items are numbered from 1, so removing item 1 until removal fails clears every item of the
    // type. With an empty `items` the type is simply left empty.
    while (MVUserDataRemoveItem(movie.userData(), type, 1)) { }
    for (const auto& bytes : items)
        MVUserDataAddItem(movie.userData(), type, bytes);
}

// The document's full-screen setting under `key`: the presentation's while presenting, else the one
// stored with the movie.
HXPropertyList presentationSetting(Doc& doc, const std::string& key)
{
    // Full screen without a presentation controller still falls back to the setting stored with
    // the movie, so a getter answers something in every state.
    if (doc.isFullScreen())
        if (auto fs = doc.fsPresentationWindowController())
            return fs->presentationSettingForKey(key);
    return doc.persistentFullscreenSettingForKey(key);
}

std::optional<HXColor> presentationColor(Doc& doc)
{
    // The presentation's colour wins only when it is actually set. Otherwise the stored colour is
    // answered, which may be empty; the background colour getter then answers black.
    if (doc.isFullScreen())
        if (auto fs = doc.fsPresentationWindowController(); fs && fs->presentationSettings().color)
            return fs->presentationSettings().color;
    return doc.persistentFullscreenSettings().color;
}

// Scripts show and hide the shared audio/video panel the way its menu command does.
bool avControlsVisible()
{
    // The panel is asked for its visibility only after hasAVControls reports that one exists, so a
    // missing panel reads as hidden.
    return AVControls::hasAVControls() && AVControls::avControls()->isVisible();
}

void setAVControlsVisible(bool visible)
{
    // Showing goes through the toggle, so it is called only while the panel is hidden, and hiding
    // only while it is shown. Asking for the state the panel is already in does nothing.
    if (visible && !avControlsVisible())
        AVControls::avControls()->toggleAVControlsVisibility();
    else if (!visible && avControlsVisible())
        AVControls::avControls()->hideAVControls();
}

MVPWindowController* currentPlayerController(Doc& doc)
{
    // Null when the document has no current window controller or its controller is not a player
    // window controller; the dimensions and scale setters then skip resizing.
    return dynamic_cast<MVPWindowController*>(doc.currentWindowController().get());
}

// The movie's user-data text items of `type` as strings: UTF-8 when the bytes are UTF-8 (what scripts
// write), else the classic 8-bit encoding of older files.
std::vector<std::string> userDataStrings(const MVMovie& movie, uint32_t type)
{
    std::vector<std::string> strings;
    // User-data items are indexed from 1 to the count. An index that yields no bytes is skipped,
    // so the list can be shorter than the count.
    int n = MVUserDataCountItems(movie.userData(), type);
    for (int i = 1; i <= n; ++i) {
        auto bytes = MVUserDataGetItem(movie.userData(), type, i);
        if (!bytes)
            continue;
        std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // UTF-8 is tried first. Bytes that are not valid UTF-8 are read as HalvernRoman, and bytes
        // that even that refuses become an empty string rather than being dropped.
        if (auto utf8 = HXString::stringWithBytes(raw, HXStringEncoding::UTF8))
            strings.push_back(*utf8);
        else
            strings.push_back(HXString::stringWithBytes(raw, HXStringEncoding::HalvernRoman).value_or(""));
    }
    return strings;
}

std::shared_ptr<Doc> sharedDocument(Doc& d)
{
    // Relies on the document being owned by a shared_ptr, as shared_from_this requires. The
    // downcast is static because the object is known to be this document type.
    return std::static_pointer_cast<Doc>(d.shared_from_this());
}

// The codes of the aperture modes, in the order of their numbers.
const std::array<uint32_t, 4>& apertureCodes()
{
    // The array position is the aperture mode number: 0 is 'clas', 1 'clea', 2 'prod', 3 'enco'.
    // The getter indexes it with the mode modulo 4; the setter stores the position of the code it
    // finds.
    static const std::array<uint32_t, 4> codes { fourCC("clas"), fourCC("clea"), fourCC("prod"),
        fourCC("enco") };
    return codes;
}

// A number for a movie that stays the movie's for the life of the process.
int64_t objectToken(const MVMovie& movie)
{
    // Pairs of a weak pointer to a movie and its token. Entries whose movie is gone are purged on
    // every call. The counter only grows, so a token is never handed to a second movie, even one
    // that later reuses a freed movie's address.
    static std::vector<std::pair<std::weak_ptr<const MVMovie>, int64_t>> tokens;
    static int64_t next = 1;
    std::erase_if(tokens, [](const auto& e) { return e.first.expired(); });
    // A linear search by address; a movie not yet in the table gets the next number, so the first
    // movie asked about gets 1 and the next new one gets 2.
    for (const auto& [weak, token] : tokens)
        if (weak.lock().get() == &movie)
            return token;
    tokens.emplace_back(movie.weak_from_this(), next);
    return next++;
}

void addProperties(HXScriptClass<Doc>& c);
void addPlaybackProperties(HXScriptClass<Doc>& c);
void addPictureAndPresentationProperties(HXScriptClass<Doc>& c);
void addStateProperties(HXScriptClass<Doc>& c);
void addElements(HXScriptClass<Doc>& c);

// A setter that changes the movie and marks it changed.
template<class F> auto changing(F f)
{
    // Without a movie the setter silently does nothing. A setter `f` can refuse through
    // command.fail, and then movieChanged is skipped, so a rejected value leaves the movie's
    // changed state as it was.
    return [f](Doc& d, const V& v, HXScriptCommand& command) {
        if (!d.movie())
            return;
        f(d, *d.movie(), v, command);
        if (!command.failed())
            movieChanged(d);
    };
}
// A setter of the movie's own state that leaves the movie unchanged.
template<class F> auto onMovie(F f)
{
    // The command is ignored, so these setters cannot report failure, and the movie is not marked
    // changed. They suit playback state such as rate, time and selection, not saved content.
    return [f](Doc& d, const V& v, HXScriptCommand&) {
        if (d.movie())
            f(*d.movie(), v);
    };
}
template<class F> auto reading(F f, V fallback = V())
{
    // The fallback defaults to an empty value, which is what every property built with `reading`
    // answers for a document that has no movie.
    return [f, fallback](Doc& d) -> V { return d.movie() ? V(f(d, *d.movie())) : fallback; };
}

void addProperties(HXScriptClass<Doc>& c)
{
    c.get("id", [](Doc& d) { return V(int64_t(d.movieID())); });
    c.get("uniqueID", [](Doc& d) { return V(int64_t(d.uniqueID())); });
    c.get("objectToken", reading([](Doc&, MVMovie& m) { return V(objectToken(m)); }));
    c.get("name", [](Doc& d) { return V(d.displayName()); });
    // The document controller's list is counted from its end: with three documents, the first
    // listed gets 3 and the last gets 1. A document missing from the list would get 0.
    c.get("index", [](Doc& d) {
        const auto docs = HXDocumentController::sharedDocumentController()->documents();
        auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& e) { return e.get() == &d; });
        return V(int64_t(docs.size()) - int64_t(it - docs.begin()));
    });
    c.get("modified", reading([](Doc&, MVMovie& m) { return V(m.hasChanged()); }));
    // The movie counts as savable unless its first 'nsav' item has at least four bytes and the
    // fourth is nonzero, so a missing or short item means savable.
    auto savable = reading([](Doc&, MVMovie& m) {
        auto item = MVUserDataGetItem(m.userData(), fourCC("nsav"), 1);
        return V(!(item && item->size() >= 4 && (*item)[3] != 0));
    });
    // Writes a single four-byte 'nsav' item whose last byte is 1 for not savable and 0 for
    // savable, replacing any earlier items. Both spellings below share this getter and setter.
    auto setSavable = changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand&) {
        replaceUserData(m, fourCC("nsav"), { MVBytes { 0, 0, 0, uint8_t(boolOf(v) ? 0 : 1) } });
    });
    c.getSet("savable", savable, "boolean", setSavable);
    c.getSet("saveable", savable, "boolean", setSavable);
    // Answers a path only when the initial data reference is of type 'alis'; any other reference
    // type gives an empty value.
    c.get("originalFile", reading([](Doc&, MVMovie& m) -> V {
        const auto& ref = m.initialDataReference();
        if (ref.dataReferenceType() != fourCC("alis"))
            return V();
        return V(ref.referenceFilePath());
    }));
    c.getSet("href",
        reading([](Doc&, MVMovie& m) { return V(m.attributeForKey(MVMovieHrefAttribute).stringValue()); }),
        "string", changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand&) {
            // The script's value is stored as the attribute as it stands, with no check of its
            // type.
            m.setAttributeForKey(v.propertyList(), MVMovieHrefAttribute);
        }));

    // Times, in the movie's units.
    c.getSet("currentTime", reading([](Doc&, MVMovie& m) { return V(timeValue(m, m.currentTime())); }),
        "integer", onMovie([](MVMovie& m, const V& v) {
            // A time outside the movie is the end nearest to it, as the transport bar and the keys reach
            // it: the movie answers no time it does not have, and the time display shows none.
            m.setCurrentTime(timeFromValue(m, timeWithin(m, integerOf(v))));
        }));
    c.get("duration", reading([](Doc&, MVMovie& m) { return V(m.durationValue()); }));
    c.get("timeScale", reading([](Doc&, MVMovie& m) { return V(int64_t(m.timeScale())); }));
    // A selection set by its start, length or end keeps within the movie, as the markers do.
    c.getSet("selectionStart", reading([](Doc&, MVMovie& m) { return V(timeValue(m, m.selection().time)); }),
        "integer", onMovie([](MVMovie& m, const V& v) {
            // Moving the start keeps the current length: a selection at 100 lasting 50, moved to
            // start at 300, becomes 300 to 350 before selectWithin trims it to the movie.
            int64_t start = scriptTime(integerOf(v));
            selectWithin(m, start, start + timeValue(m, m.selection().duration));
        }));
    c.getSet("selectionDuration",
        reading([](Doc&, MVMovie& m) { return V(timeValue(m, m.selection().duration)); }), "integer",
        onMovie([](MVMovie& m, const V& v) {
            // Changing the length keeps the start; the new end is the start plus the script's
            // length.
            int64_t start = timeValue(m, m.selection().time);
            selectWithin(m, start, start + scriptTime(integerOf(v)));
        }));
    c.getSet("selectionEnd",
        reading([](Doc&, MVMovie& m) { return V(timeValue(m, MVTimeRangeEnd(m.selection()))); }), "integer",
        onMovie([](MVMovie& m, const V& v) {
            // Changing the end keeps the start; selectWithin receives the start and the new end.
            selectWithin(m, timeValue(m, m.selection().time), scriptTime(integerOf(v)));
        }));
    c.getSet("posterFrameTime", reading([](Doc&, MVMovie& m) { return V(timeValue(m, m.posterTime())); }),
        "integer", changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand&) {
            // The poster is a frame of the movie, and the movie header holds its time in 32 bits: a time
            // outside the movie is its nearest end, as for the current time.
            m.setPosterTime(timeFromValue(m, std::min<int64_t>(timeWithin(m, integerOf(v)), UINT32_MAX)));
        }));
    c.get("maxTimeLoaded", reading([](Doc&, MVMovie& m) { return V(timeValue(m, m.maxTimeLoaded())); }));
    c.getSet("preview", reading([](Doc&, MVMovie& m) {
        // The preview is answered as a start and an end, not a start and a length. The setter
        // takes the same form and turns it back into a length.
        auto r = m.previewRange();
        return V(HXScriptValue::List { V(timeValue(m, r.time)), V(timeValue(m, MVTimeRangeEnd(r))) });
    }),
        "list", changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand& command) {
            // Both items are coerced only when the list holds exactly two. Any other size leaves
            // both empty and fails below, before the movie is touched.
            auto start = v.list().size() == 2 ? coercion().coerce(v.list()[0], "integer") : std::nullopt;
            auto end = v.list().size() == 2 ? coercion().coerce(v.list()[1], "integer") : std::nullopt;
            if (!start || !end) {
                command.fail(HXScriptCoercionError, "The preview is a list of two times.");
                return;
            }
            // A preview ending before it starts is a script's mistake: refused, rather than kept as a
            // range the movie header cannot hold (it keeps an unsigned duration). One that reaches past
            // the movie keeps to it, as the selection does.
            if (integerOf(*end) < integerOf(*start)) {
                command.fail(HXScriptParameterError, "The preview ends before it starts.");
                return;
            }
            // Each end is held to the movie, then to 32 bits, on its own. A preview from 100 to
            // 250 becomes the range starting at 100 with length 150.
            const int64_t from = std::min<int64_t>(timeWithin(m, integerOf(*start)), UINT32_MAX);
            const int64_t to = std::min<int64_t>(timeWithin(m, integerOf(*end)), UINT32_MAX);
            m.setPreviewRange(MVMakeTimeRange(timeFromValue(m, from), timeFromValue(m, to - from)));
        }));
}

void addPlaybackProperties(HXScriptClass<Doc>& c)
{
    // The rate goes through floatOf, so a rate beyond float range is pinned rather than converted
    // out of range.
    c.getSet("rate", reading([](Doc&, MVMovie& m) { return V(double(m.rate())); }), "real",
        onMovie([](MVMovie& m, const V& v) { m.setRate(floatOf(v)); }));
    c.getSet("preferredRate", reading([](Doc&, MVMovie& m) { return V(double(m.preferredRate())); }), "real",
        onMovie([](MVMovie& m, const V& v) { m.setPreferredRate(floatOf(v)); }));
    // "playing" looks at the rate alone, while "done" asks isPlaying; the two can disagree for a
    // moment around a rate change.
    c.get("playing", reading([](Doc&, MVMovie& m) { return V(m.rate() != 0); }));
    c.get("done", reading([](Doc&, MVMovie& m) {
        // The end to reach is the selection's end when only the selection plays and the selection
        // is not empty; otherwise it is the movie's duration.
        MVTime end = m.playsSelectionOnly() && !MVTimeRangeIsEmpty(m.selection())
            ? MVTimeRangeEnd(m.selection())
            : m.duration();
        // Done means stopped at or past that end. A movie stopped at 40 of a selection from 10 to
        // 40 is done; one stopped at 39 is not.
        return V(!m.isPlaying() && MVTimeCompare(m.currentTime(), end) >= 0);
    }));
    c.getSet("looping",
        reading([](Doc&, MVMovie& m) { return V(m.loopingMode() != MVMovieLoopingMode::None); }), "boolean",
        onMovie([](MVMovie& m, const V& v) {
            // The mode changes only when the wanted state differs from whether any looping is on.
            // Turning looping on while palindrome play is set therefore keeps the back-and-forth
            // mode, and turning it off clears either mode.
            if (boolOf(v) != (m.loopingMode() != MVMovieLoopingMode::None))
                m.setLoopingMode(boolOf(v) ? MVMovieLoopingMode::Loop : MVMovieLoopingMode::None);
        }));
    c.getSet("palindrome",
        reading([](Doc&, MVMovie& m) { return V(m.loopingMode() == MVMovieLoopingMode::BackAndForth); }),
        "boolean", onMovie([](MVMovie& m, const V& v) {
            // True sets back-and-forth play. False changes only a back-and-forth mode, and turns
            // it into plain looping, so the movie keeps looping; use "looping" to stop it.
            if (boolOf(v))
                m.setLoopingMode(MVMovieLoopingMode::BackAndForth);
            else if (m.loopingMode() == MVMovieLoopingMode::BackAndForth)
                m.setLoopingMode(MVMovieLoopingMode::Loop);
        }));
    c.getSet("playSelectionOnly", reading([](Doc&, MVMovie& m) { return V(m.playsSelectionOnly()); }),
        "boolean", onMovie([](MVMovie& m, const V& v) { m.setPlaysSelectionOnly(boolOf(v)); }));
    c.getSet("playAllFrames", reading([](Doc&, MVMovie& m) { return V(m.playsAllFrames()); }), "boolean",
        onMovie([](MVMovie& m, const V& v) { m.setPlaysAllFrames(boolOf(v)); }));
    c.getSet("autoPlay", reading([](Doc&, MVMovie& m) {
        // Auto-play is the first byte of the first 'play' item. A missing or empty item reads as
        // false.
        auto item = MVUserDataGetItem(m.userData(), fourCC("play"), 1);
        return V(item && !item->empty() && (*item)[0] != 0);
    }),
        "boolean", changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand&) {
            // Writes a one-byte 'play' item, 1 or 0, in place of any earlier 'play' items.
            replaceUserData(m, fourCC("play"), { MVBytes { uint8_t(boolOf(v) ? 1 : 0) } });
        }));
    // What the movie does when it ends, as the Properties window shows it; a script's choice is kept in
    // the movie (saved with it) and followed from now on.
    c.getSet(
        "autoCloseWhenDone", [](Doc& d) { return V(d.closeWhenDone()); }, "boolean",
        changing([](Doc& d, MVMovie& m, const V& v, HXScriptCommand&) {
            // Both the flag saved in the movie and the document's live flag are set, so the choice
            // takes effect now and survives saving.
            MVMovieSetAutoCloseWhenDone(m, boolOf(v));
            d.setCloseWhenDone(boolOf(v));
        }));
    c.getSet(
        "autoQuitWhenDone", [](Doc& d) { return V(d.quitWhenDone()); }, "boolean",
        changing([](Doc& d, MVMovie& m, const V& v, HXScriptCommand&) {
            // Same pairing as auto-close: the saved movie flag and the document's live flag are
            // changed together.
            MVMovieSetAutoQuitWhenDone(m, boolOf(v));
            d.setQuitWhenDone(boolOf(v));
        }));
    c.getSet("muted", reading([](Doc&, MVMovie& m) { return V(m.isMuted()); }), "boolean",
        onMovie([](MVMovie& m, const V& v) {
            MVPProgramMutes::forget(m); // the script's choice, not the program's
            m.setMuted(boolOf(v));
        }));
    // Sound levels as the classic fixed-point numbers, held to their ranges.
    c.getSet("soundVolume",
        reading([](Doc&, MVMovie& m) { return V(int64_t(int16Truncating(m.volume() * 256))); }), "integer",
        onMovie([](MVMovie& m, const V& v) {
            m.setVolume(float(std::clamp<int64_t>(integerOf(v), -256, 256)) / 256);
        }));
    c.getSet("soundBalance",
        reading([](Doc&, MVMovie& m) { return V(int64_t(int16Truncating(m.balance() * 128))); }), "integer",
        onMovie([](MVMovie& m, const V& v) {
            // Balance uses 128 for a full side: a script's -64 sets -0.5, and values past ±128 are
            // held there.
            m.setBalance(float(std::clamp<int64_t>(integerOf(v), -128, 128)) / 128);
        }));
    // The movie's bass gain runs ±8 where a script's runs ±256. Reading multiplies by 32 (256 ×
    // 0.125), so a gain of 2.0 reads as 64.
    c.getSet("bassGain",
        reading([](Doc&, MVMovie& m) { return V(int64_t(int16Truncating(m.bass() * 256 * 0.125))); }),
        "integer", onMovie([](MVMovie& m, const V& v) {
            // A script's 256 becomes 256 / 256 × 8 = 8.0, and 64 becomes 2.0, matching the
            // getter's scale.
            m.setBass(float(double(std::clamp<int64_t>(integerOf(v), -256, 256)) / 256 * 8));
        }));
    c.getSet("trebleGain",
        reading([](Doc&, MVMovie& m) { return V(int64_t(int16Truncating(m.treble() * 256 * 0.125))); }),
        "integer", onMovie([](MVMovie& m, const V& v) {
            // Same mapping as bass: a script's -128 sets a treble gain of -4.0.
            m.setTreble(float(double(std::clamp<int64_t>(integerOf(v), -256, 256)) / 256 * 8));
        }));
}

void addPictureAndPresentationProperties(HXScriptClass<Doc>& c)
{
    // Brightness, saturation and hue are passed through as given, unclamped and without the float
    // range check used for the rate.
    c.getSet("videoBrightnessAdjustment",
        reading([](Doc&, MVMovie& m) { return V(double(m.visualBrightness())); }), "real",
        onMovie([](MVMovie& m, const V& v) { m.setVisualBrightness(float(realOf(v))); }));
    c.getSet("videoColorAdjustment",
        reading([](Doc&, MVMovie& m) { return V(double(m.visualSaturation())); }), "real",
        onMovie([](MVMovie& m, const V& v) { m.setVisualSaturation(float(realOf(v))); }));
    c.getSet("videoTintAdjustment", reading([](Doc&, MVMovie& m) { return V(double(m.visualHue())); }),
        "real", onMovie([](MVMovie& m, const V& v) { m.setVisualHue(float(realOf(v))); }));
    // The movie's contrast is a factor (1 when neutral); a script's is the change from it (0 when neutral).
    c.getSet("videoContrastAdjustment",
        reading([](Doc&, MVMovie& m) { return V(double(m.visualContrast()) - 1.0); }), "real",
        onMovie([](MVMovie& m, const V& v) { m.setVisualContrast(float(1.0 + realOf(v))); }));

    c.getSet(
        "dimensions",
        [](Doc& d) {
            // The user size comes back from a scale (81 / 161 × 161): rounded, not cut to 80.
            HXSize size = d.userSize();
            // sizeValue and pointFromValue both put the height first and the width second; the
            // setter below unpacks the pair in that order.
            return sizeValue(std::round(size.height), std::round(size.width));
        },
        "any",
        [](Doc& d, const V& v, HXScriptCommand& command) {
            auto p = pointFromValue(v);
            if (!p) {
                command.fail(HXScriptCoercionError, "The dimensions are a size record.");
                return;
            }
            // The pair from pointFromValue is height then width, so `second` is the width.
            double width = p->second, height = p->first;
            HXSize natural = d.naturalSize();
            // A movie without a picture has no natural size to scale: there is nothing to size.
            if (natural.width <= 0 || natural.height <= 0 || width <= 0 || height <= 0)
                return;
            // The scale is worked out per axis from the natural size: a 320 × 240 movie asked to
            // be 640 × 360 is scaled by 2 across and 1.5 down. Without a player window controller
            // only the stored user size changes.
            if (auto* controller = currentPlayerController(d))
                controller->setScale({ width / natural.width, height / natural.height }, false);
            d.setUserSize({ width, height });
        });
    c.get(
        "naturalDimensions", [](Doc& d) { return sizeValue(d.naturalSize().height, d.naturalSize().width); });
    c.getSet(
        "scale",
        [](Doc& d) {
            ScaleInputs in;
            // The size the user set the movie to, as the dimensions answer it.
            HXSize size = d.userSize();
            // The stored user size, not the window's current frame, is what gets compared with the
            // natural size.
            in.width = size.width, in.height = size.height;
            in.naturalWidth = d.naturalSize().width, in.naturalHeight = d.naturalSize().height;
            // In full screen the presentation's size setting decides, through scaleCode. Otherwise
            // the visible frame of the window's screen is passed, when the window has a screen, so
            // scaleCode can judge a fit. With neither, scaleCode can only answer an exact scale or
            // 'cust'.
            if (d.isFullScreen()) {
                in.fullScreenSize
                    = presentationSizeCode(presentationSetting(d, FullscreenPreferenceSize).integerValue());
            } else if (auto controller = d.currentWindowController()) {
                if (auto window = controller->window(); window && window->screen())
                    in.visibleFrameSize = std::pair { window->screen()->visibleFrame().size.width,
                        window->screen()->visibleFrame().size.height };
            }
            return codeValue(scaleCode(in));
        },
        "code",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // Without a player window controller nothing is resized.
            auto* controller = currentPlayerController(d);
            if (!controller)
                return;
            // The case labels are the four-character codes shown beside them; any other code,
            // 'cust' among them, is ignored without failing.
            switch (uint32_t(integerOf(v))) {
            case 0x66697473: // 'fits'
                controller->fitToScreen(nullptr);
                break;
            case 0x68616C66: // 'half'
                controller->halfSize(nullptr);
                break;
            case 0x6E6F726D: // 'norm'
                controller->normalSize(nullptr);
                break;
            case 0x646F7562: // 'doub'
                controller->doubleSize(nullptr);
                break;
            default:
                break;
            }
        });
    c.getSet("currentMatrix", reading([](Doc&, MVMovie& m) {
        // The matrix record is answered as its rows, as an array property list.
        auto rows = HXArray_Additions::arrayForMatrixRecord(m.matrix());
        return V(HXPropertyList(std::move(rows)));
    }),
        "any", changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand& command) {
            // matrixFromValue refuses anything other than three rows of three numbers, and the
            // command then fails, so `changing` does not mark the movie changed.
            auto values = matrixFromValue(v);
            if (!values) {
                command.fail(HXScriptCoercionError, "The matrix is three lists of three numbers.");
                return;
            }
            MVMatrixRecord record;
            record.values = *values;
            m.setMatrix(record);
        }));
    // Not conformed: 'uncn'; conformed: the aperture the pictures are shown in.
    c.getSet("aperture", reading([](Doc&, MVMovie& m) {
        // An unconformed movie answers 'uncn'. A conformed one answers the code at its mode's
        // position, so mode 2 reads as 'prod'.
        return MVMovieConformed(m) ? codeValue(apertureCodes()[MVMoviePlayerApertureMode(m) % 4])
                                   : code("uncn");
    }),
        "code", [](Doc& d, const V& v, HXScriptCommand& command) {
            // This setter does not use `changing`, so it checks for the movie itself and calls
            // movieChanged only after a value it accepted.
            if (!d.movie())
                return;
            MVMovie& m = *d.movie();
            uint32_t wanted = uint32_t(integerOf(v));
            // 'uncn' turns conforming off, and only when it is on.
            if (wanted == fourCC("uncn")) {
                if (MVMovieConformed(m))
                    MVMovieSetConformed(m, false);
            } else {
                const auto& codes = apertureCodes();
                // A known code turns conforming on if needed, then stores the code's position as
                // the mode: 'enco' sets mode 3.
                auto it = std::find(codes.begin(), codes.end(), wanted);
                if (it == codes.end()) {
                    command.fail(
                        HXScriptParameterError, "The aperture is 'uncn', 'clas', 'clea', 'prod' or 'enco'.");
                    return;
                }
                if (!MVMovieConformed(m))
                    MVMovieSetConformed(m, true);
                MVMovieSetPlayerApertureMode(m, uint32_t(it - codes.begin()));
            }
            movieChanged(d);
        });
    c.getSet(
        "controllerType", [](Doc& d) { return codeValue(controllerTypeCode(d.movieControllerType())); },
        "code",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // Any code other than 'stan' is stored as the controller type number itself, which
            // controllerTypeCode answers back unchanged.
            d.setMovieControllerType(controllerTypeForCode(uint32_t(integerOf(v))));
            movieChanged(d);
        });

    c.getSet(
        "presentationSize",
        [](Doc& d) {
            // Reads the live presentation's setting while presenting, but the setter writes only
            // the setting stored with the document.
            return codeValue(
                presentationSizeCode(presentationSetting(d, FullscreenPreferenceSize).integerValue()));
        },
        "code",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // Codes map through presentationSizeForCode, so any code other than 'norm', 'doub',
            // 'half' or 'fits' stores the current-size mode.
            d.setPersistentFullscreenSetting(
                HXPropertyList(presentationSizeForCode(uint32_t(integerOf(v)))), FullscreenPreferenceSize);
        });
    c.getSet(
        "presentationMode",
        [](Doc& d) {
            // Slide-show mode reads as 'pmss'; anything else reads as 'norm'.
            return presentationSetting(d, FullscreenPreferenceSlideShowMode).boolValue() ? code("pmss")
                                                                                         : code("norm");
        },
        "code",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // Only 'pmss' turns slide-show mode on; every other code, 'norm' or not, turns it off.
            d.setPersistentFullscreenSetting(
                HXPropertyList(uint32_t(integerOf(v)) == fourCC("pmss")), FullscreenPreferenceSlideShowMode);
        });
    c.getSet(
        "presentationBackgroundColor",
        [](Doc& d) {
            // Black when neither the live presentation nor the stored settings hold a colour.
            return colorValue(presentationColor(d).value_or(HXColor::colorWithCalibratedRed(0, 0, 0)));
        },
        "any",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // Only the colour of the stored settings is replaced; the other stored settings are
            // written back as read.
            auto settings = d.persistentFullscreenSettings();
            settings.color = colorFromValue(v);
            d.setPersistentFullscreenSettings(settings);
        });
    c.getSet(
        "autoPresent",
        [](Doc& d) {
            // Read from the stored settings alone, with no live presentation override.
            return V(d.persistentFullscreenSettingForKey(FullscreenPreferenceAutoPresent).boolValue());
        },
        "boolean",
        [](Doc& d, const V& v, HXScriptCommand&) {
            d.setPersistentFullscreenSetting(HXPropertyList(boolOf(v)), FullscreenPreferenceAutoPresent);
        });
    c.get("displayState", [](Doc& d) {
        // Reads 'prsf' only when the document is in full screen and its presentation controller
        // says it is presenting full screen; every other case reads 'norm'.
        bool presenting = d.isFullScreen() && d.fsPresentationWindowController()
            && d.fsPresentationWindowController()->isFullscreen();
        return presenting ? code("prsf") : code("norm");
    });

    // Video and sound controls share one panel, so setting either property shows or hides both.
    auto avVisible = [](Doc&) { return V(avControlsVisible()); };
    auto setAVVisible = [](Doc&, const V& v, HXScriptCommand&) { setAVControlsVisible(boolOf(v)); };
    c.getSet("showVideoControls", avVisible, "boolean", setAVVisible);
    c.getSet("showSoundControls", avVisible, "boolean", setAVVisible);
    c.getSet(
        "showMovieInfoWindow", [](Doc& d) { return V(d.movieInfo() && d.movieInfo()->isVisible()); },
        "boolean",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // A document without a movie info panel ignores the setter. The panel is shown only
            // while hidden and hidden only while shown.
            auto info = d.movieInfo();
            if (!info)
                return;
            if (boolOf(v) && !info->isVisible())
                info->showHidePanel();
            else if (!boolOf(v) && info->isVisible())
                info->hidePanel();
        });
    c.getSet(
        "showDetailedMovieInfoWindow",
        [](Doc& d) {
            // Visible only when there is a property browser, it has a window, and that window is
            // visible.
            auto browser = d.moviePropertyBrowser();
            return V(browser && browser->window() && browser->window()->isVisible());
        },
        "boolean",
        [](Doc& d, const V& v, HXScriptCommand&) {
            // True opens the properties window through the same action a menu would use. False
            // closes an existing browser and otherwise does nothing.
            if (boolOf(v))
                d.openMovieProperties(nullptr);
            else if (auto browser = d.moviePropertyBrowser())
                browser->close();
        });
}

void addStateProperties(HXScriptClass<Doc>& c)
{
    // Both names share one getter.
    auto streaming = [](Doc& d) { return V(d.isStreaming()); };
    c.get("isStreaming", streaming);
    c.get("streaming", streaming);
    c.get("hasDuration", reading([](Doc&, MVMovie& m) { return V(m.hasDuration()); }));
    // A movie from a file plays locally; a movie file from the network is fetched progressively (fast
    // start); a stream is live or of a stored movie.
    auto movieType = [](Doc& d) { return d.movie() ? int(d.movie()->movieType()) : 0; };
    c.get("localPlayback", [movieType](Doc& d) { return V(movieType(d) == 1); });
    c.get("fastStart", [movieType](Doc& d) { return V(movieType(d) == 2); });
    c.get("liveStream", [movieType](Doc& d) { return V(movieType(d) == 3); });
    c.get("storedStream", [movieType](Doc& d) { return V(movieType(d) == 4); });
    c.get("loadState", reading([](Doc&, MVMovie& m) { return codeValue(loadStateCode(m.loadState())); }));
    c.get("dataRate",
        reading([](Doc&, MVMovie& m) { return V(int64_t(int32_t(MVPMovieAdditions::dataRate(m)))); }));
    c.get("dataSize", reading([](Doc&, MVMovie& m) { return V(m.dataSize()); }));
    // The stored language attribute is an index into movieLanguages. A negative or out-of-range
    // index reads as "SystemDefault".
    c.getSet("movieLanguage", reading([](Doc&, MVMovie& m) {
        int64_t language = m.attributeForKey(MVMovieLanguageAttribute).integerValue();
        const auto& names = movieLanguages();
        return V(language >= 0 && language < int64_t(names.size()) ? names[size_t(language)]
                                                                   : std::string("SystemDefault"));
    }),
        "any", onMovie([](MVMovie& m, const V& v) {
            // A string must match a name exactly, so "German" gives 2, and an unknown name is
            // ignored. Any other value must coerce to an integer, which is stored without a range
            // check; a value that fails both is ignored.
            int64_t language = -1;
            if (v.isPropertyList() && v.propertyList().isString()) {
                const auto& names = movieLanguages();
                auto it = std::find(names.begin(), names.end(), v.propertyList().stringValue());
                if (it == names.end())
                    return;
                language = it - names.begin();
            } else if (auto n = coercion().coerce(v, "integer")) {
                language = integerOf(*n);
            } else {
                return;
            }
            // The movie's language and the attribute are set together; the getter reads only the
            // attribute.
            m.setLanguage(language);
            m.setAttributeForKey(HXPropertyList(language), MVMovieLanguageAttribute);
        }));
    // The chapter playing now; nothing before the first chapter or without chapters.
    c.get("currentChapter", reading([](Doc&, MVMovie& m) -> V {
        auto track = MVMovieChapterTrack(m);
        // The current time is turned into a chapter sample index. 0 means before the first
        // chapter, and without a chapter track the index is also 0.
        int64_t index = track ? MVPTrackSamples::timeToIndex(*track, timeValue(m, m.currentTime())) : 0;
        // Chapter indexes start at 1, so only a positive index names a chapter.
        return index > 0 ? MVPTextFrameScripting::chapter(track, int32_t(index)) : V();
    }));
    c.get("currentChapterTrack", reading([](Doc&, MVMovie& m) {
        auto track = MVMovieChapterTrack(m);
        // Without a chapter track the answer is an empty list rather than an empty value.
        return track ? V(MVPTrackScripting::reference(track)) : V(HXScriptValue::List {});
    }));
    c.getSet("pluginSettings", reading([](Doc&, MVMovie& m) {
        HXScriptValue::List list;
        // Each 'plug' item is decoded to a string; see userDataStrings for the encodings.
        for (auto& s : userDataStrings(m, fourCC("plug")))
            list.emplace_back(s);
        return V(std::move(list));
    }),
        "list", changing([](Doc&, MVMovie& m, const V& v, HXScriptCommand&) {
            std::vector<MVBytes> items;
            // Items that do not coerce to a string are skipped, and each string's bytes are
            // written as they are held. The reader tries UTF-8 first, so a script's text reads
            // back unchanged.
            for (const auto& e : v.list())
                if (auto s = coercion().coerce(e, "string")) {
                    std::string text = s->propertyList().stringValue();
                    items.emplace_back(text.begin(), text.end());
                }
            replaceUserData(m, fourCC("plug"), items);
        }));
    for (const char* key :
        { "colorTable", "chapterList", "preferredAudioGainTrack", "preferredAudioBalanceTrack", "recording" })
        c.getSet(
            key, [](Doc&) { return V(); }, "any", [](Doc&, const V&, HXScriptCommand&) {});
    addPanoramaProperties(c);
}

// ---- Tracks made by scripts

// `source` added to the movie in parallel, fitted to the selection: stretched over it when it has a
// length, from its start otherwise.
bool importMovie(MVMovie& movie, const std::shared_ptr<MVMovie>& source)
{
    // A missing source, or the movie itself, is refused, which the caller reports as nothing made.
    if (!source || source.get() == &movie)
        return false;
    // With a selection of nonzero length the source is scaled to fill it; otherwise it is added
    // without scaling.
    return movie.selection().duration.timeValue > 0 ? movie.addScaled(source) : movie.add(source);
}

// A copy of `track` (of this movie or another) added the same way.
bool importTrack(MVMovie& movie, const std::shared_ptr<MVTrack>& track)
{
    // The track is put into a temporary movie at the target's time scale, so it can go through
    // importMovie like any other movie. If it does not go in, the import is skipped and reports
    // false.
    auto holder = MVMovie::movie();
    holder->setTimeScale(movie.timeScale());
    holder->insertTrack(track);
    return holder->trackCount() > 0 && importMovie(movie, holder);
}

// A text added to the movie: the movie file it names, in parallel from `time`, or else the text itself as
// lines of a text track (`track`, or a new one).
bool importString(MVMovie& movie, const std::string& text, int64_t time,
    const std::shared_ptr<MVTrack>& track, HXScriptCommand& command)
{
    // The text is resolved to a path against the command. The error_code overload keeps a
    // filesystem error from throwing; it then counts as no file, and the text is imported as text.
    std::string path = command.absolutePath(text);
    std::error_code ec;
    if (!track && !text.empty() && std::filesystem::is_regular_file(path, ec)) {
        HXError error;
        auto source = MVMovie::movieWithFile(path, &error);
        // Fails with the load error's code, or with the generic failure code when that code is 0.
        if (!source) {
            command.fail(
                error.code() ? int(error.code()) : int(HXScriptFailedError), error.localizedDescription());
            return false;
        }
        // The selection is set to zero length at `time`, so the file goes in at that time
        // unscaled. The original selection is put back whether or not the add succeeded.
        MVTimeRange selection = movie.selection();
        movie.setSelection(
            MVMakeTimeRange(MVMakeTime(time, movie.timeScale()), MVMakeTime(0, movie.timeScale())));
        bool added = movie.add(source);
        movie.setSelection(selection);
        return added;
    }
    // Success means the text import added some duration; adding nothing counts as failure.
    return MVImportText(movie, text, track, time).durationAdded > 0;
}

// The tracks of `after` that `before` did not have.
std::vector<std::shared_ptr<MVTrack>> newTracks(
    const std::vector<std::shared_ptr<MVTrack>>& before, const MVMovie& movie)
{
    // Tracks are matched by pointer identity with the list taken before the import.
    std::vector<std::shared_ptr<MVTrack>> made;
    for (const auto& t : movie.tracks())
        if (std::find(before.begin(), before.end(), t) == before.end())
            made.push_back(t);
    return made;
}

// Puts in what a script made a track of (a text, a list of texts, a movie, another track) and answers the
// track it became (a list when it became several).
V insertInTracks(Doc& d, const V& value, HXScriptCommand& command)
{
    // A made-track wrapper is unwrapped to its payload first, so each of the forms below can also
    // arrive wrapped.
    if (!d.movie())
        return {};
    MVMovie& movie = *d.movie();
    V payload = value;
    if (value.isObject()
        && value.object().classDescription() == &MVPTrackScripting::madeTrackClassDescription())
        payload = value.object().as<MVPScriptMadeTrack>()->payload;
    const auto before = movie.tracks();
    bool added = false;
    // Checked in order: a track, a movie document, a list, a string. Anything else fails with a
    // coercion error.
    if (payload.isObject() && payload.object().classDescription() == &MVPTrackScripting::classDescription()) {
        added = importTrack(movie, payload.object().as<MVTrack>());
    } else if (payload.isObject() && payload.object().classDescription() == &classDescription()) {
        added = importMovie(movie, payload.object().as<Doc>()->movie());
    } else if (auto items = payload.isList() ? std::optional(payload) : std::nullopt) {
        std::string text;
        bool first = true;
        // String items are joined with carriage returns and all other items are skipped: {"a", 3,
        // "b"} imports "a\rb". A list with no strings adds nothing and fails below.
        for (const auto& item : items->list())
            if (item.isPropertyList() && item.propertyList().isString()) {
                text += (first ? "" : "\r") + item.propertyList().stringValue();
                first = false;
            }
        added = !first && MVImportText(movie, text, nullptr, 0).durationAdded > 0;
    } else if (payload.isPropertyList() && payload.propertyList().isString()) {
        added = importString(movie, payload.propertyList().stringValue(), 0, nullptr, command);
    } else {
        command.fail(
            HXScriptCoercionError, "A track is made from a text, a list of texts, a movie or a track.");
        return {};
    }
    // An import can fail the command itself, as importString does when a file fails to load. That
    // error is kept rather than replaced by the generic one below.
    if (command.failed())
        return {};
    if (!added) {
        command.fail(HXScriptFailedError, "Nothing could be made a track of that.");
        return {};
    }
    // The movie is marked changed before the new-track check, so text added to an existing track
    // still counts as an edit even though no track is answered.
    movieChanged(d);
    // What went into tracks the movie had already is no new track to answer.
    auto made = newTracks(before, movie);
    if (made.empty())
        return {};
    // One new track is answered as its reference, and several as a list of references.
    if (made.size() == 1)
        return V(MVPTrackScripting::reference(made.front()));
    HXScriptValue::List list;
    for (const auto& t : made)
        list.emplace_back(MVPTrackScripting::reference(t));
    return V(std::move(list));
}

void addElements(HXScriptClass<Doc>& c)
{
    // Listed in the movie's own track order.
    c.elements("tracks", [](Doc& d) {
        HXScriptValue::List list;
        if (d.movie())
            for (const auto& t : d.movie()->tracks())
                list.emplace_back(MVPTrackScripting::reference(t));
        return list;
    });
    c.elementMake(
        "tracks", "track", [](Doc& d, const V& v, std::optional<int64_t>, HXScriptCommand& command) {
            return insertInTracks(d, v, command);
        });
    c.elementRemove("tracks", [](Doc& d, int64_t index, HXScriptCommand& command) {
        // Script indexes here start at 0 and the movie's at 1, so script index 0 removes track 1,
        // and the error message counts from 1 as well.
        auto track = d.movie() ? d.movie()->trackAtIndex(int(index) + 1) : nullptr;
        if (!track) {
            command.fail(
                HXScriptNoSuchObjectError, "The movie has no track " + std::to_string(index + 1) + ".");
            return;
        }
        // The edit state is captured before the removal and registered after it under "Delete
        // Track".
        auto before = d.movie()->newEditState();
        d.movie()->removeTrack(track);
        d.movie()->registerEdit(std::move(before), "Delete Track");
    });
    c.elements("annotationElements",
        [](Doc& d) { return MVPAnnotationScripting::annotationsOf(reference(sharedDocument(d))); });
    c.elementMake("annotationElements", "annotation",
        [](Doc& d, const V& v, std::optional<int64_t>, HXScriptCommand& command) {
            return MVPAnnotationScripting::insertAnnotation(reference(sharedDocument(d)), v, command);
        });
    c.elementRemove("annotationElements", [](Doc& d, int64_t index, HXScriptCommand& command) {
        MVPAnnotationScripting::removeAnnotation(reference(sharedDocument(d)), index, command);
    });
    // The chapters are the chapter track's: listed, added and removed there.
    auto chapters = [] { return MVPTrackScripting::classDescription().element("chapters"); };
    c.elements("chapters", [chapters](Doc& d) {
        auto track = d.movie() ? MVMovieChapterTrack(*d.movie()) : nullptr;
        return track ? chapters()->list(track.get()) : HXScriptValue::List {};
    });
    c.elementMake("chapters", "chapter",
        [chapters](Doc& d, const V& v, std::optional<int64_t> index, HXScriptCommand& command) -> V {
            if (!d.movie())
                return {};
            // A movie that already has a chapter track hands the request to that element, index
            // and all.
            if (auto track = MVMovieChapterTrack(*d.movie()))
                return chapters()->insert(track.get(), v, index, command);
            // A movie without chapters gets a chapter track, its first chapter starting with the movie.
            auto made = MVPModelFrameScripting::frameOfValue(v);
            // A made frame contributes its payload as the chapter's name; otherwise the value
            // itself is the name.
            const V& name = made ? made->payload() : v;
            if (!name.isPropertyList() || !name.propertyList().isString() || !d.movie()->hasDuration()) {
                command.fail(
                    HXScriptCoercionError, "A chapter is made from its name, in a movie that lasts.");
                return {};
            }
            HXError error;
            // A single chapter at time 0 in the movie's time scale becomes the new chapter track.
            auto track = MVMovieSetChapters(*d.movie(),
                { { name.propertyList().stringValue(), MVMakeTime(0, d.movie()->timeScale()) } }, &error);
            if (!track) {
                command.fail(int(error.code()), error.localizedDescription());
                return {};
            }
            // A made frame is finalized against the new track as chapter 1, and the reference to
            // that frame object is answered.
            if (made) {
                made->finalizePayload(track, 1);
                return V(HXScriptReference(v.object().classDescription(), v.object().object()));
            }
            return MVPTextFrameScripting::chapter(track, 1);
        });
    c.elementRemove("chapters", [chapters](Doc& d, int64_t index, HXScriptCommand& command) {
        // Without a chapter track, removal does nothing and reports no failure.
        if (auto track = d.movie() ? MVMovieChapterTrack(*d.movie()) : nullptr)
            chapters()->remove(track.get(), index, command);
    });
    c.elements("files", [](Doc& d) {
        HXScriptValue::List list;
        if (d.movie())
            for (const auto& ref : d.movie()->dataReferences())
                // This program's copy of a file fetched from the network is known by its location.
                if (auto known = ref.sourceReference(); known.dataReferenceType() == fourCC("alis"))
                    list.emplace_back(known.referenceFilePath());
        return list;
    });
    c.elements("internetLocations", [](Doc& d) {
        HXScriptValue::List list;
        if (d.movie())
            if (auto url = d.movie()->URL(); url && !url->isFileURL())
                list.emplace_back(MVPScriptingModels::internetLocation(*url, reference(sharedDocument(d))));
        return list;
    });
    c.elements("windows", [](Doc& d) {
        HXScriptValue::List list;
        // At most one window: the document's movie window, when it has one.
        if (auto window = d.movieWindow())
            list.emplace_back(MVPScriptingModels::windowClassDescription().reference(window));
        return list;
    });
}

} // namespace

const std::vector<std::string>& movieLanguages()
{
    // A name's position is the language number, from English at 0 to Albanian at 36; the
    // "movieLanguage" property reads and writes by that position.
    static const std::vector<std::string> names = { "English", "French", "German", "Italian", "Dutch",
        "Swedish", "Spanish", "Danish", "Portuguese", "Norwegian", "Hebrew", "Japanese", "Arabic", "Finnish",
        "Greek", "Icelandic", "Maltese", "Turkish", "Croatian", "TraditionalChinese", "Urdu", "Hindi", "Thai",
        "Korean", "Lithuanian", "Polish", "Hungarian", "Estonian", "Latvian", "Saamisk", "Faroese", "Farsi",
        "Russian", "SimplifiedChinese", "Flemish", "Irish", "Albanian" };
    return names;
}

uint32_t loadStateCode(int64_t loadState)
{
    // Load states with no case here, from unknown values to unlisted states, answer 'lduk'.
    switch (loadState) {
    case MVMovieLoadStateError:
        return fourCC("lder");
    case MVMovieLoadStateLoading:
        return fourCC("ldng");
    case MVMovieLoadStateLoaded:
        return fourCC("lded");
    case MVMovieLoadStatePlayable:
        return fourCC("ldpl");
    case MVMovieLoadStatePlaythroughOK:
        return fourCC("ldpt");
    case MVMovieLoadStateComplete:
        return fourCC("ldcm");
    default:
        return fourCC("lduk");
    }
}

uint32_t presentationSizeCode(int64_t mode)
{
    // The letterbox, crop, stretch and panoramic modes read as 'fits', like the default mode, and
    // the current-size mode reads as 'cust'. Any mode not listed reads as 'norm'.
    switch (mode) {
    case FSPresentationModeDoubleSize:
        return fourCC("doub");
    case FSPresentationModeHalfSize:
        return fourCC("half");
    case FSPresentationModeDefault:
    case FSPresentationModeLetterbox:
    case FSPresentationModeCrop:
    case FSPresentationModeStretch:
    case FSPresentationModePanoramic:
        return fourCC("fits");
    case FSPresentationModeCurrentSize:
        return fourCC("cust");
    default:
        return fourCC("norm");
    }
}

int64_t presentationSizeForCode(uint32_t code)
{
    // The reverse mapping is coarser: 'fits' always stores the default mode, so a letterbox
    // setting read and written back becomes the default. Any unknown code, 'cust' included, stores
    // the current-size mode.
    if (code == fourCC("norm"))
        return FSPresentationModeActualSize;
    if (code == fourCC("doub"))
        return FSPresentationModeDoubleSize;
    if (code == fourCC("half"))
        return FSPresentationModeHalfSize;
    if (code == fourCC("fits"))
        return FSPresentationModeDefault;
    return FSPresentationModeCurrentSize;
}

uint32_t controllerTypeCode(uint32_t controllerType)
{
    // Only the standard type has its own code, 'stan'; other controller types are answered as
    // their raw numbers.
    return controllerType == MVMovieControllerTypeStandard ? fourCC("stan") : controllerType;
}

uint32_t controllerTypeForCode(uint32_t code)
{
    // The inverse of controllerTypeCode, so a value read and written back is unchanged.
    return code == fourCC("stan") ? MVMovieControllerTypeStandard : code;
}

uint32_t scaleCode(const ScaleInputs& in)
{
    // A full-screen size other than 'cust' is answered as it stands. A 'cust' full-screen size
    // still goes through the exact-scale checks below.
    if (in.fullScreenSize && in.fullScreenSize != fourCC("cust"))
        return in.fullScreenSize;
    const double w = in.width, h = in.height, W = in.naturalWidth, H = in.naturalHeight;
    // A scaled size is shown in whole pixels: a 161-wide movie at half size is 81 wide.
    auto isScaled = [&](double scale) {
        return MVPMediaAttributes::isNaturalSizeAtScale(HXMakeSize(w, h), HXMakeSize(W, H), scale);
    };
    // Tried as normal, then half, then double size, so a size that matched more than one scale
    // would be reported as the first.
    if (isScaled(1))
        return fourCC("norm");
    if (isScaled(0.5))
        return fourCC("half");
    if (isScaled(2))
        return fourCC("doub");
    // Only a windowed movie with a known visible frame can be judged to fit the screen.
    if (in.fullScreenSize || !in.visibleFrameSize)
        return fourCC("cust");
    auto [VW, VH] = *in.visibleFrameSize;
    // Fitting means one side within 15% of the visible frame in both directions. With a visible
    // width of 1440 and a movie width of 1300, 1440 > 1105 and 1300 > 1224, so it fits; a width of
    // 1200 fails because 1200 < 1224.
    if (VW > w * 0.85 && w > VW * 0.85)
        return fourCC("fits");
    if (VH > h * 0.85 && h > VH * 0.85)
        return fourCC("fits");
    return fourCC("cust");
}

std::optional<std::array<int32_t, 9>> matrixFromValue(const HXScriptValue& value)
{
    // Exactly three rows are required. Each row must already be a list or an array before it is
    // coerced, and must hold exactly three numbers.
    auto rows = coercion().coerce(value, "list");
    if (!rows || rows->list().size() != 3)
        return std::nullopt;
    std::array<int32_t, 9> out {};
    for (size_t r = 0; r < 3; ++r) {
        auto row = rows->list()[r];
        if (!(row.isList() || (row.isPropertyList() && row.propertyList().isArray())))
            return std::nullopt;
        auto cells = coercion().coerce(row, "list");
        if (!cells || cells->list().size() != 3)
            return std::nullopt;
        for (size_t k = 0; k < 3; ++k) {
            auto n = coercion().coerce(cells->list()[k], "real");
            if (!n)
                return std::nullopt;
            // The first two columns are scaled by 2^16 and the third by 2^30, then cut toward
            // zero: 1.0 gives 65536 in the first two columns and 1073741824 in the third. A 2.0 in
            // the third column reaches 2^31 and is held at 0x7FFFFFFF.
            double product = n->propertyList().realValue() * (k < 2 ? 65536.0 : 1073741824.0);
            // Out of range either way is held at the limit (a conversion beyond it would be undefined).
            if (product >= 2147483648.0)
                out[r * 3 + k] = 0x7FFFFFFF;
            else if (product < -2147483648.0)
                out[r * 3 + k] = INT32_MIN;
            else
                out[r * 3 + k] = int32_t(product);
        }
    }
    return out;
}

void movieChanged(MVPMovieDocument& document)
{
    document.movieChanged();
}

std::shared_ptr<MVPMovieDocument> documentForMovie(const MVMovie* movie)
{
    // Null for a null movie, a missing document controller, or no document holding that movie.
    // Documents are searched in order and matched by movie pointer.
    if (!movie)
        return nullptr;
    auto controller = HXDocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    for (const auto& doc : controller->documents())
        if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc);
            movieDoc && movieDoc->movie().get() == movie)
            return movieDoc;
    return nullptr;
}

const HXScriptClass<MVPMovieDocument>& classDescription()
{
    // Built on the first call and shared afterward; C++ runs the initializer of a function-local
    // static once, even when several threads call this at the same time.
    static const HXScriptClass<Doc> cls = [] {
        HXScriptClass<Doc> c("movie");
        addProperties(c);
        addPlaybackProperties(c);
        addPictureAndPresentationProperties(c);
        addStateProperties(c);
        addElements(c);
        addCommands(c);
        // Keys of the movie's own attributes.
        c.undefinedKeys(
            [](Doc& d, const std::string& key) {
                // Any key the movie's attribute dictionary contains is reachable from scripts. The
                // getter that follows relies on this check, which answers false when there is no
                // movie.
                return d.movie() && d.movie()->movieAttributes().count(key) > 0;
            },
            [](Doc& d, const std::string& key) { return V(d.movie()->attributeForKey(key)); },
            [](Doc& d, const V& v, const std::string& key) {
                // The setter checks for the movie and the key again. It writes only property-list
                // values and answers false for anything else, without changing the attribute.
                if (!d.movie() || !d.movie()->movieAttributes().count(key) || !v.isPropertyList())
                    return false;
                d.movie()->setAttributeForKey(v.propertyList(), key);
                // Written through a script, the movie counts as changed like every other scripted edit.
                movieChanged(d);
                return true;
            });
        // A movie names itself by its unique identifier, which survives reordering and renaming.
        c.specifier([](Doc& d) -> std::optional<HXScriptObjectSpecifier> {
            // The specifier is the unique identifier within "orderedDocuments", not the position
            // that the "index" property answers.
            return HXScriptObjectSpecifier::uniqueID(
                "orderedDocuments", HXPropertyList(int64_t(d.uniqueID())));
        });
        return c;
    }();
    return cls;
}

HXScriptReference reference(const std::shared_ptr<MVPMovieDocument>& document)
{
    // A reference through the one shared class description, so every reference to a movie document
    // carries the same class.
    return classDescription().reference(document);
}

} // namespace MVPMovieDocScripting
