// The application object and its small elements (favorites, recent items, displays, windows) through the
// player's socket.
#include "scripting_test_support.h"

#include <cstdlib>

#include "app/favorites_controller.h"
#include "core/preferences.h"
#include "document/composition_document.h"
#include "inspectors/av_controls.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/window.h"
#include "recording/capture_device.h"
#include "scripting/app_scripting.h"
#include "scripting/script_values.h"

namespace movara::scriptingtest {
namespace {

// Declares nothing of its own, so every test below runs on the shared scripting fixture as it is.
class AppScriptingTest : public ScriptingTest { };

TEST_F(AppScriptingTest, PreferencesAsProperties)
{
    // One row per scripting property that mirrors a boolean preference: the key a script uses, the
    // preference it stands for, and whether writing it must post a change notification.
    struct Case {
        const char* key;
        const char* preference;
        // When false, the test expects no PreferenceChangedNotification at all, so the check holds
        // in both directions and not only that one was posted.
        bool notifies;
    };
    const Case cases[] = {
        { "useHighQualityVideoSettingWhenAvailable", "GeneralPreferenceHighQualityVideo", false },
        { "showTimecodeFrameNumbers", "GeneralPreferenceShowTimeCodeAbsoluteFrameNumbers", false },
        { "showTimecodeWhenAvailable", "GeneralPreferenceShowTimeCode", true },
        { "showClosedCaptioningWhenAvailable", "GeneralPreferenceShowClosedCaptioning", false },
        { "suspendPlayingMoviesOnUserSwitch", "GeneralPreferencePauseMoviesWhenLoggedOut", true },
        { "showWelcomeMovieAutomatically", "GeneralPreferenceShowReelspotMovieAutomatically", true },
        { "showEqualizer", "GeneralPreferenceShowEqualizer", true },
        { "playSoundInBackground", "GeneralPreferencePlaySoundWhenAppInBackground", true },
        { "playMovieFromBeginningWhenOpened", "GeneralPreferenceAutoPlayMoviesWhenOpened", true },
        { "openMovieInNewPlayer", "GeneralPreferenceOpenMoviesInNewPlayers", true },
        { "onlyFrontMoviePlaysSound", "GeneralPreferencePlaySoundInFrontPlayerOnly", true },
        { "ignoreAutoPresent", "ZantrelScriptPreferenceIgnoreAutoPresent", true },
        { "ignoreAutoPlay", "ZantrelScriptPreferenceIgnoreAutoPlay", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starting from whatever value is stored and writing its opposite makes each case a real
        // change, whatever the defaults are.
        bool before = MVPPreferences::preferences().preference(c.preference).boolValue();
        // Counting starts before the write, so only notifications caused by this case are seen.
        auto posted = count("PreferenceChangedNotification");
        set(Specifier::property(c.key), HXPropertyList(!before));
        // Posts what the write deferred, so the notification count checked below includes it.
        MVPPreferences::preferences().postDeferredNotifications();
        EXPECT_EQ(MVPPreferences::preferences().preference(c.preference).boolValue(), !before);
        // The script reads back the same value the preference store now holds, so both read and
        // write paths go through the same preference.
        EXPECT_EQ(get(Specifier::property(c.key))["result"], HXPropertyList(!before));
        // Compared as a boolean: any number of notifications above zero satisfies a case that
        // notifies.
        EXPECT_EQ(*posted > 0, c.notifies);
        // Puts the original value back so later cases and tests start from the stored defaults.
        MVPPreferences::preferences().setPreference(HXPropertyList(before), c.preference, false);
    }
}

// Each key is tried from a released panel, so showing from a script must create the panel on
// demand.
TEST_F(AppScriptingTest, AVControlsShowAndHideFromAScript)
{
    // The first request of a launch shows the panel, though nothing made it before.
    for (const char* key : { "showAvControlsWindow", "showAdvancedControls" }) {
        SCOPED_TRACE(key);
        // Drops any panel left by an earlier key or test, so the first request below meets no
        // panel.
        AVControls::releaseAVControls();
        set(Specifier::property(key), HXPropertyList(false));
        // Writing false with no panel must not create one just to hide it.
        EXPECT_FALSE(AVControls::hasAVControls()) << "hiding makes no panel";
        EXPECT_EQ(get(Specifier::property(key))["result"], HXPropertyList(false));
        set(Specifier::property(key), HXPropertyList(true));
        // ASSERT rather than EXPECT because the next lines dereference the panel.
        ASSERT_TRUE(AVControls::hasAVControls());
        EXPECT_TRUE(AVControls::avControls()->isVisible());
        EXPECT_EQ(get(Specifier::property(key))["result"], HXPropertyList(true));
        set(Specifier::property(key), HXPropertyList(true));
        EXPECT_TRUE(AVControls::avControls()->isVisible()) << "asking again leaves it shown";
        set(Specifier::property(key), HXPropertyList(false));
        EXPECT_FALSE(AVControls::avControls()->isVisible());
        EXPECT_EQ(get(Specifier::property(key))["result"], HXPropertyList(false));
    }
    // Released again so later tests do not find a visible panel left over from this one.
    AVControls::releaseAVControls();
}

TEST_F(AppScriptingTest, FixedAnswers)
{
    // Pairs a stored MVConnectionSpeed (or none) with the four-character code the script must
    // report.
    struct Case {
        std::optional<int64_t> stored;
        // Four characters plus the terminator; shorter codes are padded with spaces to four.
        const char code[5];
    };
    // 1234 is a value not named elsewhere in the table and is expected as "288 "; both a missing
    // key and 0 are expected as "LAN ".
    const Case speeds[] = { { 2800, "288 " }, { 1400, "144 " }, { 150000, "T1  " }, { 1234, "288 " },
        { std::nullopt, "LAN " }, { 0, "LAN " } };
    for (const auto& c : speeds) {
        // An empty optional removes the key, so the absent case is tested, not a stored zero.
        if (c.stored)
            HXUserDefaults::standardUserDefaults().setObject(HXPropertyList(*c.stored), "MVConnectionSpeed");
        else
            HXUserDefaults::standardUserDefaults().removeObjectForKey("MVConnectionSpeed");
        // code() builds the script value for the four characters, so the result is compared as a
        // code and not as text.
        EXPECT_EQ(get(Specifier::property("MovaraConnectionSpeed"))["result"], code(c.code)) << c.code;
    }
    // Removed so the last stored speed does not leak into other tests.
    HXUserDefaults::standardUserDefaults().removeObjectForKey("MVConnectionSpeed");
    set(Specifier::property("MovaraLanguage"), HXPropertyList("French"));
    // The write is accepted but changes nothing: the language still reads as English.
    EXPECT_EQ(get(Specifier::property("MovaraLanguage"))["result"], HXPropertyList("English"));
    // The version answers as a real number with no error number set.
    EXPECT_TRUE(get(Specifier::property("MovaraVersion"))["result"].isReal());
    EXPECT_EQ(get(Specifier::property("MovaraVersion"))["errorNumber"].integerValue(), 0);
}

TEST_F(AppScriptingTest, FavoritesFromScripts)
{
    // Sends a "make" event for the favorites element with the given data and returns the whole
    // reply, so callers can check both result and error fields.
    auto make = [this](HXPropertyList data) {
        return script({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("favorites") },
            { "data", std::move(data) } });
    };
    // Counting starts before the first make, so the total checked below is exactly the accepted
    // favorites plus the deletion.
    auto changes = count(MVPFavoritesDidChange);
    auto made = make(HXPropertyList("http://example.com/films/trailer.mov"));
    // The answer is the new favorite.
    EXPECT_EQ(made["result"]["$class"].stringValue(), "favorite") << made.toXML();
    // A successful make carries no errorNumber key at all, not a zero.
    EXPECT_FALSE(made.contains("errorNumber")) << made.toXML();
    // A file URL with an escaped space; its decoded path is checked further down.
    make(HXPropertyList("file:///tmp/scripted%20clips/clip.mov"));
    // What is no location is refused with a reason, and nothing is added.
    const HXPropertyList notLocations[] = { HXPropertyList(42), HXPropertyList(""),
        HXPropertyList("not a url at all \u00fc"), HXPropertyList("trailer.mov"), HXPropertyList("http://") };
    // A number, an empty string, text that is no URL, a bare file name, and a scheme without a
    // host: each must fail with a parameter error and a readable reason.
    for (const auto& data : notLocations) {
        auto refused = make(data);
        EXPECT_EQ(refused["errorNumber"].integerValue(), HXScriptParameterError) << data.toXML();
        EXPECT_FALSE(refused["error"].stringValue().empty());
    }
    auto& list = MVPFavoritesController::favoritesController().favoriteDocuments();
    // Two favorites only: none of the five refused makes added an entry.
    ASSERT_EQ(list.size(), 2u);
    // One change notification per accepted make; refusals post none.
    EXPECT_EQ(*changes, 2);

    // Index 0 is the first favorite made, the web one.
    auto web = Specifier::index("favorites", 0);
    // The name is the last path component of the URL, not the whole URL.
    EXPECT_EQ(get(Specifier::property("name", ptr(web)))["result"], HXPropertyList("trailer.mov"));
    EXPECT_EQ(get(Specifier::property("kind", ptr(web)))["result"], code("url "));
    EXPECT_EQ(get(Specifier::property("category", ptr(web)))["result"], HXPropertyList("Category"));
    // A favorite is what it was made from: writing its name or kind is refused, not ignored.
    for (const char* key : { "name", "kind", "category" }) {
        // Writes to any of the three properties must fail with the read-only error instead of
        // being silently dropped.
        auto write = set(Specifier::property(key, ptr(web)), HXPropertyList("Other"));
        EXPECT_EQ(write["errorNumber"].integerValue(), HXScriptReadOnlyError) << key;
    }
    // The refused name write left the name as it was.
    EXPECT_EQ(get(Specifier::property("name", ptr(web)))["result"], HXPropertyList("trailer.mov"));
    // A web favorite has an empty files list; its location is reachable only as an internet
    // location.
    EXPECT_EQ(get(Specifier::every("files", ptr(web)))["result"], HXPropertyList(Array {}));
    // The first internet location of the web favorite is named by its full URL.
    EXPECT_EQ(
        get(Specifier::property("name", ptr(Specifier::index("internetLocations", 0, ptr(web)))))["result"],
        HXPropertyList("http://example.com/films/trailer.mov"));
    // A file URL stands for its file.
    auto file = Specifier::name("favorites", "clip.mov");
    // Found by name among favorites; a file URL is reported with the alias kind, not the URL kind.
    EXPECT_EQ(get(Specifier::property("kind", ptr(file)))["result"], code("alis"));
    // The file's path is the decoded URL path: "%20" comes back as a space.
    EXPECT_EQ(get(Specifier::every("files", ptr(file)))["result"],
        HXPropertyList(Array { HXPropertyList("/tmp/scripted clips/clip.mov") }));

    // Removing past the end changes nothing; removing the first stores the list and says so.
    auto past = script({ { "event", HXPropertyList("delete") },
        { "target", Specifier::index("favorites", 2).propertyList() } });
    // With two favorites, index 2 is past the end: the no-such-object error, and the change count
    // stays at 2.
    EXPECT_EQ(past["errorNumber"].integerValue(), HXScriptNoSuchObjectError);
    EXPECT_EQ(*changes, 2);
    // Deleting the web favorite through the same specifier used to read it.
    script({ { "event", HXPropertyList("delete") }, { "target", web.propertyList() } });
    // The deletion posts exactly one change.
    EXPECT_EQ(*changes, 3);
    // The deletion is also written to user defaults: only the file favorite remains stored.
    auto stored = HXUserDefaults::standardUserDefaults().arrayForKey(MVPFavoriteDocumentsUserDefault);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["name"].stringValue(), "clip.mov");
}

TEST_F(AppScriptingTest, RecentItems)
{
    // Two recent documents are recorded directly on the document controller before the script
    // looks.
    controller->noteNewRecentDocumentWithAttributes(movara::apptest::fileEntry("/tmp/a.mov"));
    controller->noteNewRecentDocumentWithAttributes(movara::apptest::fileEntry("/tmp/b.mov"));
    // Names of every recent item, used only to count them here.
    auto items = get(Specifier::property("name", ptr(Specifier::every("recentItems"))));
    ASSERT_EQ(items["result"].count(), 2u);
    EXPECT_EQ(
        get(Specifier::property("kind", ptr(Specifier::index("recentItems", 0))))["result"], code("alis"));
    script({ { "event", HXPropertyList("delete") },
        { "target", Specifier::index("recentItems", 0).propertyList() } });
    // The script deletion reaches both the stored defaults array and the controller's list in
    // memory.
    EXPECT_EQ(HXUserDefaults::standardUserDefaults().arrayForKey(MVPRecentDocumentsUserDefault).size(), 1u);
    EXPECT_EQ(controller->recentDocuments().size(), 1u);
}

TEST_F(AppScriptingTest, DisplaysAndWindows)
{
    // Two screens that share a name, so identity cannot come from the name.
    useTwoScreens();
    auto names = get(Specifier::property("name", ptr(Specifier::every("displays"))));
    EXPECT_EQ(
        names["result"], HXPropertyList(Array { HXPropertyList("my screen"), HXPropertyList("my screen") }));
    // Only the first display reports itself as main.
    EXPECT_EQ(get(Specifier::property("main", ptr(Specifier::index("displays", 0))))["result"],
        HXPropertyList(true));
    EXPECT_EQ(get(Specifier::property("main", ptr(Specifier::index("displays", 1))))["result"],
        HXPropertyList(false));
    // The second display's depth is expected as 32.
    EXPECT_EQ(get(Specifier::property("currentDepth", ptr(Specifier::index("displays", 1))))["result"],
        HXPropertyList(32));
    EXPECT_EQ(get(Specifier::property("dimensions", ptr(Specifier::index("displays", 1))))["result"],
        MVPScriptValues::record(768, 1024));
    // The second display's reference leads back to the second display, though both share their name.
    auto second = get(Specifier::index("displays", 1))["result"]["$specifier"];
    // Asks for the index of the specifier the second display gave back; getting 1 shows that
    // specifier picks out the second display and not the first of the same name.
    auto index = script({ { "event", HXPropertyList("get") },
        { "target", HXPropertyList(Dict { { "key", HXPropertyList("index") }, { "container", second } }) } });
    EXPECT_EQ(index["result"], HXPropertyList(1));

    auto doc = openPlayer("window.mov");
    ASSERT_TRUE(doc);
    // The frontmost movie window, by index among movie windows only.
    auto window = Specifier::index("orderedMovieWindows", 0);
    set(Specifier::property("windowPosition", ptr(window)), MVPScriptValues::record(300, 50));
    // The write of record(300, 50) is expected to set x to 50 and the window's top edge (origin.y
    // plus height) to 300.
    HXRect frame = doc->movieWindow()->frame();
    EXPECT_EQ(frame.origin.x, 50);
    EXPECT_EQ(frame.origin.y + frame.size.height, 300);
    // Reading back gives origin.y, cut to 16 bits, and 50: with a height of 200, for example, the
    // write above leaves origin.y at 100 and the read answers record(100, 50).
    EXPECT_EQ(get(Specifier::property("windowPosition", ptr(window)))["result"],
        MVPScriptValues::record(int16_t(frame.origin.y), 50));
    // The window's first movie is the document shown in it.
    EXPECT_EQ(get(Specifier::property("name", ptr(Specifier::index("movies", 0, ptr(window)))))["result"]
                  .stringValue(),
        doc->displayName());
    // A panel in front of it does not change the window's reference among the movie windows.
    MVPFavoritesController::favoritesController().showPanel();
    // With the favorites panel in front, index 0 among movie windows is still this window, because
    // panels are not counted there.
    EXPECT_EQ(get(window)["result"]["$specifier"]["value"], HXPropertyList(0));
    // Hidden again so the panel does not stay up for later tests.
    MVPFavoritesController::favoritesController().hidePanel();
}

TEST_F(AppScriptingTest, MoviesFrontToBackAndByIdentifier)
{
    auto first = openPlayer("first.mov");
    auto second = openPlayer("second.mov");
    ASSERT_TRUE(first && second);
    // Brought to the front explicitly, so the order no longer depends on which opened last.
    second->movieWindow()->makeKeyAndOrderFront(nullptr);
    auto names = get(Specifier::property("name", ptr(Specifier::every("orderedMovies"))))["result"];
    ASSERT_EQ(names.count(), 2u);
    // orderedMovies lists front to back: the window just raised names first.
    EXPECT_EQ(names[size_t(0)].stringValue(), second->displayName());
    // Looks up the first movie by its unique ID; this must find it though it is no longer in
    // front.
    auto byID = get(Specifier::property(
        "name", ptr(Specifier::uniqueID("orderedDocuments", HXPropertyList(int64_t(first->uniqueID()))))));
    EXPECT_EQ(byID["result"].stringValue(), first->displayName());
    // Counting movie windows finds both players.
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("orderedMovieWindows").propertyList() } })["result"],
        HXPropertyList(2));
}

