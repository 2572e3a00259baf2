// A reference movie opens as the alternate its conditions choose on this machine, with that movie's
// tracks: never as an empty movie. Alternates are ranked by the conditions this machine meets.
#include "fixtures.h"

#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/reference_movie_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace movara::test;
namespace fs = std::filesystem;

namespace {

// Big-endian, high byte first: be32(0x0102) gives the bytes 00 00 01 02.
std::string be32(uint32_t v)
{
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

// The size field counts the 8-byte header plus the payload: an empty payload gives size 8. `type`
// must be exactly four characters.
std::string atom(const char* type, const std::string& payload)
{
    return be32(uint32_t(8 + payload.size())) + type + payload;
}

// Names are resolved beside the reference movie. dataRate -1 writes no 'rmdr' atom, and
// versionCheck adds an 'rmvc' atom.
struct Alternate {
    std::string url;
    int32_t dataRate = -1; // -1: none
    bool versionCheck = false;
};

// A reference movie as the web export writes one: 'moov' > 'rmra' > one 'rmda' per alternate.
std::string referenceMovie(const std::vector<Alternate>& alternates)
{
    std::string records;
    for (const auto& a : alternates) {
        // The reference is NUL-terminated, and its length including the NUL is written before it:
        // "gone.mov" gives 9.
        std::string reference = a.url + '\0';
        std::string d = atom("rdrf", be32(0) + "url " + be32(uint32_t(reference.size())) + reference);
        if (a.dataRate >= 0)
            d += atom("rmdr", be32(0) + be32(uint32_t(a.dataRate)));
        if (a.versionCheck)
            d += atom("rmvc", be32(0) + "mobi" + be32(1) + be32(1) + std::string("\0\1", 2));
        // Each alternate's 'rmda' holds 'rdrf' first, followed by 'rmdr' and 'rmvc' only when
        // asked for.
        records += atom("rmda", d);
    }
    return atom("moov", atom("rmra", records));
}

MVReferenceMovieAlternate alternate(const char* name, std::optional<int32_t> rate, bool check)
{
    // Only the file name of each ranked URL is compared, so the "/site/" folder is arbitrary. The
    // URL returned for these names is dereferenced without a check.
    return { *HXURL::URLWithString(std::string("file:///site/") + name), rate, check };
}

TEST(ReferenceMovieChoice, RanksByTheConditionsThisMachineMeets)
{
    const struct {
        std::vector<MVReferenceMovieAlternate> alternates;
        int64_t speed;
        std::vector<std::string> order;
    } cases[] = {
        // The web export's three: the computer's version first on a fast line.
        { { alternate("web.mp4", 150000, false), alternate("cell.m4v", 8000, true),
              alternate("phone.m4v", 60000, true) },
            2147483647, { "web.mp4", "phone.m4v", "cell.m4v" } },
        // Only phone versions: the best of them rather than nothing.
        { { alternate("cell.m4v", 8000, true), alternate("phone.m4v", 60000, true) }, 2147483647,
            { "phone.m4v", "cell.m4v" } },
        // A slow line: what it carries first, then what it does not, the least demanding first.
        { { alternate("web.mp4", 150000, false), alternate("small.mp4", 5000, false),
              alternate("mid.mp4", 100000, false) },
            25600, { "small.mp4", "mid.mp4", "web.mp4" } },
        // No data rate asks for nothing; equal ones keep their order.
        { { alternate("a.mov", std::nullopt, false), alternate("b.mov", 1000, false),
              alternate("c.mov", 1000, false) },
            2147483647, { "b.mov", "c.mov", "a.mov" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> order;
        for (const auto& a : MVReferenceMovieChoice::ranked(c.alternates, c.speed))
            order.push_back(fs::path(a.location.path()).filename().string());
        EXPECT_EQ(order, c.order);
    }
}

TEST(ReferenceMovieChoice, TheConnectionSpeedIsTheUsersOrALAN)
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // MVConnectionSpeed is removed before and after so that no other test sees a user value. With
    // none set, the speed is 2147483647.
    defaults.removeObjectForKey("MVConnectionSpeed");
    EXPECT_EQ(MVReferenceMovieChoice::connectionSpeed(), 2147483647);
    defaults.setInteger(5600, "MVConnectionSpeed");
    EXPECT_EQ(MVReferenceMovieChoice::connectionSpeed(), 5600);
    defaults.removeObjectForKey("MVConnectionSpeed");
}

// The alternates sit in a folder whose name has a space, and one file name has a space and
// parentheses, so a percent-escaped URL has to resolve to them.
class ReferenceMovieOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        big = fixturePath(MovieFixture::H264AacMov);
        small = fixturePath(MovieFixture::MjpegPcmMov);
        if (big.empty() || small.empty())
            GTEST_SKIP() << "ffmpeg could not make the fixtures";
        fs::create_directory(dir / "My Site");
        fs::copy_file(big, dir / "My Site" / "clip (web).mov");
        fs::copy_file(small, dir / "My Site" / "clip-cell.mov");
    }
    std::shared_ptr<MVMovie> open(const std::vector<Alternate>& alternates, HXError* error)
    {
        // Each open rewrites clip.mov, so one fixture can open different alternate lists in turn.
        writeFile(dir / "My Site" / "clip.mov", referenceMovie(alternates));
        return MVMovie::movieWithFile((dir / "My Site" / "clip.mov").string(), error);
    }
    TempDir dir;
    fs::path big, small;
};

TEST_F(ReferenceMovieOpen, OpensAsTheBestAlternateWithItsPictureAndSound)
{
    HXError error;
    // cell is listed first, yet web ranks ahead; "clip%20%28web%29.mov" must resolve to "clip
    // (web).mov".
    auto movie = open({ { "clip-cell.mov", 8000, true }, { "clip%20%28web%29.mov", 150000, false } }, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    EXPECT_EQ(fs::path(movie->fileName()).filename(), "clip (web).mov");
    EXPECT_TRUE(movie->hasVideo());
    EXPECT_TRUE(movie->hasAudio());
    EXPECT_GT(movie->durationValue(), 0);
}

TEST_F(ReferenceMovieOpen, AnAlternateThatDoesNotOpenGivesWayToTheNext)
{
    HXError error;
    // gone.mov ranks first but has no file, so the next alternate, clip-cell, opens.
    auto movie = open({ { "gone.mov", 150000, false }, { "clip-cell.mov", 8000, true } }, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    EXPECT_EQ(fs::path(movie->fileName()).filename(), "clip-cell.mov");
}

TEST_F(ReferenceMovieOpen, NothingToOpenIsAnErrorNotAnEmptyMovie)
{
    // A missing file, a reference to clip.mov itself, and no alternates at all. Each must fail
    // with a nonzero code and name clip.mov in the message.
    const std::vector<std::vector<Alternate>> cases = {
        { { "gone.mov", 150000, false } },
        { { "clip.mov", 150000, false } }, // itself
        {},
    };
    for (const auto& alternates : cases) {
        HXError error;
        EXPECT_FALSE(open(alternates, &error)) << alternates.size();
        EXPECT_NE(error.code(), 0);
        EXPECT_NE(error.localizedDescription().find("clip.mov"), std::string::npos)
            << error.localizedDescription();
    }
}

TEST_F(ReferenceMovieOpen, ReferenceMoviesThatNameEachOtherEnd)
{
    // other.mov refers to clip.mov, which refers back to other.mov: opening must fail rather than
    // follow them without end.
    writeFile(dir / "My Site" / "other.mov", referenceMovie({ { "clip.mov", 1, false } }));
    HXError error;
    EXPECT_FALSE(open({ { "other.mov", 1, false } }, &error));
    EXPECT_NE(error.code(), 0);
}

} // namespace
