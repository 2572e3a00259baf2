// A movie's properties and elements, read and written by scripts through the player's socket, against a
// document opened from a small movie file.
#include "scripting_test_support.h"

#include "platform/mvkit/movie.h"
#include "platform/mvkit/startup_settings.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/window.h"
#include "scripting/script_values.h"

#include <cstring>

namespace movara::scriptingtest {
namespace {

class MovieDocScriptingTest : public ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        doc = openPlayer("scripted.mov");
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with a null
        // doc or movie.
        ASSERT_TRUE(doc && doc->movie());
        movie = doc->movie();
    }
    // Both pointers are set once per test; the tests compare what the socket answers against these
    // objects directly.
    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVMovie> movie;
};

// The vertical value comes first: record(96, 128) later becomes a user size 128 wide and 96 tall,
// so record(48, 64) is a 64 × 48 picture.
HXPropertyList record(int16_t v, int16_t h)
{
    return MVPScriptValues::record(v, h);
}

// Each row writes a property through the socket when it has a value, then reads it back, then
// optionally checks the movie itself.
TEST_F(MovieDocScriptingTest, PropertiesReadAndWrite)
{
    struct Case {
        const char* key;
        std::optional<HXPropertyList> written; // nothing: only read
        HXPropertyList read; // what a read answers afterwards
        // Left null when the read-back is check enough; only rows that map a script value onto a
        // different movie value need it.
        std::function<bool(MVPMovieDocument&, MVMovie&)> holds = nullptr; // what the movie now holds
    };
    // Times are built from the movie's own scale so they stay inside the movie whatever its scale
    // is: with a scale of 600, scale / 5 is 120, a fifth of a second.
    const int32_t scale = movie->timeScale();
    // Rows run in order on the same movie, so later rows rely on earlier ones (selectionEnd uses
    // the start of 20 set above, the second soundVolume follows the first). Sound levels are held
    // at their ends: 300 reads 256, which is a volume of 1.0, so 128 is 0.5. Balance -200 reads
    // -128, which is -1.0. Bass 64 is 2.0 and treble -300 reads -256, which is -8.0, both 32 to
    // one unit.
    const Case cases[] = {
        { "name", std::nullopt, HXPropertyList(doc->displayName()) },
        { "timeScale", std::nullopt, HXPropertyList(int64_t(scale)) },
        { "duration", std::nullopt, HXPropertyList(movie->durationValue()) },
        { "loadState", std::nullopt, code("ldcm") },
        { "naturalDimensions", std::nullopt, record(48, 64) },
        { "dimensions", std::nullopt, record(48, 64) },
        { "controllerType", std::nullopt, code("stan") },
        { "originalFile", std::nullopt, HXPropertyList(movie->fileName()) },
        { "currentTime", HXPropertyList(int64_t(scale / 5)), HXPropertyList(int64_t(scale / 5)),
            [scale](MVPMovieDocument&, MVMovie& m) {
                // The written time is checked as a value in the movie's own scale, scale / 5 out
                // of scale, not as a raw number.
                return MVTimeEqual(m.currentTime(), MVMakeTime(scale / 5, scale));
            } },
        { "selectionStart", HXPropertyList(int64_t(20)), HXPropertyList(int64_t(20)) },
        { "selectionDuration", HXPropertyList(int64_t(30)), HXPropertyList(int64_t(30)) },
        // The end moves the duration, not the start: 20 + 80 = 100.
        { "selectionEnd", HXPropertyList(int64_t(100)), HXPropertyList(int64_t(100)),
            [](MVPMovieDocument&, MVMovie& m) {
                // The start of 20 comes from the selectionStart row above; if that row moved or
                // failed, 100 would give a different duration.
                return m.selection().duration.timeValue == 80 && m.selection().time.timeValue == 20;
            } },
        { "preview", HXPropertyList(Array { HXPropertyList(60), HXPropertyList(180) }),
            HXPropertyList(Array { HXPropertyList(60), HXPropertyList(180) }),
            [](MVPMovieDocument&, MVMovie& m) { return m.previewRange().duration.timeValue == 120; } },
        { "soundVolume", HXPropertyList(300), HXPropertyList(256),
            [](MVPMovieDocument&, MVMovie& m) { return m.volume() == 1.0f; } },
        { "soundVolume", HXPropertyList(128), HXPropertyList(128),
            [](MVPMovieDocument&, MVMovie& m) { return m.volume() == 0.5f; } },
        { "soundBalance", HXPropertyList(-200), HXPropertyList(-128),
            [](MVPMovieDocument&, MVMovie& m) { return m.balance() == -1.0f; } },
        { "bassGain", HXPropertyList(64), HXPropertyList(64),
            [](MVPMovieDocument&, MVMovie& m) { return m.bass() == 2.0f; } },
        { "trebleGain", HXPropertyList(-300), HXPropertyList(-256),
            [](MVPMovieDocument&, MVMovie& m) { return m.treble() == -8.0f; } },
        { "muted", HXPropertyList(true), HXPropertyList(true),
            [](MVPMovieDocument&, MVMovie& m) { return m.isMuted(); } },
        { "looping", HXPropertyList(true), HXPropertyList(true),
            [](MVPMovieDocument&, MVMovie& m) { return m.loopingMode() == MVMovieLoopingMode::Loop; } },
        { "palindrome", HXPropertyList(true), HXPropertyList(true),
            [](MVPMovieDocument&, MVMovie& m) {
                // This follows the looping row: both flags share one looping mode, so turning
                // palindrome on replaces Loop with BackAndForth.
                return m.loopingMode() == MVMovieLoopingMode::BackAndForth;
            } },
        { "playSelectionOnly", HXPropertyList("true"), HXPropertyList(true),
            [](MVPMovieDocument&, MVMovie& m) { return m.playsSelectionOnly(); } },
        { "preferredRate", HXPropertyList(2), HXPropertyList(2.0),
            [](MVPMovieDocument&, MVMovie& m) { return m.preferredRate() == 2.0f; } },
        { "movieLanguage", HXPropertyList("German"), HXPropertyList("German") },
        { "movieLanguage", HXPropertyList(37), HXPropertyList("SystemDefault") },
        { "movieLanguage", HXPropertyList("Klingon"), HXPropertyList("SystemDefault") },
        { "presentationSize", code("abcd"), code("cust"),
            [](MVPMovieDocument& d, MVMovie&) { return d.persistentFullscreenSettings().size == 4; } },
        { "presentationSize", code("fits"), code("fits"),
            [](MVPMovieDocument& d, MVMovie&) { return d.persistentFullscreenSettings().size == 3; } },
        { "presentationMode", code("pmss"), code("pmss") },
        { "autoPresent", HXPropertyList(true), HXPropertyList(true) },
        { "presentationBackgroundColor",
            HXPropertyList(Array { HXPropertyList(65535), HXPropertyList(0), HXPropertyList(65536 + 65535) }),
            HXPropertyList(HXData(std::vector<uint8_t> { 0xFF, 0xFF, 0, 0, 0xFF, 0xFF })) },
        { "controllerType", code("none"), code("none"),
            [](MVPMovieDocument&, MVMovie& m) { return m.controllerType() == MVMovieControllerTypeNone; } },
        { "controllerType", code("stan"), code("stan"),
            [](MVPMovieDocument&, MVMovie& m) {
                // Setting the standard controller back here leaves the movie as it was opened for
                // the rows after it.
                return m.controllerType() == MVMovieControllerTypeStandard;
            } },
        // Saving is refused through one 'nsav' item holding 1.
        { "savable", HXPropertyList(false), HXPropertyList(false),
            [](MVPMovieDocument&, MVMovie& m) {
                // The next row sets savable to true and reads true, so that write clears what this
                // row stored.
                return MVUserDataCountItems(m.userData(), MVPScriptValues::fourCC("nsav")) == 1
                    && MVUserDataGetItem(m.userData(), MVPScriptValues::fourCC("nsav"), 1)
                    == MVBytes { 0, 0, 0, 1 };
            } },
        { "savable", HXPropertyList(true), HXPropertyList(true) },
        { "autoPlay", HXPropertyList(true), HXPropertyList(true) },
        // Settings written by scripts in any language come back as they were written.
        { "pluginSettings",
            HXPropertyList(Array { HXPropertyList("a=1"), HXPropertyList("caf\u00e9=\u2713") }),
            HXPropertyList(Array { HXPropertyList("a=1"), HXPropertyList("caf\u00e9=\u2713") }) },
        { "currentMatrix",
            HXPropertyList(
                Array { HXPropertyList(Array { HXPropertyList(2), HXPropertyList(0), HXPropertyList(0) }),
                    HXPropertyList(Array { HXPropertyList(0), HXPropertyList(0.5), HXPropertyList(0) }),
                    HXPropertyList(Array { HXPropertyList(10), HXPropertyList(20), HXPropertyList(1) }) }),
            HXPropertyList(Array {
                HXPropertyList(Array { HXPropertyList(2.0), HXPropertyList(0.0), HXPropertyList(0.0) }),
                HXPropertyList(Array { HXPropertyList(0.0), HXPropertyList(0.5), HXPropertyList(0.0) }),
                HXPropertyList(
                    Array { HXPropertyList(10.0), HXPropertyList(20.0), HXPropertyList(1.0) }) }) },
        { "videoContrastAdjustment", HXPropertyList(0.25), HXPropertyList(0.25),
            [](MVPMovieDocument&, MVMovie& m) { return m.visualContrast() == 1.25f; } },
        // Neutral is 0 to a script and a factor of 1 to the picture.
        { "videoContrastAdjustment", HXPropertyList(0.0), HXPropertyList(0.0),
            [](MVPMovieDocument&, MVMovie& m) { return m.visualContrast() == 1.0f; } },
        { "href", HXPropertyList("http://example.com/"), HXPropertyList("http://example.com/") },
        // Times past either end of the movie are its nearest end, in the movie and in what is read back.
        { "posterFrameTime", HXPropertyList(int64_t(99999999999)), HXPropertyList(movie->durationValue()),
            [](MVPMovieDocument&, MVMovie& m) { return m.posterTime().timeValue == m.durationValue(); } },
        { "posterFrameTime", HXPropertyList(-5), HXPropertyList(0) },
        { "posterFrameTime", HXPropertyList(int64_t(scale / 10)), HXPropertyList(int64_t(scale / 10)) },
        { "preview", HXPropertyList(Array { HXPropertyList(60), HXPropertyList(int64_t(99999999999)) }),
            HXPropertyList(Array { HXPropertyList(60), HXPropertyList(movie->durationValue()) }) },
        { "preview", HXPropertyList(Array { HXPropertyList(-100), HXPropertyList(50) }),
            HXPropertyList(Array { HXPropertyList(0), HXPropertyList(50) }) },
        // A rate beyond what the movie header holds is the nearest it holds.
        { "preferredRate", HXPropertyList(-1e300), HXPropertyList(-32768.0) },
        { "preferredRate", HXPropertyList(1e300), HXPropertyList(32767.0) },
    };
    // Every row checks its read, including write rows, so a write that is silently changed shows
    // up as a wrong read-back.
    for (const auto& c : cases) {
        // The trace names the key and the written value, so a failure among repeated keys such as
        // soundVolume points to the right row.
        SCOPED_TRACE(std::string(c.key) + (c.written ? " = " + c.written->toXML() : ""));
        if (c.written) {
            auto reply = set(movieProperty(c.key), *c.written);
            // A write answer carrying errorNumber fails the row, and its error text goes into the
            // failure message.
            EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        }
        EXPECT_EQ(get(movieProperty(c.key))["result"], c.read);
        if (c.holds) {
            EXPECT_TRUE(c.holds(*doc, *movie));
        }
    }
    // The writes that change what is saved marked the movie changed.
    EXPECT_EQ(get(movieProperty("modified"))["result"], HXPropertyList(true));
}

