/*
 * Gives text and chapter frames of a text track their scripting keys by reading and rewriting one
 * frame's raw sample bytes and sample description. load caches both; description parses the cached
 * description as classic or timed text into a variant, and description setters go through
 * changeDescription. Sample setters edit the cached bytes, mark them dirty and call save, which
 * replaces the sample in the track and drops the cache so the next read goes to the track. A
 * sample is a 16-bit big-endian text length, the text, then atoms of size and type.
 */
#include "scripting/text_frame.h"

#include "platform/drawing/font_families.h"

#include "platform/basekit/fourcc.h"
#include "platform/basekit/scripting_coercion.h"
#include "platform/basekit/strings.h"
#include "platform/mvkit/track.h"
#include "scripting/movie_doc_scripting.h"
#include "scripting/script_values.h"
#include "scripting/track_samples.h"
#include "scripting/track_scripting.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using V = HXScriptValue;
using namespace MVPScriptValues;

namespace {

// Reads `width` bytes big-endian from `at`, counting bytes past the end as zero so a short buffer
// is never overrun. Example: {0x01,0x02} with width 4 gives 0x01020000.
uint32_t readBE(const MVBytes& b, size_t at, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | (at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
    return v;
}

// Grows the buffer with zeros when needed, then stores the low `width` bytes of v, most
// significant first.
void writeBE(MVBytes& b, size_t at, int width, uint32_t v)
{
    if (b.size() < at + size_t(width))
        b.resize(at + size_t(width), 0);
    for (int i = 0; i < width; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * (width - 1 - i)));
}

// The text's length as the sample says it, held to what the sample holds.
size_t textLength(const MVBytes& sample)
{
    // Example: a stated length of 10 in a 7-byte sample gives 5, the bytes that follow the length
    // field.
    if (sample.size() < 2)
        return 0;
    return std::min<size_t>(readBE(sample, 0, 2), sample.size() - 2);
}

// Where the atom of `type` is in the sample (offset, size); nothing when the walk does not find it. The
// walk stops at an atom smaller than its header or running past the sample.
std::optional<std::pair<size_t, size_t>> findAtom(const MVBytes& sample, uint32_t type)
{
    // The stated text must fit inside the sample before any atom is looked for.
    if (sample.size() < 2 || size_t(readBE(sample, 0, 2)) + 2 > sample.size())
        return std::nullopt;
    size_t at = 2 + readBE(sample, 0, 2);
    // Each atom needs its 8-byte header (size, then type) to be readable.
    while (at + 8 <= sample.size()) {
        size_t size = readBE(sample, at, 4);
        // A size under 8 would stop the walk from advancing, and one past the end would reach
        // beyond the sample, so either ends the search.
        if (size < 8 || size > sample.size() - at)
            return std::nullopt;
        if (readBE(sample, at + 4, 4) == type)
            return std::pair { at, size };
        at += size;
    }
    return std::nullopt;
}

// Lets std::visit take one lambda per alternative of the description variant.
template<class... F> struct Overloaded : F... {
    using F::operator()...;
};
template<class... F> Overloaded(F...) -> Overloaded<F...>;

// Colours of timed text are 8-bit: a 16-bit colour keeps its high byte (alpha opaque), and reads back × 257.
std::array<uint16_t, 3> wide(const std::array<uint8_t, 4>& c)
{
    // Example: 0x80 becomes 0x8080, and the alpha byte is dropped.
    return { uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257) };
}

std::array<uint8_t, 4> narrow(const std::array<uint16_t, 3>& c)
{
    // Example: 0x8080 becomes 0x80, and alpha is set to 255.
    return { uint8_t(c[0] >> 8), uint8_t(c[1] >> 8), uint8_t(c[2] >> 8), 255 };
}

// Display flag bits and the codes scripts use for them.
constexpr uint32_t kDoNotScale = 0x2;
constexpr uint32_t kScrollMask = 0xFE0;
constexpr uint32_t kTimedTextFlags = 0x9E0;
// Each code string a script uses maps to one display-flag bit; both the scroll getter and setter
// walk this table.
constexpr std::pair<const char*, uint32_t> kScrollCodes[] = { { "tfsi", 0x20 }, { "tfso", 0x40 },
    { "tfsh", 0x80 }, { "tfsr", 0x100 }, { "tfsc", 0x200 }, { "tffh", 0x400 }, { "tfck", 0x800 } };
// Font-face bits for each style code; timed text keeps only the bits in kTimedTextStyles.
constexpr std::pair<const char*, uint8_t> kStyleCodes[] = { { "bold", 0x1 }, { "ital", 0x2 }, { "undl", 0x4 },
    { "outl", 0x8 }, { "shad", 0x10 }, { "cond", 0x20 }, { "pexp", 0x40 } };
constexpr uint8_t kTimedTextStyles = 0x7;

// Classic font numbers, with the families that stand for them here. Any other installed family is stored
// by name, under the number that says the name decides.
constexpr std::pair<uint16_t, const char*> kClassicFonts[]
    = { { 0, "Sans" }, { 2, "Serif" }, { 4, "Monospace" } };
// Used as the font number when a family is not one of kClassicFonts, with the family stored in
// fontName.
constexpr uint16_t kFontNamedInDescription = 1;

uint32_t flagsOf(const MVPTextFrame::Description& d)
{
    // Both description kinds have displayFlags, so one generic lambda reads it.
    return std::visit([](const auto& x) { return x.displayFlags; }, d);
}

