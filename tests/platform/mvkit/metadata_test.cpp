// Metadata items by key, type and locale, and the annotation calls over both storages.
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/metadata.h"
#include "platform/mvkit/user_data.h"

#include <gtest/gtest.h>

namespace {

// Copies each char of s into a byte vector with no terminator, which is the raw key form the
// annotation calls take for reverse-DNS keys.
MVBytes bytes(const std::string& s)
{
    return { s.begin(), s.end() };
}

TEST(Metadata, ItemsByKeyTypeAndLocale)
{
    MVMetadata m;
    auto rating = MVMakeMetadataKey("com.example.rating");
    auto title = MVMakeMetadataKey("com.example.title");
    // The container starts empty, so this first add is what gives it the handler checked on the
    // next line.
    MVMetadataAddItem(m, rating, MVMakeMetadataFloat32(4.5f));
    EXPECT_EQ(m.handler.componentSubtype, MVFourCC("mdta")); // a new container gets its handler
    auto english = MVMakeMetadataUTF8("Hello");
    english.locale = MVMetadataLocaleForIdentifier("en");
    auto french = MVMakeMetadataUTF8("Bonjour");
    french.locale = MVMetadataLocaleForIdentifier("fr");
    MVMetadataAddItem(m, title, english);
    MVMetadataAddItem(m, title, french);
    // Both titles share one key and differ only by locale, and adding never replaces, so the count
    // is 2.
    EXPECT_EQ(MVMetadataCountItems(m, title), 2);

    // The lookup filters by data type. 4.5 is 1.001b × 2^2: sign 0, biased exponent 129, fraction
    // starting 001, which gives 0x40900000 and so the four bytes below.
    auto value = MVMetadataFirstValue(m, rating, MVMetadataDataTypeFloat32BE);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->bytes, (MVBytes { 0x40, 0x90, 0, 0 })); // 4.5 as a big-endian float
    // The same key asked for as UTF-8 finds nothing: an item whose type differs is passed over,
    // not converted.
    EXPECT_EQ(MVMetadataFirstValue(m, rating, MVMetadataDataTypeUTF8), std::nullopt);
    // With no type given, the locale alone picks among the two title items.
    EXPECT_EQ(MVMetadataString(*MVMetadataFirstValue(m, title, std::nullopt, french.locale)), "Bonjour");

    auto replaced = MVMakeMetadataUTF8("Salut");
    replaced.locale = french.locale;
    // Setting replaces only the title whose locale matches, so the English item stays and the
    // count is still 2.
    MVMetadataSetItem(m, title, replaced);
    EXPECT_EQ(MVMetadataCountItems(m, title), 2);
    EXPECT_EQ(MVMetadataString(*MVMetadataFirstValue(m, title, std::nullopt, french.locale)), "Salut");
    // Removing with a locale takes only the matching English item (1 removed); without a locale
    // the remaining French item goes (1 again).
    EXPECT_EQ(MVMetadataRemoveItems(m, title, english.locale), 1);
    EXPECT_EQ(MVMetadataRemoveItems(m, title), 1);
    EXPECT_EQ(MVMetadataCountItems(m, title), 0);
    // This also clears the rating item, which no call above removed.
    MVMetadataRemoveAll(m);
    EXPECT_TRUE(m.items.empty());
}

TEST(Metadata, AnnotationsInEachStorage)
{
    // A four-char code as key bytes, in the user-data key format used by every annotation call
    // below.
    const MVBytes author = MVMetadataKeyBytes(0xA9617574); // ©aut
    // Each case names the storage to write and where the annotation should then be found.
    struct Case {
        const char* name;
        uint32_t storage;
        bool inUserData;
        bool inMetadata;
    };
    const Case cases[] = {
        { "user data", MVMetadataStorageUserData, true, false },
        { "metadata", MVMetadataStorageMetadata, false, true },
    };
    // Fresh containers for each case, so each count reflects only that case's write.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MVUserData u;
        MVMetadata m;
        // Writes into the requested storage only: the counts show the other one stays empty.
        MVSetAnnotation(u, m, c.storage, MVMetadataKeyFormatUserData, author, "en", "Ann Author");
        EXPECT_EQ(MVUserDataCountItems(u, 0xA9617574), c.inUserData ? 1 : 0);
        EXPECT_EQ(MVMetadataCountItems(m, MVMakeMetadataKey(0xA9617574)), c.inMetadata ? 1 : 0);
        // Any-storage lookup finds the text whichever storage holds it.
        EXPECT_EQ(
            MVAnnotationValue(u, m, MVMetadataStorageAny, MVMetadataKeyFormatUserData, author), "Ann Author");
        EXPECT_EQ(MVAnnotationValue(u, m, c.storage, MVMetadataKeyFormatUserData, author), "Ann Author");
        // Setting the empty text removes it.
        MVSetAnnotation(u, m, c.storage, MVMetadataKeyFormatUserData, author, "en", "");
        EXPECT_EQ(
            MVAnnotationValue(u, m, MVMetadataStorageAny, MVMetadataKeyFormatUserData, author), std::nullopt);
    }
    // Reverse-DNS keys live only in the metadata.
    MVUserData u;
    MVMetadata m;
    // A reverse-DNS key with an empty language, written to the metadata storage.
    MVSetAnnotation(u, m, MVMetadataStorageMetadata, MVMetadataKeyFormatReverseDNS, bytes("com.example.note"),
        "", "a note");
    EXPECT_EQ(MVAnnotationValue(
                  u, m, MVMetadataStorageAny, MVMetadataKeyFormatReverseDNS, bytes("com.example.note")),
        "a note");
    // Removal through any storage leaves no item at all, including none the write might have
    // added.
    MVRemoveAnnotation(
        u, m, MVMetadataStorageAny, MVMetadataKeyFormatReverseDNS, bytes("com.example.note"), "");
    EXPECT_TRUE(m.items.empty());
}

} // namespace

