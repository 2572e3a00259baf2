// Closing a recording window while it records, under a person's hands with the stand-in devices: the
// recording stops when the window is closed, not when the question is answered, so the movie kept is as
// long as what was recorded before the close.
#include "tests/recording/recording_user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using movara::test::UserSession;
using Clock = std::chrono::steady_clock;

// Waits as a person does, for `seconds` of real time.
void waitFor(double seconds)
{
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    UserSession::waitUntil([&] { return Clock::now() >= until; }, seconds + 1);
}

TEST(RecordingCloseUser, AClosedRecordingIsAsLongAsItWasRecorded)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = movara::test::openRecordingWindow(session);
    ASSERT_TRUE(window);

    ASSERT_TRUE(session.clickControl(window, "Record"));
    ASSERT_TRUE(session.waitUntil([&] { return !session.controlFrame(window, "Stop").isEmpty(); }));
    auto started = Clock::now();
    waitFor(2.5);
    session.key("ctrl+w");
    double recorded = std::chrono::duration<double>(Clock::now() - started).count();
    // The question comes as a sheet on the window; the person takes a few seconds to answer it, with Keep,
    // its default button.
    ASSERT_TRUE(session.waitForSheet(window)) << "no question whether to keep the recording";
    waitFor(4);
    session.key("Return");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("Movie Recording"); }, 30));

    auto file = session.home() / "Desktop" / "Movie Recording.mov";
    ASSERT_TRUE(fs::exists(file));
    double duration = UserSession::probedDuration(file);
    EXPECT_GT(duration, recorded - 1.0) << duration;
    EXPECT_LT(duration, recorded + 1.0) << "recorded " << recorded << " s before the close";
}

} // namespace