// Writes display flags: timed text keeps only its scroll and karaoke bits. Answers whether anything changed.
bool setFlags(MVPTextFrame::Description& d, uint32_t flags)
{
    // std::exchange stores the new flags and returns the old ones, so the result is true only when
    // they differ. Timed text masks the flags first and compares the masked value.
    return std::visit(Overloaded { [&](MVTextSampleDescription& x) {
                                      return std::exchange(x.displayFlags, flags) != flags;
                                  },
                          [&](MVText3GSampleDescription& x) {
                              flags &= kTimedTextFlags;
                              return std::exchange(x.displayFlags, flags) != flags;
                          } },
        d);
}

int32_t justificationOf(const MVPTextFrame::Description& d)
{
    // Classic text answers its own justification, and timed text widens its horizontal
    // justification to int32.
    return std::visit(
        Overloaded { [](const MVTextSampleDescription& x) { return x.textJustification; },
            [](const MVText3GSampleDescription& x) { return int32_t(x.horizontalJustification); } },
        d);
}

MVTextBox& boxOf(MVPTextFrame::Description& d)
{
    // Returns a reference into the variant, so callers edit the box in place.
    return std::visit([](auto& x) -> MVTextBox& { return x.defaultTextBox; }, d);
}

// The (vertical, horizontal) point an atom holds after its header; `fallback` when the sample has none.
std::pair<int16_t, int16_t> pointOfAtom(MVPTextFrame& f, uint32_t type, std::pair<int16_t, int16_t> fallback)
{
    // The atom copy includes its 8-byte header, so the point starts at byte 8 and needs 12 bytes
    // in all; a shorter atom gives the fallback.
    auto atom = f.getClassicAtom(type);
    if (!atom || atom->size() < 12)
        return fallback;
    return { int16_t(readBE(*atom, 8, 2)), int16_t(readBE(*atom, 10, 2)) };
}

// UTF-16 text of the given byte order as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8OfUTF16(const std::string& bytes, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) {
        // Reads one 16-bit unit in the given byte order; the loop bound keeps i + 1 inside the
        // string.
        uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        return uint32_t(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    // A trailing odd byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        // A high surrogate followed by a low one combines into one code point, and both units are
        // consumed. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00
            && unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Any surrogate left unpaired, high or low, is replaced.
            c = 0xFFFD;
        }
        // Encodes the code point as UTF-8 in one to four bytes, chosen by its range.
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

MVPTextFrame& textOf(MVPModelFrame& f)
{
    // The cast is unchecked, so every frame handed to these classes must be an MVPTextFrame.
    return static_cast<MVPTextFrame&>(f);
}

} // namespace

// ---- The frame

std::shared_ptr<MVPTextFrame> MVPTextFrame::textFrameWithIndex(int32_t index, std::shared_ptr<MVTrack> parent)
{
    // With an index of 0 or below, or no track, the frame is created but never finalized with a
    // track and index.
    std::shared_ptr<MVPTextFrame> frame(new MVPTextFrame());
    if (index > 0 && parent)
        frame->finalizePayload(std::move(parent), index);
    return frame;
}

std::shared_ptr<MVPTextFrame> MVPTextFrame::textFrameWithPayload(HXScriptValue payload)
{
    // Stores the given value as the payload without tying the frame to a track.
    std::shared_ptr<MVPTextFrame> frame(new MVPTextFrame());
    frame->_payload = std::move(payload);
    return frame;
}

std::shared_ptr<MVPModelChapter> MVPModelChapter::chapterWithIndex(
    int32_t index, std::shared_ptr<MVTrack> parent)
{
    std::shared_ptr<MVPModelChapter> chapter(new MVPModelChapter());
    if (index > 0 && parent)
        chapter->finalizePayload(std::move(parent), index);
    return chapter;
}

std::shared_ptr<MVPModelChapter> MVPModelChapter::chapterWithPayload(HXScriptValue payload)
{
    std::shared_ptr<MVPModelChapter> chapter(new MVPModelChapter());
    chapter->_payload = std::move(payload);
    return chapter;
}

bool MVPTextFrame::load()
{
    // Both caches are filled together, so either one missing means the track is read again. A
    // missing sample gives false, which callers treat as a frame holding no text.
    if (_sample && _textDescription)
        return true;
    auto sample = getSample();
    if (!sample)
        return false;
    _sample = std::move(sample->bytes);
    _textDescription = std::move(sample->description);
    return true;
}

namespace {

// A description of format 'text' laid out as timed text (its font table where timed text has it), as
// some programs write their chapter tracks.
bool isTimedLayout(const MVBytes& description)
{
    // Checks the format at bytes 4 to 7 and the "ftab" type at bytes 50 to 53; at least 56 bytes
    // keep both reads inside the buffer.
    return description.size() >= 56 && readBE(description, 4, 4) == MVTextSampleDescriptionFormat
        && readBE(description, 50, 4) == fourCC("ftab");
}

} // namespace

std::optional<MVPTextFrame::Description> MVPTextFrame::description()
{
    if (!load())
        return std::nullopt;
    // Works on a copy, so the cached bytes keep their original format.
    MVBytes bytes = *_textDescription;
    // A timed-layout 'text' description is relabelled as timed text so the timed-text parser
    // accepts it.
    if (isTimedLayout(bytes))
        writeBE(bytes, 4, 4, MVText3GSampleDescriptionFormat);
    // Timed text is tried first, and a description that neither parser accepts gives nothing.
    if (auto timed = MVParseText3GSampleDescription(bytes))
        return Description(std::move(*timed));
    if (auto classic = MVParseTextSampleDescription(bytes))
        return Description(std::move(*classic));
    return std::nullopt;
}

