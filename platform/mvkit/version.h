#pragma once
// The media layer's own version: its short version (the project's version it was built as) and its build,
// which names the FFmpeg libraries it decodes with.
#include <string>

std::string MVKitShortVersionString();
std::string MVKitBuildVersion();
