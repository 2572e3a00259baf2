#pragma once
// A movie of the ffmpeg test picture at a size of the test's choosing, for the user tests that need a
// picture larger than UserSession::makeMovie's: `more` adds inputs with the options that map them (a
// subtitle file, chapters). Its folder is made when missing.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace movara::test {

inline std::filesystem::path makePictureMovie(const std::filesystem::path& path, const std::string& size,
    const std::vector<std::string>& more = {})
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::string> command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        "testsrc2=size=" + size + ":rate=10:duration=12" };
    command.insert(command.end(), more.begin(), more.end());
    command.insert(command.end(), { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path.string() });
    EXPECT_EQ(runCommand(command).status, 0) << "ffmpeg could not make " << path;
    return path;
}

} // namespace movara::test
