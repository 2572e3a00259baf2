// The hint track pane on a movie that ffmpeg hinted for streaming: its RTP hint tracks carry no hint
// information of their own, so the pane reads what their samples describe, which must agree with the
// media they send (every byte of the video once, in packets of at most the network's size, each with its
// RTP header) and with the payload their SDP names.
#include "packet_info_pane.h"

#include "pane_test_support.h"

#include "platform/mvkit/movie.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/user_data.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace movara::test;

TEST(PacketInfoPanePeer, AnFfmpegHintedMovieShowsWhatItsHintSamplesDescribe)
{
    auto plain = paneFixture("plain.mov",
        { "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "libx264", "-g", "10", "-c:a", "aac",
            "-shortest" });
    if (plain.empty())
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto hinted = plain.parent_path() / "hinted.mov";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", plain.string(), "-c", "copy",
                  "-movflags", "rtphint", hinted.string() })
                  .status,
        0);
    // What ffprobe finds of the video: its packets and their bytes.
    auto probe = runCommand({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size",
        "-of", "csv=p=0", plain.string() });
    ASSERT_EQ(probe.status, 0);
    uint64_t videoBytes = 0, videoPackets = 0;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        videoBytes += std::stoull(line);
        ++videoPackets;
    }

    HXError error;
    auto movie = MVMovie::movieWithFile(hinted.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    auto hints = movie->tracksOfMediaType(MVFourCC("hint"));
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(MVUserDataCountItems(hints[0]->userData(), MVFourCC("hinf")), 0) << "ffmpeg writes none";
    MVPPacketInfoPaneFactory factory;
    factory.setBundle(paneBundle("PacketInfoPane"));
    for (const auto& hint : hints)
        EXPECT_TRUE(factory.canInspectObject(MVPInspectedObject(hint)));
    EXPECT_FALSE(factory.canInspectObject(MVPInspectedObject(movie->tracksOfMediaType(MVFourCC("vide")).at(0))));

    // The video's hint track is the first; its rows, as numbers.
    auto hinf = MVPHintInfoFromSamples(*hints[0]);
    ASSERT_TRUE(hinf);
    auto rows = MVPHintRowsFromData(*hinf, 2.0, [](const std::string&) { return std::string("%d"); });
    std::map<std::string, std::string> row(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 6u);
    const uint64_t packets = std::stoull(row[kMVPHintPacketCountKey]);
    EXPECT_GE(packets, videoPackets) << "at least one packet for each picture";
    const uint64_t largest = std::stoull(row[kMVPHintMaxPacketSizeKey]);
    EXPECT_GT(largest, 12u);
    EXPECT_LE(largest, 1500u) << "packets fit the network";
    // Every byte of the video is sent once (less the 4-byte length before each unit of it in the file),
    // each packet with its 12-byte header and a few bytes of its own (fragment headers): the bit rate
    // over the two seconds says how much that is.
    const uint64_t sent = std::stoull(row[kMVPHintAverageBitRateKey]) * 2 / 8;
    EXPECT_GE(sent + 1, videoBytes + 12 * packets - 4 * packets - 4 * videoPackets);
    EXPECT_LE(sent, videoBytes + 40 * packets);
    const uint64_t longest = std::stoull(row[kMVPHintMaxPacketDurationKey]);
    EXPECT_GE(longest, 100u) << "at least one picture's time at 10 a second";
    EXPECT_LE(longest, 2000u);
    EXPECT_EQ(row[kMVPHintPayloadTypeKey], "H264/90000");

    // The pane shows them.
    auto pane = std::dynamic_pointer_cast<MVPPacketInfoPane>(factory.propertyInspectorForObject(MVPInspectedObject(hints[0])));
    ASSERT_TRUE(pane);
    pane->startInspection();
    EXPECT_EQ(pane->matrix()->numberOfRows(), 6);
}
