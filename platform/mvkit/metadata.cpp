/*
 * Reads and edits metadata items by key, data type and locale, and sends annotation texts to the
 * user data, the metadata or both. Every lookup goes through sameKey, where namespace 0 on either
 * side matches any namespace. Adding an item first turns a metadata without a handler into a fresh
 * container that keeps its items. Setting an item removes the old values for the value's locale,
 * then adds the new one. The last two functions move keyed items between a user-data item list
 * with an 'mdta' handler and the object's own metadata.
 */
#include "platform/mvkit/metadata.h"

#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/user_data.h"

#include <algorithm>
#include <map>

MVBytes MVMetadataKeyBytes(uint32_t code)
{
    // Big-endian: 0x11223344 gives {0x11, 0x22, 0x33, 0x44}.
    return { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code) };
}

uint32_t MVMetadataLocaleForIdentifier(const std::string& locale)
{
    // Language as a packed ISO 639-2/T code in the high half, the country's two letters in the low half.
    static const std::map<std::string, std::string> threeLetters
        = { { "en", "eng" }, { "fr", "fra" }, { "de", "deu" }, { "it", "ita" }, { "es", "spa" },
              { "nl", "nld" }, { "sv", "swe" }, { "da", "dan" }, { "pt", "por" }, { "fi", "fin" },
              { "ja", "jpn" }, { "zh", "zho" }, { "ko", "kor" }, { "no", "nor" }, { "nb", "nob" } };
    // The language ends at the first '_' or '-'; with neither, the whole identifier is the
    // language. For "fr_CA", cut is 2 and "fr" becomes "fra".
    size_t cut = locale.find_first_of("_-");
    std::string language = locale.substr(0, cut);
    if (auto it = threeLetters.find(language); it != threeLetters.end())
        language = it->second;
    auto packed = MVPackedLanguage(language);
    // A language that cannot be packed gives 0, the "any" locale, even if a country was given.
    if (!packed)
        return 0;
    uint32_t country = 0;
    // A country counts only when exactly two characters follow the separator: "en_US" has size 5
    // == 2 + 3, giving ('U' << 8) | 'S'. "zh-Hant-TW" gets no country.
    if (cut != std::string::npos && locale.size() == cut + 3)
        country = (uint32_t(uint8_t(locale[cut + 1])) << 8) | uint8_t(locale[cut + 2]);
    return (uint32_t(*packed) << 16) | country;
}

static bool sameKey(const MVMetadataKey& a, const MVMetadataKey& b)
{
    // Items of a 'meta' without keys carry namespace 0; a code matches them whatever the namespace.
    return a.keyValue == b.keyValue
        && (a.keyNamespace == b.keyNamespace || a.keyNamespace == 0 || b.keyNamespace == 0);
}

int MVMetadataCountItems(const MVMetadata& metadata, const MVMetadataKey& key)
{
    // Counts items, not the values inside them.
    return int(std::count_if(
        metadata.items.begin(), metadata.items.end(), [&key](auto& i) { return sameKey(i.key, key); }));
}

std::optional<MVMetadataValue> MVMetadataFirstValue(
    const MVMetadata& metadata, const MVMetadataKey& key, std::optional<uint32_t> dataType, uint32_t locale)
{
    // Items are scanned in order, and the first fitting value wins. Asking for locale 0 accepts
    // every value, and a value with locale 0 fits any asked locale.
    for (auto& item : metadata.items) {
        if (!sameKey(item.key, key))
            continue;
        for (auto& v : item.values)
            if ((!dataType || v.dataType == *dataType)
                && (locale == 0 || v.locale == 0 || v.locale == locale))
                return v;
    }
    return std::nullopt;
}

// A 'meta' that was never read from a file gets the handler of the player's own items.
static void makeContainer(MVMetadata& metadata)
{
    // A componentSubtype of 0 means no handler. Only the items survive; every other field comes
    // from the new container.
    if (metadata.handler.componentSubtype == 0) {
        auto container = MVMakeMetadataContainer();
        container.items = std::move(metadata.items);
        metadata = std::move(container);
    }
}

void MVMetadataAddItem(MVMetadata& metadata, const MVMetadataKey& key, const MVMetadataValue& value)
{
    makeContainer(metadata);
    MVMetadataItem item;
    item.key = key;
    item.values.push_back(value);
    metadata.items.push_back(std::move(item));
}

int MVMetadataRemoveItems(MVMetadata& metadata, const MVMetadataKey& key, uint32_t locale)
{
    int removed = 0;
    for (auto& item : metadata.items) {
        if (!sameKey(item.key, key))
            continue;
        // Locale 0 removes every value of a matching item. Any other locale removes only values
        // with exactly that locale, so values with locale 0 stay.
        removed += int(
            std::erase_if(item.values, [locale](auto& v) { return locale == 0 || v.locale == locale; }));
    }
    // Sweeps every item, not only the matching ones: any item with no values and no other children
    // is dropped.
    std::erase_if(metadata.items, [](auto& i) { return i.values.empty() && i.otherChildren.empty(); });
    return removed;
}

void MVMetadataSetItem(MVMetadata& metadata, const MVMetadataKey& key, const MVMetadataValue& value)
{
    // A value with locale 0 therefore replaces all the values of the key; a localized value
    // replaces only its own locale.
    MVMetadataRemoveItems(metadata, key, value.locale);
    MVMetadataAddItem(metadata, key, value);
}

