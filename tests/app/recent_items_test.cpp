// (Named to sort after preferences_test.cpp: that test wants to be the first to make the shared preferences.)
#include "shell_fixtures.h"

#include "document/composition_document.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

namespace {

using namespace movara::apptest;
using movara::test::runCommand;
using movara::test::TempDir;

// ---- The list's rules ----

TEST(RecentItemsEntryTest, EntriesKeepTheReferenceAndALongerName)
{
    // Each case pairs a data reference with the altname and dataRefType its entry must carry.
    struct Case {
        const char* name;
        MVDataReference reference;
        const char* altname;
        const char* type;
    };
    // A file reference gives type "alis" and an altname of the file name plus its folder behind
    // "...". A URL gives "url " and the whole URL. A reference to in-memory data gives "hndl" and
    // an empty altname.
    const Case cases[] = {
        { "file", MVDataReference::dataReferenceWithReferenceToFile("/home/u/Movies/A/clip.mov"),
            "clip.mov - .../A/clip.mov", "alis" },
        { "url",
            MVDataReference::dataReferenceWithReferenceToURL(
                *HXURL::URLWithString("http://h.example/x/live.mov")),
            "live.mov - http://h.example/x/live.mov", "url " },
        { "memory", MVDataReference::dataReferenceWithReferenceToData(nullptr), "", "hndl" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A memory reference is named "mem" here; the other kinds use their own name, e.g.
        // "clip.mov".
        std::string name = c.reference.kind() == MVDataReference::Kind::Memory ? "mem" : c.reference.name();
        auto entry = MVPRecentDocuments::entryForDataReference(name, c.reference);
        // Every entry has exactly four keys: its name plus altname, dataRefType and dataRef, the
        // last holding raw data.
        EXPECT_EQ(entry.size(), 4u);
        EXPECT_EQ(entry["altname"].stringValue(), c.altname);
        EXPECT_EQ(entry["dataRefType"].stringValue(), c.type);
        EXPECT_TRUE(entry["dataRef"].isData());
        // Only file and URL entries are turned back into references and compared with the
        // originals.
        if (c.reference.kind() != MVDataReference::Kind::Memory) {
            auto back = MVPRecentDocuments::dataReferenceOfEntry(entry);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, c.reference);
        }
    }
}

TEST(RecentItemsEntryTest, EntriesThatLeadNowhereAreRecognised)
{
    // A valid file entry; each case below spoils one key of a copy of it.
    auto good = MVPRecentDocuments::entryForDataReference(
        "a.mov", MVDataReference::dataReferenceWithReferenceToFile("/tmp/a.mov"));
    struct Case {
        const char* name;
        MVPRecentDocuments::Entry entry;
    };
    // Returns a copy of good without the key, so good stays whole for the other cases.
    auto without = [&](const char* key) {
        auto e = good;
        e.erase(key);
        return e;
    };
    // Returns a copy of good with the key replaced by value.
    auto with = [&](const char* key, HXPropertyList value) {
        auto e = good;
        e[key] = std::move(value);
        return e;
    };
    // The cases miss the bytes or the type, or store the bytes as text instead of data. One uses a
    // five-character type where the valid types have four characters. One gives bytes that do not
    // read as a reference record.
    const Case cases[] = {
        { "no bytes", without("dataRef") },
        { "no type", without("dataRefType") },
        { "bytes as text", with("dataRef", HXPropertyList(std::string("/tmp/a.mov"))) },
        { "type too long", with("dataRefType", HXPropertyList(std::string("alias"))) },
        { "garbage alias record", with("dataRef", HXPropertyList(HXData(std::string("\x01\x02", 2)))) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each spoiled entry yields an empty optional rather than a reference.
        EXPECT_FALSE(MVPRecentDocuments::dataReferenceOfEntry(c.entry).has_value());
    }
}

TEST(RecentItemsEntryTest, AddingMovesAnEqualEntryAndCutsToTheLimit)
{
    MVPRecentDocuments::List list;
    for (const char* path : { "/m/1.mov", "/m/2.mov", "/m/3.mov" })
        MVPRecentDocuments::addEntry(list, fileEntry(path), 3);
    // Joins the first character of each name in list order, most recent first, so after adding 1,
    // 2 and 3 it reads "321".
    auto names = [&] {
        std::string s;
        for (auto& e : list)
            s += e["name"].stringValue().substr(0, 1);
        return s;
    };
    EXPECT_EQ(names(), "321");
    // Re-adding 1 at limit 3 finds the equal entry, takes it from its place and puts it first:
    // "132", still three long.
    MVPRecentDocuments::addEntry(list, fileEntry("/m/1.mov"), 3);
    EXPECT_EQ(names(), "132") << "an equal entry moves to the top, the list does not grow";
    // Adding 4 to the full "132" puts 4 first and drops the last one, 2, giving "413".
    MVPRecentDocuments::addEntry(list, fileEntry("/m/4.mov"), 3);
    EXPECT_EQ(names(), "413") << "a full list loses exactly its oldest entry";
    // With the limit lowered to 1, the three entries plus 5 are cut to just "5".
    MVPRecentDocuments::addEntry(list, fileEntry("/m/5.mov"), 1);
    EXPECT_EQ(names(), "5") << "a list above a lowered limit comes down to it";
    auto missing = fileEntry("/m/6.mov");
    missing.erase("name");
    // An entry without a name is refused: addEntry returns false and the list is unchanged.
    EXPECT_FALSE(MVPRecentDocuments::addEntry(list, missing, 3));
    EXPECT_EQ(names(), "5");
    // Any negative limit clamps to zero.
    EXPECT_EQ(MVPRecentDocuments::clampedLimit(-4), 0u);
}

TEST(RecentItemsEntryTest, SameNamesAreToldApartByTheirFolders)
{
    MVPRecentDocuments::List list;
    // Two files share the name clip.mov, in folders A and B; other.mov is unique.
    for (const char* path : { "/m/A/clip.mov", "/m/B/clip.mov", "/m/other.mov" })
        MVPRecentDocuments::addEntry(list, fileEntry(path), 10);
    std::vector<std::string> titles;
    for (auto& e : list)
        titles.push_back(MVPRecentDocuments::menuTitleOfEntry(list, e.dictionaryValue()));
    EXPECT_EQ(titles,
        (std::vector<std::string> { "other.mov", "clip.mov - .../B/clip.mov", "clip.mov - .../A/clip.mov" }));
}

// ---- The controller: noting, the menu, the limit, clearing ----

class RecentItemsTest : public ShellTest { };

TEST_F(RecentItemsTest, OpenedMoviesAreNotedOnceAndStoredAsDictionaries)
{
    // Both opens note their movie, so b comes first. Noting a again moves it back to the top
    // instead of adding a duplicate, giving a then b.
    auto a = openPlayer("a.mov");
    openPlayer("b.mov");
    controller->noteNewRecentDocument(a);
    EXPECT_EQ(storedRecentNames(), (std::vector<std::string> { "a.mov", "b.mov" }));
    // The user defaults hold the list as an array of dictionaries, most recent first.
    auto stored = HXUserDefaults::standardUserDefaults().arrayForKey(MVPRecentDocumentsUserDefault);
    ASSERT_EQ(stored.size(), 2u);
    const auto& entry = stored[0].dictionaryValue();
    EXPECT_EQ(entry.size(), 4u);
    EXPECT_EQ(entry.at("dataRefType").stringValue(), "alis");
    // The altname joins the file name with the name of the fixture's movies folder.
    EXPECT_EQ(
        entry.at("altname").stringValue(), "a.mov - .../" + moviesFolder().filename().string() + "/a.mov");
    // The stored alias bytes resolve back to the movie's own path.
    EXPECT_EQ(MVPRecentDocuments::dataReferenceOfEntry(entry)->referenceFilePath(), movie("a.mov"));
}

TEST_F(RecentItemsTest, TheFeaturedMovieAndMoviesMadeInMemoryAreNotNoted)
{
    // Neither the featured movie nor the untitled document from the template is noted, so the list
    // stays empty.
    delegate->openReelspotMovie(false);
    auto untitled = delegate->newDocumentWithTemplate();
    ASSERT_NE(untitled, nullptr);
    for (auto& doc : documents())
        controller->noteNewRecentDocument(doc);
    EXPECT_TRUE(controller->recentDocuments().empty());
}

TEST_F(RecentItemsTest, TheOpenRecentMenuShowsTheListAndClearMenu)
{
    auto menu = fileSubmenu(MVPMainMenu::kOpenRecentTitle);
    for (const char* path : { "/m/A/clip.mov", "/m/B/clip.mov", "/m/other.mov" })
        controller->noteNewRecentDocumentWithAttributes(fileEntry(path));
    // Update fills the menu: the entries most recent first with folder-told-apart titles, a
    // separator shown as "---", then Clear Menu.
    menu->update();
    auto clear = HXLocalizedString("mvpClearMenu");
    EXPECT_EQ(titlesOf(*menu),
        (std::vector<std::string> {
            "other.mov", "clip.mov - .../B/clip.mov", "clip.mov - .../A/clip.mov", "---", clear }));
    // Index 4 is Clear Menu after three entries and the separator, and it is enabled while there
    // is something to clear.
    EXPECT_TRUE(menu->itemAtIndex(4)->isEnabled());
    // From now on every change rebuilds it.
    controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/A/clip.mov"));
    // Without a further update, the re-noted A/clip.mov already heads the menu.
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "clip.mov - .../A/clip.mov");
    // Clearing leaves only Clear Menu, with no separator, and removes the stored array from the
    // user defaults.
    controller->clearRecentDocuments();
    EXPECT_EQ(titlesOf(*menu), (std::vector<std::string> { clear }));
    menu->update();
    EXPECT_FALSE(menu->itemAtIndex(0)->isEnabled()) << "nothing to clear";
    EXPECT_FALSE(
        HXUserDefaults::standardUserDefaults().objectForKey(MVPRecentDocumentsUserDefault).isArray());
}

TEST_F(RecentItemsTest, ClearMenuIsDisabledWhileAModalWindowIsUp)
{
    controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/a.mov"));
    auto menu = fileSubmenu(MVPMainMenu::kOpenRecentTitle);
    menu->update();
    // Clear Menu is always the last item, whatever the number of entries.
    auto clear = menu->itemAtIndex(menu->numberOfItems() - 1);
    EXPECT_TRUE(clear->isEnabled());
    auto panel = std::make_shared<HXPanel>(HXRect { { 0, 0 }, { 100, 100 } }, HXTitledWindowMask);
    // While the modal session runs, update disables Clear Menu; after it ends, update enables it
    // again.
    auto session = HXApp().beginModalSessionForWindow(panel);
    menu->update();
    EXPECT_FALSE(clear->isEnabled());
    HXApp().endModalSession(session);
    menu->update();
    EXPECT_TRUE(clear->isEnabled());
}

TEST_F(RecentItemsTest, ALoweredLimitTrimsAtOnce)
{
    // Eight movies are noted under a limit of 10. The limit is then changed, with the menu built
    // first or not, and `left` entries must remain.
    struct Case {
        const char* name;
        bool menuOpenedFirst;
        int64_t limit;
        size_t left;
    };
    // Raising the limit to 20 keeps all eight; zero and a negative limit both empty the list.
    const Case cases[] = {
        { "10 to 5 after the menu opened", true, 5, 5 },
        { "10 to 5 before any menu opened", false, 5, 5 },
        { "raised: nothing goes", true, 20, 8 },
        { "zero", true, 0, 0 },
        { "negative", false, -3, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass starts from a limit of 10 and an empty list, so all eight entries fit.
        setLimit(10);
        controller->clearRecentDocuments();
        for (int i = 0; i < 8; ++i)
            controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/" + std::to_string(i) + ".mov"));
        auto menu = fileSubmenu(MVPMainMenu::kOpenRecentTitle);
        if (c.menuOpenedFirst)
            menu->update();
        // The new limit applies at once, both in memory and in the stored list, with no further
        // note needed.
        setLimit(c.limit);
        EXPECT_EQ(controller->recentDocuments().size(), c.left);
        EXPECT_EQ(storedRecentNames().size(), c.left);
        if (c.left > 0) {
            // 7.mov was noted last and so is first; trimming removes entries from the end.
            EXPECT_EQ(controller->recentDocuments()[0]["name"].stringValue(), "7.mov")
                << "the most recent stay";
        }
        menu->update();
        long items = long(c.left) + (c.left ? 2 : 1); // entries, separator, Clear Menu
        EXPECT_EQ(menu->numberOfItems(), items);
        // A later addition keeps to the limit too.
        controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/new.mov"));
        // One more note grows the list by one up to the clamped limit: 5 stays 5, 8 becomes 9
        // under 20, and 0 stays 0.
        EXPECT_EQ(controller->recentDocuments().size(),
            std::min<size_t>(c.left + 1, MVPRecentDocuments::clampedLimit(c.limit)));
    }
}

TEST_F(RecentItemsTest, ADamagedStoredListKeepsOnlyItsEntries)
{
    // The stored array mixes a string, one valid entry and an integer.
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList(HXPropertyList::Array { HXPropertyList(std::string("junk")),
            HXPropertyList(fileEntry("/m/a.mov")), HXPropertyList(int64_t(3)) }),
        MVPRecentDocumentsUserDefault);
    // A new controller reads the stored list when made, keeping the dictionary entry and dropping
    // the others.
    auto fresh = std::make_shared<MVPMovieDocumentController>();
    ASSERT_EQ(fresh->recentDocuments().size(), 1u);
    EXPECT_EQ(fresh->recentDocuments()[0]["name"].stringValue(), "a.mov");
}

TEST_F(RecentItemsTest, AnItemThatCannotOpenStillMovesToTheTop)
{
    // gone.mov's path does not exist. other.mov is noted after it and comes first, so gone sits at
    // index 1.
    controller->noteNewRecentDocumentWithAttributes(fileEntry("/no/such/gone.mov"));
    controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/other.mov"));
    auto gone = controller->recentDocuments()[1].dictionaryValue();
    // The open fails with MVPMovieErrorCouldNotOpenMovie and makes no document, yet the entry
    // still moves to the top.
    controller->openRecentEntry(gone);
    EXPECT_EQ(openErrors.size(), 1u);
    EXPECT_EQ(openErrors.at(0).code(), MVPMovieErrorCouldNotOpenMovie);
    EXPECT_TRUE(documents().empty());
    EXPECT_EQ(controller->recentDocuments()[0]["name"].stringValue(), "gone.mov");
}

TEST_F(RecentItemsTest, AMovieIsNotedOnlyOnceItHasLoaded)
{
    // Nothing answers on port 9 of the loopback: the movie never loads, and never enters the list.
    auto url = HXURL::URLWithString("http://127.0.0.1:9/missing.mp4");
    ASSERT_TRUE(url);
    // The document exists at once for the URL, but noting waits for the movie to load, which never
    // happens here.
    ASSERT_TRUE(delegate->createMovieDocumentWithURL(*url, true));
    ASSERT_EQ(documents().size(), 1u);
    auto doc = documents()[0];
    // Any alert on closing answers with the default button instead of waiting for a user.
    doc->runAlert = [](const std::string&, const std::string&, const std::string&, const std::string&) {
        return long(HXAlertDefaultReturn);
    };
    EXPECT_TRUE(storedRecentNames().empty());
    doc->close();
}

// A composition opened from its file is noted like a movie; from the list it opens as a composition again
// (never into the front player), an open one comes forward, and an unreadable one gets the open alert.
TEST_F(RecentItemsTest, CompositionsAreNotedAndReopenedFromTheList)
{
    TempDir dir;
    auto path = dir.path() / "blue.vcomp";
    // A 64 by 48 composition with one color layer, written as a property list.
    movara::test::writeFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>size</key><array><integer>64</integer><integer>48</integer></array>
  <key>layers</key><array>
    <dict><key>type</key><string>color</string><key>color</key><array><real>0</real><real>0</real><real>1</real></array></dict>
  </array>
</dict></plist>)");
    // With new players off, a plain movie would go into the front player; the test checks that the
    // composition never takes a.mov's place.
    setPreference(kGeneralPreferenceOpenMoviesInNewPlayers, false);
    auto player = openPlayer("a.mov");
    delegate->openFiles({ path.string() }, false);
    // Counts the open composition documents, the class the controller makes for the .vcomp file.
    auto countCompositions = [this] { return controller->documentsOfClass<MVPVitrelCompDocument>().size(); };
    ASSERT_EQ(countCompositions(), 1u);
    ASSERT_FALSE(controller->recentDocuments().empty());
    auto entry = controller->recentDocuments()[0].dictionaryValue();
    EXPECT_EQ(entry.at("name").stringValue(), "blue.vcomp");
    // A composition is stored with the same alias type as a movie file.
    EXPECT_EQ(entry.at("dataRefType").stringValue(), "alis");

