// User data items by type and index, text items and the annotation map, and the changes an editor makes
// to texts wherever the writers of a file keep them.
#include "platform/basekit/strings.h"
#include "platform/mvkit/atoms/movie_atom_writer.h"
#include "platform/mvkit/atoms/movie_file_reader.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/sample_text_description.h"
#include "platform/mvkit/user_data.h"
#include "platform/mvkit/xmp_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

constexpr uint32_t nsav = MVFourCC("nsav");
constexpr uint32_t plug = MVFourCC("plug");
constexpr uint32_t copyright = 0xA9637079; // ©cpy
constexpr uint32_t fullName = 0xA96E616D; // ©nam
constexpr uint32_t artist = 0xA9415254; // ©ART
constexpr uint32_t comment = 0xA9636D74; // ©cmt
const uint16_t und = *MVPackedLanguage("und");

MVBytes codeBytes(uint32_t code)
{
    return { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code) };
}

// A 'meta' item of the user data: an item list under `handler` ('mdir': keyed by codes, 'mdta': by names).
void addItemList(
    MVUserData& u, uint32_t handler, const std::vector<std::pair<MVMetadataKey, std::string>>& texts)
{
    MVMetadata list;
    list.isFullAtom = handler == MVFourCC("mdir");
    list.handler.componentSubtype = handler;
    for (const auto& [key, text] : texts)
        list.items.push_back({ key, { MVMakeMetadataUTF8(text) }, {} });
    MVBytes atom = MVSerializeMetadataAtom(list);
    MVUserDataAddItem(u, MVFourCC("meta"), MVBytes(atom.begin() + 8, atom.end()));
}

// The texts of the item list: key (a code's bytes or a name) → every text stored under it.
std::map<std::string, std::vector<std::string>> itemListTexts(const MVUserData& u)
{
    std::map<std::string, std::vector<std::string>> out;
    auto data = MVUserDataGetItem(u, MVFourCC("meta"), 1);
    if (!data)
        return out;
    for (const auto& item : MVParseMetadata(*data).items)
        for (const auto& v : item.values)
            out[std::string(item.key.keyValue.begin(), item.key.keyValue.end())].push_back(
                std::string(v.bytes.begin(), v.bytes.end()));
    return out;
}

std::vector<MVInternationalText> classicEntries(const MVUserData& u, uint32_t type)
{
    auto data = MVUserDataGetItem(u, type, 1);
    return data ? MVParseInternationalText(*data).value_or(std::vector<MVInternationalText> {})
                : std::vector<MVInternationalText> {};
}

std::string key(uint32_t code)
{
    auto b = codeBytes(code);
    return std::string(b.begin(), b.end());
}

TEST(UserData, ItemsByTypeAndIndex)
{
    MVUserData u;
    MVUserDataAddItem(u, nsav, { 1 });
    MVUserDataAddItem(u, plug, { 2 });
    MVUserDataAddItem(u, nsav, { 3 }); // goes after the other 'nsav', before 'plug'
    EXPECT_EQ(MVUserDataCountItems(u, nsav), 2);
    EXPECT_EQ(MVUserDataTypes(u), (std::vector<uint32_t> { nsav, plug }));
    EXPECT_EQ(u.items[1].data, MVBytes { 3 });
    struct Case {
        uint32_t type;
        int index;
        std::optional<MVBytes> data;
    };
    const Case cases[] = { { nsav, 1, MVBytes { 1 } }, { nsav, 2, MVBytes { 3 } }, { nsav, 3, std::nullopt },
        { nsav, 0, std::nullopt }, { nsav, -1, std::nullopt }, { MVFourCC("none"), 1, std::nullopt } };
    for (const auto& c : cases)
        EXPECT_EQ(MVUserDataGetItem(u, c.type, c.index), c.data) << c.index;

    EXPECT_TRUE(MVUserDataSetItem(u, nsav, 2, { 9 }));
    EXPECT_TRUE(MVUserDataSetItem(u, nsav, 3, { 10 })); // count + 1 appends
    EXPECT_FALSE(MVUserDataSetItem(u, nsav, 9, { 11 }));
    EXPECT_TRUE(MVUserDataRemoveItem(u, nsav, 1));
    EXPECT_FALSE(MVUserDataRemoveItem(u, nsav, 5));
    EXPECT_EQ(MVUserDataGetItem(u, nsav, 1), MVBytes { 9 });
    EXPECT_EQ(MVUserDataCountItems(u, nsav), 2);
}

