// A save that would pass the user's file size limit (ulimit -f) fails with an error to the one who asked,
// the player goes on with its movies, and the movie that was there is still there.
#include "player_user.h"
#include "test_support.h"

#include "platform/mvkit/atoms/movie_file_reader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using namespace movara::apptest;
namespace fs = std::filesystem;

int64_t movieDuration(const fs::path& path)
{
    auto file = MVReadMovieFile(path.string(), nullptr);
    return file ? int64_t(file->movie.header.duration) : -1;
}

using movara::test::filesIn;

// The player started with the soft file size limit at `bytes`; the test itself keeps its own.
pid_t startLimited(PlayerUser& user, const std::vector<std::string>& args, rlim_t bytes)
{
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    pid_t pid = user.start(args);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    return pid;
}

std::optional<HXPropertyList> script(const std::string& event, Dict arguments = {})
{
    Dict request { { MVPRequestCommandKey, HXPropertyList("script") }, { "event", HXPropertyList(event) },
        { "target",
            HXPropertyList(Dict { { "form", HXPropertyList("index") }, { "key", HXPropertyList("movies") },
                { "value", HXPropertyList(int64_t(0)) } }) } };
    if (!arguments.empty())
        request["arguments"] = HXPropertyList(std::move(arguments));
    return MVPRequestServer::sendRequest(HXPropertyList(std::move(request)), 20);
}

TEST(FileSizeLimitAppTest, ASavePastTheLimitFailsAndThePlayerGoesOn)
{
    struct Case {
        const char* name;
        bool inPlace; // else self-contained to a new file
    } cases[] = {
        { "self-contained to a new file", false },
        { "an edit saved in place", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerUser user;
        auto folder = user.folder() / "movies";
        fs::create_directories(folder);
        auto movie = folder / "a.mov";
        auto made = movara::test::runCommand(
            { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc=size=160x120:rate=25:duration=2", "-c:v", "mpeg4", "-q:v", "2", movie.string() });
        ASSERT_EQ(made.status, 0);
        const std::string original = movara::test::readFile(movie);
        const int64_t duration = movieDuration(movie);
        ASSERT_GT(original.size(), 40000u);
        const auto before = filesIn(folder);

        // Room for the player's own small files, not for another copy of the movie or more of it.
        pid_t player = startLimited(user, { "--no-featured-movie", movie.string() }, original.size() / 2);
        ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);

        std::optional<HXPropertyList> reply;
        if (c.inPlace) {
            ASSERT_TRUE(script(
                "select", { { "At", HXPropertyList(int64_t(0)) }, { "To", HXPropertyList(int64_t(100)) } }));
            ASSERT_TRUE(script("clear"));
            reply = script("save");
        } else {
            reply = script(
                "saveSelfContained", { { "DestinationFile", HXPropertyList((folder / "b.mov").string()) } });
        }
        ASSERT_TRUE(reply) << "no answer";
        EXPECT_TRUE(reply->contains(MVPRequestErrorKey)) << "reported as saved";
        EXPECT_EQ(user.waitForExit(player, 0.5), -1) << "the player ended";
        EXPECT_EQ(user.documentsOnceRunning().size(), 1u);

        if (c.inPlace) {
            std::string now = movara::test::readFile(movie);
            ASSERT_GE(now.size(), original.size());
            EXPECT_TRUE(now.compare(0, original.size(), original) == 0);
            EXPECT_EQ(movieDuration(movie), duration);
        } else {
            EXPECT_TRUE(movara::test::readFile(movie) == original) << "the original changed";
            EXPECT_EQ(filesIn(folder), before) << "something half-written stayed";
        }
        // The player, with its edited movie, ends with the test.
    }
}

} // namespace