bool MVPTextFrame::isText3G()
{
    // True for real timed text and also for a 'text' description in timed layout, since
    // description relabels those.
    auto d = description();
    return d && std::holds_alternative<MVText3GSampleDescription>(*d);
}

bool MVPTextFrame::isTimedFormat()
{
    // Looks only at the stored format, so a timed-layout 'text' description answers false here
    // while isText3G answers true. The "kind" key uses this to report the format as stored.
    return load() && readBE(*_textDescription, 4, 4) == MVText3GSampleDescriptionFormat;
}

MVBytes MVPTextFrame::serialize(const Description& description) const
{
    MVBytes bytes = std::visit(
        Overloaded { [](const MVTextSampleDescription& x) { return MVSerializeTextSampleDescription(x); },
            [](const MVText3GSampleDescription& x) { return MVSerializeText3GSampleDescription(x); } },
        description);
    // The format stays what it was.
    if (_textDescription && isTimedLayout(*_textDescription))
        writeBE(bytes, 4, 4, MVTextSampleDescriptionFormat);
    return bytes;
}

void MVPTextFrame::failNotText(HXScriptCommand& command) const
{
    command.fail(HXScriptNoSuchObjectError, "Frame " + std::to_string(_index) + " holds no text.");
}

void MVPTextFrame::save(HXScriptCommand& command)
{
    auto movie = _parent ? _parent->movie() : nullptr;
    // Nothing happens when no change is pending, the frame has no movie, or the cache is empty.
    if (!_dirty || !movie || !_sample || !_textDescription)
        return;
    // Time and duration are read before the edit, so the replacement covers the same span.
    const int64_t t = time(), d = duration();
    // The state captured first lets a failed replacement be rolled back in full.
    auto before = movie->newEditState();
    beginEdits();
    int64_t r = MVPTrackSamples::replaceOneSample(
        *_parent, t, *_sample, d, *_textDescription, _sampleFlags, -1, -1);
    endEdits();
    // The next access reads the track afresh.
    _sample.reset();
    // The caches and the dirty mark are cleared even on failure, so a later save does not retry a
    // failed write.
    _textDescription.reset();
    _dirty = false;
    forgetSample();
    if (r < 0) {
        // Restores the movie to its state before the edit, then reports the failure.
        movie->useEditState(before);
        command.fail(
            HXScriptFailedError, "The text of frame " + std::to_string(_index) + " could not be written.");
        return;
    }
    noteEdit(std::move(before), "Text");
}

std::optional<std::string> MVPTextFrame::sampleData()
{
    if (!load())
        return std::nullopt;
    // Takes the bytes after the length field up to the stated length, held to the sample's size. A
    // sample shorter than 2 bytes gives an empty string.
    std::string bytes(_sample->begin() + std::min<size_t>(2, _sample->size()),
        _sample->begin() + std::min(_sample->size(), 2 + textLength(*_sample)));
    auto d = description();
    // Right justification changes how CR LF pairs come out.
    return MVPTextFrameText(bytes, d && justificationOf(*d) == -1);
}

void MVPTextFrame::setSampleData(const std::string& text, HXScriptCommand& command)
{
    // An empty string is ignored, so the text cannot be cleared this way.
    if (text.empty())
        return;
    if (!load())
        return failNotText(command);
    // Text is written as UTF-8, what timed-text readers expect of both kinds of sample.
    if (text.size() > 0xFFFF) {
        // The length field is 16 bits, so 65535 bytes is the most it can state.
        command.fail(HXScriptParameterError, "The text of a frame holds at most 65535 bytes.");
        return;
    }
    MVBytes& s = *_sample;
    size_t old = textLength(s);
    // The new sample is the 2-byte length, the text, then everything after the old text (its
    // atoms) unchanged. Example: old text of 3 bytes in a 20-byte sample keeps bytes 5 to 19 after
    // the new text.
    MVBytes sample { uint8_t(text.size() >> 8), uint8_t(text.size()) };
    sample.insert(sample.end(), text.begin(), text.end());
    if (s.size() > 2 + old)
        sample.insert(sample.end(), s.begin() + long(2 + old), s.end());
    s = std::move(sample);
    _dirty = true;
    // Each sample change is written to the track by this same call.
    save(command);
}

std::optional<MVBytes> MVPTextFrame::getClassicAtom(uint32_t type)
{
    if (!load())
        return std::nullopt;
    // The returned copy includes the 8-byte header.
    auto found = findAtom(*_sample, type);
    if (!found)
        return std::nullopt;
    return MVBytes(
        _sample->begin() + long(found->first), _sample->begin() + long(found->first + found->second));
}

void MVPTextFrame::setClassicAtom(uint32_t type, const MVBytes& data, HXScriptCommand& command)
{
    if (!load())
        return failNotText(command);
    MVBytes& s = *_sample;
    auto found = findAtom(s, type);
    // When the existing atom's payload holds at least as many bytes as the data, the data is
    // copied over its start. Any bytes after it stay, and the atom keeps its size.
    if (found && found->second - 8 >= data.size()) {
        std::copy(data.begin(), data.end(), s.begin() + long(found->first + 8));
    } else {
        // Otherwise the old atom is removed and a new one of exact size is appended at the end of
        // the sample.
        if (found)
            s.erase(s.begin() + long(found->first), s.begin() + long(found->first + found->second));
        MVBytes atom;
        writeBE(atom, 0, 4, uint32_t(8 + data.size()));
        writeBE(atom, 4, 4, type);
        atom.insert(atom.end(), data.begin(), data.end());
        s.insert(s.end(), atom.begin(), atom.end());
    }
    _dirty = true;
    save(command);
}

HXScriptValue MVPTextFrame::contents()
{
    auto text = sampleData();
    return text ? V(*text) : V();
}

