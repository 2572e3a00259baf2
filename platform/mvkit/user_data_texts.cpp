// The text annotations of a user data, in every place writers keep them (see user_data.h).
#include "platform/mvkit/user_data.h"

#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/atoms/movie_atom_writer.h"
#include "platform/mvkit/atoms/movie_file_reader.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/xmp_packet.h"

#include <algorithm>

namespace {

constexpr uint32_t kFullName = 0xA96E616D; // ©nam
constexpr uint32_t kArtist = 0xA9415254; // ©ART
constexpr uint32_t kAuthor = 0xA9617574; // ©aut
constexpr uint32_t kPerformers = 0xA9707266; // ©prf
constexpr uint32_t kGenre = 0xA967656E; // ©gen
constexpr uint32_t kDescription = 0xA9646573; // ©des
constexpr uint32_t kCopyright = 0xA9637079; // ©cpy
constexpr uint32_t kAlbum = 0xA9616C62; // ©alb
constexpr uint32_t kSoftware = 0xA9737772; // ©swr
constexpr uint32_t kComment = 0xA9636D74; // ©cmt
constexpr uint32_t kXMPPacket = MVFourCC("XMP_");

bool isTextCode(uint32_t type)
{
    return (type >> 24) == MVCopyrightSignByte;
}

// MPEG-4 and M4A files keep their texts in the item list of a 'meta' inside the user data, mostly
// under the classic codes; these few go by other codes there.
struct Alias {
    uint32_t classic;
    uint32_t other;
};
constexpr Alias kItemListCodes[] = {
    { kCopyright, MVFourCC("cprt") }, { kDescription, MVFourCC("desc") }, { kSoftware, 0xA9746F6F }, // ©too
};
// 3GPP files keep them in boxes of their own, with a language and a UTF-8 text.
constexpr Alias kBoxCodes[] = {
    { kFullName, MVFourCC("titl") },
    { kAuthor, MVFourCC("auth") },
    { kPerformers, MVFourCC("perf") },
    { kGenre, MVFourCC("gnre") },
    { kDescription, MVFourCC("dscp") },
    { kCopyright, MVFourCC("cprt") },
    { kAlbum, MVFourCC("albm") },
};

struct Named {
    uint32_t classic;
    const char* name;
};
// Item lists with a 'keys' table name their texts by the tag names of the programs that write them.
constexpr Named kKeyNames[] = {
    { kFullName, "title" }, { kArtist, "artist" }, { kAuthor, "author" }, { kAlbum, "album" },
    { kComment, "comment" }, { 0xA9636F6D, "composer" }, // ©com
    { kCopyright, "copyright" }, { 0xA9646179, "date" }, // ©day
    { kDescription, "description" }, { 0xA9646972, "director" }, // ©dir
    { 0xA9656E63, "encoded_by" }, // ©enc
    { kGenre, "genre" }, { 0xA96B6579, "keywords" }, // ©key
    { kPerformers, "performers" }, { 0xA9707264, "producer" }, // ©prd
    { kSoftware, "encoder" }, { 0xA974726B, "track" }, // ©trk
    { 0xA9777274, "writer" }, // ©wrt
};
// The Dublin Core elements in which an XMP packet repeats texts.
constexpr Named kXMPElements[] = {
    { kFullName, "dc:title" },
    { kArtist, "dc:creator" },
    { kDescription, "dc:description" },
    { kCopyright, "dc:rights" },
};

template<size_t N> const char* nameOf(const Named (&table)[N], uint32_t classic)
{
    for (const auto& entry : table)
        if (entry.classic == classic)
            return entry.name;
    return nullptr;
}

uint32_t itemListCode(uint32_t classic)
{
    for (const auto& a : kItemListCodes)
        if (a.classic == classic)
            return a.other;
    return classic;
}

std::optional<uint32_t> boxCode(uint32_t classic)
{
    for (const auto& a : kBoxCodes)
        if (a.classic == classic)
            return a.other;
    return std::nullopt;
}

// ---- Classic items --------------------------------------------------------------------------------------

// The classic languages' ISO codes, for texts their 8-bit encoding cannot hold.
uint16_t isoLanguage(uint16_t classic)
{
    static const std::pair<uint16_t, const char*> codes[]
        = { { 0, "eng" }, { 1, "fra" }, { 2, "deu" }, { 3, "ita" }, { 4, "nld" }, { 5, "swe" }, { 6, "spa" },
              { 7, "dan" }, { 8, "por" }, { 9, "nor" }, { 10, "heb" }, { 11, "jpn" }, { 12, "ara" },
              { 13, "fin" }, { 14, "ell" }, { 15, "isl" }, { 17, "tur" }, { 19, "zho" }, { 23, "kor" } };
    for (auto [number, code] : codes)
        if (number == classic)
            return *MVPackedLanguage(code);
    return *MVPackedLanguage("und");
}

// `language`, or its ISO code when it is a classic language whose 8-bit encoding would lose some of
// `text`.
uint16_t languageHolding(uint16_t language, const std::string& text)
{
    if (language >= 0x400 || MVUTF8FromRoman(MVRomanFromUTF8(text)) == text)
        return language;
    return isoLanguage(language);
}

std::optional<std::vector<MVInternationalText>> classicEntries(const MVUserData& userData, uint32_t type)
{
    auto data = MVUserDataGetItem(userData, type, 1);
    if (!data)
        return std::nullopt;
    auto texts = MVParseInternationalText(*data);
    if (!texts || texts->empty())
        return std::nullopt;
    return texts;
}

std::optional<std::string> classicText(const MVUserData& userData, uint32_t type)
{
    if (auto texts = classicEntries(userData, type))
        return texts->front().text;
    return std::nullopt;
}

void writeClassic(MVUserData& userData, uint32_t type, const std::vector<MVInternationalText>& texts)
{
    if (texts.empty())
        MVUserDataRemoveItem(userData, type, 1);
    else
        MVUserDataSetItem(userData, type, 1, MVSerializeInternationalText(texts));
}

// Replaces the text of the entry read (the first), in its language; false when the item has no entry.
bool replaceClassic(MVUserData& userData, uint32_t type, const std::string& text)
{
    auto texts = classicEntries(userData, type);
    if (!texts)
        return false;
    MVInternationalText first { languageHolding(texts->front().language, text), text };
    std::vector<MVInternationalText> kept { first };
    for (size_t i = 1; i < texts->size(); ++i)
        if ((*texts)[i].language != first.language)
            kept.push_back((*texts)[i]);
    writeClassic(userData, type, kept);
    // One item of a code: a second one would show a second title.
    while (MVUserDataRemoveItem(userData, type, 2)) { }
    return true;
}

// The language of the first text among the classic items: a new one joins them in it.
std::optional<uint16_t> classicLanguage(const MVUserData& userData)
{
    for (const auto& item : userData.items)
        if (isTextCode(item.type))
            if (auto texts = classicEntries(userData, item.type))
                return texts->front().language;
    return std::nullopt;
}

// ---- The item list of the user data's 'meta' ----------------------------------------------------------

bool keyedList(const MVMetadata& list)
{
    return list.handler.componentSubtype == MVFourCC("mdta");
}

// The classic code an item of the list stands for; 0 when it is none of the texts.
uint32_t classicCodeOfItem(const MVMetadataKey& key)
{
    if (key.keyNamespace == MVFourCC("mdta")) {
        std::string name(key.keyValue.begin(), key.keyValue.end());
        for (const auto& k : kKeyNames)
            if (name == k.name)
                return k.classic;
        return 0;
    }
    if (key.keyValue.size() != 4)
        return 0;
    uint32_t code = (uint32_t(key.keyValue[0]) << 24) | (uint32_t(key.keyValue[1]) << 16)
        | (uint32_t(key.keyValue[2]) << 8) | key.keyValue[3];
    for (const auto& a : kItemListCodes)
        if (a.other == code)
            return a.classic;
    return isTextCode(code) ? code : 0;
}

// The key a new text of `classic` gets in the list; nothing when the list has no way to name it.
std::optional<MVMetadataKey> newItemKey(const MVMetadata& list, uint32_t classic)
{
    if (keyedList(list)) {
        const char* name = nameOf(kKeyNames, classic);
        if (!name)
            return std::nullopt;
        return MVMakeMetadataKey(std::string(name));
    }
    uint32_t code = itemListCode(classic);
    return MVMetadataKey { 0,
        { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code) } };
}