    // Open: it comes forward, nothing new opens.
    controller->openRecentEntry(entry);
    EXPECT_EQ(countCompositions(), 1u);
    // Closed: the entry opens it again, and the player keeps its movie.
    controller->documentsOfClass<MVPVitrelCompDocument>()[0]->close();
    ASSERT_EQ(countCompositions(), 0u);
    controller->openRecentEntry(entry);
    EXPECT_EQ(countCompositions(), 1u);
    // The front player still shows a.mov, so the reopened composition got its own document.
    EXPECT_EQ(std::filesystem::path(player->movie()->fileName()).filename(), "a.mov");
    EXPECT_TRUE(openErrors.empty());
    // Gone bad: the alert, and the entry still moves to the top.
    controller->documentsOfClass<MVPVitrelCompDocument>()[0]->close();
    // The file is made unreadable. other.mov is then noted so the composition's entry is no longer
    // first and its move to the top shows.
    movara::test::writeFile(path, "not a composition");
    controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/other.mov"));
    controller->openRecentEntry(entry);
    EXPECT_EQ(countCompositions(), 0u);
    ASSERT_EQ(openErrors.size(), 1u);
    EXPECT_EQ(openErrors[0].code(), MVPMovieErrorCouldNotOpenMovie);
    EXPECT_EQ(controller->recentDocuments()[0]["name"].stringValue(), "blue.vcomp");
}

