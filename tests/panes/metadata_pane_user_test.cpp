// The annotations pane under a person's hands: a title changed by double-clicking its value, typing and
// Return, saved with Ctrl+S, and read back by other programs.
#include "user_session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenRect;
using movara::test::UserSession;

// The lines of `text` that start with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The player on a movie ffmpeg titled "Old Title" with the comment "A Note", its properties window open
// on the annotations, whose table is found where the window came to rest.
struct PaneOnScreen {
    UserSession session;
    fs::path movie;
    movara::test::XWindowID window = 0;
    movara::test::XWindowID properties = 0;
    ScreenRect table;

    bool open()
    {
        if (!session.isReady())
            return false;
        movie = session.makeMovie("clip.mov",
            { .seconds = 2, .soundRate = 44100,
                .arguments = { "-metadata", "title=Old Title", "-metadata", "comment=A Note" } });
        if (movie.empty())
            return false;
        window = session.startPlayerWithMovie(movie);
        if (!window)
            return false;
        session.key("ctrl+j");
        properties = session.waitForWindow("clip.mov Properties");
        // The annotations' table is the first in the pane's tab (the other one lists the movie and its
        // tracks).
        auto annotationsTable = [&] {
            ScreenRect found;
            bool inPane = false;
            for (const auto& e : session.controls(properties)) {
                inPane = inPane || e.role == "page tab list";
                if (inPane && e.role == "table" && found.isEmpty())
                    found = e.frame;
            }
            return found;
        };
        return properties && session.waitUntil([&] {
            ScreenRect before = table;
            table = annotationsTable();
            return !table.isEmpty() && table == before;
        }) && session.activate(properties);
    }

    // The value of a row (rows 20 points high; the movie's fields in their menu order: Comment,
    // Description, Title, Software).
    ScreenRect valueCell(int row) const
    {
        return ScreenRect { table.x + table.width / 2 + 10, table.y + row * 20 + 2, table.width / 2 - 20,
            16 };
    }
    double brightness(int row) const
    {
        auto colour = session.meanColour(valueCell(row));
        return (colour[0] + colour[1] + colour[2]) / 3;
    }
};

TEST(MetadataPaneUser, ATitleEditedAndSavedIsWhatOtherProgramsRead)
{
    PaneOnScreen pane;
    ASSERT_TRUE(pane.open());
    auto& session = pane.session;
    const int title = 2, comment = 0, empty = 6;
    session.click(pane.valueCell(title).center());
    session.doubleClick(pane.valueCell(title).center());
    session.type("New Title");
    // While the title is edited, the other rows still show their values.
    EXPECT_TRUE(session.waitUntil([&] { return pane.brightness(comment) < pane.brightness(empty) - 2; }))
        << "the comment's row is blank";
    session.key("Return");
    ASSERT_TRUE(session.waitUntil(
        [&] { return session.get("movies[1].annotationElements[\"Full Name\"].fullText") == "New Title"; }));

    ASSERT_TRUE(session.activate(pane.window));
    session.key("ctrl+s");
    ASSERT_TRUE(session.waitUntil([&] { return session.get("movies[1].modified") == "false"; }, 30));

    auto probe = movara::test::runCommand({ "ffprobe", "-v", "error", "-show_format", pane.movie.string() });
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(
        linesStartingWith(probe.output, "TAG:title"), std::vector<std::string> { "TAG:title=New Title" });
    if (movara::test::haveProgram("exiftool")) {
        auto exif = movara::test::runCommand({ "exiftool", "-a", "-s", "-s", "-Title", pane.movie.string() });
        EXPECT_EQ(exif.output, "Title: New Title\n");
    }
}

// From the keyboard: Return on a selected row starts editing its value, Return again keeps what was typed.
TEST(MetadataPaneUser, ReturnEditsTheSelectedRowsValue)
{
    PaneOnScreen pane;
    ASSERT_TRUE(pane.open());
    auto& session = pane.session;
    const int title = 2;
    session.click(pane.valueCell(title).center());
    session.key("Return");
    session.type("Typed Title");
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] {
        return session.get("movies[1].annotationElements[\"Full Name\"].fullText") == "Typed Title";
    })) << "Return did not start editing the value";
}

