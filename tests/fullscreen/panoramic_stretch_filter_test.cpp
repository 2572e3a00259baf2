// The panoramic stretch: the per-axis mapping against its formula, its guard against folding back for any
// screen and movie shape, the region of interest, the attributes, and frames remapped through it.
#include "fullscreen/panoramic_stretch_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The filter's default exponent, used here as the intensity of most axes; the last check of
// DefaultAttributes ties it to the square root of two.
const double kRoot2 = MVPPanoramicStretchDefaultIntensity;

TEST(PanoramicStretch, MappingFollowsTheFormula)
{
    struct Case {
        MVPPanoramicStretchAxis axis;
        double p;
        double expected;
    };
    // The fields run centre, distance, scale, intensity. With centre 0, distance 100, s 2 and
    // exponent 1, p = 50 gives u = 0.5 and 100 * 0.5 * (2 - 0.5) = 75.
    const MVPPanoramicStretchAxis axis { 0, 100, 2, 1 };
    // Points at or beyond the distance map to themselves (150, -250). The negative points mirror
    // the positive ones (-50 gives -75), so the power is taken of the offset's size, not its sign.
    const Case cases[] = {
        { axis, 0, 0 },
        { axis, 50, 75 },
        { axis, 100, 100 },
        { axis, 150, 150 },
        { axis, -50, -75 },
        { axis, -250, -250 },
        { { 0, 100, 1.5, kRoot2 }, 50, 65.61964416146932 },
        { { 0, 100, 1.5, kRoot2 }, -30, -42.26706653492175 },
        { { 0, 100, 0.5, kRoot2 }, 80, 69.17484376005027 },
        { { 320, 320, 1.2, kRoot2 }, 420, 436.1395311053638 },
        { { 320, 320, 1.2, kRoot2 }, 20, 14.766205287964453 },
        { { 320, 320, 1, kRoot2 }, 123.25, 123.25 },
    };
    // The tolerance of 1e-9 assumes the mapping is evaluated in doubles with no rounding to
    // pixels.
    for (const auto& c : cases)
        EXPECT_NEAR(c.axis.map(c.p), c.expected, 1e-9) << "s " << c.axis.scale << " p " << c.p;
}

TEST(PanoramicStretch, MappingStaysMonotonicForEveryShape)
{
    // s is the display's aspect over the movie's: 4:3 on 16:9 is 1.33, 1:1 on 16:9 1.78, 4:3 on 21:9
    // 1.75, a tall portrait movie much more; below 1 the movie is the wider one.
    const double scales[] = { 0.25, 0.75, 1.2, 1.33, 1 + 1 / kRoot2, 1.75, 1.78, 2.37, 4, 10, 100 };
    for (double s : scales) {
        // The axis covers a 1920-wide span centred at 960, so 0 and 1920 are its edges.
        const MVPPanoramicStretchAxis axis { 960, 960, s, kRoot2 };
        EXPECT_DOUBLE_EQ(axis.map(960), 960) << s;
        EXPECT_DOUBLE_EQ(axis.map(0), 0) << s << ": the edges stay";
        EXPECT_DOUBLE_EQ(axis.map(1920), 1920) << s;
        // The slope is measured by a central difference 0.001 either side of the centre. For
        // larger s the exponent is lowered so far that the slope there no longer reaches s.
        if (s <= 4) {
            // (A lowered exponent lets the factor leave s sooner; it is s only in the limit.)
            EXPECT_NEAR((axis.map(960.001) - axis.map(959.999)) / 0.002, s, 1e-2 * s)
                << s << ": s at the centre";
        }
        // The scan starts and ends 100 beyond both edges, so the join to the identity outside the
        // distance is checked too. A decrease anywhere fails at once.
        double previous = -std::numeric_limits<double>::infinity();
        for (double p = -100; p <= 2020; p += 0.25) {
            double f = axis.map(p);
            ASSERT_GE(f, previous) << "s " << s << " folds back at " << p;
            previous = f;
        }
        // The formula's slope at the edge is s + (1 - s)(e + 1), which stays non-negative only
        // while s <= 1 + 1/e. For e = sqrt(2) that is about 1.707, so only these scales keep the
        // plain formula.
        if (s <= 1 + 1 / kRoot2) {
            double u = 0.7;
            double formula = 960 + 960 * u * (s + (1 - s) * std::pow(u, kRoot2));
            EXPECT_NEAR(axis.map(960 + 960 * u), formula, 1e-9) << s << ": the formula itself where it holds";
        }
    }
}

