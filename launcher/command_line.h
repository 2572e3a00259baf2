#pragma once
// The command line of player-chooser: the files to hand on, or a request for its usage or version.
// Options are never taken for files: an unknown one is an error, and "--" ends them for names that begin
// with '-'.
#include <string>
#include <vector>

struct MVPLauncherCommandLine {
    std::vector<std::string> files; // as given
    bool help = false;
    bool version = false;
    std::string error; // what is wrong with the command line

    static MVPLauncherCommandLine parse(const std::vector<std::string>& arguments);
};

inline constexpr const char* kPlayerChooserUsage = "usage: player-chooser [--] [FILE]...";