TEST_F(RecentItemsTest, TheOpenPanelStartsBesideTheFrontMovie)
{
    auto panel = std::make_shared<HXOpenPanel>();
    // With no front movie, the panel allows several files and no folders.
    controller->setupOpenPanel(*panel);
    EXPECT_TRUE(panel->allowsMultipleSelection());
    EXPECT_FALSE(panel->canChooseDirectories());
    EXPECT_TRUE(panel->canChooseFiles());
    openPlayer("a.mov");
    auto beside = std::make_shared<HXOpenPanel>();
    controller->setupOpenPanel(*beside);
    // With a.mov open, the panel starts in the folder holding it.
    EXPECT_EQ(std::filesystem::path(beside->directory()), moviesFolder());
}

TEST_F(RecentItemsTest, EveryReadableMovieTypeOpensAsAMovie)
{
    // "mov" maps to the Movie type, "FLV" to the catch-all type, and an unknown or empty extension
    // to an empty string.
    EXPECT_EQ(controller->typeFromFileExtension("mov"), "Movie");
    EXPECT_EQ(controller->typeFromFileExtension("FLV"), MVPAnythingDocumentType);
    EXPECT_EQ(controller->typeFromFileExtension("txt"), "");
    EXPECT_EQ(controller->typeFromFileExtension(""), "");
    // Whatever the media layer opens reopens from the recent items: its list is the controller's.
    ASSERT_FALSE(MVMovie::movieFileTypes().empty());
    for (const auto& extension : MVMovie::movieFileTypes())
        EXPECT_NE(controller->typeFromFileExtension(extension), "") << extension;
    // These extensions must get a type too, whether or not the media layer lists them.
    for (const char* extension : { "m1v", "mqv", "mpd", "3gpp", "au", "gif" })
        EXPECT_NE(controller->typeFromFileExtension(extension), "") << extension;
}

} // namespace
