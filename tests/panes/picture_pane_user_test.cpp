// The visual settings of a video track under a person's hands: the picture's own size and the size it is
// shown at, a new width typed in, and the graphics mode's colour reached with the keyboard alone.
#include "user_session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using movara::test::AccessibleElement;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

std::string describe(const std::vector<AccessibleElement>& elements)
{
    std::ostringstream out;
    for (const auto& e : elements)
        out << e.depth << " [" << e.role << "] '" << e.name << "' at " << e.frame.x << "," << e.frame.y << "\n";
    return out.str();
}

// What the three labels after the label `title` say: "160 × 120".
std::string sizeShown(const std::vector<AccessibleElement>& elements, const std::string& title)
{
    std::string shown;
    int left = -1;
    for (const auto& e : elements) {
        if (e.role != "label" || left == 0)
            continue;
        if (left > 0) {
            shown += (shown.empty() ? "" : " ") + e.name;
            --left;
        }
        if (left < 0 && e.name == title)
            left = 3;
    }
    return shown;
}

// The player on `name`, its properties window opened with Ctrl+J and the video track's Visual Settings
// shown (the track is the list's second row; the tab lies right of the middle of the tab strip). Answers
// the properties window, 0 when a step failed.
XWindowID openVisualSettings(
    UserSession& session, const std::filesystem::path& movie, const std::string& name)
{
    session.startPlayer({ "--no-featured-movie", movie.string() });
    XWindowID window = session.waitForWindow(name);
    EXPECT_TRUE(window);
    if (!window || !session.activate(window))
        return 0;
    session.key("ctrl+j");
    XWindowID properties = session.waitForWindow(name + " Properties");
    EXPECT_TRUE(properties);
    if (!properties)
        return 0;
    // The movie's list above the tabs: the movie, then its video track (rows 16 points high).
    ScreenRect list;
    const bool listed = session.waitUntil([&] {
        for (const auto& e : session.controls(properties))
            if (e.role == "table" && e.depth == 2 && e.frame.y < session.frame(properties).y + 80)
                list = e.frame;
        return !list.isEmpty();
    });
    EXPECT_TRUE(listed) << describe(session.controls(properties));
    if (!listed)
        return 0;
    session.click({ list.x + 40, list.y + 16 + 8 });
    // The tabs of a track: Annotations, Track Settings, Visual Settings, Resources, centred in their strip.
    ScreenRect tabs = session.waitForControl(properties, "", "page tab list");
    if (tabs.isEmpty())
        return 0;
    bool shown = false;
    for (int x = tabs.width / 2 + 10; x < tabs.width && !shown; x += 20) {
        session.click({ tabs.x + x, tabs.y + 12 });
        shown = session.waitUntil([&] { return !session.controlFrame(properties, "Rotate Left").isEmpty(); }, 2);
    }
    EXPECT_TRUE(shown) << describe(session.controls(properties));
    return shown ? properties : 0;
}

TEST(PicturePaneUser, SizesShownAWidthTypedInAndTheColourReachedByKeyboard)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("clip.mov", 2); // 160 × 120
    XWindowID properties = openVisualSettings(session, movie, "clip.mov");
    ASSERT_TRUE(properties);

    auto controls = session.controls(properties);
    EXPECT_EQ(sizeShown(controls, "Natural"), "160 × 120") << describe(controls);
    EXPECT_EQ(sizeShown(controls, "Displayed"), "160 × 120");

    // Width 320, typed in: shown twice as large, the aspect kept; the picture's own size stays.
    ScreenRect width;
    for (const auto& e : controls)
        if (e.role == "entry" && width.isEmpty())
            width = e.frame;
    ASSERT_FALSE(width.isEmpty()) << describe(controls);
    session.click(width.center());
    session.key("ctrl+a");
    session.type("320");
    session.key("Return");
    EXPECT_TRUE(session.waitUntil(
        [&] { return sizeShown(session.controls(properties), "Displayed") == "320 × 240"; }))
        << describe(session.controls(properties));
    EXPECT_EQ(sizeShown(session.controls(properties), "Natural"), "160 × 120");

    // From the width, Tab walks the pane in reading order to the colour of the graphics mode: the unit,
    // the graphics mode, the height, the aspect, deinterlace, both offsets, single field, the layer, high
    // quality, then the colour well, which Space opens the colour panel on.
    for (int i = 0; i < 11; ++i)
        session.key("Tab");
    session.key("space");
    XWindowID colours = session.waitForWindow("Colors", 10);
    ASSERT_TRUE(colours) << "Tab did not reach the colour well";
    // Red all the way up, on the panel's first slider: the track's colour follows.
    ScreenRect red;
    bool afterRed = false;
    for (const auto& e : session.controls(colours)) {
        if (afterRed && e.role == "slider" && red.isEmpty())
            red = e.frame;
        afterRed = afterRed || e.name == "Red";
    }
    ASSERT_FALSE(red.isEmpty()) << describe(session.controls(colours));
    session.click({ red.x + red.width - 2, red.y + red.height / 2 });
    EXPECT_TRUE(session.becomes("movies[1].tracks[1].trackOperationColor", "[65535, 0, 0]"));
}

// A width typed in and undone with Ctrl+Z: the movie is as it was, so closing it asks nothing.
TEST(PicturePaneUser, AWidthTypedInAndUndoneLeavesNothingToSave)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("undone.mov", 2); // 160 × 120
    XWindowID properties = openVisualSettings(session, movie, "undone.mov");
    ASSERT_TRUE(properties);
    const XWindowID window = session.findWindow("undone.mov");
    ScreenRect width;
    for (const auto& e : session.controls(properties))
        if (e.role == "entry" && width.isEmpty())
            width = e.frame;
    ASSERT_FALSE(width.isEmpty());
    session.click(width.center());
    session.key("ctrl+a");
    session.type("320");
    session.key("Return");
    ASSERT_TRUE(session.waitUntil(
        [&] { return sizeShown(session.controls(properties), "Displayed") == "320 × 240"; }));

    session.key("ctrl+z");
    ASSERT_TRUE(session.waitUntil([&] {
        return sizeShown(session.controls(properties), "Displayed") == "160 × 120";
    })) << describe(session.controls(properties));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+w");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("undone.mov"); }, 20))
        << "closing the movie undone to how it was asked to save it";
}

} // namespace
