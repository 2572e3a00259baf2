#pragma once
// The recording window as a person opens it in the user tests: the player started with the generated
// stand-in devices, File > New Movie Recording asked for, and its window the active one.
#include "user_session.h"

namespace movara::test {

// The recording window, or 0 when the player or the window never showed.
inline XWindowID openRecordingWindow(UserSession& session)
{
    session.startPlayer({ "--no-featured-movie" }, { "MOVARA_CAPTURE_DEVICES=standin" });
    if (!session.waitUntil([&] { return session.script({ "count", "movies[*]" }).output == "0\n"; }, 60))
        return 0;
    if (session.script({ "do", "newMovieRecording" }).status != 0)
        return 0;
    auto window = session.waitForWindow("Movie Recording");
    return window && session.activate(window) ? window : 0;
}

} // namespace movara::test
