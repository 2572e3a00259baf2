// A movie of two visual tracks, a red one filling the movie and a smaller blue one placed by its
// matrix: the movie's picture composed by layer, matrix, dimensions, graphics mode, transparency and mask,
// before and after saving with our writer.
#include "fixtures.h"

#include "platform/basekit/run_loop.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/data_reference.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_view.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/mvkit/playback/picture_compositor.h"
#include "platform/mvkit/track_geometry.h"
#include "platform/winkit/application.h"
#include "platform/winkit/headless_window_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>

using namespace movara::test;

namespace {

class TwoTrackMovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setenv is called with overwrite 1, so a value already in the environment is replaced
        // before the run loop, window server and application are set up below.
        setenv("MOVARA_SILENT_AUDIO", "1", 1);
        // The run loop runs on the fixture's manual clock, so its time moves only when a test
        // calls clock->advance, as `shown` does in the playback test; TearDown gives the run loop
        // no clock again.
        HXRunLoop::main().setClock(clock);
        server = HXHeadlessWindowServer::install();
        app = HXApplication::sharedApplication();
        // GTEST_SKIP returns from SetUp after the clock and application are already in place;
        // gtest still calls TearDown, which undoes them.
        if (!haveProgram("ffmpeg"))
            GTEST_SKIP() << "no ffmpeg";
        // Red at 160 x 120 sets the movie's size; blue is half of it on each side, so moved(40,
        // 30) centres it, spanning x 40..120 and y 30..90.
        red = makeSolid("red", 160, 120);
        blue = makeSolid("blue", 80, 60);
    }
    void TearDown() override
    {
        // The shared application is reset so that the next test starts without this one's.
        HXApplication::setSharedApplication(nullptr);
        HXRunLoop::main().setClock(nullptr);
    }

    // ffmpeg draws a solid colour at 10 pictures a second for 1 s (10 pictures), encoded as MPEG-4
    // Part 2 in yuv420p. A failed encode only fails an EXPECT and still returns the path;
    // twoTrackMovie then gets no movie and returns null.
    std::string makeSolid(const std::string& color, int width, int height)
    {
        auto path = (dir / (color + ".mov")).string();
        auto result = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=" + color + ":size=" + std::to_string(width) + "x" + std::to_string(height)
                + ":rate=10:duration=1",
            "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", path });
        EXPECT_EQ(result.status, 0) << result.output;
        return path;
    }

    // The red movie with the blue picture added as a second track.
    std::shared_ptr<MVMovie> twoTrackMovie(std::shared_ptr<MVTrack>* blueTrack)
    {
        HXError error;
        // Both opens share one error; if either file does not open, the function returns null and
        // leaves *blueTrack untouched.
        auto movie = MVMovie::movieWithFile(red, &error);
        auto other = MVMovie::movieWithFile(blue, &error);
        if (!movie || !other)
            return nullptr;
        // The blue movie's first track goes into the red movie, and the movie's last track is
        // taken as the one just inserted. blueTrack must not be null.
        movie->insertTrack(other->tracks().front());
        *blueTrack = movie->tracks().back();
        return movie;
    }

    // The movie's picture at time 0, as the view composes it.
    std::shared_ptr<HXBitmapImageRep> picture(const std::shared_ptr<MVMovie>& movie)
    {
        // The tests expect the image at the movie's natural size (120 x 160, 240 x 120, 80 x 60)
        // whatever this 160 x 120 rect is.
        auto view = std::make_shared<MVMovieView>(HXMakeRect(0, 0, 160, 120));
        view->setMovie(movie);
        // Time 0 in a 600-per-second scale: the first picture of each track.
        auto image = view->frameImageAtTime(MVMakeTime(0, 600));
        // Null when the view gives no image; every caller asserts on it.
        return image ? image->bitmapImageRep() : nullptr;
    }

    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXApplication> app;
    TempDir dir;
    std::string red, blue;
};

// Values 6 and 7 are the translation in 16.16 fixed point: moved(40, 30) stores 40 << 16 = 2621440
// and 30 << 16 = 1966080. The other values stay as MVMatrixRecord's default leaves them.
MVMatrixRecord moved(int x, int y)
{
    MVMatrixRecord m;
    m.values[6] = x << 16;
    m.values[7] = y << 16;
    return m;
}

// Each of r, g, b and a may differ from the expected value by up to 12; `what` labels the failure.
void expectColor(const HXRGBAPixel& pixel, int r, int g, int b, int a, const std::string& what)
{
    constexpr int kTolerance = 12; // the pictures went through a lossy codec
    EXPECT_NEAR(pixel.r, r, kTolerance) << what;
    EXPECT_NEAR(pixel.g, g, kTolerance) << what;
    EXPECT_NEAR(pixel.b, b, kTolerance) << what;
    EXPECT_NEAR(pixel.a, a, kTolerance) << what;
}

} // namespace