TEST(UserData, TextItemsKeepOtherLanguages)
{
    MVUserData u;
    MVUserDataSetText(u, copyright, "2026 Movara", 0);
    MVUserDataSetText(u, copyright, "2026 Movara (fr)", MVLanguageForLocale("fr_CA"));
    EXPECT_EQ(MVUserDataGetText(u, copyright), "2026 Movara (fr)"); // the last set comes first
    auto texts = MVParseInternationalText(*MVUserDataGetItem(u, copyright, 1));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->size(), 2u);
    MVUserDataSetText(u, copyright, "", 1);
    EXPECT_EQ(MVUserDataGetText(u, copyright), "2026 Movara");
    MVUserDataSetText(u, copyright, "", 0);
    EXPECT_EQ(MVUserDataCountItems(u, copyright), 0);
    // A damaged text item reads as no text rather than garbage.
    MVUserDataAddItem(u, fullName, { 0x40, 0, 0, 0, 'x' });
    EXPECT_EQ(MVUserDataGetText(u, fullName), std::nullopt);
}

TEST(UserData, AnnotationsAreTheTextItemsByCode)
{
    MVUserData u;
    MVUserDataSetText(u, fullName, "A Movie");
    MVUserDataSetText(u, copyright, "Someone");
    MVUserDataAddItem(u, nsav, { 1 });
    auto annotations = MVUserDataAnnotations(u);
    EXPECT_EQ(
        annotations, (std::map<std::string, std::string> { { "©cpy", "Someone" }, { "©nam", "A Movie" } }));
}

// 3GPP files keep their texts in boxes of their own (a language, then the text up to a zero byte; an
// album box may add a track number): they read as the classic codes and change in place.
TEST(UserData, ThreeGPPTextBoxesAreAnnotations)
{
    const uint32_t titl = MVFourCC("titl"), albm = MVFourCC("albm");
    MVUserData u;
    MVUserDataAddItem(u, titl, { 0, 0, 0, 0, 0x15, 0xC7, 'H', 'i', 0 });
    MVUserDataAddItem(u, albm, { 0, 0, 0, 0, 0x15, 0xC7, 'L', 'P', 0, 7 });
    MVUserDataAddItem(u, MVFourCC("auth"), { 0, 0, 0, 0, 0x15 }); // cut short: no text
    EXPECT_EQ(MVUserDataGetText(u, fullName), "Hi");
    EXPECT_EQ(MVUserDataAnnotations(u),
        (std::map<std::string, std::string> { { "©alb", "LP" }, { "©nam", "Hi" } }));

    MVUserDataSetText(u, 0xA9616C62, "Album"); // ©alb: the track number stays
    EXPECT_EQ(
        MVUserDataGetItem(u, albm, 1), (MVBytes { 0, 0, 0, 0, 0x15, 0xC7, 'A', 'l', 'b', 'u', 'm', 0, 7 }));
    EXPECT_EQ(MVUserDataCountItems(u, 0xA9616C62), 0);
    MVUserDataSetText(u, fullName, "");
    EXPECT_EQ(MVUserDataCountItems(u, titl), 0);
    EXPECT_EQ(MVUserDataGetText(u, fullName), std::nullopt);
}

