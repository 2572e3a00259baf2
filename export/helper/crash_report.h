#pragma once
// HelperCrashReport: the worker's last word when it cannot go on. A library that asserts (abort) or a
// fault ends the process; before it does, the player gets a message it shows the user in plain words,
// {"errorCode", "errorMessage"}, instead of only learning that a signal ended the worker. The frame is
// made in advance: a signal handler may only write it out.
#include <csignal>

class HelperConnection;

class HelperCrashReport {
public:
    // Reports on `player` from now on, for as long as it lives.
    static void install(HelperConnection& player);
    // Marks a frame being written: a crash then sends nothing rather than cut into it.
    static volatile sig_atomic_t sendingFrame;
};