// An open composition is one of the documents: a script finds it by its name and plays, pauses and rewinds
// it; the movies and their windows are listed as before.
TEST_F(AppScriptingTest, ACompositionIsADocumentThatPlaysPausesAndRewinds)
{
    auto movieDoc = openPlayer("beside.mov");
    ASSERT_TRUE(movieDoc);
    movara::test::TempDir dir;
    auto path = dir.path() / "dusk.vcomp";
    // A composition named Dusk, 64 by 48, with one solid color layer; its name is what the script
    // sees.
    movara::test::writeFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>name</key><string>Dusk</string>
  <key>size</key><array><integer>64</integer><integer>48</integer></array>
  <key>layers</key><array>
    <dict><key>type</key><string>color</string><key>color</key><array><real>1</real><real>0.5</real><real>0</real></array></dict>
  </array>
</dict></plist>)");
    delegate->openFiles({ path.string() }, true);
    // Exactly one composition document was opened alongside the movie player.
    auto compositions = controller->documentsOfClass<MVPVitrelCompDocument>();
    ASSERT_EQ(compositions.size(), 1u);
    auto composition = compositions[0];
    // The view must exist because the commands below are checked through it.
    ASSERT_TRUE(composition->vcView());

    // Both documents are listed, the composition first since it opened last, then the movie.
    auto names = get(Specifier::property("name", ptr(Specifier::every("orderedDocuments"))))["result"];
    ASSERT_EQ(names.count(), 2u) << names.toXML();
    EXPECT_EQ(names[size_t(0)].stringValue(), "Dusk");
    EXPECT_EQ(names[size_t(1)].stringValue(), movieDoc->displayName());
    auto front = get(Specifier::index("orderedDocuments", 0))["result"];
    EXPECT_EQ(front["$class"].stringValue(), "composition");
    // The front document's reference names it by its display name rather than by index or
    // identifier.
    EXPECT_EQ(front["$specifier"], Specifier::name("orderedDocuments", "Dusk").propertyList());
    // The composition is not among the movies or the movie windows: each count still finds only
    // the one player.
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("orderedMovies").propertyList() } })["result"],
        HXPropertyList(1));
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("orderedMovieWindows").propertyList() } })["result"],
        HXPropertyList(1));

    auto dusk = Specifier::name("orderedDocuments", "Dusk");
    const auto& view = composition->vcView();
    // Pause leaves the view rendering but paused, rather than stopping it.
    auto reply = command("pause", dusk);
    EXPECT_EQ(reply["errorNumber"].integerValue(), 0) << reply.toXML();
    EXPECT_TRUE(view->isRendering());
    EXPECT_TRUE(view->isPausedRendering());
    // Play clears the paused state.
    reply = command("play", dusk);
    EXPECT_EQ(reply["errorNumber"].integerValue(), 0) << reply.toXML();
    EXPECT_FALSE(view->isPausedRendering());
    reply = command("pause", dusk);
    EXPECT_TRUE(view->isPausedRendering());
    // Moves the render time off zero so the rewind below has something to undo.
    view->setRenderTime(2.5);
    reply = command("rewind", dusk);
    EXPECT_EQ(reply["errorNumber"].integerValue(), 0) << reply.toXML();
    // Rewind sets the render time back to exactly zero.
    EXPECT_EQ(view->renderTime(), 0);
    // Closed here so the composition does not stay open after the test.
    composition->close();
}