// The settings the Properties window's Movie Settings pane changes read back at once, as the pane shows
// them; a script's change goes into the movie as the pane's does.
TEST_F(MovieDocScriptingTest, StartupAndDoneSettingsAnswerWhatTheMovieDoesNow)
{
    // Each row pairs a script key with the calls the Movie Settings pane makes, and with a check
    // of where the setting is kept.
    struct Case {
        const char* key;
        // These calls go straight to the movie or document, not through the socket, as the pane
        // does.
        std::function<void(bool)> setByPane; // what the pane's check box does
        // For close and quit, the movie's flag and the document's own flag must both be on.
        std::function<bool()> held; // what the movie holds
    };
    const Case cases[] = {
        { "autoCloseWhenDone", [&](bool on) { MVMovieSetAutoCloseWhenDone(*movie, on); },
            [&] { return MVMovieAutoCloseWhenDone(*movie) && doc->closeWhenDone(); } },
        { "autoQuitWhenDone", [&](bool on) { MVMovieSetAutoQuitWhenDone(*movie, on); },
            [&] { return MVMovieAutoQuitWhenDone(*movie) && doc->quitWhenDone(); } },
        { "autoPlay", [&](bool on) { MVMovieSetAutoPlay(*movie, on); },
            [&] { return MVMovieAutoPlay(*movie); } },
        { "autoPresent",
            [&](bool on) {
                // Auto-present is kept in the document's persistent fullscreen settings, not in
                // the movie, so it is set and checked there.
                doc->setPersistentFullscreenSetting(HXPropertyList(on), "FullscreenPreferenceAutoPresent");
            },
            [&] {
                return doc->persistentFullscreenSettingForKey("FullscreenPreferenceAutoPresent").boolValue();
            } },
    };
    // Each key starts off, is turned on and off by the pane with a script read after each, then is
    // set by the script and checked where it is held. Each row ends with its key off again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(get(movieProperty(c.key))["result"], HXPropertyList(false));
        c.setByPane(true);
        EXPECT_EQ(get(movieProperty(c.key))["result"], HXPropertyList(true)) << "checked in the pane";
        c.setByPane(false);
        EXPECT_EQ(get(movieProperty(c.key))["result"], HXPropertyList(false)) << "unchecked in the pane";
        auto reply = set(movieProperty(c.key), HXPropertyList(true));
        EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        EXPECT_TRUE(c.held()) << "the script's setting is the movie's, saved with it";
        EXPECT_EQ(get(movieProperty(c.key))["result"], HXPropertyList(true));
        set(movieProperty(c.key), HXPropertyList(false));
        EXPECT_EQ(get(movieProperty(c.key))["result"], HXPropertyList(false));
    }
}