// Layer -1 puts blue in front of red (layer 0), and layer 1 puts it behind. Mode 0 with blue in
// front shows plain blue. With mode 0x20 and an operation colour of half on each channel, the case
// expects the mean of red and blue (128, 0, 128). With mode 0x24 and a pure blue operation colour,
// the case expects red to show through.
TEST_F(TwoTrackMovieTest, ComposesByLayerMatrixAndGraphicsMode)
{
    struct Case {
        const char* name;
        int16_t layer; // of the blue track; the red one is at 0
        int x, y; // where the blue track is moved
        int64_t mode;
        HXPropertyList opColor;
        std::array<int, 3> inside; // the colour at the middle of the blue track's place
    };
    // Operation colour channels are 16-bit: 0x8000 is half of 0xFFFF.
    const HXPropertyList half = HXPropertyList::Array { int64_t(0x8000), int64_t(0x8000), int64_t(0x8000) };
    const HXPropertyList blueKey = HXPropertyList::Array { int64_t(0), int64_t(0), int64_t(0xFFFF) };
    const Case cases[] = {
        { "in front", -1, 40, 30, 0, half, { 0, 0, 255 } },
        { "behind", 1, 40, 30, 0, half, { 255, 0, 0 } },
        { "blended", -1, 40, 30, 0x20, half, { 128, 0, 128 } },
        { "transparent blue", -1, 40, 30, 0x24, blueKey, { 255, 0, 0 } },
        { "moved elsewhere", -1, 20, 50, 0, half, { 0, 0, 255 } },
    };
    // Each case builds a fresh two-track movie, so a layer or mode set in one case never carries
    // into the next.
    for (const auto& c : cases) {
        std::shared_ptr<MVTrack> track;
        auto movie = twoTrackMovie(&track);
        ASSERT_TRUE(movie) << c.name;
        track->setLayer(c.layer);
        track->setMatrix(moved(c.x, c.y));
        track->setAttributeForKey(c.mode, MVTrackTransferModeAttribute);
        track->setAttributeForKey(c.opColor, MVTrackOperationColorAttribute);
        auto rep = picture(movie);
        ASSERT_TRUE(rep) << c.name;
        ASSERT_EQ(rep->pixelsWide(), 160) << c.name;
        ASSERT_EQ(rep->pixelsHigh(), 120) << c.name;
        // (x + 40, y + 30) is the middle of the 80 x 60 blue placed at (x, y): (80, 60) for "in
        // front" and (60, 80) for "moved elsewhere". x - 10 and x + 90 lie just outside the blue,
        // yet still within red's 160 width.
        expectColor(rep->pixelAt(c.x + 40, c.y + 30), c.inside[0], c.inside[1], c.inside[2], 255, c.name);
        expectColor(rep->pixelAt(c.x - 10, c.y + 30), 255, 0, 0, 255, std::string(c.name) + " left of it");
        expectColor(rep->pixelAt(c.x + 90, c.y + 30), 255, 0, 0, 255, std::string(c.name) + " right of it");
    }
}

// The movie's own matrix places every track after the track's: turned a quarter to the right, the movie
// stands upright (120 x 160) with the blue corner at its top right, in memory and saved, as other players
// show the saved file.
TEST_F(TwoTrackMovieTest, TheMoviesMatrixTurnsTheWholePicture)
{
    std::shared_ptr<MVTrack> track;
    auto movie = twoTrackMovie(&track);
    ASSERT_TRUE(movie);
    track->setLayer(-1); // the blue picture in front, at the top left
    MVMatrixRecord right;
    // Worked through the comment's mapping, the blue at 0..80 x 0..60 lands at x 60..120, y 0..80.
    // Its middle (40, 30) goes to (90, 40), which is the blue pixel checked below.
    right.values = { 0, 0x10000, 0, -0x10000, 0, 0, 120 << 16, 0, 0x40000000 }; // (x, y) -> (120 - y, x)
    movie->setMatrix(right);
    // naturalSize applies the movie matrix (160 x 120 turned becomes 120 x 160);
    // naturalSizeBeforeMovieMatrix does not.
    auto [w, h] = movie->naturalSize();
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 160);
    auto before = movie->naturalSizeBeforeMovieMatrix();
    EXPECT_EQ(before.first, 160);
    EXPECT_EQ(before.second, 120);
    // An ASSERT inside the lambda returns from the lambda only, so the test goes on to the saved
    // case even after the in-memory check fails.
    auto check = [&](const std::shared_ptr<MVMovie>& m, const std::string& what) {
        auto rep = picture(m);
        ASSERT_TRUE(rep) << what;
        ASSERT_EQ(rep->pixelsWide(), 120) << what;
        ASSERT_EQ(rep->pixelsHigh(), 160) << what;
        expectColor(rep->pixelAt(90, 40), 0, 0, 255, 255, what + " blue at the top right");
        // (30, 40) comes from (40, 90) and (90, 120) from (120, 30), both outside the blue's 80 x
        // 60, so both are red.
        expectColor(rep->pixelAt(30, 40), 255, 0, 0, 255, what + " red at the top left");
        expectColor(rep->pixelAt(90, 120), 255, 0, 0, 255, what + " red below the blue");
    };
    check(movie, "in memory");
    auto path = (dir / "turned.mov").string();
    HXError error;
    ASSERT_TRUE(movie->writeToFile(path, {}, &error)) << error.localizedDescription();
    auto reopened = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(reopened) << error.localizedDescription();
    check(reopened, "saved");
}