TEST_F(AppScriptingTest, OpenLocationListsWhatOpened)
{
    // Two file URLs and the integer 7; the integer is no location.
    HXPropertyList urls(
        Array { HXPropertyList(
                    HXURL::fileURLWithPath(movara::apptest::PlayerTest::movie("loc1.mov")).absoluteString()),
            HXPropertyList(
                HXURL::fileURLWithPath(movara::apptest::PlayerTest::movie("loc2.mov")).absoluteString()),
            HXPropertyList(7) });
    auto reply = command("openLocation", std::nullopt, {}, urls);
    // Only the two movies are listed in the result: the integer is skipped without failing the
    // whole command.
    EXPECT_EQ(reply["result"].count(), 2u) << reply.toXML();
    EXPECT_EQ(movieFiles().size(), 2u);

    // A location where nothing opens answers why, not an empty list.
    movara::test::TempDir junk;
    // A file with a movie name but text content, so opening it must fail.
    movara::test::writeFile(junk / "junk.mov", "no movie here");
    auto refused = command("openLocation", std::nullopt, {},
        HXPropertyList(HXURL::fileURLWithPath((junk / "junk.mov").string()).absoluteString()));
    // A location that opens nothing returns an error number and a reason instead of an empty list.
    EXPECT_NE(refused["errorNumber"].integerValue(), 0) << refused.toXML();
    EXPECT_FALSE(refused["error"].stringValue().empty());
    // The failed open added no movie to the two already open.
    EXPECT_EQ(movieFiles().size(), 2u);
}