std::vector<MVMetadataValue>::iterator textValue(MVMetadataItem& item)
{
    return std::find_if(item.values.begin(), item.values.end(),
        [](const MVMetadataValue& v) { return v.dataType == MVMetadataDataTypeUTF8; });
}

std::optional<std::string> itemText(const MVMetadataItem& item)
{
    for (const auto& value : item.values)
        if (value.dataType == MVMetadataDataTypeUTF8)
            return MVMetadataString(value);
    return std::nullopt;
}

std::optional<std::string> itemListText(const MVMetadata& list, uint32_t classic)
{
    for (const auto& item : list.items)
        if (classicCodeOfItem(item.key) == classic)
            if (auto text = itemText(item))
                return text;
    return std::nullopt;
}

bool holdsTexts(const MVMetadata& list)
{
    return std::any_of(list.items.begin(), list.items.end(),
        [](const MVMetadataItem& item) { return classicCodeOfItem(item.key) && itemText(item); });
}

// Changes the list's text of `classic` (an empty text removes it): the first item's text value, in its
// locale; further items of the code go, so that one text is left. With `add`, a list without the text
// gets it. False when the list did not change.
bool setItemListText(MVUserData& userData, uint32_t classic, const std::string& text, bool add)
{
    auto list = MVUserDataItemList(userData);
    if (!list)
        return false;
    bool found = false;
    for (auto it = list->items.begin(); it != list->items.end();) {
        if (classicCodeOfItem(it->key) != classic || !itemText(*it)) {
            ++it;
            continue;
        }
        if (text.empty() || found) {
            it = list->items.erase(it);
        } else {
            textValue(*it)->bytes.assign(text.begin(), text.end());
            ++it;
        }
        found = true;
    }
    if (!found) {
        auto key = add && !text.empty() ? newItemKey(*list, classic) : std::nullopt;
        if (!key)
            return false;
        MVMetadataItem item;
        item.key = *key;
        item.values.push_back(MVMakeMetadataUTF8(text));
        list->items.push_back(std::move(item));
    }
    MVUserDataSetItemList(userData, *list);
    return true;
}

