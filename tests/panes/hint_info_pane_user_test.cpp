// The hint track's pane under a person's hands: in the properties window of a movie with a hint track, the
// track chosen in the list and its "Hint Info" tab found by name and clicked shows that pane.
#include "user_session.h"

#include <gtest/gtest.h>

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
    session.screenshot(session.home() / "hint-info.png");
}

} // namespace
