// The keys of a movie presented on the whole screen work from the moment it is presented, without a click
// on the picture first: full screen, and the slide show of Present Movie.
#include "user_session.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// Each case presents the player's movie one way, then presses keys and checks the movie's rate or
// current time after each. No click on the presentation comes first.
TEST(PresentationKeysUser, KeysWorkFromTheStartOfAPresentation)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("presented.mov"));
    ASSERT_TRUE(window);
    // Reads a property of the first movie through the session; it is used only in failure
    // messages.
    auto get = [&](const char* property) { return session.get(std::string("movies[1].") + property); };
    // Waits for a property of the first movie to reach the given value, and is true once it does.
    auto becomes = [&](const char* property, const char* value) {
        return session.becomes(std::string("movies[1].") + property, value);
    };

    struct Step {
        const char* keys;
        const char* property;
        const char* expected;
    };
    struct Case {
        const char* presentation;
        std::function<void()> present;
        std::vector<Step> steps;
    } cases[] = {
        { "full screen", [&] { session.key("ctrl+super+f"); },
            { { "space", "rate", "0" }, { "Home", "currentTime", "0" },
                { "Right Right", "currentTime", "200" }, { "Left", "currentTime", "100" },
                { "space", "rate", "1" } } },
        { "a slide show",
            [&] {
                // Opens the present-movie settings sheet for the player window.
                session.key("ctrl+shift+f");
                // The settings sheet: its second box holds the modes, Slide Show the lower one.
                XWindowID sheet = session.waitForSheet(window);
                ASSERT_TRUE(sheet);
                std::vector<ScreenRect> boxes;
                ASSERT_TRUE(session.waitUntil([&] {
                    boxes.clear();
                    for (const auto& element : session.controls(sheet))
                        if (element.role == "panel")
                            boxes.push_back(element.frame);
                    // Waits until the sheet reports exactly its two boxes, since its controls need
                    // not all be there at first.
                    return boxes.size() == 2;
                }));
                // Clicks 20 points in from the second box's left edge, three quarters of the way
                // down it.
                session.click({ boxes[1].x + 20, boxes[1].y + boxes[1].height * 3 / 4 });
                ASSERT_TRUE(session.clickControl(sheet, "Play", "push button"));
            },
            { { "Right", "currentTime", "100" }, { "Right Right", "currentTime", "300" },
                { "Left", "currentTime", "200" } } },
    };
    // Each case starts from the player window, active and at time 0. It ends only once the
    // full-screen window has gone, so the next case starts from the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presentation);
        ASSERT_TRUE(session.activate(window));
        session.key("k Home");
        ASSERT_TRUE(becomes("currentTime", "0"));
        c.present();
        ASSERT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() != 0; }));
        for (const auto& step : c.steps) {
            session.key(step.keys);
            EXPECT_TRUE(becomes(step.property, step.expected))
                << step.keys << ": " << step.property << " is " << get(step.property) << ", not "
                << step.expected;
        }
        session.key("Escape");
        ASSERT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() == 0; }));
    }
}

} // namespace
