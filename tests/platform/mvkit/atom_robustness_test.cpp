// Damaged movie files: every truncation of a fixture and thousands of byte flips give an error or a usable
// description, never a crash or a hang (run under AddressSanitizer, which fails on any bad access).
#include "fixtures.h"
#include "test_support.h"

#include "platform/mvkit/atoms/movie_atom_writer.h"
#include "platform/mvkit/atoms/movie_file_reader.h"
#include "platform/mvkit/atoms/sample_table.h"
#include "platform/mvkit/movie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using movara::test::MovieFixture;

// Copies the fixture file's bytes into an MVBytes buffer.
MVBytes readBytes(const std::filesystem::path& p)
{
    std::string s = movara::test::readFile(p);
    return MVBytes(s.begin(), s.end());
}

// Reads, and when that works uses what it got the way the model will: looks samples up and writes it back.
void exercise(std::span<const uint8_t> bytes)
{
    auto src = MVByteSource::fromMemory(bytes);
    HXError error;
    auto d = MVReadMovieFile(*src, &error);
    // A failed read must report a nonzero error code.
    if (!d) {
        EXPECT_NE(error.code(), 0);
        return;
    }
    for (const auto& track : d->movie.tracks) {
        MVSampleTableIndex index(track.media.information.sampleTable);
        uint32_t n = index.sampleCount();
        // Tries the first, middle and last samples, and also n, one past the end. For an empty
        // track all four are 0.
        for (uint32_t s : { 0u, n / 2, n ? n - 1 : 0, n }) {
            index.timingForSample(s);
            index.locationForSample(s);
            index.syncSampleAtOrBefore(s);
        }
        index.sampleForDecodeTime(index.duration() / 2);
        // Touches at most the first four chunks.
        for (uint32_t c = 0; c < std::min<uint32_t>(index.chunkCount(), 4); ++c)
            index.chunk(c);
    }
    // Anything the reader accepted must write out bytes that parse again.
    MVBytes again = MVSerializeMovieAtom(d->movie);
    EXPECT_TRUE(MVParseMovieAtom(again, &error).has_value());
}

class Robustness : public ::testing::TestWithParam<MovieFixture> { };

TEST_P(Robustness, EveryTruncation)
{
    MOVARA_REQUIRE_FIXTURE(path, GetParam());
    MVBytes bytes = readBytes(path);
    // The undamaged fixture must read, or the offsets below would mean nothing.
    auto d = MVReadMovieFile(path.string(), nullptr);
    ASSERT_TRUE(d);
    // Every length through the header atoms, then a stride through the media data.
    uint64_t headerEnd = 0;
    // headerEnd is the furthest end of any top-level atom other than 'mdat'.
    for (const auto& a : d->topLevelAtoms)
        if (a.type != MVFourCC("mdat"))
            headerEnd = std::max(headerEnd, a.offset + a.size);
    // Steps by 1 up to 64 bytes past the header atoms and again in the last 64 bytes, and by 997
    // in between. For a 10000-byte file with headerEnd 300, that is 0 to 364, then every 997th
    // length, then 9937 to 10000.
    for (size_t n = 0; n <= bytes.size(); n += (n < headerEnd + 64 || n + 64 > bytes.size()) ? 1 : 997)
        exercise(std::span<const uint8_t>(bytes.data(), n));
}

TEST_P(Robustness, RandomByteFlipsInTheHeader)
{
    MOVARA_REQUIRE_FIXTURE(path, GetParam());
    MVBytes bytes = readBytes(path);
    auto d = MVReadMovieFile(path.string(), nullptr);
    ASSERT_TRUE(d);
    MVAtomLocation moov;
    for (const auto& a : d->topLevelAtoms)
        if (a.type == MVFourCC("moov"))
            moov = a;
    // The fixed seed makes every run damage the same bytes.
    std::mt19937 random(12345);
    // Positions are drawn within the 'moov' atom only, ends included.
    std::uniform_int_distribution<uint64_t> where(moov.offset, moov.offset + moov.size - 1);
    std::uniform_int_distribution<int> value(0, 255), count(1, 4);
    for (int i = 0; i < 1500; ++i) {
        MVBytes damaged = bytes;
        // Each copy gets 1 to 4 random byte values at random places.
        for (int k = count(random); k > 0; --k)
            damaged[where(random)] = uint8_t(value(random));
        exercise(damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Robustness,
    ::testing::Values(MovieFixture::H264AacMov, MovieFixture::ChaptersMp4), [](const auto& info) {
        // Gives each instance a readable name in place of its index.
        return info.param == MovieFixture::H264AacMov ? std::string("h264_aac_mov")
                                                      : std::string("chapters_mp4");
    });

TEST(Robustness, FilesThatAreNotMovies)
{
    struct Case {
        const char* name;
        MVBytes bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "text", MVBytes { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n' } },
        { "only media data", MVBytes { 0, 0, 0, 12, 'm', 'd', 'a', 't', 1, 2, 3, 4 } },
        { "a 'moov' claiming 4 GiB", MVBytes { 0xFF, 0xFF, 0xFF, 0xFF, 'm', 'o', 'o', 'v', 0, 0, 0, 0 } },
        { "a 64-bit 'moov' claiming 2^63",
            MVBytes { 0, 0, 0, 1, 'm', 'o', 'o', 'v', 0x80, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        auto src = MVByteSource::fromMemory(c.bytes);
        HXError error;
        auto d = MVReadMovieFile(*src, &error);
        // Input that is not a movie may read only with a warning. Otherwise it must fail with an
        // OSStatus-domain error.
        if (d) {
            EXPECT_FALSE(d->warnings.empty()) << c.name;
        } else {
            EXPECT_EQ(error.domain(), HXOSStatusErrorDomain) << c.name;
        }
    }
    HXError error;
    // A missing path fails with a POSIX-domain error.
    EXPECT_FALSE(MVReadMovieFile("/nonexistent/movie.mov", &error));
    EXPECT_EQ(error.domain(), HXPOSIXErrorDomain);
    EXPECT_FALSE(MVReadMovieFile("/tmp", &error));
}

TEST(Robustness, PlacesThatAreNotFilesAreRefusedAtOnce)
{
    // A named pipe with nobody writing to it: opening it must not wait for a writer.
    auto fifo
        = std::filesystem::temp_directory_path() / ("robustness-" + std::to_string(::getpid()) + ".mov");
    // Removes any pipe left under the same name, so mkfifo does not fail because the file already
    // exists.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        { "a folder", "/tmp", "directory" },
        { "a named pipe", fifo.string(), "not a movie file" },
        { "a device", "/dev/zero", "not a movie file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HXError error;
        EXPECT_FALSE(MVReadMovieFile(c.path, &error));
        // The reason must name what the place is.
        EXPECT_NE(error.localizedDescription().find(c.says), std::string::npos)
            << error.localizedDescription();
        HXError movieError;
        // The movie-level opener must refuse too, and give some reason.
        EXPECT_FALSE(MVMovie::movieWithFile(c.path, &movieError));
        EXPECT_NE(movieError.localizedDescription(), "") << "no reason given";
    }
    // Removes the pipe so it does not stay in the temporary folder.
    std::filesystem::remove(fifo);
}

} // namespace