TEST_F(TwoTrackMovieTest, MovieBoxGrowsWithATrackPlacedOutsideAndSurvivesSaving)
{
    std::shared_ptr<MVTrack> track;
    auto movie = twoTrackMovie(&track);
    ASSERT_TRUE(movie);
    track->setLayer(-1);
    // Blue spans x 160..240, y 0..60, so the movie's box is the union: 240 x 120.
    track->setMatrix(moved(160, 0)); // beside the red picture
    auto [w, h] = movie->naturalSize();
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 120);
    auto check = [&](const std::shared_ptr<MVMovie>& m, const std::string& what) {
        auto rep = picture(m);
        ASSERT_TRUE(rep) << what;
        ASSERT_EQ(rep->pixelsWide(), 240) << what;
        expectColor(rep->pixelAt(80, 60), 255, 0, 0, 255, what + " red");
        expectColor(rep->pixelAt(200, 30), 0, 0, 255, 255, what + " blue");
        // (200, 100) lies below the blue and beyond the red, so no track covers it and all four
        // channels are expected at 0.
        expectColor(rep->pixelAt(200, 100), 0, 0, 0, 0, what + " nothing below the blue");
    };
    check(movie, "in memory");

    // Our writer keeps the matrix, layer and sizes; the saved movie composes the same.
    auto path = (dir / "two.mov").string();
    HXError error;
    ASSERT_TRUE(movie->writeToFile(path, {}, &error)) << error.localizedDescription();
    auto reopened = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(reopened) << error.localizedDescription();
    // Both video tracks must survive the save for the reopened movie to compose the same.
    ASSERT_EQ(reopened->tracksOfMediaType(MVFourCC("vide")).size(), 2u);
    check(reopened, "saved");

    // One track disabled: the other alone, the movie its size.
    reopened->tracks().front()->setEnabled(false);
    auto [w1, h1] = reopened->naturalSize();
    EXPECT_EQ(w1, 80);
    EXPECT_EQ(h1, 60);
    auto rep = picture(reopened);
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->pixelsWide(), 80);
    expectColor(rep->pixelAt(40, 30), 0, 0, 255, 255, "blue alone");
}