// Out-of-range entries are held at the ends of the 32-bit values the movie stores, never wrapped.
TEST_F(MovieDocScriptingTest, MatrixValuesOutOfRangeAreHeldAtTheLimits)
{
    // In the first row, 40000 and -40000 lie past what an entry holds. In the third column, even 3
    // and -3 do.
    HXPropertyList huge(
        Array { HXPropertyList(Array { HXPropertyList(40000), HXPropertyList(-40000), HXPropertyList(3) }),
            HXPropertyList(Array { HXPropertyList(0), HXPropertyList(1), HXPropertyList(-3) }),
            HXPropertyList(Array { HXPropertyList(0), HXPropertyList(0), HXPropertyList(1) }) });
    set(movieProperty("currentMatrix"), huge);
    // The values are read row by row: index 1 is the first row's -40000, and indexes 2 and 5 are
    // the third column of the first two rows.
    const auto& v = movie->matrix().values;
    EXPECT_EQ(v[0], INT32_MAX);
    EXPECT_EQ(v[1], INT32_MIN);
    EXPECT_EQ(v[2], INT32_MAX);
    EXPECT_EQ(v[5], INT32_MIN);
    // A shape that is no 3 x 3 matrix changes nothing.
    auto before = movie->matrix();
    // A one-element list is no 3 × 3 matrix, so the write must fail as a coercion error.
    auto reply = set(movieProperty("currentMatrix"), HXPropertyList(Array { HXPropertyList(1) }));
    EXPECT_EQ(reply["errorNumber"].integerValue(), HXScriptCoercionError);
    // The earlier write stays in place, so a bad shape does not reset or partly change the matrix.
    EXPECT_EQ(movie->matrix(), before);
}