TEST(PanoramicStretch, AxesThatDescribeNoMappingAreLeftAlone)
{
    // The cases are: a zero or negative distance; a zero, negative, NaN or infinite scale; a zero
    // exponent; a NaN centre; and a scale of 1, which maps nothing anywhere.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const MVPPanoramicStretchAxis axes[] = {
        { 0, 0, 2, kRoot2 },
        { 0, -10, 2, kRoot2 },
        { 0, 100, 0, kRoot2 },
        { 0, 100, -2, kRoot2 },
        { 0, 100, 2, 0 },
        { 0, 100, nan, kRoot2 },
        { 0, 100, inf, kRoot2 },
        { nan, 100, 2, kRoot2 },
        { 0, 100, 1, kRoot2 },
    };
    // The check is exact equality: an identity axis must return its input untouched, not merely
    // close to it.
    for (const auto& axis : axes) {
        EXPECT_TRUE(axis.isIdentity());
        EXPECT_EQ(axis.map(37.5), 37.5);
    }
}

// The inputs go through a real filter so that regionOf reads the same user info the filter hands
// on.
HXPropertyList info(HXPoint c, HXPoint d, HXPoint s, HXPoint e)
{
    MVPPanoramicStretchFilter filter;
    filter.setValueForKey(c, MVPPanoramicStretchFilterInputCenterKey);
    filter.setValueForKey(d, MVPPanoramicStretchFilterInputDistanceKey);
    filter.setValueForKey(s, MVPPanoramicStretchFilterInputScaleKey);
    filter.setValueForKey(e, MVPPanoramicStretchFilterInputIntensityKey);
    return filter.userInfo();
}

