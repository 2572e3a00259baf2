// The hint track's pane under a person's hands: in the properties window of a movie with a hint track, the
// track chosen in the list and its "Hint Info" tab found by name and clicked shows that pane, whose values a
// screen reader reads.
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using movara::test::AccessibleElement;
using movara::test::ScreenRect;
using movara::test::UserSession;

std::string describe(const std::vector<AccessibleElement>& elements)
{
    std::ostringstream out;
    for (const auto& e : elements)
        out << std::string(size_t(e.depth) * 2, ' ') << e.role << " \"" << e.name << "\"\n";
    return out.str();
}

TEST(HintInfoPaneUser, TheHintTracksTabIsReachedByNameAndShowsItsPane)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie(
        "hinted.mov", UserSession::Movie { .seconds = 2, .soundRate = 0, .arguments = { "-movflags", "rtphint" } });
    ASSERT_FALSE(movie.empty());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    session.key("ctrl+j");
    auto properties = session.waitForWindow("hinted.mov Properties");
    ASSERT_TRUE(properties);
    ASSERT_TRUE(session.activate(properties));

    // The list at the top holds the movie, then its tracks: its first row is clicked, and Down twice goes
    // to the hint track's (after the video track's). Its tabs then include the hint track's own pane.
    ScreenRect list;
    for (const auto& e : session.controls(properties))
        if (e.role == "table" && e.depth == 2)
            list = e.frame;
    ASSERT_FALSE(list.isEmpty()) << describe(session.controls(properties));
    session.click({ list.x + 30, list.y + 6 });
    session.key("Down Down");

    // What the tab list shows: the annotations' table is the first pane's; the hint track's pane is a panel.
    auto paneHolds = [&](const std::string& role) {
        bool inTabs = false;
        for (const auto& e : session.controls(properties)) {
            if (e.role == "page tab list")
                inTabs = true;
            else if (inTabs && e.depth <= 1)
                inTabs = false;
            else if (inTabs && e.role == role)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(session.waitUntil([&] { return !session.controlFrame(properties, "Hint Info", "page tab").isEmpty(); }))
        << describe(session.controls(properties));
    if (paneHolds("panel")) {
        // The hint track's pane came up on its own: another tab first, so that the click is seen to choose.
        session.click(session.controlFrame(properties, "Annotations", "page tab").center());
        ASSERT_TRUE(session.waitUntil([&] { return paneHolds("table"); })) << describe(session.controls(properties));
    }
    // Its tab is found by name and clicked where it is drawn: the pane shows in place of the annotations.
    ScreenRect tab = session.controlFrame(properties, "Hint Info", "page tab");
    session.click(tab.center());
    EXPECT_TRUE(session.waitUntil([&] { return paneHolds("panel") && !paneHolds("table"); }))
        << describe(session.controls(properties));

    // What the pane shows is read through the tree, each value a label beside its title, in reading order:
    // the payload the movie was hinted with, and a count of packets (two seconds at ten pictures a second
    // take at least one packet a picture).
    auto label = [&](const std::string& name) {
        for (const auto& e : session.controls(properties))
            if (e.role == "label" && e.name == name)
                return e.frame;
        return ScreenRect {};
    };
    ASSERT_TRUE(session.waitUntil([&] { return !label("MP4V-ES/90000").isEmpty(); }))
        << describe(session.controls(properties));
    auto controls = session.controls(properties);
    auto title = std::find_if(controls.begin(), controls.end(), [](const auto& e) { return e.name == "Packets:"; });
    ASSERT_NE(title, controls.end()) << describe(controls);
    ASSERT_NE(title + 1, controls.end());
    const AccessibleElement& count = *(title + 1);
    EXPECT_EQ(count.role, "label");
    ASSERT_FALSE(count.name.empty());
    EXPECT_TRUE(std::all_of(count.name.begin(), count.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << count.name;
    EXPECT_GE(std::stol(count.name.substr(0, 9)), 20) << count.name;
    // Where each is drawn: the count on its title's line, to its right; the payload on a line below.
    EXPECT_FALSE(title->frame.isEmpty());
    EXPECT_EQ(count.frame.y, title->frame.y);
    EXPECT_GE(count.frame.x, title->frame.x + title->frame.width);
    EXPECT_GT(label("MP4V-ES/90000").y, count.frame.y);
    session.screenshot(session.home() / "hint-info.png");
}

} // namespace