namespace {

// A movie's user data holding a keyed item list (as some writers keep their tags) and its own metadata:
// on reading, the texts stay in the list and the other items join the metadata; on writing, all go into
// the list, which stays the movie's one key table. A list by codes has no key table: nothing moves.
TEST(Metadata, AKeyedListInTheUserDataHoldsTheMetadataToo)
{
    // Builds a full-atom container with the given handler subtype, one UTF-8 item per pair, and
    // stores it as the user data's item list.
    auto list = [](uint32_t handler, std::vector<std::pair<std::string, std::string>> items) {
        MVMetadata l;
        l.isFullAtom = true;
        l.handler.componentSubtype = handler;
        for (const auto& [key, text] : items)
            l.items.push_back({ MVMakeMetadataKey(key), { MVMakeMetadataUTF8(text) }, {} });
        MVUserData u;
        MVUserDataSetItemList(u, l);
        return u;
    };
    // Keys as strings in item order, so the checks below also test ordering.
    auto keys = [](const MVMetadata& m) {
        std::vector<std::string> out;
        for (const auto& item : m.items)
            out.emplace_back(item.key.keyValue.begin(), item.key.keyValue.end());
        return out;
    };
    // A keyed ("mdta") list holding a text key and a key that own also has.
    MVUserData keyed = list(MVFourCC("mdta"), { { "title", "T" }, { "com.example.gain", "from the list" } });
    MVMetadata own;
    MVMetadataAddItem(own, MVMakeMetadataKey("com.example.gain"), MVMakeMetadataUTF8("own"));
    MVMetadataAddItem(own, MVMakeMetadataKey("com.example.other"), MVMakeMetadataUTF8("x"));

    // The list's "title" stays there. Its gain item leaves the list without overwriting own's
    // gain, which keeps the value "own" and is not duplicated.
    MVMetadataTakeItemsFromUserData(keyed, own);
    EXPECT_EQ(keys(*MVUserDataItemList(keyed)), std::vector<std::string> { "title" });
    EXPECT_EQ(keys(own), (std::vector<std::string> { "com.example.gain", "com.example.other" }));
    EXPECT_EQ(MVMetadataString(*MVMetadataFirstValue(own, MVMakeMetadataKey("com.example.gain"))), "own");
    // The title left in the list is still readable through the user-data text call by code.
    EXPECT_EQ(MVUserDataGetText(keyed, 0xA96E616D), "T");

    // True for a keyed list: own's items are appended after the title, in own's order.
    EXPECT_TRUE(MVMetadataPutItemsIntoUserData(keyed, own));
    EXPECT_EQ(keys(*MVUserDataItemList(keyed)),
        (std::vector<std::string> { "title", "com.example.gain", "com.example.other" }));

    // A list by codes ("mdir"): taking leaves the whole user data equal to its copy, and putting
    // reports false, as it does with no list at all.
    MVUserData byCode = list(MVFourCC("mdir"), {});
    MVUserData before = byCode;
    MVMetadataTakeItemsFromUserData(byCode, own);
    EXPECT_EQ(byCode, before);
    EXPECT_FALSE(MVMetadataPutItemsIntoUserData(byCode, own));
    MVUserData none;
    EXPECT_FALSE(MVMetadataPutItemsIntoUserData(none, own));
}

} // namespace
