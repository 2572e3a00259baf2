// The exporters as the saved settings find them, and the picture size an export writes.
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/export/movie_transcoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

namespace {

// Each case hands findExporter a component description and checks whether an exporter is found at
// all and, only if one is, its file name extension. By the expected results, a zero manufacturer
// matches any maker, and a flag bit set in both flags and mask is one the exporter must have: 0x10
// finds the m4v exporter while 0x80000 finds none.
TEST(Exporter, FoundByComponentDescription)
{
    struct Case {
        const char* name;
        uint32_t type, subType, manufacturer, flags, mask;
        const char* extension; // nullptr: none found
    } cases[] = {
        { "mpeg-4", MVFourCC("spit"), MVFourCC("mpg4"), MVFourCC("zntl"), 0, 0, "mp4" },
        { "movie, any maker", MVFourCC("spit"), MVFourCC("MooV"), 0, 0, 0, "mov" },
        { "phone, flags under mask", MVFourCC("spit"), MVFourCC("M4V "), MVFourCC("zntl"), 0x10, 0x10,
            "m4v" },
        { "flags that no exporter has", MVFourCC("spit"), MVFourCC("M4V "), MVFourCC("zntl"), 0x80000,
            0x80000, nullptr },
        { "other maker", MVFourCC("spit"), MVFourCC("mpg4"), MVFourCC("appl"), 0, 0, nullptr },
        { "not an exporter", MVFourCC("eat "), MVFourCC("mpg4"), 0, 0, 0, nullptr },
        { "image sequence", MVFourCC("spit"), MVFourCC("grex"), 0, 0, 0, "png" },
        { "first of all", 0, 0, 0, 0, 0, "mov" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = MVExporter::findExporter(c.type, c.subType, c.manufacturer, c.flags, c.mask);
        // ASSERT rather than EXPECT, so a case that finds nothing where an exporter was expected
        // stops before found is dereferenced.
        ASSERT_EQ(bool(found), c.extension != nullptr);
        if (found) {
            EXPECT_EQ(found->fileNameExtension(), c.extension);
        }
    }
}

// The expected sizes are those of scaling by the smaller of the two box-to-picture ratios. For
// example, 1920x1080 in a 640x480 box scales by min(640/1920, 480/1080) = 1/3, giving 640x360, and
// 1000x2000 in 320x240 scales by min(0.32, 0.12) = 0.12, giving 120x240. A picture already inside
// the box, empty settings, a zero width or a width that is not a number all leave the size as it
// is.
TEST(Exporter, PictureSizeFitsTheBoxKeepingTheAspectRatio)
{
    struct Case {
        int w, h;
        HXPropertyList::Dictionary settings;
        std::pair<int, int> size;
    } cases[] = {
        { 1920, 1080, { { "MVExpWidth", 640 }, { "MVExpHeight", 480 } }, { 640, 360 } },
        { 160, 120, { { "MVExpWidth", 640 }, { "MVExpHeight", 480 } }, { 160, 120 } }, // never enlarged
        { 160, 120, {}, { 160, 120 } },
        { 161, 121, {}, { 162, 122 } }, // even for the encoders
        { 1000, 2000, { { "MVExpWidth", 320 }, { "MVExpHeight", 240 } }, { 120, 240 } },
        { 640, 480, { { "MVExpWidth", 0 }, { "MVExpHeight", 240 } }, { 640, 480 } }, // no box
        { 640, 480, { { "MVExpWidth", "wide" }, { "MVExpHeight", 240 } }, { 640, 480 } },
    };
    // With no box, 161x121 comes back as 162x122, each side raised to the next even number; the
    // streamed size names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(MVExportPictureSize(c.w, c.h, c.settings), c.size) << c.w << "x" << c.h;
}

// Builds display matrices from a turn angle and expects the quarter turn nearest that angle. 20
// degrees is nearer 0 than 90, so it gives the empty orientation like the identity does, while 70
// degrees is nearer 90 and gives the same {0, 1, -1, 0} as an exact quarter turn.
TEST(Exporter, OrientationIsTheNearestQuarterTurnOfTheDisplayMatrix)
{
    auto matrixTurnedBy = [](double degrees, bool mirrored) {
        double r = degrees * M_PI / 180;
        // x' = a x + c y, y' = b x + d y: a turn clockwise on the screen (y down), then a mirror image.
        double a = std::cos(r), b = std::sin(r), c = -std::sin(r), d = std::cos(r);
        // Negating a and c flips x, so the unturned mirror image gives {-1, 0, 0, 1}.
        if (mirrored)
            a = -a, c = -c;
        // Converts to 16.16 fixed point, so 1.0 becomes 65536; lround also turns cos(90 degrees),
        // a tiny nonzero double, into exactly 0.
        auto fixed = [](double v) { return int32_t(std::lround(v * 65536)); };
        // Entries go a, b, 0, c, d, 0, then two zero translations. The orientation's four numbers
        // come back in the same a, b, c, d order, as the quarter turn shows: a = cos 90 = 0 and b
        // = sin 90 = 1 give {0, 1, -1, 0}.
        return std::array<int32_t, 9> { fixed(a), fixed(b), 0, fixed(c), fixed(d), 0, 0, 0, 1 << 30 };
    };
    struct Case {
        const char* name;
        // Optional, so the first case can pass a null pointer instead of a matrix.
        std::optional<std::array<int32_t, 9>> matrix;
        MVExportOrientation orientation;
    } cases[] = {
        { "no matrix", std::nullopt, {} },
        { "identity", matrixTurnedBy(0, false), {} },
        { "a quarter turn clockwise", matrixTurnedBy(90, false), { 0, 1, -1, 0 } },
        { "a quarter turn back", matrixTurnedBy(-90, false), { 0, -1, 1, 0 } },
        { "a half turn", matrixTurnedBy(180, false), { -1, 0, 0, -1 } },
        { "mirrored", matrixTurnedBy(0, true), { -1, 0, 0, 1 } },
        { "a little tilted", matrixTurnedBy(20, false), {} },
        { "nearer a quarter turn", matrixTurnedBy(70, false), { 0, 1, -1, 0 } },
        { "flattened", std::array<int32_t, 9> { 65536, 0, 0, 0, 0, 0, 0, 0, 1 << 30 }, {} },
        { "nothing", std::array<int32_t, 9> {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVExportOrientationOfMatrix(c.matrix ? c.matrix->data() : nullptr), c.orientation)
            << c.name;
}

} // namespace
