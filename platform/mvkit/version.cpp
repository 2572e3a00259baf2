/*
 * Returns the short version fixed at build time by MOVARA_VERSION, and a build string naming the
 * linked FFmpeg version, or "unknown".
 */
#include "platform/mvkit/version.h"

extern "C" {
#include <libavutil/avutil.h>
}

#ifndef MOVARA_VERSION
#define MOVARA_VERSION "0"
#endif

std::string MVKitShortVersionString()
{
    return MOVARA_VERSION;
}

std::string MVKitBuildVersion()
{
    const char* ffmpeg = av_version_info();
    return std::string("FFmpeg ") + (ffmpeg && *ffmpeg ? ffmpeg : "unknown");
}
