// Text frames and chapters through the player's socket: their text as a text view shows it, the fonts of
// a timed-text font table, what a frame without atoms reads, undo, and a movie's chapters listed, renamed,
// added and removed.
#include "scripting_test_support.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/user_data.h"
#include "scripting/script_values.h"
#include "scripting/text_frame.h"

namespace movara::scriptingtest {
namespace {

TEST(TextFrameText, LineEndsReadAsATextViewShowsThem)
{
    // Each case gives a frame's raw bytes, the flag passed as the second argument, and the text
    // expected back.
    struct Case {
        std::string bytes;
        bool right;
        std::string text;
    };
    // The first two cases show that a "\r\n" pair becomes one return plus a space, with the flag
    // choosing which side the space goes. A lone "\n" becomes "\r", and "\n\r" collapses to a
    // single "\r". The UTF-16 cases start with a byte-order mark, and the last case's single byte
    // must come back as the two-byte UTF-8 "é".
    const Case cases[] = {
        { "a\r\nb", false, "a \rb" },
        { "a\r\nb", true, "a\r b" },
        { "a\nb", false, "a\rb" },
        { "a\rb", false, "a\rb" },
        { "a\n\rb", false, "a\rb" },
        { "caf\xc3\xa9", false, "caf\xc3\xa9" },
        // Marked UTF-16 of either order, and the classic 8-bit encoding.
        { std::string("\xfe\xff\x00h\x00i", 6), false, "hi" },
        { std::string("\xff\xfeh\x00i\x00", 6), false, "hi" },
        { "caf\x8e", false, "caf\xc3\xa9" },
    };
    // The raw bytes are streamed on failure so that the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(MVPTextFrameText(c.bytes, c.right), c.text) << c.bytes;
}

TEST(TextFrameFonts, NamesOfAFontTable)
{
    MVText3GSampleDescription d;
    // Entry 1 lists two names separated by a comma, entry 4 has a space, a comma and a tab before
    // its only name, and entry 7 is empty.
    d.fontTable = { { 1, "Alpha, Beta" }, { 4, " ,\tGamma" }, { 7, "" } };
    struct Case {
        const char* name;
        uint16_t id;
    };
    // Lookup ignores case, so "beta" finds 1 and "GAMMA" finds 4, and "Gämma" is expected to find
    // 4 as well. An unknown name or an empty name gives 0.
    const Case cases[]
        = { { "Alpha", 1 }, { "beta", 1 }, { "GAMMA", 4 }, { "Gämma", 4 }, { "Delta", 0 }, { "", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(GetText3GFNum(c.name, d), c.id) << c.name;
    // For id 1 the name read back is "Beta", the second of its two names. Id 7, which is empty,
    // and id 9, which is not in the table, both read back as "".
    EXPECT_EQ(GetText3GFontName(1, d), "Beta");
    EXPECT_EQ(GetText3GFontName(4, d), "Gamma");
    EXPECT_EQ(GetText3GFontName(7, d), "");
    EXPECT_EQ(GetText3GFontName(9, d), "");
}

class TextFramesTest : public ScriptingTest {
protected:
    // Each test starts from texts.mov open in a player, and keeps the document and movie so it can
    // check them directly alongside script replies.
    void SetUp() override
    {
        ScriptingTest::SetUp();
        doc = openPlayer("texts.mov");
        ASSERT_TRUE(doc && doc->movie());
        movie = doc->movie();
    }
    // Builds a "make" request for a new element of type key inside container, created from data.
    // "index" is sent only when one is given, so without it the element's place is left to the
    // handler.
    HXPropertyList make(const Specifier& container, const std::string& key, HXPropertyList data,
        std::optional<int64_t> index = std::nullopt)
    {
        Dict request { { "event", HXPropertyList("make") }, { "target", container.propertyList() },
            { "key", HXPropertyList(key) }, { "data", std::move(data) } };
        if (index)
            request["index"] = HXPropertyList(*index);
        return script(std::move(request));
    }
    // Sends a "delete" event for target; failures come back in the reply under "errorNumber"
    // rather than by exception.
    HXPropertyList remove(const Specifier& target)
    {
        return script({ { "event", HXPropertyList("delete") }, { "target", target.propertyList() } });
    }
    static Specifier chapters() { return Specifier::every("chapters", ptr(frontMovie())); }
    // Chapter indexes start at 0, as removing chapter(0) later drops the first chapter.
    static Specifier chapter(int index) { return Specifier::index("chapters", index, ptr(frontMovie())); }
    // Reads the name of every chapter of the front movie in one request, so the result is a list.
    HXPropertyList names() { return get(Specifier::property("name", ptr(chapters())))["result"]; }

    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVMovie> movie;
};

// Builds the array of names that names() is compared against.
HXPropertyList texts(std::initializer_list<const char*> items)
{
    Array list;
    for (const char* t : items)
        list.emplace_back(t);
    return HXPropertyList(std::move(list));
}

TEST_F(TextFramesTest, AFrameWithoutAtomsReadsTheDefaults)
{
    // Making a track from a string creates a text track whose first frame holds the text up to the
    // first return.
    auto reply = make(frontMovie(), "tracks", HXPropertyList("first\rsecond"));
    ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
    // Track index -1 picks the last track, which is the one just made.
    auto frame = Specifier::index("textFrames", 0, ptr(Specifier::index("tracks", -1, ptr(frontMovie()))));
    auto key = [&](const char* k) { return get(Specifier::property(k, ptr(frame)))["result"]; };
    EXPECT_EQ(key("contents"), HXPropertyList("first"));
    EXPECT_EQ(key("kind"), HXPropertyList("text"));
    // With no atoms in the frame, each property reads a fixed default, for example a shadow
    // transparency of 127 and an offset of (1, 1).
    EXPECT_EQ(key("dropShadowTransparency"), HXPropertyList(127));
    EXPECT_EQ(key("dropShadowOffset"), MVPScriptValues::record(1, 1));
    EXPECT_EQ(key("highlight"), MVPScriptValues::record(0, 0));
    EXPECT_EQ(key("scrollDelay"), HXPropertyList(0));
    EXPECT_EQ(key("justification"), code("left"));
    EXPECT_EQ(key("defaultFontStyles"), HXPropertyList(Array { code("plan") }));
    EXPECT_EQ(key("autoScale"), HXPropertyList(true));
    // The frames of a text track are its text frames.
    EXPECT_EQ(get(Specifier::index(
                  "frames", 1, ptr(Specifier::index("tracks", -1, ptr(frontMovie())))))["result"]["$class"]
                  .stringValue(),
        "textFrame");

    // Writing the text keeps the atoms after it, and is one step of undo.
    set(Specifier::property("highlight", ptr(frame)), MVPScriptValues::record(3, 1));
    set(Specifier::property("contents", ptr(frame)), HXPropertyList("changed"));
    // The highlight of (3, 1) set before the new text still reads back afterwards, so the atoms
    // after the text survive the write.
    EXPECT_EQ(key("contents"), HXPropertyList("changed"));
    EXPECT_EQ(key("highlight"), MVPScriptValues::record(3, 1));
    // A single undo brings back "first", so writing the contents was recorded as one step.
    movie->undoManager()->undo();
    EXPECT_EQ(key("contents"), HXPropertyList("first"));
    // An empty text changes nothing.
    movie->setChanged(false);
    set(Specifier::property("contents", ptr(frame)), HXPropertyList(""));
    // After an empty write the text is unchanged and the changed flag, cleared just before, stays
    // false.
    EXPECT_EQ(key("contents"), HXPropertyList("first"));
    EXPECT_FALSE(movie->hasChanged());
}

TEST_F(TextFramesTest, ChaptersAreListedRenamedAddedAndRemoved)
{
    // A movie without chapters has none, and gets a chapter track with its first chapter.
    EXPECT_EQ(names(), HXPropertyList(Array {}));
    EXPECT_TRUE(get(movieProperty("currentChapter"))["result"].isNull());
    // With no chapter track yet, making a chapter creates the track, and its reply is a specifier
    // naming the chapter "Intro".
    auto made = make(frontMovie(), "chapters", HXPropertyList("Intro"));
    ASSERT_FALSE(made.contains("errorNumber")) << made["error"].stringValue();
    EXPECT_EQ(made["result"]["$specifier"]["value"].stringValue(), "Intro");
    EXPECT_EQ(names(), texts({ "Intro" }));
    ASSERT_TRUE(MVMovieChapterTrack(*movie));
    // One undo removes the whole chapter track, not just the chapter inside it.
    movie->undoManager()->undo();
    EXPECT_FALSE(MVMovieChapterTrack(*movie));

    ASSERT_TRUE(MVMovieSetChapters(
        *movie, { { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(120, 600) } }, nullptr));
    EXPECT_EQ(names(), texts({ "One", "Two" }));
    // Chapter times are reported in the movie's own time scale, so 120 at scale 600 is converted
    // before it is compared.
    EXPECT_EQ(get(Specifier::property("time", ptr(chapter(1))))["result"].integerValue(),
        MVTimeInScale(MVMakeTime(120, 600), movie->timeScale()).timeValue);
    // The chapter playing now, by name.
    movie->setCurrentTime(MVMakeTime(150, 600));
    // Time 150/600 falls after Two starts at 120/600, so Two is the current chapter.
    EXPECT_EQ(get(movieProperty("currentChapter"))["result"]["$specifier"]["value"].stringValue(), "Two");

    ASSERT_FALSE(set(Specifier::property("name", ptr(Specifier::name("chapters", "Two", ptr(frontMovie())))),
        HXPropertyList("Deux"))
                     .contains("errorNumber"));
    EXPECT_EQ(names(), texts({ "One", "Deux" }));
    // Index 1 inserts the new chapter before the chapter at that position.
    make(frontMovie(), "chapters", HXPropertyList("Between"), 1);
    EXPECT_EQ(names(), texts({ "One", "Between", "Deux" }));
    EXPECT_FALSE(remove(chapter(0)).contains("errorNumber"));
    EXPECT_EQ(names(), texts({ "Between", "Deux" }));
    // Index 5 is past the two remaining chapters, so the delete fails with a no-such-object error.
    EXPECT_EQ(remove(chapter(5))["errorNumber"].integerValue(), HXScriptNoSuchObjectError);
    // After one undo, "One" is back, so the undo reverted the successful delete.
    movie->undoManager()->undo();
    EXPECT_EQ(names(), texts({ "One", "Between", "Deux" }));
    // The chapter track shows the same chapters.
    EXPECT_EQ(MVMovieChapters(*movie).size(), 3u);
    EXPECT_EQ(MVMovieChapters(*movie)[2].name, "Deux");
}

TEST_F(TextFramesTest, ChaptersChangedByAScriptTakeTheOtherChapterListAlongAndAreShownAnew)
{
    // Chapters as some writers keep them twice: the chapter track and a chapter list in the user data,
    // which other programs would go on reading once the track has changed.
    ASSERT_TRUE(MVMovieSetChapters(
        *movie, { { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(120, 600) } }, nullptr));
    auto chapterTrack = MVMovieChapterTrack(*movie);
    ASSERT_TRUE(chapterTrack);
    // Converts a time given at scale 600 into the movie's time scale, matching how the time
    // property is read.
    auto time = [&](int64_t t) {
        return HXPropertyList(MVTimeInScale(MVMakeTime(t, 600), movie->timeScale()).timeValue);
    };
    int shown = 0;
    // The observer counts chapter-list notifications posted for this movie only.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVMovieChapterListDidChangeNotification, movie.get(), [&](const HXNotification&) { ++shown; });
    struct Case {
        const char* name;
        std::function<HXPropertyList()> edit;
    };
    const Case cases[] = {
        { "renamed",
            [&] { return set(Specifier::property("name", ptr(chapter(1))), HXPropertyList("Deux")); } },
        { "moved", [&] { return set(Specifier::property("time", ptr(chapter(1))), time(180)); } },
        { "added", [&] { return make(frontMovie(), "chapters", HXPropertyList("Three")); } },
        { "removed", [&] { return remove(chapter(0)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A "chpl" item is added before each edit so that every case can show the item being
        // removed.
        MVUserDataAddItem(movie->userData(), MVFourCC("chpl"), MVBytes { 1, 0, 0, 0, 0, 0, 0, 0, 0 });
        shown = 0;
        auto reply = c.edit();
        ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        // Each kind of chapter edit, whether rename, move, add or remove, is expected to leave no
        // "chpl" item and to post at least one notification.
        EXPECT_EQ(MVUserDataCountItems(movie->userData(), MVFourCC("chpl")), 0);
        EXPECT_GE(shown, 1);
    }
    // A text track that holds no chapters leaves the list alone.
    ASSERT_FALSE(make(frontMovie(), "tracks", HXPropertyList("first\rsecond")).contains("errorNumber"));
    MVUserDataAddItem(movie->userData(), MVFourCC("chpl"), MVBytes { 1, 0, 0, 0, 0, 0, 0, 0, 0 });
    auto frame = Specifier::index("textFrames", 0, ptr(Specifier::index("tracks", -1, ptr(frontMovie()))));
    ASSERT_FALSE(
        set(Specifier::property("contents", ptr(frame)), HXPropertyList("changed")).contains("errorNumber"));
    // Editing a text frame outside the chapter track leaves the one "chpl" item in place.
    EXPECT_EQ(MVUserDataCountItems(movie->userData(), MVFourCC("chpl")), 1);
    // The observer's closure captures the local shown by reference, so it must be removed before
    // the test returns.
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
} // namespace movara::scriptingtest