// An empty item list of the kind MPEG-4 files and tagging tools write: items keyed by code.
MVMetadata newItemList()
{
    MVMetadata list;
    list.isFullAtom = true;
    list.handler.componentSubtype = MVFourCC("mdir");
    list.handler.componentManufacturer = MVFourCC("appl");
    list.handler.name = { 0 };
    return list;
}

// ---- 3GPP boxes ------------------------------------------------------------------------------------------

// A 3GPP text box: version and flags, a packed language, then the text up to a zero byte (an album box
// may follow it with a track number).
constexpr size_t kBoxTextStart = 6;

std::optional<std::string> boxText(const MVBytes& box)
{
    if (box.size() <= kBoxTextStart
        || (box[kBoxTextStart] == 0xFE && box.size() > kBoxTextStart + 1 && box[kBoxTextStart + 1] == 0xFF))
        return std::nullopt; // empty, or UTF-16, which no writer of these files uses for these boxes
    auto begin = box.begin() + kBoxTextStart;
    return std::string(begin, std::find(begin, box.end(), uint8_t(0)));
}

std::optional<std::string> userDataBoxText(const MVUserData& userData, uint32_t classic)
{
    auto code = boxCode(classic);
    auto box = code ? MVUserDataGetItem(userData, *code, 1) : std::nullopt;
    return box ? boxText(*box) : std::nullopt;
}

bool setBoxText(MVUserData& userData, uint32_t classic, const std::string& text)
{
    auto code = boxCode(classic);
    auto box = code ? MVUserDataGetItem(userData, *code, 1) : std::nullopt;
    if (!box || !boxText(*box))
        return false;
    if (text.empty()) {
        MVUserDataRemoveItem(userData, *code, 1);
        return true;
    }
    auto end = std::find(box->begin() + kBoxTextStart, box->end(), uint8_t(0));
    MVBytes updated;
    updated.reserve(box->size() + text.size() + 1);
    updated.assign(box->begin(), box->begin() + kBoxTextStart);
    updated.insert(updated.end(), text.begin(), text.end());
    updated.push_back(0);
    if (end != box->end())
        updated.insert(updated.end(), end + 1, box->end());
    MVUserDataSetItem(userData, *code, 1, updated);
    return true;
}

