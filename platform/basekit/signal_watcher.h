#pragma once
// HXSignalWatcher: turns process signals into work on the main run loop. The handler installed for a
// watched signal only writes the signal's number to a pipe (the one thing it may safely do); the run loop
// reads the pipe and calls the callback on the main thread, where the program's own code may run.
#include "platform/basekit/run_loop.h"

#include <functional>
#include <vector>

class HXSignalWatcher {
public:
    using Callback = std::function<void(int signalNumber)>;

    // Watches `signals` (e.g. SIGTERM, SIGINT, SIGHUP) until stop(); each delivery calls `callback` once on
    // a later pass of the main run loop, in every common mode. False when the pipe cannot be made.
    //
    // With a `deadline` (seconds), the signals are ones that end the program, and do so whatever the main
    // loop is doing: the first arms a timer that ends the process `deadline` seconds later (SIGALRM) if it
    // is still there, and a second one ends it at once. A main loop stuck where the callback never runs
    // cannot keep the program alive against them.
    static bool start(const std::vector<int>& signals, Callback callback, unsigned deadline = 0);
    // Restores the signals' default actions and closes the pipe.
    static void stop();
    static bool isWatching();
};