// A script's open while a modal panel (the Open panel) is up waits for the panel, as the files of a second
// start do: a movie window put over the panel would hide it while it still takes every key and click. The
// script has its answer at once.
TEST_F(AppScriptingTest, OpenWaitsForAModalPanelToBeAnswered)
{
    const std::string path = movara::apptest::PlayerTest::movie("waiting.mov");
    // A titled panel run as a modal session stands for the Open panel.
    auto panel = std::make_shared<HXPanel>(HXRect { { 0, 0 }, { 100, 100 } }, HXTitledWindowMask);
    auto session = HXApp().beginModalSessionForWindow(panel);
    // Built as the request server expects a script event: the command key, the open event, no
    // arguments, and the path as the direct object.
    Dict request { { MVPRequestCommandKey, HXPropertyList("script") }, { "event", HXPropertyList("open") },
        { "arguments", HXPropertyList(Dict {}) },
        { "direct", HXPropertyList(Array { HXPropertyList(path) }) } };
    // Served as the panel's modal loop serves requests.
    std::atomic<bool> done = false;
    std::optional<HXPropertyList> reply;
    // The request is sent from another thread so the main thread can keep serving it in the modal
    // loop.
    std::thread client([&] {
        reply = MVPRequestServer::sendRequest(HXPropertyList(request), 20);
        done = true;
    });
    // Only the modal-panel mode is run, as the panel's own loop would, in 5 ms slices up to 4000
    // times or until the reply arrives.
    for (int i = 0; i < 4000 && !done; ++i)
        HXRunLoop::main().runInMode(HXModalPanelRunLoopMode, 0.005);
    // After join, the reply written on the client thread can be read here.
    client.join();
    ASSERT_TRUE(reply);
    // The script gets a reply without error while the panel is still up, though nothing has opened
    // yet.
    EXPECT_FALSE(reply->contains("errorNumber")) << reply->toXML();
    // Extra time in the modal mode still opens no window over the panel.
    HXRunLoop::main().runInMode(HXModalPanelRunLoopMode, 0.1);
    EXPECT_TRUE(movieFiles().empty()) << "opened over the modal panel";

    // Ending the session lets the waiting open go ahead in the default mode, polled in 10 ms
    // slices up to 400 times.
    HXApp().endModalSession(session);
    for (int i = 0; i < 400 && movieFiles().empty(); ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    // Exactly the one waiting movie opens, only once the panel is gone.
    EXPECT_EQ(movieFiles(), std::vector<std::string> { "waiting.mov" });
}

TEST_F(AppScriptingTest, SaveReferenceMovie)
{
    movara::test::TempDir out;
    auto path = out / "ref.mov";
    // The second descriptor's movieurl is a number, yet the command below is still expected to
    // succeed.
    HXPropertyList descriptors(Array { HXPropertyList(Dict { { "movieurl", HXPropertyList("fast.mov") },
                                           { "datarate", HXPropertyList(100000) } }),
        HXPropertyList(Dict { { "movieurl", HXPropertyList(3) } }) });
    auto ok = command("saveReferenceMovie", std::nullopt,
        { { "Destination", HXPropertyList(path.string()) }, { "UsingDescriptors", descriptors } });
    EXPECT_FALSE(ok.contains("errorNumber")) << ok["error"].stringValue();
    auto bytes = movara::test::readFile(path);
    // At least eight bytes so the first atom's size and type can be read.
    ASSERT_GE(bytes.size(), 8u);
    // In the QuickTime layout the first four bytes are the atom size and the next four its type,
    // so the file starts with a movie atom.
    EXPECT_EQ(bytes.substr(4, 4), "moov");

    struct Case {
        const char* name;
        Dict arguments;
        int error;
    };
    // An existing file without Replacing and a folder even with Replacing share one expected
    // error; a missing destination, descriptors that are no list, and a descriptor that is no
    // record share another.
    const Case cases[] = {
        { "an existing file, not replacing",
            { { "Destination", HXPropertyList(path.string()) }, { "UsingDescriptors", descriptors } }, -48 },
        { "a folder",
            { { "Destination", HXPropertyList(out.path().string()) }, { "UsingDescriptors", descriptors },
                { "Replacing", HXPropertyList(true) } },
            -48 },
        { "no destination", { { "UsingDescriptors", descriptors } }, -50 },
        { "descriptors that are no list",
            { { "Destination", HXPropertyList((out / "b.mov").string()) },
                { "UsingDescriptors", HXPropertyList("x") } },
            -50 },
        { "a descriptor that is no record",
            { { "Destination", HXPropertyList((out / "c.mov").string()) },
                { "UsingDescriptors", HXPropertyList(Array { HXPropertyList(1) }) } },
            -50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            command("saveReferenceMovie", std::nullopt, c.arguments)["errorNumber"].integerValue(), c.error);
    }
    // No failed call touched the file written first.
    EXPECT_EQ(movara::test::readFile(path), bytes);
    // The failing call for c.mov created no file.
    EXPECT_FALSE(std::filesystem::exists(out / "c.mov"));
    // With Replacing set, even an empty descriptor list succeeds and overwrites the existing file.
    auto replaced = command("saveReferenceMovie", std::nullopt,
        { { "Destination", HXPropertyList(path.string()) }, { "UsingDescriptors", HXPropertyList(Array {}) },
            { "Replacing", HXPropertyList(true) } });
    EXPECT_FALSE(replaced.contains("errorNumber"));
    EXPECT_NE(movara::test::readFile(path), bytes);
}

} // namespace
} // namespace movara::scriptingtest
namespace movara::scriptingtest {
namespace {

TEST_F(AppScriptingTest, OpenImageSequence)
{
    movara::test::TempDir images;
    // ffmpeg writes three 32 by 24 test frames named shot001.png to shot003.png.
    auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "testsrc=size=32x24:rate=10", "-frames:v", "3", (images / "shot%03d.png").string() });
    ASSERT_EQ(made.status, 0);
    // Only the first frame is given; the rest of the sequence is expected to open with it.
    auto reply = command("openImageSequence", std::nullopt, { { "FramesPerSecond", HXPropertyList(12.5) } },
        HXPropertyList((images / "shot001.png").string()));
    ASSERT_EQ(reply["result"]["$class"].stringValue(), "movie") << reply.toXML();
    auto docs = documents();
    ASSERT_EQ(docs.size(), 1u);
    // One document opened, and it holds a movie.
    auto& m = *docs[0]->movie();
    // Three frames of 100 units at 1250 a second.
    EXPECT_EQ(MVTimeCompare(m.duration(), MVMakeTime(300, 1250)), 0);
    // A sequence is a new unsaved movie, so it starts as edited.
    EXPECT_TRUE(docs[0]->isDocumentEdited());
    // The script sees it as the window does: unsaved, so a close asks.
    EXPECT_EQ(get(movieProperty("modified"))["result"], HXPropertyList(true));
    // A rate of zero is refused as a parameter error and opens no second document.
    auto refused = command("openImageSequence", std::nullopt, { { "FramesPerSecond", HXPropertyList(0) } },
        HXPropertyList((images / "shot001.png").string()));
    EXPECT_EQ(refused["errorNumber"].integerValue(), HXScriptParameterError);
    EXPECT_EQ(documents().size(), 1u);
    // No image where the path points (nothing there, or a file of another kind): an error, no document.
    movara::test::writeFile(images / "notes.png", "plain text, no picture");
    // A missing file and a non-image file both fail with a message naming the file, and add no
    // document.
    for (const auto& path : { images / "none001.png", images / "notes.png" }) {
        auto missing = command("openImageSequence", std::nullopt, {}, HXPropertyList(path.string()));
        EXPECT_NE(missing["errorNumber"].integerValue(), 0) << missing.toXML();
        EXPECT_NE(missing["error"].stringValue().find(path.filename().string()), std::string::npos)
            << missing.toXML();
        EXPECT_EQ(documents().size(), 1u);
    }
}