bool holdsBoxes(const MVUserData& userData)
{
    return std::any_of(std::begin(kBoxCodes), std::end(kBoxCodes),
        [&](const Alias& a) { return userDataBoxText(userData, a.classic).has_value(); });
}

void addBox(MVUserData& userData, uint32_t classic, const std::string& text, uint16_t language)
{
    uint16_t packed = language >= 0x400 ? language : isoLanguage(language);
    // Version and flags, the packed language, the text and its terminating zero, sized at once.
    MVBytes box(6 + text.size() + 1, 0);
    box[4] = uint8_t(packed >> 8);
    box[5] = uint8_t(packed);
    std::copy(text.begin(), text.end(), box.begin() + 6);
    MVUserDataAddItem(userData, *boxCode(classic), box);
}

// ---- XMP
// ---------------------------------------------------------------------------------------------------

std::optional<std::string> xmpText(const MVUserData& userData, uint32_t classic)
{
    const char* element = nameOf(kXMPElements, classic);
    auto packet = element ? MVUserDataGetItem(userData, kXMPPacket, 1) : std::nullopt;
    if (!packet)
        return std::nullopt;
    return MVXMPElementText(
        std::string_view(reinterpret_cast<const char*>(packet->data()), packet->size()), element);
}

void setXMPText(MVUserData& userData, uint32_t classic, const std::string& text)
{
    const char* element = nameOf(kXMPElements, classic);
    auto packet = element ? MVUserDataGetItem(userData, kXMPPacket, 1) : std::nullopt;
    if (!packet)
        return;
    auto changed = MVXMPReplacingElementText(
        std::string_view(reinterpret_cast<const char*>(packet->data()), packet->size()), element, text);
    if (changed)
        MVUserDataSetItem(userData, kXMPPacket, 1, MVBytes(changed->begin(), changed->end()));
}

// ---- Where a new text goes ------------------------------------------------------------------------------

enum class Home { ClassicItem, ItemList, Box };

// Where the user data keeps its texts: the item list that holds some, else the classic items that do,
// else a list that holds none yet, else the 3GPP boxes; a user data without any of them gets classic items.
Home homeOfNewText(const MVUserData& userData, uint32_t classic)
{
    auto list = MVUserDataItemList(userData);
    bool listTakes = list && newItemKey(*list, classic).has_value();
    if (listTakes && holdsTexts(*list))
        return Home::ItemList;
    bool classicHolds
        = std::any_of(userData.items.begin(), userData.items.end(), [&](const MVUserDataItem& item) {
              return isTextCode(item.type) && classicText(userData, item.type);
          });
    if (classicHolds)
        return Home::ClassicItem;
    if (listTakes)
        return Home::ItemList;
    if (boxCode(classic) && holdsBoxes(userData))
        return Home::Box;
    return Home::ClassicItem;
}

} // namespace

std::optional<std::string> MVUserDataGetText(const MVUserData& userData, uint32_t type)
{
    if (auto text = classicText(userData, type))
        return text;
    if (!isTextCode(type))
        return std::nullopt;
    if (auto list = MVUserDataItemList(userData))
        if (auto text = itemListText(*list, type))
            return text;
    if (auto text = userDataBoxText(userData, type))
        return text;
    return xmpText(userData, type);
}

void MVUserDataSetText(MVUserData& userData, uint32_t type, const std::string& text, uint16_t language)
{
    // A text kept by other writers in their own places is changed there too, so that no other program
    // reads the old one; a text removed is removed from every place.
    bool elsewhere = false;
    if (isTextCode(type)) {
        elsewhere |= setItemListText(userData, type, text, false);
        elsewhere |= setBoxText(userData, type, text);
        setXMPText(userData, type, text);
    }
    auto existing = classicEntries(userData, type);
    if (!existing && elsewhere)
        return;
    std::vector<MVInternationalText> texts = existing.value_or(std::vector<MVInternationalText> {});
    std::erase_if(texts, [language](auto& t) { return t.language == language; });
    if (!text.empty())
        texts.insert(texts.begin(), { language, text });
    writeClassic(userData, type, texts);
}