TEST_F(MovieDocScriptingTest, ACurrentTimeOutsideTheMovieIsItsNearestEnd)
{
    // A zero-length movie would make every case collapse to 0, so the test needs a real duration.
    const int64_t duration = movie->durationValue();
    ASSERT_GT(duration, 0);
    // INT64_MAX and INT64_MIN check that extreme values are held at the ends without overflowing:
    // both come back as the duration and 0, like duration + 1 and -1.
    const std::pair<int64_t, int64_t> cases[]
        = { { duration / 2, duration / 2 }, { duration, duration }, { duration + 1, duration },
              { duration * 100, duration }, { INT64_MAX, duration }, { -1, 0 }, { INT64_MIN, 0 } };
    for (auto [written, read] : cases) {
        SCOPED_TRACE(written);
        auto reply = set(movieProperty("currentTime"), HXPropertyList(written));
        EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        EXPECT_EQ(get(movieProperty("currentTime"))["result"], HXPropertyList(read));
        // The movie's own time must match too, so the clamp happens in the write and not only in
        // what is read back.
        EXPECT_EQ(movie->currentTime().timeValue, read);
    }
}

TEST_F(MovieDocScriptingTest, BadSpecifiersAndValuesGetErrorNumbers)
{
    struct Case {
        const char* name;
        Dict request;
        int error;
    };
    // Requests are built as raw dictionaries so that each case can pair any target with any value,
    // including values a typed helper would refuse.
    auto setRequest = [](Specifier target, HXPropertyList value) {
        return Dict { { "event", HXPropertyList("set") }, { "target", target.propertyList() },
            { "value", std::move(value) } };
    };
    auto getRequest = [](Specifier target) {
        return Dict { { "event", HXPropertyList("get") }, { "target", target.propertyList() } };
    };
    // Each case names the error number the reply must carry: missing objects, read-only keys,
    // values that cannot be coerced, a preview ending before it starts, and an unknown command.
    const Case cases[] = {
        { "a movie past the last", getRequest(movieProperty("name", Specifier::index("movies", 5))),
            HXScriptNoSuchObjectError },
        { "a movie by an unknown identifier",
            getRequest(movieProperty("name", Specifier::uniqueID("orderedDocuments", HXPropertyList(9999)))),
            HXScriptNoSuchObjectError },
        { "a property movies do not have", getRequest(movieProperty("flavour")), HXScriptNoSuchObjectError },
        { "a read-only property", setRequest(movieProperty("duration"), HXPropertyList(5)),
            HXScriptReadOnlyError },
        { "a time that is no number", setRequest(movieProperty("currentTime"), HXPropertyList("soon")),
            HXScriptCoercionError },
        { "a flag that is no boolean", setRequest(movieProperty("muted"), HXPropertyList(7)),
            HXScriptCoercionError },
        { "a code that is too long",
            setRequest(movieProperty("presentationSize"), HXPropertyList("enormous")),
            HXScriptCoercionError },
        { "dimensions that are no size", setRequest(movieProperty("dimensions"), HXPropertyList("big")),
            HXScriptCoercionError },
        { "a preview of one time",
            setRequest(movieProperty("preview"), HXPropertyList(Array { HXPropertyList(1) })),
            HXScriptCoercionError },
        { "a preview ending before it starts",
            setRequest(
                movieProperty("preview"), HXPropertyList(Array { HXPropertyList(180), HXPropertyList(60) })),
            HXScriptParameterError },
        { "a command movies do not know",
            { { "event", HXPropertyList("fly") }, { "target", frontMovie().propertyList() } },
            HXScriptNotHandledError },
    };
    // Every rejected request must carry both a number and a non-empty message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = script(c.request);
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error) << reply["error"].stringValue();
        EXPECT_FALSE(reply["error"].stringValue().empty());
    }
    // None of the rejected writes, such as the read-only duration or the reversed preview, may
    // mark the movie changed.
    EXPECT_FALSE(movie->hasChanged());
}