TEST_F(AppScriptingTest, AFavoriteOpens)
{
    auto path = movara::apptest::PlayerTest::movie("favorite.mov");
    // The favorite is made from a file URL, so it stands for a file on disk.
    script({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("favorites") },
        { "data", HXPropertyList(HXURL::fileURLWithPath(path).absoluteString()) } });
    // Opening by the favorite's name answers with a movie, and exactly that one file is open.
    auto opened = command("open", Specifier::name("favorites", "favorite.mov"));
    EXPECT_EQ(opened["result"]["$class"].stringValue(), "movie") << opened.toXML();
    ASSERT_EQ(movieFiles(), std::vector<std::string> { "favorite.mov" });
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

TEST_F(AppScriptingTest, ARecordingWithoutADeviceAnswersWhyAndLeavesNoAlertWaiting)
{
    // A backend with no devices at all, so every recording request lacks a device.
    struct NoDevices : MVCaptureDeviceBackend {
        std::vector<MVCaptureDeviceInfo> devices() override { return {}; }
    };
    MVCaptureDevice::setBackend(std::make_shared<NoDevices>());
    int alerts = 0;
    // Counts every alert shown during the test; none may appear.
    HXAlert::setAlertDidAppearHandler([&](HXAlert&) { ++alerts; });
    for (const char* name : { "newMovieRecording", "newAudioRecording" }) {
        SCOPED_TRACE(name);
        // Both recording kinds fail with the failed-command error, and the reason contains the
        // localized no-device title.
        auto refused = command(name);
        EXPECT_EQ(refused["errorNumber"].integerValue(), HXScriptFailedError) << refused.toXML();
        EXPECT_NE(refused["error"].stringValue().find(HXLocalizedString("mvpCaptureNoDeviceTitle")),
            std::string::npos)
            << refused["error"].stringValue();
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.2); // where the alert would have come
        // No recording element was left behind by the failed command.
        EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                      { "target", Specifier::every("recordings").propertyList() } })["result"],
            HXPropertyList(0));
    }
    EXPECT_EQ(alerts, 0);
    // The loop uses only EXPECT, so these resets are always reached and later tests get the
    // default handler and backend back.
    HXAlert::setAlertDidAppearHandler(nullptr);
    MVCaptureDevice::setBackend(nullptr);
}

