#pragma once
// Files scripts name to be written (exports, saves, settings, reference movies): a file an open movie
// reads, or work under way will read, is never written over — the command fails with -47 and says why.
#include "platform/basekit/scripting_command.h"

#include <string>

class MVMovie;

namespace MVPScriptDestination {

// The script error of a file in use.
inline constexpr int kFileInUseErr = -47;

// False, with the command failed, when `path` may not be written. `except`: the movie that writes it and
// takes the file over (it may replace its own file when nothing else reads it).
bool mayWrite(HXScriptCommand& command, const std::string& path, const MVMovie* except = nullptr);

} // namespace MVPScriptDestination