TEST(PanoramicStretch, RegionOfInterest)
{
    struct Case {
        const char* name;
        HXPropertyList userInfo;
        HXRect dest;
        HXRect expected;
    };
    // The expected rectangles are the destination's corners mapped per axis. For "x squeezed", -50
    // maps to -75 and 150 lies beyond the distance and stays, so the width becomes 225.
    const Case cases[] = {
        { "identity scale", info({ 320, 240 }, { 320, 240 }, { 1, 1 }, { kRoot2, kRoot2 }),
            { { 10, 20 }, { 300, 200 } }, { { 10, 20 }, { 300, 200 } } },
        { "x squeezed", info({ 0, 0 }, { 100, 100 }, { 2, 1 }, { 1, 1 }), { { -50, 5 }, { 200, 10 } },
            { { -75, 5 }, { 225, 10 } } },
        { "both axes", info({ 0, 0 }, { 100, 100 }, { 2, 2 }, { 1, 1 }), { { 0, 0 }, { 50, 50 } },
            { { 0, 0 }, { 75, 75 } } },
        { "no user information: as it stands", HXPropertyList(), { { 1, 2 }, { 3, 4 } },
            { { 1, 2 }, { 3, 4 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVPPanoramicStretchFilter::regionOf(0, c.dest, c.userInfo), c.expected) << c.name;
}

TEST(PanoramicStretch, DefaultAttributes)
{
    // Each attribute is looked up by its key string, and its default is read as a two-element
    // array.
    auto attributes = MVPPanoramicStretchFilter::customAttributes();
    struct Case {
        const char* key;
        const char* type;
        std::optional<HXPoint> identity;
        HXPoint fallback;
    };
    const Case cases[] = {
        { "inputCenter", "HIAttributeTypePosition", std::nullopt, { 150, 150 } },
        { "inputDistance", "HIAttributeTypeOffset", HXPoint { 0, 0 }, { 150, 150 } },
        { "inputScale", "HIAttributeTypeOffset", HXPoint { 1, 1 }, { 1, 1 } },
        { "inputIntensity", "HIAttributeTypeOffset", HXPoint { 1, 1 }, { kRoot2, kRoot2 } },
    };
    MVPPanoramicStretchFilter filter;
    const HXPoint inputs[]
        = { filter.inputCenter(), filter.inputDistance(), filter.inputScale(), filter.inputIntensity() };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& entry = attributes[c.key];
        EXPECT_EQ(entry["HIAttributeType"].stringValue(), c.type) << c.key;
        EXPECT_EQ(entry["HIAttributeDefault"][0].realValue(), c.fallback.x) << c.key;
        EXPECT_EQ(entry["HIAttributeDefault"][1].realValue(), c.fallback.y) << c.key;
        EXPECT_EQ(entry.contains("HIAttributeIdentity"), bool(c.identity)) << c.key;
        // Only the identity's x component is compared.
        if (c.identity) {
            EXPECT_EQ(entry["HIAttributeIdentity"][0].realValue(), c.identity->x) << c.key;
        }
        // The inputs array follows the order of the cases, so index i pairs each accessor with its
        // attribute.
        EXPECT_EQ(inputs[i], c.fallback) << c.key << ": the filter starts at the default";
    }
    EXPECT_FLOAT_EQ(float(kRoot2), std::sqrt(2.0f));
}

// A frame whose red channel counts the columns and green the rows from the top.
std::vector<uint8_t> rampFrame(int width, int height)
{
    // The pixels are 4 bytes each, RGBA, packed row after row with no padding. Widths and heights
    // above 256 would wrap the ramp values.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int r = 0; r < height; ++r) {
        for (int i = 0; i < width; ++i) {
            uint8_t* p = &pixels[(size_t(r) * size_t(width) + size_t(i)) * 4];
            p[0] = uint8_t(i);
            p[1] = uint8_t(r);
            p[2] = 77;
            p[3] = 255;
        }
    }
    return pixels;
}

// The horizontal axis is centred at column 100. A default-constructed vertical axis has zero
// distance and so leaves the rows alone.
TEST(PanoramicStretch, FramesSampleTheSourceAtTheMappedPosition)
{
    const int w = 200, h = 4;
    auto source = rampFrame(w, h);
    std::vector<uint8_t> out(source.size());
    const MVPPanoramicStretchAxis x { 100, 100, 2, 1 };
    // Both strides are w * 4 bytes because the ramp rows carry no padding.
    MVPPanoramicStretchApply(source.data(), w * 4, out.data(), w * 4, w, h, x, {});
    for (int r = 0; r < h; ++r) {
        for (int i = 0; i < w; ++i) {
            const uint8_t* p = &out[(size_t(r) * w + size_t(i)) * 4];
            // Output column i samples the source at pixel centres. Column 50, for example, gives
            // map(50.5): u = -0.495, 100 - 49.5 * 1.505 = 25.50, minus 0.5, so source column 25. A
            // tolerance of 1 allows for interpolation.
            double expected = std::clamp(x.map(i + 0.5) - 0.5, 0.0, double(w - 1));
            ASSERT_NEAR(p[0], expected, 1.0) << "column " << i;
            ASSERT_EQ(p[1], r) << "rows stay";
            ASSERT_EQ(p[2], 77);
            ASSERT_EQ(p[3], 255);
        }
    }
    EXPECT_EQ(out[0], 0) << "the left edge stays";
    // The right edge lies beyond the distance and maps to itself.
    EXPECT_EQ(out[(w - 1) * 4], w - 1) << "the right edge stays";
}

TEST(PanoramicStretch, TheVerticalAxisCountsFromTheBottom)
{
    // Centre at the bottom edge: rows near the bottom take the source from twice as high up.
    const int w = 2, h = 200;
    auto source = rampFrame(w, h);
    std::vector<uint8_t> out(source.size());
    // The centre is at 0 in coordinates counted up from the bottom, with a distance of 200, the
    // whole height.
    const MVPPanoramicStretchAxis y { 0, 200, 2, 1 };
    MVPPanoramicStretchApply(source.data(), w * 4, out.data(), w * 4, w, h, {}, y);
    for (int r = 0; r < h; ++r) {
        // Top-down row r has its centre at h - (r + 0.5) from the bottom. The mapped height is
        // turned back into a top-down source row in the same way.
        double fromBottom = y.map(h - (r + 0.5));
        double expectedRow = std::clamp(h - fromBottom - 0.5, 0.0, double(h - 1));
        ASSERT_NEAR(out[size_t(r) * w * 4 + 1], expectedRow, 1.0) << "row " << r;
    }
    // Row 199 is 0.5 up, which maps to about 0.999, so it samples top-down row 200 - 0.999 - 0.5 =
    // 198.5.
    EXPECT_NEAR(out[size_t(h - 1) * w * 4 + 1], 198.5, 0.5) << "the bottom row comes from one row up";
}

TEST(PanoramicStretch, FilterOutputKeepsTheSizeAndIdentityKeepsThePixels)
{
    MVPPanoramicStretchFilter filter;
    EXPECT_EQ(filter.outputImage(), nullptr) << "no image in, none out";
    auto pixels = rampFrame(64, 8);
    auto image = HXBitmapImageRep::initWithRGBAData(pixels.data(), 64, 8, 64 * 4);
    ASSERT_TRUE(image);
    filter.setValueForKey(image, MVPPanoramicStretchFilterInputImageKey);
    // The arguments are the image size, the screen size and the movie size. Equal screen and movie
    // shapes give scale 1, so the pixels come out unchanged.
    MVPPanoramicStretchSetInputsForFrame(filter, { 64, 8 }, { 640, 480 }, { 640, 480 });
    auto same = filter.outputImage();
    ASSERT_TRUE(same);
    EXPECT_EQ(same->RGBAData(), image->RGBAData());

    // 1440/900 = 1.6 over 640/480 = 1.333 gives 1.2 on x only. Centre and distance are both half
    // the image, {32, 4}.
    MVPPanoramicStretchSetInputsForFrame(filter, { 64, 8 }, { 1440, 900 }, { 640, 480 });
    EXPECT_DOUBLE_EQ(filter.inputScale().x, 1.2);
    EXPECT_EQ(filter.inputScale().y, 1);
    EXPECT_EQ(filter.inputCenter(), (HXPoint { 32, 4 }));
    EXPECT_EQ(filter.inputDistance(), (HXPoint { 32, 4 }));
    auto squeezed = filter.outputImage();
    ASSERT_TRUE(squeezed);
    EXPECT_EQ(squeezed->pixelsWide(), 64);
    EXPECT_EQ(squeezed->pixelsHigh(), 8);
    // Left of the centre the picture comes from further out.
    EXPECT_LT(squeezed->pixelAt(20, 3).r, image->pixelAt(20, 3).r);
    EXPECT_GT(squeezed->pixelAt(44, 3).r, image->pixelAt(44, 3).r);
    EXPECT_EQ(squeezed->pixelAt(0, 3), image->pixelAt(0, 3));

    // A zero movie size makes no aspect, and the scale falls back to 1.
    MVPPanoramicStretchSetInputsForFrame(filter, { 64, 8 }, { 1440, 900 }, { 0, 0 });
    EXPECT_EQ(filter.inputScale().x, 1) << "a movie without a size is not stretched";
}

// A presentation filters every frame: a picture nobody holds any more takes the next frame's pixels, one
// still held is left alone, and a new size gets a new picture.
TEST(PanoramicStretch, FramesReuseThePictureOfTheFrameBeforeOnceItIsLetGo)
{
    MVPPanoramicStretchFilter filter;
    auto first = rampFrame(64, 8);
    auto image = HXBitmapImageRep::initWithRGBAData(first.data(), 64, 8, 64 * 4);
    filter.setValueForKey(image, MVPPanoramicStretchFilterInputImageKey);
    MVPPanoramicStretchSetInputsForFrame(filter, { 64, 8 }, { 640, 480 }, { 640, 480 });
    auto held = filter.outputImage();
    // The raw address is kept so the object can be compared after the shared pointer is reset.
    const HXBitmapImageRep* heldAddress = held.get();
    auto second = filter.outputImage();
    // While the first picture has an owner outside the filter, a second call must allocate a new
    // bitmap.
    EXPECT_NE(second.get(), heldAddress) << "the first picture is still held";
    EXPECT_EQ(held->RGBAData(), image->RGBAData());
    const HXBitmapImageRep* secondAddress = second.get();
    // Releasing the only outside owner makes this bitmap free for the filter to reuse.
    second.reset();
    auto third = filter.outputImage();
    EXPECT_EQ(third.get(), secondAddress) << "let go, its bitmap takes the next frame";
    EXPECT_EQ(third->RGBAData(), image->RGBAData());
    third.reset();
    auto larger = rampFrame(32, 4);
    // The input has a different size from the picture before, so the reusable bitmap cannot serve,
    // and the output takes the new size.
    filter.setValueForKey(HXBitmapImageRep::initWithRGBAData(larger.data(), 32, 4, 32 * 4),
        MVPPanoramicStretchFilterInputImageKey);
    auto resized = filter.outputImage();
    EXPECT_EQ(resized->pixelsWide(), 32);
    EXPECT_EQ(resized->pixelsHigh(), 4);
}

} // namespace