// A row's field is changed from its pop-up: a click opens the menu of fields, the one chosen takes the
// row's value.
TEST(MetadataPaneUser, TheFieldPopUpOfARowChangesItsField)
{
    PaneOnScreen pane;
    ASSERT_TRUE(pane.open());
    auto& session = pane.session;
    const int software = 3;
    auto value = pane.valueCell(software);
    session.click({ pane.table.x + pane.table.width / 2 - 30, value.y + value.height / 2 });
    EXPECT_TRUE(session.waitUntil([&] { return !session.menus().empty(); }))
        << "the field's menu did not open";
    // Album, the first field, with nothing highlighted at first (the row's own field is taken).
    session.key("Down");
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] {
        auto names = session.get("movies[1].annotationElements[*].name");
        return names.find("Album") != std::string::npos && names.find("Software") == std::string::npos;
    })) << session.get("movies[1].annotationElements[*].name");
}

// A person on a German keyboard types letters ASCII lacks (ö, ß) and those of its keys' third level (@, {
// and € with the right Alt key) into the title: they reach the field as typed, and the saved movie carries
// them.
TEST(MetadataPaneUser, LettersOfAGermanKeyboardReachTheTitle)
{
    if (!movara::test::haveProgram("setxkbmap") || !movara::test::haveProgram("xdotool"))
        GTEST_SKIP() << "setxkbmap or xdotool is not installed";
    PaneOnScreen pane;
    ASSERT_TRUE(pane.open());
    auto& session = pane.session;
    auto layout = movara::test::runCommand({ "setxkbmap", "-display", session.displayName(), "de" });
    ASSERT_EQ(layout.status, 0) << layout.output;
    const int title = 2;
    session.click(pane.valueCell(title).center());
    session.doubleClick(pane.valueCell(title).center());
    // Typed by a program of its own, which reads the new layout (the session's keeps the one it started
    // with, and would lend a spare key the letter for a moment instead).
    auto typed = movara::test::runCommand(
        { "env", "DISPLAY=" + session.displayName(), "xdotool", "type", "--delay", "50", "Größe @ {5€}" });
    ASSERT_EQ(typed.status, 0) << typed.output;
    session.key("Return");
    ASSERT_TRUE(session.waitUntil(
        [&] { return session.get("movies[1].annotationElements[\"Full Name\"].fullText") == "Größe @ {5€}"; }))
        << session.get("movies[1].annotationElements[\"Full Name\"].fullText");

    ASSERT_TRUE(session.activate(pane.window));
    session.key("ctrl+s");
    ASSERT_TRUE(session.waitUntil([&] { return session.get("movies[1].modified") == "false"; }, 30));
    auto probe = movara::test::runCommand({ "ffprobe", "-v", "error", "-show_format", pane.movie.string() });
    EXPECT_EQ(linesStartingWith(probe.output, "TAG:title"), std::vector<std::string> { "TAG:title=Größe @ {5€}" });
}

// A field added from the "Add Field" menu and given a value, then taken back with Edit > Undo in the movie
// window: the movie loses the field and the pane's list loses its row at once.
TEST(MetadataPaneUser, AnAddedFieldUndoneLeavesTheList)
{
    PaneOnScreen pane;
    ASSERT_TRUE(pane.open());
    auto& session = pane.session;
    const int added = 4, empty = 6;
    auto button = session.waitForControl(pane.properties, "Add Field", "push button");
    ASSERT_FALSE(button.isEmpty());
    // The menu opens under the button while it is held (its title stays on the button): Album, then
    // Artist, 20 points apart.
    session.moveMouse(button.center());
    session.mouseDown();
    ScreenRect artist { button.x, button.y + button.height / 2 + 32, button.width, 16 };
    auto menuShows = [&] {
        auto c = session.meanColour(artist);
        return (c[0] + c[1] + c[2]) / 3 > 200;
    };
    EXPECT_TRUE(session.waitUntil(menuShows));
    session.moveMouse(artist.center());
    session.mouseUp();
    // The new row's value is being edited.
    session.type("Band");
    session.key("Return");
    ASSERT_TRUE(session.waitUntil(
        [&] { return session.get("movies[1].annotationElements[\"Artist\"].fullText") == "Band"; }));
    EXPECT_TRUE(session.waitUntil([&] { return pane.brightness(added) < pane.brightness(empty) - 2; }))
        << "the added row shows no value";

    ASSERT_TRUE(session.activate(pane.window));
    session.key("ctrl+z");
    EXPECT_TRUE(session.waitUntil([&] {
        return session.script({ "count", "movies[1].annotationElements" }).output == "4\n";
    }));
    EXPECT_TRUE(session.waitUntil([&] { return pane.brightness(added) > pane.brightness(empty) - 1; }))
        << "the row of the field taken back is empty";
}

} // namespace
