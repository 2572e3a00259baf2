// A script asks the player for the connection speed: what the preferences hold under "MVConnectionSpeed",
// the one the player also chooses a movie's alternates by; nothing stored (or nothing above 0) is a LAN.
#include "user_session.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using movara::test::UserSession;

TEST(ConnectionSpeedUser, ScriptsReadTheStoredSpeed)
{
    struct Case {
        std::optional<int64_t> stored;
        const char* answer;
    } cases[] = { { 150000, "'T1  '" }, { 1400, "'144 '" }, { std::nullopt, "'LAN '" }, { 0, "'LAN '" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        UserSession session;
        ASSERT_TRUE(session.isReady());
        if (c.stored)
            session.setPreferences({ { "MVConnectionSpeed", HXPropertyList(*c.stored) } });
        session.startPlayer({ "--no-featured-movie" });
        EXPECT_TRUE(session.becomes("MovaraConnectionSpeed", c.answer)) << session.get("MovaraConnectionSpeed");
    }
}

} // namespace