void MVMetadataRemoveAll(MVMetadata& metadata)
{
    metadata.items.clear();
}

static MVMetadataKey keyFor(uint32_t keyFormat, const MVBytes& key)
{
    MVMetadataKey k;
    // Every key format except reverse DNS, 'comn' included, maps to the 'udta' namespace.
    k.keyNamespace = keyFormat == MVMetadataKeyFormatReverseDNS ? MVFourCC("mdta") : MVFourCC("udta");
    k.keyValue = key;
    return k;
}

static uint32_t codeOf(const MVBytes& key)
{
    uint32_t code = 0;
    // Keys are padded with spaces or cut to four bytes: {'a','b'} becomes 'a','b',' ',' '.
    for (size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < key.size() ? key[i] : uint8_t(' '));
    return code;
}

std::optional<std::string> MVAnnotationValue(const MVUserData& userData, const MVMetadata& metadata,
    uint32_t storage, uint32_t keyFormat, const MVBytes& key)
{
    // The user-data text wins; the metadata is only consulted when the user data has none.
    if ((storage == MVMetadataStorageAny || storage == MVMetadataStorageUserData)
        && keyFormat != MVMetadataKeyFormatReverseDNS) {
        if (auto text = MVUserDataGetText(userData, codeOf(key)))
            return text;
    }
    if (storage == MVMetadataStorageAny || storage == MVMetadataStorageMetadata) {
        if (auto v = MVMetadataFirstValue(metadata, keyFor(keyFormat, key), MVMetadataDataTypeUTF8))
            return MVMetadataString(*v);
    }
    return std::nullopt;
}

void MVSetAnnotation(MVUserData& userData, MVMetadata& metadata, uint32_t storage, uint32_t keyFormat,
    const MVBytes& key, const std::string& locale, const std::string& text)
{
    // An empty text removes with the same storage, key format and locale.
    if (text.empty()) {
        MVRemoveAnnotation(userData, metadata, storage, keyFormat, key, locale);
        return;
    }
    if (storage == MVMetadataStorageUserData && keyFormat != MVMetadataKeyFormatReverseDNS)
        MVUserDataSetText(userData, codeOf(key), text, MVLanguageForLocale(locale));
    if (storage == MVMetadataStorageMetadata) {
        auto value = MVMakeMetadataUTF8(text);
        value.locale = MVMetadataLocaleForIdentifier(locale);
        MVMetadataSetItem(metadata, keyFor(keyFormat, key), value);
    }
}

void MVRemoveAnnotation(MVUserData& userData, MVMetadata& metadata, uint32_t storage, uint32_t keyFormat,
    const MVBytes& key, const std::string& locale)
{
    if ((storage == MVMetadataStorageAny || storage == MVMetadataStorageUserData)
        && keyFormat != MVMetadataKeyFormatReverseDNS)
        MVUserDataSetText(userData, codeOf(key), {}, MVLanguageForLocale(locale));
    if (storage == MVMetadataStorageAny || storage == MVMetadataStorageMetadata)
        MVMetadataRemoveItems(metadata, keyFor(keyFormat, key), MVMetadataLocaleForIdentifier(locale));
}

static bool isKeyedList(const MVMetadata& list)
{
    return list.handler.componentSubtype == MVFourCC("mdta");
}

static bool holdsNamedItemsOnly(const MVMetadata& metadata)
{
    return std::all_of(metadata.items.begin(), metadata.items.end(),
        [](const MVMetadataItem& item) { return item.key.keyNamespace == MVFourCC("mdta"); });
}

void MVMetadataTakeItemsFromUserData(MVUserData& userData, MVMetadata& metadata)
{
    auto list = MVUserDataItemList(userData);
    // Nothing moves unless the list exists, has the 'mdta' handler, and the metadata holds only
    // 'mdta'-namespace items.
    if (!list || !isKeyedList(*list) || !holdsNamedItemsOnly(metadata))
        return;
    // Text keys stay in front in their order; taken marks the first non-text item.
    auto taken = std::stable_partition(list->items.begin(), list->items.end(),
        [](const MVMetadataItem& item) { return MVUserDataIsTextKey(item.key); });
    if (taken == list->items.end())
        return;
    makeContainer(metadata);
    for (auto it = taken; it != list->items.end(); ++it)
        if (MVMetadataCountItems(metadata, it->key) == 0)
            metadata.items.push_back(*it);
    list->items.erase(taken, list->items.end());
    MVUserDataSetItemList(userData, *list);
}

bool MVMetadataPutItemsIntoUserData(MVUserData& userData, const MVMetadata& metadata)
{
    auto list = MVUserDataItemList(userData);
    if (!list || !isKeyedList(*list) || !holdsNamedItemsOnly(metadata))
        return false;
    for (const auto& item : metadata.items) {
        // Keys are compared exactly here, not with sameKey. Each item moves to the end of the
        // list, and list items absent from the metadata stay.
        std::erase_if(list->items, [&](const MVMetadataItem& i) { return i.key == item.key; });
        list->items.push_back(item);
    }
    MVUserDataSetItemList(userData, *list);
    // True means the metadata now lives in the list.
    return true;
}
