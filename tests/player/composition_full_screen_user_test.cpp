// A composition shown full screen under a person's hands: the keys reach it there.
#include "user_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using movara::test::UserSession;
using movara::test::XWindowID;

// A small composition named as its file, so that its window bears the file's name.
std::filesystem::path writeComposition(const UserSession& session)
{
    auto path = session.home() / "glow.vcomp";
    std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>name</key><string>glow.vcomp</string>
  <key>size</key><array><integer>160</integer><integer>90</integer></array>
  <key>layers</key><array>
    <dict><key>type</key><string>color</string><key>color</key><array><real>0</real><real>0.5</real><real>1</real></array></dict>
  </array>
</dict></plist>)";
    return path;
}

// Whether the composition's blue covers the screen's far corner, where its window never reaches.
bool fillsTheScreen(const UserSession& session)
{
    auto c = session.meanColour({ 1860, 1020, 40, 40 });
    return c[0] < 40 && c[2] > 200;
}

TEST(CompositionFullScreenUser, EscapeAndTheMenuKeyLeaveFullScreen)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID window = session.startPlayerWithMovie(writeComposition(session));
    ASSERT_TRUE(window);

    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return fillsTheScreen(session); }));
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return !fillsTheScreen(session); }))
        << "Escape leaves full screen";

    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return fillsTheScreen(session); }));
    session.key("ctrl+super+f");
    EXPECT_TRUE(session.waitUntil([&] { return !fillsTheScreen(session); }))
        << "the menu's key leaves full screen as it entered it";
}

} // namespace
