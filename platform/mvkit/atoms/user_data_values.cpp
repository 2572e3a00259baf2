/*
 * Converts between the byte forms found in user data and metadata atoms and their in-memory
 * values: packed three-letter language codes, international text item lists, handler names, typed
 * metadata values, metadata keys and 'chpl' chapter lists. The parsers report malformed input as
 * nullopt or an empty list rather than by throwing; MVParseInternationalText catches the reader's
 * MVMalformedAtom to do so. The 0x400 boundary between classic language numbers and packed codes
 * decides both language decoding and whether text passes through the Roman table.
 */
#include "platform/mvkit/atoms/user_data_values.h"

#include "platform/mvkit/atoms/byte_io.h"

#include "platform/basekit/strings.h"

#include <algorithm>
#include <bit>

std::optional<uint16_t> MVPackedLanguage(const std::string& code)
{
    if (code.size() != 3)
        return std::nullopt;
    uint16_t packed = 0;
    for (char c : code) {
        if (c < 'a' || c > 'z')
            return std::nullopt;
        // Each letter becomes 1..26 in five bits, first letter highest: "eng" is 5<<10 | 14<<5 | 7
        // = 0x15C7. Bit 15 always stays 0.
        packed = uint16_t((packed << 5) | uint16_t(c - 0x60));
    }
    return packed;
}

std::optional<std::string> MVLanguageCodeFromPacked(uint16_t packed)
{
    // Below 0x400 the first letter's field is 0, so the value is a classic language number, not a
    // packed code.
    if (packed < 0x400)
        return std::nullopt;
    std::string code;
    for (int shift = 10; shift >= 0; shift -= 5) {
        // Shifts 10, 5 and 0 take the first, second and third letters; bit 15 is ignored, and
        // fields 0 or 27–31 are not letters.
        int c = (packed >> shift) & 0x1F;
        if (c < 1 || c > 26)
            return std::nullopt;
        code += char(c + 0x60);
    }
    return code;
}

std::optional<std::vector<MVInternationalText>> MVParseInternationalText(const MVBytes& data)
{
    std::vector<MVInternationalText> out;
    MVByteReader r(data);
    try {
        // Items sit back to back until the data ends, so empty data gives an empty list rather
        // than nullopt. A size running past the end throws, and the whole list is rejected.
        while (!r.atEnd()) {
            uint16_t size = r.u16();
            MVInternationalText t;
            t.language = r.u16();
            auto bytes = r.bytes(size);
            std::string text(bytes.begin(), bytes.end());
            t.text = t.language < 0x400 ? MVUTF8FromRoman(text) : text;
            out.push_back(std::move(t));
        }
    } catch (const MVMalformedAtom&) {
        return std::nullopt;
    }
    return out;
}

MVBytes MVSerializeInternationalText(const std::vector<MVInternationalText>& texts)
{
    MVByteWriter w;
    for (const auto& t : texts) {
        std::string bytes = t.language < 0x400 ? MVRomanFromUTF8(t.text) : t.text;
        // An item holds at most 65535 bytes; a longer text loses whole characters at its end.
        if (bytes.size() > 0xFFFF)
            bytes.resize(t.language < 0x400 ? 0xFFFF : HXString::utf8PrefixOfAtMost(bytes, 0xFFFF).size());
        // The size counts only the text bytes, not the four header bytes, matching the parser,
        // which reads `size` bytes after the language.
        w.u16(uint16_t(bytes.size()));
        w.u16(t.language);
        w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    return std::move(w.buffer());
}

bool MVHandlerNameIsCounted(const MVBytes& name)
{
    if (name.empty())
        return false;
    // The first byte is exactly the length of what follows (maybe with a NUL after), none of it a NUL.
    const size_t n = name[0];
    // {3,'a','b','c'} and {3,'a','b','c',0} are counted; "abc\0" starts with 97, so its length
    // byte does not match and it is read as terminated text. {0} is counted and yields an empty
    // name.
    if (n + 1 != name.size() && !(n + 2 == name.size() && name.back() == 0))
        return false;
    return std::find(name.begin() + 1, name.begin() + 1 + std::ptrdiff_t(n), uint8_t(0))
        == name.begin() + 1 + std::ptrdiff_t(n);
}

std::string MVHandlerName(const MVHandler& handler)
{
    const auto& n = handler.name;
    if (MVHandlerNameIsCounted(n))
        return std::string(n.begin() + 1, n.begin() + 1 + n[0]);
    // A terminated name is taken up to its first NUL, or whole when it has none.
    auto end = std::find(n.begin(), n.end(), uint8_t(0));
    return std::string(n.begin(), end);
}

MVMetadataValue MVMakeMetadataFloat32(float value)
{
    MVByteWriter w;
    w.u32(std::bit_cast<uint32_t>(value));
    return MVMetadataValue { 0, MVMetadataDataTypeFloat32BE, 0, std::move(w.buffer()) };
}

MVMetadataValue MVMakeMetadataUTF8(const std::string& text)
{
    return MVMetadataValue { 0, MVMetadataDataTypeUTF8, 0, MVBytes(text.begin(), text.end()) };
}

MVMetadataValue MVMakeMetadataSignedInteger(int64_t value)
{
    MVByteWriter w;
    // Picks the narrowest signed width holding the value: 100 takes 1 byte, while 200 and -129
    // take 2. MVMetadataInteger sign-extends from the top byte, so the value reads back unchanged.
    if (value >= INT8_MIN && value <= INT8_MAX)
        w.u8(uint8_t(int8_t(value)));
    else if (value >= INT16_MIN && value <= INT16_MAX)
        w.s16(int16_t(value));
    else if (value >= INT32_MIN && value <= INT32_MAX)
        w.s32(int32_t(value));
    else
        w.s64(value);
    return MVMetadataValue { 0, MVMetadataDataTypeSignedIntegerBE, 0, std::move(w.buffer()) };
}

MVMetadataValue MVMakeMetadataBytes(const MVBytes& bytes)
{
    return MVMetadataValue { 0, MVMetadataDataTypeBinary, 0, bytes };
}

std::optional<float> MVMetadataFloat32(const MVMetadataValue& v)
{
    if (v.dataType != MVMetadataDataTypeFloat32BE || v.bytes.size() != 4)
        return std::nullopt;
    MVByteReader r(v.bytes);
    return std::bit_cast<float>(r.u32());
}

std::optional<double> MVMetadataFloat64(const MVMetadataValue& v)
{
    if (v.dataType != MVMetadataDataTypeFloat64BE || v.bytes.size() != 8)
        return std::nullopt;
    MVByteReader r(v.bytes);
    return std::bit_cast<double>(r.u64());
}

std::optional<int64_t> MVMetadataInteger(const MVMetadataValue& v)
{
    bool isSigned = v.dataType == MVMetadataDataTypeSignedIntegerBE;
    if ((!isSigned && v.dataType != MVMetadataDataTypeUnsignedIntegerBE) || v.bytes.empty()
        || v.bytes.size() > 8)
        return std::nullopt;
    uint64_t u = 0;
    // Bytes accumulate big-endian, first byte highest.
    for (auto b : v.bytes)
        u = (u << 8) | b;
    // {0xFF,0x38} gives 0xFF38; its top bit is set, so bits 16 and up are filled, giving -200.
    // Eight bytes need no extension, and a shift by 64 would be undefined.
    if (isSigned && v.bytes.size() < 8 && (v.bytes[0] & 0x80))
        u |= ~uint64_t(0) << (8 * v.bytes.size()); // sign-extend
    // An unsigned 8-byte value above INT64_MAX cannot be returned as int64_t.
    if (!isSigned && v.bytes.size() == 8 && u > uint64_t(INT64_MAX))
        return std::nullopt;
    return int64_t(u);
}

std::optional<std::string> MVMetadataString(const MVMetadataValue& v)
{
    if (v.dataType != MVMetadataDataTypeUTF8)
        return std::nullopt;
    return std::string(v.bytes.begin(), v.bytes.end());
}

MVMetadataKey MVMakeMetadataKey(const std::string& name)
{
    return MVMetadataKey { MVFourCC("mdta"), MVBytes(name.begin(), name.end()) };
}

MVMetadataKey MVMakeMetadataKey(uint32_t code)
{
    // The code is stored as four bytes, most significant first.
    return MVMetadataKey { MVFourCC("udta"),
        { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code) } };
}

