#pragma once
// MVReferenceMovieChoice: which alternate of a reference movie this player plays. A reference movie holds
// no media, only alternates ('rmra' > 'rmda'), each a location ('rdrf') with the conditions for picking
// it: the network data rate it needs ('rmdr', in the units of the connection speed) and a version check
// ('rmvc', a software package that must be installed). The player opens the best alternate whose
// conditions this machine meets, and falls back on the others rather than show nothing.
//
// This machine: its connection speed is the user default "MVConnectionSpeed" (LAN when unset); it has
// none of the software packages version checks ask for (they name a phone's); it is fast enough for any
// processor condition an alternate may carry.
#include "platform/basekit/url.h"
#include "platform/mvkit/atoms/movie_file_description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MVReferenceMovieAlternate {
    HXURL location; // absolute (a relative one resolved against the reference movie's file)
    std::optional<int32_t> dataRate;
    bool hasVersionCheck = false;
};

class MVReferenceMovieChoice {
public:
    // The connection speed of the user default "MVConnectionSpeed"; 2147483647 (LAN) when unset.
    static int64_t connectionSpeed();
    // The alternates of the reference movie `movie` stored at `path`, in the file's order; those whose
    // location cannot be read are left out.
    static std::vector<MVReferenceMovieAlternate> alternates(
        const MVMovieDescription& movie, const std::string& path);
    // The alternates in the order the player tries them, best first: those that meet every condition
    // (the highest data rate first), then those that fail only a version check (likewise), then those
    // that need more than the connection gives (the lowest data rate first). Equal ones keep their order.
    static std::vector<MVReferenceMovieAlternate> ranked(
        std::vector<MVReferenceMovieAlternate> alternates, int64_t connectionSpeed);
};