void MVPTextFrame::setContents(const HXScriptValue& value, HXScriptCommand& command)
{
    // Any value other than a string is ignored without a failure.
    if (value.isPropertyList() && value.propertyList().isString())
        setSampleData(value.propertyList().stringValue(), command);
}

// ---- Text and fonts

std::string MVPTextFrameText(const std::string& bytes, bool rightJustified)
{
    // Text that starts with FE FF or FF FE is read as UTF-16 with the mark removed; FE first means
    // big-endian.
    std::string text;
    if (bytes.size() >= 2 && (uint8_t(bytes[0]) == 0xFE || uint8_t(bytes[0]) == 0xFF)
        && (uint8_t(bytes[1]) == 0xFE || uint8_t(bytes[1]) == 0xFF) && bytes[0] != bytes[1]) {
        text = utf8OfUTF16(bytes.substr(2), uint8_t(bytes[0]) == 0xFE);
    } else if (HXString::isValidUTF8(bytes)) {
        // Valid UTF-8 is kept as it is.
        text = bytes;
    } else {
        // Other bytes are converted from the HalvernRoman encoding; if that fails, the raw bytes
        // are kept.
        text = HXString::stringWithBytes(bytes, HXStringEncoding::HalvernRoman).value_or(bytes);
    }
    std::string out;
    out.reserve(text.size());
    char previous = 0;
    for (char c : text) {
        // Every line end becomes a CR. Example: "a\nb" gives "a\rb", and "a\r\nb" gives "a \rb"
        // ("a\r b" when right-justified), so the text keeps its length.
        if (c == '\r' && previous == '\n') {
            // A CR after an LF is the same line end.
        } else if (c == '\n' && previous == '\r') {
            // CR LF: two characters still, a blank beside the line end.
            out.back() = rightJustified ? '\r' : ' ';
            out.push_back(rightJustified ? ' ' : '\r');
        } else if (c == '\n') {
            out.push_back('\r');
        } else {
            out.push_back(c);
        }
        previous = c;
    }
    return out;
}

namespace {

// The names an entry of a font table lists, in order: separated by commas, blanks and line ends before a
// name skipped.
std::vector<std::string> namesOfEntry(const std::string& names)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < names.size()) {
        // Leading blanks, tabs, line ends and commas are skipped, and a name runs to the next
        // comma, so blanks after a name stay in it. Example: "Arial, Helvetica" gives "Arial" and
        // "Helvetica".
        while (at < names.size() && std::string_view(" \t\r\n,").find(names[at]) != std::string_view::npos)
            ++at;
        size_t end = names.find(',', at);
        if (end == std::string::npos)
            end = names.size();
        if (end > at)
            out.push_back(names.substr(at, end - at));
        at = end;
    }
    return out;
}

} // namespace

uint16_t GetText3GFNum(const std::string& name, const MVText3GSampleDescription& description)
{
    // Matches any name an entry lists, ignoring case and diacritics. The first matching entry's id
    // wins, and 0 means no match.
    for (const auto& entry : description.fontTable)
        for (const auto& listed : namesOfEntry(entry.name))
            if (HXString::compare(listed, name, HXString::CaseInsensitive | HXString::DiacriticInsensitive)
                == 0)
                return entry.fontID;
    return 0;
}

std::string GetText3GFontName(uint16_t fontID, const MVText3GSampleDescription& description)
{
    for (const auto& entry : description.fontTable)
        if (entry.fontID == fontID) {
            auto names = namesOfEntry(entry.name);
            // An entry that lists several names answers its last one.
            return names.empty() ? std::string() : names.back();
        }
    return {};
}

// ---- Scripting