void MVUserDataReplaceText(
    MVUserData& userData, uint32_t type, const std::string& text, uint16_t language, MVUserDataOwner owner)
{
    if (text.empty()) {
        MVUserDataRemoveText(userData, type);
        return;
    }
    if (owner == MVUserDataOwner::Track && isTextCode(type)) {
        auto classic = classicEntries(userData, type);
        if (!classic || classic->size() == 1) {
            while (MVUserDataRemoveItem(userData, type, 1)) { }
            setBoxText(userData, type, text);
            setXMPText(userData, type, text);
            if (!MVUserDataItemList(userData))
                MVUserDataSetItemList(userData, newItemList());
            if (setItemListText(userData, type, text, true))
                return;
            // A list that names its texts otherwise and has no name for this one: a classic item after all.
        }
    }
    bool held = replaceClassic(userData, type, text);
    if (isTextCode(type)) {
        held |= setItemListText(userData, type, text, false);
        held |= setBoxText(userData, type, text);
        // The packet only repeats what the other places hold: a text is never new there.
        setXMPText(userData, type, text);
    }
    if (held)
        return;
    switch (isTextCode(type) ? homeOfNewText(userData, type) : Home::ClassicItem) {
    case Home::ItemList:
        if (setItemListText(userData, type, text, true))
            return;
        break;
    case Home::Box:
        addBox(userData, type, text, language);
        return;
    case Home::ClassicItem:
        break;
    }
    writeClassic(
        userData, type, { { languageHolding(classicLanguage(userData).value_or(language), text), text } });
}

void MVUserDataRemoveText(MVUserData& userData, uint32_t type)
{
    while (MVUserDataRemoveItem(userData, type, 1)) { }
    if (!isTextCode(type))
        return;
    setItemListText(userData, type, {}, false);
    setBoxText(userData, type, {});
    setXMPText(userData, type, {});
}

std::map<std::string, std::string> MVUserDataAnnotations(const MVUserData& userData)
{
    std::map<std::string, std::string> out;
    for (auto type : MVUserDataTypes(userData)) {
        if (!isTextCode(type))
            continue;
        if (auto text = classicText(userData, type))
            out.emplace(MVStringForOSType(type), *text);
    }
    if (auto list = MVUserDataItemList(userData)) {
        for (const auto& item : list->items)
            if (uint32_t classic = classicCodeOfItem(item.key))
                if (auto text = itemText(item))
                    out.emplace(MVStringForOSType(classic), *text);
    }
    for (const auto& a : kBoxCodes)
        if (auto text = userDataBoxText(userData, a.classic))
            out.emplace(MVStringForOSType(a.classic), *text);
    for (const auto& e : kXMPElements)
        if (auto text = xmpText(userData, e.classic))
            out.emplace(MVStringForOSType(e.classic), *text);
    return out;
}

bool MVUserDataIsTextKey(const MVMetadataKey& key)
{
    return classicCodeOfItem(key) != 0;
}

std::optional<MVMetadata> MVUserDataItemList(const MVUserData& userData)
{
    auto data = MVUserDataGetItem(userData, MVFourCC("meta"), 1);
    if (!data)
        return std::nullopt;
    try {
        return MVParseMetadata(*data);
    } catch (const MVMalformedAtom&) {
        return std::nullopt;
    }
}

void MVUserDataSetItemList(MVUserData& userData, const MVMetadata& list)
{
    MVBytes atom = MVSerializeMetadataAtom(list);
    const size_t header
        = atom.size() >= 4 && atom[0] == 0 && atom[1] == 0 && atom[2] == 0 && atom[3] == 1 ? 16 : 8;
    MVUserDataSetItem(userData, MVFourCC("meta"), 1, MVBytes(atom.begin() + ptrdiff_t(header), atom.end()));
}

uint16_t MVLanguageForLocale(const std::string& locale)
{
    static const std::map<std::string, uint16_t> classic
        = { { "en", 0 }, { "fr", 1 }, { "de", 2 }, { "it", 3 }, { "nl", 4 }, { "sv", 5 }, { "es", 6 },
              { "da", 7 }, { "pt", 8 }, { "nb", 9 }, { "no", 9 }, { "he", 10 }, { "ja", 11 }, { "ar", 12 },
              { "fi", 13 }, { "el", 14 }, { "is", 15 }, { "tr", 17 }, { "zh", 19 }, { "ko", 23 } };
    std::string language = locale.substr(0, locale.find_first_of("_-"));
    if (auto it = classic.find(language); it != classic.end())
        return it->second;
    if (auto packed = MVPackedLanguage(language))
        return *packed;
    return 0;
}