TEST_F(AppScriptingTest, RecordingsByIdentifier)
{
    // Devices that every machine has: a recording without one says so and is not made.
    setenv("MOVARA_CAPTURE_DEVICES", "standin", 1);
    MVCaptureDevice::setBackend(nullptr);
    // Its destructor undoes the setting at scope exit, including when an ASSERT returns early from
    // the test.
    struct SystemDevicesAfter {
        ~SystemDevicesAfter()
        {
            unsetenv("MOVARA_CAPTURE_DEVICES");
            MVCaptureDevice::setBackend(nullptr);
        }
    } after;
    auto doc = openPlayer("beside.mov");
    ASSERT_TRUE(doc);
    // Made while a movie player is open, so the recording's identifier can be told apart from the
    // player's.
    auto made = command("newAudioRecording");
    ASSERT_EQ(made["result"]["$class"].stringValue(), "recording") << made.toXML();
    // The recording names itself by identifier, and that name finds it again.
    auto objectSpec = made["result"]["$specifier"];
    // The recording is referred to among all ordered documents, not only among recordings.
    EXPECT_EQ(objectSpec["key"].stringValue(), "orderedDocuments");
    // Reading uniqueID through that reference returns the reference's own value, so the reference
    // is by identifier.
    auto id = script({ { "event", HXPropertyList("get") },
        { "target",
            HXPropertyList(Dict { { "key", HXPropertyList("uniqueID") }, { "container", objectSpec } }) } });
    EXPECT_EQ(id["result"], objectSpec["value"]);
    // The recording's identifier differs from the open player's.
    EXPECT_NE(id["result"].integerValue(), int64_t(doc->uniqueID()));
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("recordings").propertyList() } })["result"],
        HXPropertyList(1));
    // While one records, no second recording is made.
    EXPECT_FALSE(command("newMovieRecording").contains("result"));
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("recordings").propertyList() } })["result"],
        HXPropertyList(1));
    // The recording is not counted among movies; only the player is.
    EXPECT_EQ(get(Specifier::property("name", ptr(Specifier::every("orderedMovies"))))["result"].count(), 1u);
    // Making a recording element does not ask: a second one opens beside it.
    auto second = script({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("recordings") } });
    EXPECT_FALSE(second.contains("errorNumber")) << second.toXML();
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("recordings").propertyList() } })["result"],
        HXPropertyList(2));
}