MVMetadata MVMakeMetadataContainer()
{
    MVMetadata meta;
    meta.isFullAtom = false;
    meta.handler.componentSubtype = MVFourCC("mdta");
    return meta;
}

std::vector<MVChapterListEntry> MVChapterList(const MVUserData& userData)
{
    auto item = std::find_if(userData.items.begin(), userData.items.end(),
        [](const MVUserDataItem& i) { return i.type == MVFourCC("chpl"); });
    if (item == userData.items.end())
        return {};
    // Version and flags; version 1 has four more bytes before the count.
    const MVBytes& d = item->data;
    size_t at = 4 + (!d.empty() && d[0] == 1 ? 4 : 0);
    // At least the count byte must follow the header.
    if (at >= d.size())
        return {};
    const size_t count = d[at++];
    std::vector<MVChapterListEntry> chapters;
    for (size_t i = 0; i < count; ++i) {
        // Nine bytes means the 8-byte start plus the title's length byte.
        if (at + 9 > d.size())
            return {};
        MVChapterListEntry entry;
        for (int k = 0; k < 8; ++k)
            entry.start = int64_t(uint64_t(entry.start) << 8 | d[at++]);
        const size_t length = d[at++];
        // A start with its top bit set reads as negative. Any malformed entry discards every
        // chapter, not just that entry.
        if (at + length > d.size() || entry.start < 0)
            return {};
        entry.title.assign(d.begin() + long(at), d.begin() + long(at + length));
        at += length;
        chapters.push_back(std::move(entry));
    }
    return chapters;
}

MVBytes MVSerializeChapterList(const std::vector<MVChapterListEntry>& chapters)
{
    // Version 1: four reserved bytes before the count.
    MVBytes d { 1, 0, 0, 0, 0, 0, 0, 0 };
    // The count is a single byte.
    const size_t count = std::min<size_t>(chapters.size(), 255);
    d.push_back(uint8_t(count));
    for (size_t i = 0; i < count; ++i) {
        for (int k = 7; k >= 0; --k)
            d.push_back(uint8_t(uint64_t(std::max<int64_t>(0, chapters[i].start)) >> (8 * k)));
        size_t length = std::min<size_t>(chapters[i].title.size(), 255);
        // Backs off continuation bytes (10xxxxxx) so the cut falls at a character's start. For 254
        // ASCII bytes followed by a 2-byte character, title[255] is a continuation byte, so length
        // drops to 254 and that character is left out.
        while (length > 0 && length < chapters[i].title.size()
            && (uint8_t(chapters[i].title[length]) & 0xC0) == 0x80)
            --length; // not inside a UTF-8 character
        d.push_back(uint8_t(length));
        d.insert(d.end(), chapters[i].title.begin(), chapters[i].title.begin() + long(length));
    }
    return d;
}