// What an editor changes: the text in every place a writer keeps it, each in its own language, with no
// second entry beside it; a new text goes where the others are; a removed one goes from everywhere.
TEST(UserData, ReplacedTextsStayWhereTheFileKeepsThem)
{
    const std::string xmp = "<x:xmpmeta><rdf:RDF><rdf:Description><dc:title>Old Title</dc:title>"
                            "</rdf:Description></rdf:RDF></x:xmpmeta>";
    struct Case {
        const char* layout;
        std::function<void(MVUserData&)> make;
        std::function<void(const MVUserData&)> check;
    };
    const Case cases[] = {
        { "classic items in an ISO language",
            [](MVUserData& u) {
                MVUserDataAddItem(u, fullName, MVSerializeInternationalText({ { und, "Old Title" } }));
                MVUserDataAddItem(u, comment, MVSerializeInternationalText({ { und, "Old Comment" } }));
            },
            [](const MVUserData& u) {
                EXPECT_EQ(
                    classicEntries(u, fullName), (std::vector<MVInternationalText> { { und, "New Title" } }));
                // A new one joins the others in their language.
                EXPECT_EQ(
                    classicEntries(u, artist), (std::vector<MVInternationalText> { { und, "New Artist" } }));
                EXPECT_EQ(MVUserDataCountItems(u, comment), 0);
            } },
        { "item list by code",
            [](MVUserData& u) {
                addItemList(u, MVFourCC("mdir"),
                    { { MVMetadataKey { 0, codeBytes(fullName) }, "Old Title" },
                        { MVMetadataKey { 0, codeBytes(comment) }, "Old Comment" } });
            },
            [](const MVUserData& u) {
                EXPECT_EQ(itemListTexts(u),
                    (std::map<std::string, std::vector<std::string>> {
                        { key(fullName), { "New Title" } }, { key(artist), { "New Artist" } } }));
                EXPECT_EQ(MVUserDataCountItems(u, fullName) + MVUserDataCountItems(u, artist), 0);
            } },
        { "item list by name",
            [](MVUserData& u) {
                addItemList(u, MVFourCC("mdta"),
                    { { MVMakeMetadataKey("title"), "Old Title" },
                        { MVMakeMetadataKey("comment"), "Old Comment" },
                        { MVMakeMetadataKey("encoder"), "Writer 1.0" } });
            },
            [](const MVUserData& u) {
                EXPECT_EQ(itemListTexts(u),
                    (std::map<std::string, std::vector<std::string>> { { "title", { "New Title" } },
                        { "encoder", { "Writer 1.0" } }, { "artist", { "New Artist" } } }));
                EXPECT_EQ(MVUserDataCountItems(u, fullName) + MVUserDataCountItems(u, artist), 0);
            } },
        { "3GPP boxes",
            [](MVUserData& u) {
                MVUserDataAddItem(u, MVFourCC("titl"), { 0, 0, 0, 0, 0x15, 0xC7, 'O', 'l', 'd', 0 });
                MVUserDataAddItem(u, comment, MVSerializeInternationalText({ { 0, "Old Comment" } }));
            },
            [](const MVUserData& u) {
                EXPECT_EQ(MVUserDataGetItem(u, MVFourCC("titl"), 1),
                    (MVBytes { 0, 0, 0, 0, 0x15, 0xC7, 'N', 'e', 'w', ' ', 'T', 'i', 't', 'l', 'e', 0 }));
                EXPECT_EQ(MVUserDataCountItems(u, fullName), 0);
                // A classic item among the texts: the artist joins it there (no 3GPP box has an artist).
                EXPECT_EQ(
                    classicEntries(u, artist), (std::vector<MVInternationalText> { { 0, "New Artist" } }));
            } },
        { "item list with an XMP packet",
            [&](MVUserData& u) {
                addItemList(
                    u, MVFourCC("mdir"), { { MVMetadataKey { 0, codeBytes(fullName) }, "Old Title" } });
                MVUserDataAddItem(u, MVFourCC("XMP_"), MVBytes(xmp.begin(), xmp.end()));
            },
            [](const MVUserData& u) {
                auto packet = *MVUserDataGetItem(u, MVFourCC("XMP_"), 1);
                EXPECT_EQ(
                    MVXMPElementText(std::string(packet.begin(), packet.end()), "dc:title"), "New Title");
                EXPECT_EQ(itemListTexts(u).at(key(fullName)), std::vector<std::string> { "New Title" });
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        MVUserData u;
        c.make(u);
        MVUserDataReplaceText(u, fullName, "New Title", 2); // German where nothing says otherwise
        MVUserDataReplaceText(u, artist, "New Artist", 2);
        MVUserDataReplaceText(u, comment, "", 2);
        EXPECT_EQ(MVUserDataGetText(u, fullName), "New Title");
        EXPECT_EQ(MVUserDataGetText(u, artist), "New Artist");
        EXPECT_EQ(MVUserDataGetText(u, comment), std::nullopt);
        c.check(u);
    }
}

TEST(UserData, ReplacedTextKeepsTranslationsAndHoldsEveryCharacter)
{
    MVUserData u;
    MVUserDataAddItem(u, fullName,
        MVSerializeInternationalText(
            { { 0, "Old" }, { 1, "Vieux" }, { *MVPackedLanguage("eng"), "Old too" } }));
    MVUserDataAddItem(u, fullName, MVSerializeInternationalText({ { 0, "A second item" } }));
    // The classic English encoding cannot hold the snowman: the entry becomes English by its ISO code,
    // and the other English entry goes.
    MVUserDataReplaceText(u, fullName, "Snow \u2603", 0);
    EXPECT_EQ(classicEntries(u, fullName),
        (std::vector<MVInternationalText> { { *MVPackedLanguage("eng"), "Snow \u2603" }, { 1, "Vieux" } }));
    EXPECT_EQ(MVUserDataCountItems(u, fullName), 1);
    MVUserDataReplaceText(u, fullName, "Plain", 0);
    EXPECT_EQ(
        classicEntries(u, fullName).front(), (MVInternationalText { *MVPackedLanguage("eng"), "Plain" }));
    // A code outside the text codes is a classic item alone, in the language of the others.
    MVUserDataReplaceText(u, MVFourCC("year"), "1999", 0);
    EXPECT_EQ(classicEntries(u, MVFourCC("year")),
        (std::vector<MVInternationalText> { { *MVPackedLanguage("eng"), "1999" } }));
    // The first text of a user data is in the language asked for.
    MVUserData fresh;
    MVUserDataReplaceText(fresh, artist, "Neu", 2);
    EXPECT_EQ(classicEntries(fresh, artist), (std::vector<MVInternationalText> { { 2, "Neu" } }));
}

// An item holds at most 65535 bytes of text: a longer one loses whole characters, never half of one, so that
// readers still find text there.
TEST(UserData, ATextTooLongForItsItemLosesWholeCharacters)
{
    std::string accents;
    for (int i = 0; i < 33000; ++i)
        accents += "\u00e9"; // two bytes each
    for (uint16_t language : { uint16_t(*MVPackedLanguage("eng")), uint16_t(0) }) {
        SCOPED_TRACE(language);
        auto back = MVParseInternationalText(MVSerializeInternationalText({ { language, accents } }));
        ASSERT_TRUE(back && back->size() == 1);
        EXPECT_TRUE(HXString::isValidUTF8(back->front().text));
        // In the classic 8-bit encoding each accent is one byte, and the whole text fits.
        EXPECT_EQ(back->front().text, language ? accents.substr(0, 2 * 32767) : accents);
    }
    auto sample = MVTextSampleString(MVMakeTextSample(accents));
    ASSERT_TRUE(sample);
    EXPECT_EQ(*sample, accents.substr(0, 2 * 32767));
}

// A track's texts go where other programs read a track's texts: its item list (made when it has none), in
// UTF-8. An older classic item of the code goes, unless it keeps translations, which stay with it; a movie's
// texts stay where they were.
TEST(UserData, TrackTextsGoIntoTheTracksItemList)
{
    using Texts = std::map<std::string, std::vector<std::string>>;
    struct Case {
        const char* layout;
        std::function<void(MVUserData&)> make;
        Texts list; // the item list after
        std::vector<MVInternationalText> classic; // the classic title after
    } cases[] = {
        { "no texts", [](MVUserData&) {}, { { key(fullName), { "Titel \u00FC" } } }, {} },
        { "an older classic item",
            [](MVUserData& u) {
                MVUserDataAddItem(u, fullName, MVSerializeInternationalText({ { 0, "Old \u00FC" } }));
            },
            { { key(fullName), { "Titel \u00FC" } } }, {} },
        { "an item list",
            [](MVUserData& u) {
                addItemList(u, MVFourCC("mdir"), { { MVMetadataKey { 0, codeBytes(comment) }, "Note" } });
            },
            { { key(comment), { "Note" } }, { key(fullName), { "Titel \u00FC" } } }, {} },
        { "a classic item with a translation",
            [](MVUserData& u) {
                MVUserDataAddItem(
                    u, fullName, MVSerializeInternationalText({ { 0, "Old" }, { 1, "Vieux" } }));
            },
            {}, { { 0, "Titel \u00FC" }, { 1, "Vieux" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        MVUserData u;
        c.make(u);
        MVUserDataReplaceText(u, fullName, "Titel \u00FC", 0, MVUserDataOwner::Track);
        EXPECT_EQ(MVUserDataGetText(u, fullName), "Titel \u00FC");
        EXPECT_EQ(itemListTexts(u), c.list);
        EXPECT_EQ(classicEntries(u, fullName), c.classic);
    }
    MVUserData movie;
    MVUserDataReplaceText(movie, fullName, "Titel \u00FC", 0);
    EXPECT_EQ(classicEntries(movie, fullName), (std::vector<MVInternationalText> { { 0, "Titel \u00FC" } }));
    EXPECT_TRUE(itemListTexts(movie).empty());
}

TEST(UserData, XMPElements)
{
    struct Case {
        const char* packet;
        std::optional<std::string> title;
        std::optional<std::string> replaced; // by "A & B"
        std::optional<std::string> removed;
    };
    const Case cases[] = {
        { "<d><dc:title>Old</dc:title><dc:titles>x</dc:titles></d>", "Old",
            "<d><dc:title>A &amp; B</dc:title><dc:titles>x</dc:titles></d>",
            "<d><dc:titles>x</dc:titles></d>" },
        { "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T &lt;1&gt; &#233;</rdf:li>"
          "<rdf:li xml:lang=\"fr\">F</rdf:li></rdf:Alt></dc:title>",
            "T <1> \xC3\xA9",
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; B</rdf:li>"
            "<rdf:li xml:lang=\"fr\">F</rdf:li></rdf:Alt></dc:title>",
            "" },
        { "<dc:title/>", std::nullopt, std::nullopt, std::nullopt },
        { "<dc:title>cut short", std::nullopt, std::nullopt, std::nullopt },
        { "<dc:creator>Someone</dc:creator>", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(MVXMPElementText(c.packet, "dc:title"), c.title);
        EXPECT_EQ(MVXMPReplacingElementText(c.packet, "dc:title", "A & B"), c.replaced);
        EXPECT_EQ(MVXMPReplacingElementText(c.packet, "dc:title", ""), c.removed);
    }
}

TEST(UserData, LanguageForLocale)
{
    struct Case {
        const char* locale;
        uint16_t language;
    };
    const Case cases[] = { { "", 0 }, { "en", 0 }, { "en_US", 0 }, { "fr", 1 }, { "de-CH", 2 }, { "ja", 11 },
        { "fin", *MVPackedLanguage("fin") }, { "xx", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(MVLanguageForLocale(c.locale), c.language) << c.locale;
}

} // namespace