TEST_F(MovieDocScriptingTest, AMovieNamesItselfByItsIdentifier)
{
    // Getting the movie itself answers an object specifier, not a value.
    auto reply = get(frontMovie());
    ASSERT_TRUE(reply["result"].isDictionary());
    const auto& objectSpec = reply["result"]["$specifier"];
    // The specifier uses the id form, so it stays valid when movies are reordered, unlike an
    // index.
    EXPECT_EQ(objectSpec["form"].stringValue(), "id");
    EXPECT_EQ(objectSpec["value"].integerValue(), int64_t(doc->uniqueID()));
    // The returned specifier is used as the container of a new request, so the id it holds must
    // resolve back to this same document.
    auto name = script({ { "event", HXPropertyList("get") },
        { "target",
            HXPropertyList(Dict { { "form", HXPropertyList("property") }, { "key", HXPropertyList("name") },
                { "container", objectSpec } }) } });
    EXPECT_EQ(name["result"].stringValue(), doc->displayName());
    EXPECT_EQ(get(movieProperty("uniqueID"))["result"].integerValue(), int64_t(doc->uniqueID()));
}

TEST_F(MovieDocScriptingTest, ElementsOfAMovie)
{
    EXPECT_EQ(script({ { "event", HXPropertyList("count") },
                  { "target", Specifier::every("tracks", ptr(frontMovie())).propertyList() } })["result"],
        HXPropertyList(int64_t(movie->trackCount())));
    // A movie's files are a list holding the file it was opened from.
    auto files = get(Specifier::every("files", ptr(frontMovie())));
    EXPECT_EQ(files["result"], HXPropertyList(Array { HXPropertyList(movie->fileName()) }));
    // Window indexes from a script start at 0, so this names the movie's first window.
    auto windows = get(Specifier::property("name", ptr(Specifier::index("windows", 0, ptr(frontMovie())))));
    EXPECT_EQ(windows["result"].stringValue(), doc->movieWindow()->title());
    // A track specifies itself under its movie.
    auto track = get(Specifier::index("tracks", -1, ptr(frontMovie())));
    // Index -1 is the last track, and the specifier answered for it holds the 0-based position
    // trackCount() - 1.
    EXPECT_EQ(track["result"]["$specifier"]["value"].integerValue(), movie->trackCount() - 1);

    // Tracks come in from a movie file and go out by position.
    int before = movie->trackCount();
    // Making tracks from a movie file adds that file's tracks; the check below of before * 2
    // relies on more.mov holding as many tracks as this movie did.
    auto added = script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
        { "key", HXPropertyList("tracks") },
        { "data", HXPropertyList(movara::apptest::PlayerTest::movie("more.mov")) } });
    EXPECT_FALSE(added.contains("errorNumber")) << added["error"].stringValue();
    EXPECT_EQ(movie->trackCount(), before * 2);
    // A text that names no file is text: a text track holding it.
    auto notAFile = script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
        { "key", HXPropertyList("tracks") }, { "data", HXPropertyList("/no/such/movie.mov") } });
    EXPECT_FALSE(notAFile.contains("errorNumber")) << notAFile["error"].stringValue();
    // trackAtIndex is given trackCount() to reach the newest track, so the movie's own numbering
    // starts at 1 while a script's starts at 0.
    EXPECT_EQ(movie->trackAtIndex(movie->trackCount())->mediaType(), MVPScriptValues::fourCC("text"));
    script({ { "event", HXPropertyList("delete") },
        { "target", Specifier::index("tracks", 0, ptr(frontMovie())).propertyList() } });
    // The text track added one and the delete removed one: with 2 tracks before, 2 + 2 + 1 - 1 =
    // 4.
    EXPECT_EQ(movie->trackCount(), before * 2);
    EXPECT_TRUE(movie->hasChanged());
}