TEST_F(TwoTrackMovieTest, TransparencyAndMaskAreDrawnAndKeptInTheFile)
{
    // The blue track in front over the whole movie, blending at half transparency, masked so that only
    // its left half shows.
    std::shared_ptr<MVTrack> track;
    auto movie = twoTrackMovie(&track);
    ASSERT_TRUE(movie);
    track->setLayer(-1);
    // Stretching blue to 160 x 120 makes it cover the whole movie, so the mask alone decides where
    // it shows.
    track->setDimensions(160, 120);
    track->setAttributeForKey(int64_t(MVGraphicsModeBlend), MVTrackTransferModeAttribute);
    // Blend mode at transparency 0.5 gives the half mix (128, 0, 128) that the check expects where
    // the mask lets blue through.
    MVTrackSetPlayerTransparency(*track, 0.5);
    // A 2 x 1 mask, white left and black right. The checks at x 20 and x 140 expect each mask
    // pixel stretched over one 80-wide half of the track.
    auto mask = HXBitmapImageRep::initWithSize(2, 1);
    mask->setPixel({ 255, 255, 255, 255 }, 0, 0);
    mask->setPixel({ 0, 0, 0, 255 }, 1, 0);
    auto png = mask->representationUsingType(HXBitmapImageFileType::PNG);
    ASSERT_TRUE(png);
    // The mask is given through a data reference to an in-memory copy of the PNG bytes.
    ASSERT_TRUE(MVTrackSetMaskWithDataRef(*track, MVDataReference::dataReferenceWithReferenceToData(std::make_shared<std::vector<uint8_t>>(png->bytes))));

    auto check = [&](const std::shared_ptr<MVMovie>& m, const std::string& what) {
        auto rep = picture(m);
        ASSERT_TRUE(rep) << what;
        expectColor(rep->pixelAt(20, 60), 128, 0, 128, 255, what + ": blended where the mask is light");
        expectColor(rep->pixelAt(140, 60), 255, 0, 0, 255, what + ": hidden where it is dark");
    };
    check(movie, "in memory");

    auto path = (dir / "blended.mov").string();
    HXError error;
    ASSERT_TRUE(movie->writeToFile(path, {}, &error)) << error.localizedDescription();
    auto reopened = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(reopened) << error.localizedDescription();
    // Index 1 is the blue track, kept second among the video tracks after saving.
    auto front = reopened->tracksOfMediaType(MVFourCC("vide")).at(1);
    EXPECT_EQ(front->attributeForKey(MVTrackTransferModeAttribute).integerValue(), MVGraphicsModeBlend);
    EXPECT_DOUBLE_EQ(MVTrackPlayerTransparency(*front), 0.5);
    // The mask read back must be byte for byte the PNG that was given.
    EXPECT_EQ(MVTrackMaskData(*front), *png);
    check(reopened, "saved and opened again");
    // Other programs read the file as before: its two pictures.
    auto probe = runCommand({ "ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=index",
        "-of", "csv=p=0", path });
    EXPECT_EQ(probe.status, 0);
    // ffprobe prints one video stream index per line: two pictures, indexes 0 and 1, and nothing
    // else counted as video.
    EXPECT_EQ(probe.output, "0\n1\n");

    // Without its mask the whole picture blends.
    MVTrackClearMask(*front);
    auto rep = picture(reopened);
    ASSERT_TRUE(rep);
    expectColor(rep->pixelAt(140, 60), 128, 0, 128, 255, "no mask");
}

TEST_F(TwoTrackMovieTest, ATracksPictureSettingsReachThePlaybackAtOnce)
{
    std::shared_ptr<MVTrack> track;
    auto movie = twoTrackMovie(&track);
    ASSERT_TRUE(movie);
    auto playback = MVMoviePlayback::playbackForMovie(movie);
    int redraws = 0;
    // Counts every picture change the player reports; the drawing-setting loop below resets and
    // reads the count.
    playback->player().onPictureChange = [&] { ++redraws; };
    // Which tracks show, back to front.
    auto shown = [&] {
        // Advances the manual clock by 0.1 s, one picture of the 10-a-second clips, before reading
        // what the player presents.
        clock->advance(0.1);
        std::vector<uint32_t> ids;
        for (const auto& p : playback->player().presentedPictures())
            if (p.picture.frame)
                ids.push_back(p.trackID);
        return ids;
    };
    // These track IDs shadow the fixture's red and blue file paths inside this test.
    const uint32_t red = movie->tracks().front()->trackID(), blue = track->trackID();
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<uint32_t> shown;
    };
    // The steps run in order on the same track, each from the state the previous one left. The
    // last step re-enables blue and sets its layer again.
    const Step steps[] = {
        { "blue in front", [&] { track->setLayer(-1); }, { red, blue } },
        { "blue behind", [&] { track->setLayer(1); }, { blue, red } },
        { "blue off", [&] { track->setEnabled(false); }, { red } },
        { "blue on and in front", [&] { track->setEnabled(true); track->setLayer(-1); }, { red, blue } },
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(shown(), step.shown) << step.what;
    }
    // How a picture is drawn changes nothing that plays: the pictures are drawn again.
    const std::function<void()> drawn[] = {
        [&] { track->setAttributeForKey(int64_t(MVGraphicsModeBlend), MVTrackTransferModeAttribute); },
        [&] { MVTrackSetPlayerTransparency(*track, 0.25); },
        [&] { track->setMatrix(moved(10, 10)); },
        [&] { track->setDimensions(40, 30); },
        [&] { track->setAttributeForKey(true, MVTrackHighQualityVideoAttribute); },
        [&] {
            auto mask = HXBitmapImageRep::initWithSize(1, 1);
            auto png = mask->representationUsingType(HXBitmapImageFileType::PNG);
            // A 1 x 1 PNG mask; here only the fact that the mask changes matters.
            track->setMaskImage(png->bytes);
        },
    };
    // Blue is on and in front when these run. Each change must bring at least one onPictureChange
    // without advancing the clock, since `redraws` is zeroed just before it.
    for (size_t i = 0; i < std::size(drawn); ++i) {
        redraws = 0;
        drawn[i]();
        EXPECT_GT(redraws, 0) << "change " << i;
    }
    // The callback captures the local `redraws` by reference, so it is removed before the test's
    // locals go away.
    playback->player().onPictureChange = nullptr;
}