TEST_F(AppScriptingTest, AScriptClosesTheRecordingsItMade)
{
    setenv("MOVARA_CAPTURE_DEVICES", "standin", 1);
    MVCaptureDevice::setBackend(nullptr);
    struct SystemDevicesAfter {
        ~SystemDevicesAfter()
        {
            unsetenv("MOVARA_CAPTURE_DEVICES");
            MVCaptureDevice::setBackend(nullptr);
        }
    } after;
    movara::test::TempDir folder;
    // Recordings are saved into a temporary folder, so the kept files can be counted.
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList(folder.path().string()), kCapturePreferenceDefaultSaveToLocation);
    int alerts = 0;
    // If any alert appears it is counted and its first button is clicked, so the test does not
    // hang on it.
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        ++alerts;
        alert.buttons().front()->performClick();
    });
    // Number of open recordings, as a script counts them.
    auto recordings = [this] {
        return script({ { "event", HXPropertyList("count") },
            { "target", Specifier::every("recordings").propertyList() } })["result"]
            .integerValue();
    };
    // Nothing recorded: it closes at once. Recording: it is stopped, kept, and the window goes.
    for (bool record : { false, true }) {
        SCOPED_TRACE(record ? "recording" : "previewing");
        // The new recording is always index 0, because the previous round closed its recording.
        auto made = command("newAudioRecording");
        ASSERT_EQ(made["result"]["$class"].stringValue(), "recording") << made.toXML();
        auto recording = Specifier::index("recordings", 0);
        if (record) {
            // Only the second round records, for 0.3 s of run loop time.
            command("start", recording);
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.3);
        }
        // The close itself must succeed without error in both rounds.
        auto closed = command("close", recording);
        EXPECT_FALSE(closed.contains("errorNumber")) << closed.toXML();
        // The window may go after the command returns, so the count is polled up to 50 times, 0.1
        // s apart.
        for (int i = 0; i < 50 && recordings() != 0; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.1);
        EXPECT_EQ(recordings(), 0);
    }
    // The recording that was made is kept; no movie window was opened for it.
    auto kept = std::distance(
        std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator());
    // One file kept: the round that recorded produced it, the one that only previewed produced
    // none.
    EXPECT_EQ(kept, 1);
    // Keeping the recording opened no movie document.
    EXPECT_TRUE(documents().empty());
    // Closing never asked anything, not even while recording.
    EXPECT_EQ(alerts, 0);
    HXAlert::setAlertDidAppearHandler(nullptr);
    // Removed so later tests save to their own location.
    HXUserDefaults::standardUserDefaults().removeObjectForKey(kCapturePreferenceDefaultSaveToLocation);
}

} // namespace
} // namespace movara::scriptingtest