TEST_F(MovieDocScriptingTest, KeysOfTheMovieItself)
{
    // A key the movie class does not define is the movie's attribute of that name.
    auto reply = get(movieProperty(MVMovieHasVideoAttribute));
    EXPECT_EQ(reply["result"], HXPropertyList(true));
    set(movieProperty(MVMoviePreferredVolumeAttribute), HXPropertyList(0.5));
    EXPECT_FLOAT_EQ(movie->preferredVolume(), 0.5f);
    // Writing an attribute through this fallback marks the movie changed, as the defined
    // properties do.
    EXPECT_TRUE(movie->hasChanged());
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

TEST_F(MovieDocScriptingTest, ScaleAndDimensionsSizeTheWindow)
{
    struct Case {
        HXPropertyList written;
        HXPropertyList read;
    };
    // The unknown code comes after norm, so reading norm shows that the scale did not move.
    const Case cases[] = {
        { code("doub"), code("doub") }, { code("half"), code("half") }, { code("norm"), code("norm") },
        { code("abcd"), code("norm") }, // an unknown size changes nothing
    };
    for (const auto& c : cases) {
        // A code has no readable name here, so the trace shows its integer value.
        SCOPED_TRACE(c.written.integerValue());
        set(movieProperty("scale"), c.written);
        // The window may animate to its new size: the answer comes once it is there.
        HXPropertyList read;
        // Up to 40 reads 0.05 s apart, about 2 seconds in all, while the main run loop lets the
        // window finish resizing; the read stays assigned so the check below sees the last answer.
        for (int i = 0; i < 40 && !((read = get(movieProperty("scale"))["result"]) == c.read); ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
        EXPECT_EQ(read, c.read);
    }
    set(movieProperty("dimensions"), MVPScriptValues::record(96, 128));
    EXPECT_EQ(doc->userSize().width, 128);
    EXPECT_EQ(doc->userSize().height, 96);
    EXPECT_EQ(get(movieProperty("dimensions"))["result"], MVPScriptValues::record(96, 128));
    EXPECT_EQ(get(movieProperty("scale"))["result"], code("doub"));
    // A size between pixels (a scale worked back from the window, 44.8 × 33.6 here) answers the nearest
    // whole pixels, as the window shows it, not the ones below.
    doc->setUserScale(HXMakeSize(0.7, 0.7));
    // 64 × 0.7 is 44.8 and 48 × 0.7 is 33.6; rounding gives 45 and 34, where cutting off the
    // fractions would give 44 and 33.
    EXPECT_EQ(get(movieProperty("dimensions"))["result"], MVPScriptValues::record(34, 45));
}

// A link and a language set by a script are kept in the saved file and read back from it when it opens
// again, as the track's language is.
TEST_F(MovieDocScriptingTest, LinksAndLanguageSurviveSaveAndReopen)
{
    movara::test::TempDir out;
    // The movie link holds a non-ASCII character, so the save must keep it intact in both file
    // kinds.
    const std::string link = "http://127.0.0.1/y \u00e9", trackLink = "http://127.0.0.1/t";
    auto track = Specifier::index("tracks", 0, ptr(frontMovie()));
    // The three writes are checked for errors one by one before anything is saved.
    for (auto [target, value] : { std::pair { movieProperty("href"), HXPropertyList(link) },
             std::pair { Specifier::property("trackHref", ptr(track)), HXPropertyList(trackLink) },
             std::pair { movieProperty("movieLanguage"), HXPropertyList("French") } }) {
        auto reply = set(target, value);
        EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
    }
    EXPECT_EQ(get(movieProperty("modified"))["result"], HXPropertyList(true));
    // The same document is saved as both file kinds, and each file is then opened as a new movie
    // apart from the player.
    for (const char* name : { "linked.mov", "linked.mp4" }) {
        SCOPED_TRACE(name);
        const auto path = out / name;
        auto saved = command("save", frontMovie(), { { "In", HXPropertyList(path.string()) } });
        ASSERT_FALSE(saved.contains("errorNumber")) << saved["error"].stringValue();
        HXError error;
        // Reading the file afresh shows the values come from what was saved, not from the open
        // document.
        auto reopened = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(reopened) << error.localizedDescription();
        EXPECT_EQ(reopened->attributeForKey(MVMovieHrefAttribute), HXPropertyList(link));
        // The language is kept in the file as a number, while a script reads and writes it by
        // name.
        EXPECT_EQ(reopened->attributeForKey(MVMovieLanguageAttribute), HXPropertyList(1)); // French
        ASSERT_FALSE(reopened->tracks().empty());
        EXPECT_EQ(reopened->tracks()[0]->attributeForKey(MVTrackHrefAttribute), HXPropertyList(trackLink));
    }
    // Read back as they were set, from the movie the document now holds.
    EXPECT_EQ(get(movieProperty("href"))["result"], HXPropertyList(link));
    EXPECT_EQ(get(movieProperty("movieLanguage"))["result"], HXPropertyList("French"));
    // Cleared, the links leave the file's items.
    set(movieProperty("href"), HXPropertyList(""));
    set(Specifier::property("trackHref", ptr(track)), HXPropertyList(""));
    // Writing an empty link deletes the item instead of storing an empty one, so no first href
    // item is found.
    EXPECT_FALSE(MVUserDataGetItem(doc->movie()->userData(), MVPScriptValues::fourCC("href"), 1));
    EXPECT_FALSE(
        MVUserDataGetItem(doc->movie()->tracks()[0]->userData(), MVPScriptValues::fourCC("href"), 1));
}

} // namespace
} // namespace movara::scriptingtest