namespace MVPTextFrameScripting {

namespace {

using Description = MVPTextFrame::Description;
using Frame = MVPModelFrame;

// A key read from the description: nothing for a frame that holds no text.
template<class F> auto fromDescription(F read)
{
    // The reader runs on the parsed description; a frame whose description does not parse answers
    // an empty value.
    return [read](Frame& f) -> V {
        auto d = textOf(f).description();
        return d ? V(read(*d)) : V();
    };
}

// A setter changing the description through `change(description, value)`.
template<class F> auto toDescription(F change)
{
    return [change](Frame& f, const V& v, HXScriptCommand& command) {
        // The change returns whether the description actually changed.
        textOf(f).changeDescription([&](Description& d) { return change(d, v); }, command);
    };
}

std::array<uint16_t, 3> color(const V& v)
{
    // A value that is not an RGB colour becomes black rather than failing.
    return rgbFromValue(v).value_or(std::array<uint16_t, 3> {});
}

// The sample's fields are 8, 16 or 32 bits wide: a number they cannot hold is refused, not wrapped into
// another one that the frame would then show and the file keep.
bool refuseUnless(bool fits, const std::string& what, HXScriptCommand& command)
{
    if (!fits)
        command.fail(HXScriptParameterError, what);
    return fits;
}

std::optional<int64_t> integerWithin(
    const V& v, int64_t least, int64_t most, const char* what, HXScriptCommand& command)
{
    // Example: timed text allows sizes from 0 to 255, so 300 fails with "A font size is a number
    // from 0 to 255; 300 is not.".
    const int64_t n = v.propertyList().integerValue();
    if (!refuseUnless(n >= least && n <= most,
            std::string(what) + " is a number from " + std::to_string(least) + " to " + std::to_string(most)
                + "; " + std::to_string(n) + " is not.",
            command))
        return std::nullopt;
    return n;
}

// {v, h} of a point the frame stores in 16-bit fields: a list whose numbers do not fit is refused (a
// record always fits).
std::optional<std::pair<int16_t, int16_t>> pointWithin16Bits(
    const V& v, const char* what, HXScriptCommand& command)
{
    // Only a two-item list that is not data is range-checked. Items that do not convert to real
    // are skipped here and left to pointFromValue.
    auto list = HXScriptCoercionHandler::sharedCoercionHandler().coerce(v, "list");
    if (list && list->list().size() == 2 && !(v.isPropertyList() && v.propertyList().isData()))
        for (const auto& item : list->list()) {
            auto n = HXScriptCoercionHandler::sharedCoercionHandler().coerce(item, "real");
            if (n
                && !(n->propertyList().realValue() >= -32768.0 && n->propertyList().realValue() < 32768.0)) {
                command.fail(
                    HXScriptParameterError, std::string(what) + " is two numbers from -32768 to 32767 each.");
                return std::nullopt;
            }
        }
    // A value that still is not a point gives nothing, without a failure.
    return pointFromValue(v);
}

// A text box edge worked out from two 16-bit numbers, when it fits the box's 16-bit fields.
std::optional<int16_t> edge(int32_t value)
{
    // Example: a top of 30000 plus a height of 5000 is 35000, past INT16_MAX, so nothing is
    // returned.
    if (value < INT16_MIN || value > INT16_MAX)
        return std::nullopt;
    return int16_t(value);
}

bool isTimedText(const std::optional<Description>& d)
{
    return d && std::holds_alternative<MVText3GSampleDescription>(*d);
}

void addFlag(HXScriptClass<Frame>& c, const char* key, uint32_t bit, bool set = true)
{
    // "autoScale" reads YES when its bit (do not scale) is clear.
    c.getSet(key, fromDescription([bit, set](const Description& d) { return bool(flagsOf(d) & bit) == set; }),
        "boolean", toDescription([bit, set](Description& d, const V& v) {
            // With set false the key is inverted, so writing "autoScale" true clears the
            // do-not-scale bit.
            bool on = v.propertyList().boolValue() == set;
            return setFlags(d, on ? flagsOf(d) | bit : flagsOf(d) & ~bit);
        }));
}

// A colour of the description: 16-bit components in classic text, 8-bit ones with alpha in timed text.
void addColor(HXScriptClass<Frame>& c, const char* key,
    std::array<uint16_t, 3> MVTextSampleDescription::*classic,
    std::array<uint8_t, 4> MVText3GSampleDescription::*timed)
{
    // The getter widens timed 8-bit colours, and the setter narrows them for timed text. A written
    // 0x1234 therefore reads back as 0x1212.
    c.getSet(key, fromDescription([classic, timed](const Description& d) {
        return colorValue(
            std::visit(Overloaded { [&](const MVTextSampleDescription& x) { return x.*classic; },
                           [&](const MVText3GSampleDescription& x) { return wide(x.*timed); } },
                d));
    }),
        "any", toDescription([classic, timed](Description& d, const V& v) {
            auto rgb = color(v);
            std::visit(Overloaded { [&](MVTextSampleDescription& x) { x.*classic = rgb; },
                           [&](MVText3GSampleDescription& x) { x.*timed = narrow(rgb); } },
                d);
            // Always reports a change, even when the colour stayed the same.
            return true;
        }));
}

void addDescriptionKeys(HXScriptClass<Frame>& c)
{
    c.get("kind", [](Frame& f) {
        auto& t = textOf(f);
        // Reports the stored format through isTimedFormat, not the parsed kind.
        return t.description() ? V(t.isTimedFormat() ? "tx3g" : "text") : V();
    });
    c.getSet(
        "defaultFont",
        [](Frame& f) -> V {
            auto d = textOf(f).description();
            if (!d)
                return {};
            return std::visit(Overloaded { [](const MVText3GSampleDescription& x) -> V {
                                              // An id missing from the font table gives an empty
                                              // name, and so an empty value.
                                              auto name = GetText3GFontName(x.fontID, x);
                                              return name.empty() ? V() : V(name);
                                          },
                                  [](const MVTextSampleDescription& x) -> V {
                                      // A stored name wins over the number; a number outside
                                      // kClassicFonts gives nothing.
                                      if (!x.fontName.empty())
                                          return V(x.fontName);
                                      for (auto [number, name] : kClassicFonts)
                                          if (number == x.fontNumber)
                                              return V(name);
                                      return {};
                                  } },
                *d);
        },
        "string", toDescription([](Description& d, const V& v) {
            const std::string name = v.propertyList().stringValue();
            return std::visit(Overloaded { [&](MVText3GSampleDescription& x) {
                                              // An unknown name (id 0) changes nothing; otherwise
                                              // the result is true only when the id differs.
                                              uint16_t id = GetText3GFNum(name, x);
                                              return id != 0 && std::exchange(x.fontID, id) != id;
                                          },
                                  [&](MVTextSampleDescription& x) {
                                      // A family the machine does not have changes nothing.
                                      const std::string family = HXInstalledFontFamily(name);
                                      if (family.empty())
                                          return false;
                                      // Starts with the named-in-description number and switches
                                      // to a classic number when the family is one of
                                      // kClassicFonts. The name is stored in either case.
                                      x.fontNumber = kFontNamedInDescription;
                                      for (auto [number, classic] : kClassicFonts)
                                          if (family == classic)
                                              x.fontNumber = number;
                                      x.fontName = family;
                                      return true;
                                  } },
                d);
        }));
    c.getSet("defaultFontSize", fromDescription([](const Description& d) {
        return std::visit([](const auto& x) { return int64_t(x.fontSize); }, d);
    }),
        "integer", [](Frame& f, const V& v, HXScriptCommand& command) {
            // Classic text holds the size in 16 bits, timed text in 8.
            const bool timed = isTimedText(textOf(f).description());
            // Out-of-range sizes are refused before the description is touched.
            auto size = integerWithin(v, 0, timed ? 255 : 65535, "A font size", command);
            if (!size)
                return;
            textOf(f).changeDescription(
                [&](Description& d) {
                    std::visit(Overloaded { [&](MVTextSampleDescription& x) { x.fontSize = uint16_t(*size); },
                                   [&](MVText3GSampleDescription& x) { x.fontSize = uint8_t(*size); } },
                        d);
                    return true;
                },
                command);
        });
    c.getSet("defaultFontStyles", fromDescription([](const Description& d) {
        // Both kinds store the face as an 8-bit mask.
        uint8_t face = std::visit([](const auto& x) { return x.fontFace; }, d);
        HXScriptValue::List list;
        for (auto [text, bit] : kStyleCodes)
            if (face & bit)
                list.push_back(codeValue(HXFourCharCode(text)));
        // A face with no style bits reads as the single code "plan".
        if (list.empty())
            list.push_back(code("plan"));
        return V(std::move(list));
    }),
        "list", toDescription([](Description& d, const V& v) {
            // Starts from zero, so the list replaces all styles. Unknown codes are skipped, and
            // "plan" sets no bit.
            uint8_t face = 0;
            for (const auto& item : v.list())
                if (auto c = codeFromValue(item))
                    for (auto [text, bit] : kStyleCodes)
                        if (*c == HXFourCharCode(text))
                            face |= bit;
            // Timed text keeps only the bits in kTimedTextStyles.
            std::visit(Overloaded { [&](MVTextSampleDescription& x) { x.fontFace = face; },
                           [&](MVText3GSampleDescription& x) { x.fontFace = face & kTimedTextStyles; } },
                d);
            return true;
        }));
    c.getSet("justification", fromDescription([](const Description& d) {
        // 0 follows the system's direction of text, which is left to right here.
        int32_t j = justificationOf(d);
        // -1 reads as "rght", 1 as "cent", and any other value as "left".
        return code(j == -1 ? "rght" : j == 1 ? "cent" : "left");
    }),
        "code", toDescription([](Description& d, const V& v) {
            uint32_t c = uint32_t(v.propertyList().integerValue());
            // Any code other than "cent" or "rght" writes 0.
            int32_t j = c == fourCC("cent") ? 1 : c == fourCC("rght") ? -1 : 0;
            return std::visit(Overloaded { [&](MVTextSampleDescription& x) {
                                              return std::exchange(x.textJustification, j) != j;
                                          },
                                  [&](MVText3GSampleDescription& x) {
                                      // Timed text always reports a change.
                                      x.horizontalJustification = int8_t(j);
                                      return true;
                                  } },
                d);
        }));
    addColor(c, "foregroundColor", &MVTextSampleDescription::foregroundColor,
        &MVText3GSampleDescription::foregroundColor);
    addColor(c, "backgroundColor", &MVTextSampleDescription::backgroundColor,
        &MVText3GSampleDescription::backgroundColor);
    c.getSet("position", fromDescription([](const Description& d) {
        auto box = std::visit([](const auto& x) { return x.defaultTextBox; }, d);
        // The top-left corner is given as (vertical, horizontal).
        return pointValue(box.top, box.left);
    }),
        "any", [](Frame& f, const V& v, HXScriptCommand& command) {
            auto p = pointWithin16Bits(v, "A text box's position", command);
            if (!p)
                return;
            textOf(f).changeDescription(
                [&](Description& d) {
                    MVTextBox& box = boxOf(d);
                    // Moving keeps the box's size: the new bottom and right are the new corner
                    // plus the old height and width, worked out in 32 bits and refused past 16.
                    // Example: box 10,10,50,110 moved to 100,0 becomes 100,0,140,100.
                    auto bottom = edge(int32_t(p->first) + (box.bottom - box.top));
                    auto right = edge(int32_t(p->second) + (box.right - box.left));
                    if (!refuseUnless(bottom && right,
                            "The text box moved there would reach past -32768...32767.", command))
                        return false;
                    MVTextBox moved { p->first, p->second, *bottom, *right };
                    // True only when the box actually moved.
                    return std::exchange(box, moved) != moved;
                },
                command);
        });
    c.getSet("dimensions", fromDescription([](const Description& d) {
        auto box = std::visit([](const auto& x) { return x.defaultTextBox; }, d);
        // Height, then width, worked out from the box edges.
        return sizeValue(box.bottom - box.top, box.right - box.left);
    }),
        "any", [](Frame& f, const V& v, HXScriptCommand& command) {
            auto p = pointWithin16Bits(v, "A text box's dimensions", command);
            if (!p)
                return;
            textOf(f).changeDescription(
                [&](Description& d) {
                    MVTextBox& box = boxOf(d);
                    // Resizing keeps the top-left corner and sets bottom and right from it.
                    // Example: top 10 and left 20 with dimensions {30, 40} give bottom 40 and
                    // right 60.
                    auto bottom = edge(int32_t(box.top) + p->first);
                    auto right = edge(int32_t(box.left) + p->second);
                    if (!refuseUnless(bottom && right,
                            "A text box that size would reach past -32768...32767.", command))
                        return false;
                    MVTextBox sized { box.top, box.left, *bottom, *right };
                    return std::exchange(box, sized) != sized;
                },
                command);
        });
    c.getSet("scroll", fromDescription([](const Description& d) {
        HXScriptValue::List list;
        // Continuous karaoke is written, not read back.
        for (auto [text, bit] : kScrollCodes)
            if (bit != 0x800 && (flagsOf(d) & bit))
                list.push_back(codeValue(HXFourCharCode(text)));
        return V(std::move(list));
    }),
        "list", toDescription([](Description& d, const V& v) {
            // Every scroll bit is cleared first, so the list replaces the scroll setting while
            // other flags are kept.
            uint32_t flags = flagsOf(d) & ~kScrollMask;
            for (const auto& item : v.list())
                if (auto c = codeFromValue(item))
                    for (auto [text, bit] : kScrollCodes)
                        if (*c == HXFourCharCode(text))
                            flags |= bit;
            return setFlags(d, flags);
        }));
    // Each flag key reads and writes one display bit through addFlag.
    addFlag(c, "autoScale", kDoNotScale, false);
    addFlag(c, "clipToTextBox", 0x4);
    addFlag(c, "shrinkTextBox", 0x10);
    addFlag(c, "dropShadow", 0x1000);
    addFlag(c, "antialias", 0x2000);
    addFlag(c, "keyed", 0x4000);
    addFlag(c, "inverseHighlighting", 0x8000);
    addFlag(c, "textColorHighlighting", 0x10000);
}

void addSampleKeys(HXScriptClass<Frame>& c)
{
    auto text = [](Frame& f) -> V {
        auto t = textOf(f).sampleData();
        return t ? V(*t) : V();
    };
    auto setText = [](Frame& f, const V& v, HXScriptCommand& command) {
        textOf(f).setSampleData(v.propertyList().stringValue(), command);
    };
    c.getSet("sampleData", text, "string", setText);
    c.getSet(
        "highlight",
        [](Frame& f) -> V {
            auto& t = textOf(f);
            if (!t.description())
                return {};
            // The payload depends on the kind: two 16-bit offsets in timed text, two signed 32-bit
            // offsets in classic text. A missing or short atom reads as 0,0.
            auto atom = t.getClassicAtom(fourCC("hlit"));
            int64_t start = 0, end = 0;
            if (atom && t.isText3G() && atom->size() >= 12) {
                start = readBE(*atom, 8, 2), end = readBE(*atom, 10, 2);
            } else if (atom && atom->size() >= 16) {
                start = int32_t(readBE(*atom, 8, 4)), end = int32_t(readBE(*atom, 12, 4));
            }
            // As a point, the vertical part is the end offset and the horizontal part is the
            // start.
            return pointValue(double(end), double(start));
        },
        "any",
        [](Frame& f, const V& v, HXScriptCommand& command) {
            auto p = pointWithin16Bits(v, "A highlight", command);
            auto& t = textOf(f);
            if (!p || !t.description())
                return;
            // Timed text keeps the range in unsigned 16-bit character offsets.
            if (t.isText3G()
                && !refuseUnless(p->first >= 0 && p->second >= 0,
                    "A highlight is two character offsets from 0 to 32767.", command))
                return;
            // The payload stores the start, then the end, the same order the getter reads.
            MVBytes data(8, 0);
            if (t.isText3G()) {
                writeBE(data, 0, 2, uint16_t(p->second));
                writeBE(data, 2, 2, uint16_t(p->first));
            } else {
                writeBE(data, 0, 4, uint32_t(int32_t(p->second)));
                writeBE(data, 4, 4, uint32_t(int32_t(p->first)));
            }
            t.setClassicAtom(fourCC("hlit"), data, command);
        });
    c.getSet(
        "highlightColor",
        [](Frame& f) -> V {
            auto& t = textOf(f);
            if (!t.description())
                return {};
            auto atom = t.getClassicAtom(fourCC("hclr"));
            std::array<uint16_t, 3> rgb {};
            // Timed text keeps 4 bytes of 8-bit colour, while classic text keeps three 16-bit
            // components.
            if (atom && t.isText3G() && atom->size() >= 12)
                rgb = wide({ (*atom)[8], (*atom)[9], (*atom)[10], (*atom)[11] });
            else if (atom && atom->size() >= 14)
                rgb = { uint16_t(readBE(*atom, 8, 2)), uint16_t(readBE(*atom, 10, 2)),
                    uint16_t(readBE(*atom, 12, 2)) };
            return colorValue(rgb);
        },
        "any",
        [](Frame& f, const V& v, HXScriptCommand& command) {
            auto& t = textOf(f);
            if (!t.description())
                return;
            auto rgb = color(v);
            // Six bytes are written in both cases; the timed layout fills only the first four.
            MVBytes data(6, 0);
            if (t.isText3G()) {
                auto c8 = narrow(rgb);
                std::copy(c8.begin(), c8.end(), data.begin());
            } else {
                for (size_t i = 0; i < 3; ++i)
                    writeBE(data, 2 * i, 2, rgb[i]);
            }
            t.setClassicAtom(fourCC("hclr"), data, command);
        });
    c.getSet(
        "dropShadowOffset",
        [](Frame& f) -> V {
            auto& t = textOf(f);
            if (!t.description())
                return {};
            // With no "drpo" atom, the offset reads as {1, 1}.
            auto [v, h] = pointOfAtom(t, fourCC("drpo"), { 1, 1 });
            return pointValue(v, h);
        },
        "any",
        [](Frame& f, const V& v, HXScriptCommand& command) {
            auto p = pointWithin16Bits(v, "A drop shadow's offset", command);
            auto& t = textOf(f);
            if (!p || !t.description())
                return;
            // Writing back the value already read, the default included, adds no atom and makes no
            // edit.
            if (pointOfAtom(t, fourCC("drpo"), { 1, 1 }) == *p)
                return;
            MVBytes data(4, 0);
            writeBE(data, 0, 2, uint16_t(p->first));
            writeBE(data, 2, 2, uint16_t(p->second));
            t.setClassicAtom(fourCC("drpo"), data, command);
        });
    c.getSet(
        "dropShadowTransparency",
        [](Frame& f) -> V {
            auto& t = textOf(f);
            if (!t.description())
                return {};
            auto atom = t.getClassicAtom(fourCC("drpt"));
            // With no "drpt" atom, the transparency reads as 127.
            return V(int64_t(atom && atom->size() >= 10 ? int16_t(readBE(*atom, 8, 2)) : 127));
        },
        "integer",
        [](Frame& f, const V& v, HXScriptCommand& command) {
            auto& t = textOf(f);
            if (!t.description())
                return;
            auto value = integerWithin(v, INT16_MIN, INT16_MAX, "A drop shadow's transparency", command);
            if (!value)
                return;
            auto atom = t.getClassicAtom(fourCC("drpt"));
            // The same default as the getter is used, so writing 127 to a frame without the atom
            // changes nothing.
            int16_t now = atom && atom->size() >= 10 ? int16_t(readBE(*atom, 8, 2)) : 127;
            int16_t wanted = int16_t(*value);
            if (now == wanted)
                return;
            MVBytes data(2, 0);
            writeBE(data, 0, 2, uint16_t(wanted));
            t.setClassicAtom(fourCC("drpt"), data, command);
        });
    c.getSet(
        "scrollDelay",
        [](Frame& f) -> V {
            auto& t = textOf(f);
            if (!t.description())
                return {};
            auto atom = t.getClassicAtom(fourCC("dlay"));
            // The value is read unsigned from 32 bits, and a missing atom reads as 0.
            return V(int64_t(atom && atom->size() >= 12 ? readBE(*atom, 8, 4) : 0));
        },
        "integer",
        [](Frame& f, const V& v, HXScriptCommand& command) {
            if (!textOf(f).description())
                return;
            // Read back unsigned: a delay the 32 bits do not hold would come back as another one.
            auto delay = integerWithin(v, 0, UINT32_MAX, "A scroll delay", command);
            if (!delay)
                return;
            // Four bytes, stored big-endian as the getter reads them.
            MVBytes data(4, 0);
            writeBE(data, 0, 4, uint32_t(*delay));
            textOf(f).setClassicAtom(fourCC("dlay"), data, command);
        });
}

HXScriptClass<Frame> textClass(const char* name)
{
    // Shared frame keys come first, then the description and sample keys; both the text and
    // chapter classes start from this.
    HXScriptClass<Frame> c(name);
    MVPModelFrameScripting::addFrameKeys(c);
    addDescriptionKeys(c);
    addSampleKeys(c);
    return c;
}

} // namespace

const HXScriptClass<MVPModelFrame>& textFrameClassDescription()
{
    static const HXScriptClass<Frame> cls = [] {
        auto c = textClass("textFrame");
        c.specifier([](Frame& f) -> std::optional<HXScriptObjectSpecifier> {
            // No track specifier, or an index below 1, gives no specifier. Indexes count from 1,
            // while specifiers count from 0.
            auto track = f.parent() ? MVPTrackScripting::specifier(*f.parent()) : std::nullopt;
            if (!track || f.index() < 1)
                return std::nullopt;
            return HXScriptObjectSpecifier::index(
                "textFrames", f.index() - 1, std::make_shared<HXScriptObjectSpecifier>(*track));
        });
        return c;
    }();
    return cls;
}

const HXScriptClass<MVPModelFrame>& chapterClassDescription()
{
    static const HXScriptClass<Frame> cls = [] {
        auto c = textClass("chapter");
        c.getSet(
            "name",
            [](Frame& f) -> V {
                // A chapter's name is its frame's text, and setting it rewrites the text sample
                // just as "sampleData" does.
                auto text = textOf(f).sampleData();
                return text ? V(*text) : V();
            },
            "string",
            [](Frame& f, const V& v, HXScriptCommand& command) {
                textOf(f).setSampleData(v.propertyList().stringValue(), command);
            });
        // A chapter is named by its name among its movie's chapters.
        c.specifier([](Frame& f) -> std::optional<HXScriptObjectSpecifier> {
            // Climbs from track to movie to document. Any missing step, or a frame with no text,
            // gives no specifier.
            auto movie = f.parent() ? f.parent()->movie() : nullptr;
            auto doc = MVPMovieDocScripting::documentForMovie(movie.get());
            auto container
                = doc ? MVPMovieDocScripting::classDescription().objectSpecifier(doc.get()) : std::nullopt;
            auto name = textOf(f).sampleData();
            if (!container || !name)
                return std::nullopt;
            return HXScriptObjectSpecifier::name(
                "chapters", *name, std::make_shared<HXScriptObjectSpecifier>(*container));
        });
        return c;
    }();
    return cls;
}

HXScriptValue textFrame(const std::shared_ptr<MVTrack>& track, int32_t index)
{
    // Each call builds a new frame object, so nothing is kept between script requests.
    return V(textFrameClassDescription().reference(
        std::shared_ptr<MVPModelFrame>(MVPTextFrame::textFrameWithIndex(index, track))));
}

HXScriptValue chapter(const std::shared_ptr<MVTrack>& track, int32_t index)
{
    return V(chapterClassDescription().reference(
        std::shared_ptr<MVPModelFrame>(MVPModelChapter::chapterWithIndex(index, track))));
}

} // namespace MVPTextFrameScripting
