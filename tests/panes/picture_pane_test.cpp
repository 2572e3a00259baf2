// The visual track pane: each key of a video track set with undo and redo, refused values, the size in
// either unit with and without the aspect kept, rotations and flips, the graphics modes offered and the
// mask image.
#include "picture_pane.h"

#include "pane_test_support.h"

#include "platform/basekit/undo_manager.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/mvkit/data_reference.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/track_geometry.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace movara::test;

namespace {

// Each test gets a fresh video-and-sound movie with its own undo manager, that movie's first video
// track, and a Picture pane whose view is loaded and whose inspection has started. The tests read
// and set everything through this pane.
struct PicturePaneTest : ::testing::Test {
    // GTEST_SKIP here skips the test body. track and pane then stay null, so no test may reach
    // them before SetUp succeeds.
    void SetUp() override
    {
        m = std::make_unique<UndoableMovie>(videoAndSoundMovie());
        // The wrapper tests false when ffmpeg could not build the source movie, which happens when
        // ffmpeg is absent or fails.
        if (!*m)
            GTEST_SKIP() << "ffmpeg could not make the movie";
        // at(0) throws rather than handing back a null track if the movie somehow has no video
        // track.
        track = m->movie->tracksOfMediaType(MVFourCC("vide")).at(0);
        // The view is asked for before inspection starts, the same order the playback pane helpers
        // use. Tests reach controls such as modePopup and the colour well right after SetUp.
        pane = std::make_shared<MVPPicturePane>(track, paneBundle("PicturePane"));
        pane->view();
        pane->startInspection();
    }
    // TearDown runs before the fixture's members are destroyed. Resetting the pane here releases
    // it while the track and undo manager it was built with are still alive.
    void TearDown() override
    {
        pane.reset();
    }
    // Valid only after SetUp made the movie. Every undo step the pane registers lands in this
    // manager.
    HXUndoManager& undo() { return *m->undo; }

    std::unique_ptr<UndoableMovie> m;
    std::shared_ptr<MVTrack> track;
    std::shared_ptr<MVPPicturePane> pane;
};

// Writes a 4×2 PNG whose left column is opaque black and whose other pixels are `pixel`. The black
// column gives the invert test a second known value. A failed write is recorded as a test failure,
// but the path is still returned.
std::string writePNG(const TempDir& dir, const std::string& name, HXRGBAPixel pixel)
{
    auto rep = HXBitmapImageRep::initWithSize(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            rep->setPixel(x == 0 ? HXRGBAPixel { 0, 0, 0, 255 } : pixel, x, y);
    std::string path = (dir / name).string();
    EXPECT_TRUE(rep->writeToFile(path));
    return path;
}

} // namespace

// Each case sets a key, reads it back, undoes to the earlier value and redoes to the new one. The
// cases run in order on the same track, so the final state holds every redone value.
TEST_F(PicturePaneTest, KeysSetTheTrackWithUndoAndRedo)
{
    struct Case {
        const char* key;
        HXPropertyList value;
    } cases[] = {
        { "trackLayer", int64_t(-32768) },
        { "trackLayer", int64_t(32767) },
        { "transferMode", int64_t(32) },
        { "transparency", 0.25 },
        { "operationColor", HXPropertyList::Array { int64_t(65535), int64_t(0), int64_t(32768) } },
        { "deinterlace", true },
        { "singleField", true },
        { "highQuality", true },
        { "horizontalOffset", 10.0 },
        { "verticalOffset", 20.0 },
        { "currentWidth", 128.0 },
    };
    for (const auto& c : cases) {
        // Clears the stack so the single undo() below reverts only this case's change, not an
        // earlier case's.
        undo().removeAllActions();
        HXPropertyList before = pane->valueForKey(c.key);
        ASSERT_TRUE(pane->setValueForKey(c.value, c.key)) << c.key;
        EXPECT_EQ(pane->valueForKey(c.key), c.value) << c.key;
        undo().undo();
        EXPECT_EQ(pane->valueForKey(c.key), before) << c.key;
        undo().redo();
        EXPECT_EQ(pane->valueForKey(c.key), c.value) << c.key;
    }
    // Both layer limits are accepted (one past 32767 is refused in RefusesBadValues). The later
    // case wins because each case ends on redo.
    EXPECT_EQ(track->layer(), 32767);
    EXPECT_TRUE(track->attributeForKey(MVTrackHighQualityVideoAttribute).boolValue());
    // The transfer mode set in the loop is one that shows the transparency slider. The pane
    // derives this key from the mode.
    EXPECT_EQ(pane->valueForKey("transparencySliderVisible"), HXPropertyList(true)) << "blend uses the transparency";
    // With the aspect kept, the height followed the width; the offset stayed.
    EXPECT_DOUBLE_EQ(pane->valueForKey("currentHeight").realValue(), 96.0);
    EXPECT_DOUBLE_EQ(pane->valueForKey("horizontalOffset").realValue(), 10.0);
}

// Transparency and the operation colour are two views of one value: a grey of weight (1 − t) ×
// 65535, rounded. For example, t = 0.5 gives 32767.5, which rounds to 32768.
TEST_F(PicturePaneTest, TransparencyIsTheOperationColoursWeight)
{
    using Color = HXPropertyList::Array;
    std::vector<std::string> announced;
    // Records every key the pane announces, so the test can see that a transparency change also
    // reports operationColor to anything bound to it.
    pane->onValueChanged = [&](const std::string& key) { announced.push_back(key); };
    ASSERT_TRUE(pane->setValueForKey(0.5, "transparency"));
    EXPECT_EQ(pane->valueForKey("operationColor"), HXPropertyList(Color { 32768, 32768, 32768 }));
    EXPECT_NE(std::find(announced.begin(), announced.end(), "operationColor"), announced.end())
        << "the colour well follows";
    ASSERT_TRUE(pane->setValueForKey(0.0, "transparency"));
    // Zero transparency is full weight, so every component is 65535.
    EXPECT_EQ(pane->valueForKey("operationColor"), HXPropertyList(Color { 65535, 65535, 65535 }));

    // A colour gives the transparency of its mean weight; undoing a transparency brings back the very
    // colour it replaced.
    ASSERT_TRUE(pane->setValueForKey(HXPropertyList(Color { 65535, 0, 0 }), "operationColor"));
    // Pure red has a mean of 65535 / 3 = 21845, which is a weight of 1/3. The transparency is then
    // 1 − 1/3 = 0.667, rounded to three places.
    EXPECT_DOUBLE_EQ(pane->valueForKey("transparency").realValue(), 0.667);
    undo().removeAllActions();
    ASSERT_TRUE(pane->setValueForKey(0.25, "transparency"));
    // 0.75 × 65535 = 49151.25, which rounds down to 49151 in each component.
    EXPECT_EQ(pane->valueForKey("operationColor"), HXPropertyList(Color { 49151, 49151, 49151 }));
    undo().undo();
    // Undo restores the exact red it replaced, not a grey of the same mean weight.
    EXPECT_EQ(pane->valueForKey("operationColor"), HXPropertyList(Color { 65535, 0, 0 }));
    undo().redo();
    EXPECT_DOUBLE_EQ(pane->valueForKey("transparency").realValue(), 0.25);
}

// Every case must be refused and must leave no undo step: values out of range, arrays of the wrong
// length, read-only or derived keys, an unknown unit index, and a string where a number is needed.
TEST_F(PicturePaneTest, RefusesBadValues)
{
    struct Case {
        const char* key;
        HXPropertyList value;
    } cases[] = {
        { "trackLayer", int64_t(32768) },
        { "transferMode", int64_t(999) },
        { "transparency", 1.5 },
        { "operationColor", HXPropertyList::Array { int64_t(1), int64_t(2) } },
        { "operationColor", HXPropertyList::Array { int64_t(1), int64_t(2), int64_t(70000) } },
        { "currentWidth", 0.0 },
        { "currentHeight", -5.0 },
        { "unitIndex", int64_t(7) },
        { "naturalWidth", 10.0 },
        { "transparencySliderVisible", true },
        { "trackLayer", "high" },
    };
    // canUndo stays false across all cases only because no refused value registers anything.
    for (const auto& c : cases) {
        EXPECT_FALSE(pane->setValueForKey(c.value, c.key)) << c.key;
        EXPECT_FALSE(undo().canUndo()) << c.key;
    }
    // A field that delivers nothing sets 0 only where 0 is a value.
    pane->setValueForKey(int64_t(3), "trackLayer");
    // A nil value for the layer is taken as 0, a valid layer. The 3 set just before makes the
    // change visible.
    pane->setNilValueForKey("trackLayer");
    EXPECT_EQ(track->layer(), 0);
    double width = pane->valueForKey("currentWidth").realValue();
    // A width of 0 is refused, so a nil width leaves the size unchanged rather than collapsing it.
    pane->setNilValueForKey("currentWidth");
    EXPECT_DOUBLE_EQ(pane->valueForKey("currentWidth").realValue(), width);
}

// Sizes are shown in pixels or as a percentage of the natural size, and switching the unit only
// changes how the pane reports them.
TEST_F(PicturePaneTest, SizeInPixelsOrPercent)
{
    EXPECT_DOUBLE_EQ(pane->valueForKey("naturalWidth").realValue(), 64);
    ASSERT_TRUE(pane->setValueForKey(false, "preserveAspectRatio"));
    ASSERT_TRUE(pane->setValueForKey(32.0, "currentWidth"));
    EXPECT_DOUBLE_EQ(pane->valueForKey("displayedWidth").realValue(), 32);
    // With the aspect not kept, halving the width leaves the height at its natural 48.
    EXPECT_DOUBLE_EQ(pane->valueForKey("displayedHeight").realValue(), 48) << "aspect not kept";
    MVBytes matrix = MVTrackCurrentMatrixAsData(*track);
    std::vector<std::string> changed;
    pane->onValueChanged = [&](const std::string& key) { changed.push_back(key); };
    ASSERT_TRUE(pane->setValueForKey(int64_t(MVPSizeUnitPercent), "unitIndex"));
    // The matrix bytes are compared before and after the switch, so any change to the track, even
    // a rounding one, would fail here.
    EXPECT_EQ(MVTrackCurrentMatrixAsData(*track), matrix) << "the unit does not touch the track";
    // The switch announces both size keys so their fields redraw in the new unit.
    EXPECT_NE(std::find(changed.begin(), changed.end(), "currentWidth"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "currentHeight"), changed.end());
    // 32 of a natural 64 is 50 percent; the untouched height of 48 is 100 percent.
    EXPECT_DOUBLE_EQ(pane->valueForKey("currentWidth").realValue(), 50);
    EXPECT_DOUBLE_EQ(pane->valueForKey("currentHeight").realValue(), 100);
    ASSERT_TRUE(pane->setValueForKey(200.0, "currentHeight"));
    // In percent, 200 is twice the natural 48 pixels, which gives 96.
    EXPECT_DOUBLE_EQ(pane->valueForKey("displayedHeight").realValue(), 96);
    // A number typed into a field.
    auto field = std::make_shared<HXTextField>();
    // The bound text field's action goes through the same key path as setValueForKey, so the typed
    // text must parse as a whole number.
    pane->bindControl(field, "trackLayer");
    field->setStringValue("-7");
    field->sendAction();
    EXPECT_EQ(track->layer(), -7);
    // Text with trailing words is not taken as a number, so the layer keeps its earlier -7.
    field->setStringValue("7 layers");
    field->sendAction();
    EXPECT_EQ(track->layer(), -7);
}

TEST_F(PicturePaneTest, RotationsFlipsAndReset)
{
    // Every later comparison is of exact matrix bytes, so each rotation or flip and its reverse
    // must land exactly back on this value.
    MVBytes identity = MVTrackCurrentMatrixAsData(*track);
    pane->resetMatrix();
    // Resetting a matrix that is already the default registers no undo step.
    EXPECT_FALSE(undo().canUndo()) << "already the default matrix";

    pane->rotateCW90();
    // A quarter turn swaps the displayed 64×48 to 48×64.
    EXPECT_DOUBLE_EQ(pane->valueForKey("displayedWidth").realValue(), 48);
    EXPECT_DOUBLE_EQ(pane->valueForKey("displayedHeight").realValue(), 64);
    undo().undo();
    EXPECT_EQ(MVTrackCurrentMatrixAsData(*track), identity);
    pane->rotateCCW90();
    pane->rotateCW90();
    EXPECT_EQ(MVTrackCurrentMatrixAsData(*track), identity);

    pane->flipX();
    EXPECT_NE(MVTrackCurrentMatrixAsData(*track), identity);
    // The flip mirrors the picture inside its own box, so the horizontal offset stays 0 rather
    // than going negative.
    EXPECT_DOUBLE_EQ(pane->valueForKey("horizontalOffset").realValue(), 0) << "flipped within its box";
    pane->flipX();
    EXPECT_EQ(MVTrackCurrentMatrixAsData(*track), identity);
    pane->flipY();
    undo().undo();
    EXPECT_EQ(MVTrackCurrentMatrixAsData(*track), identity);

    // An arbitrary angle followed by a reset must also be undoable back to the rotated matrix, as
    // checked below.
    pane->rotate(0.3);
    pane->resetMatrix();
    EXPECT_EQ(MVTrackCurrentMatrixAsData(*track), identity);
    undo().undo();
    EXPECT_NE(MVTrackCurrentMatrixAsData(*track), identity);
}

// A mode marked deprecated in the bundle's list is left out of the pop-up unless the track already
// uses it. This test sees the pop-up change only after inspection restarts.
TEST_F(PicturePaneTest, DeprecatedModesOnlyWhileInUse)
{
    // Collects the tags of the pop-up's items, not their titles, so the mode can be compared by
    // number.
    auto titles = [&] {
        std::vector<long> tags;
        for (const auto& item : pane->modePopup->itemArray())
            tags.push_back(item->tag());
        return tags;
    };
    auto modes = MVPPicturePane::getGraphicsModeDictionaries(paneBundle("PicturePane"));
    ASSERT_FALSE(modes.empty());
    auto deprecated = std::find_if(modes.begin(), modes.end(), [](const auto& m) { return m.deprecated; });
    ASSERT_NE(deprecated, modes.end());
    auto tags = titles();
    EXPECT_EQ(std::count(tags.begin(), tags.end(), deprecated->mode), 0);
    track->setAttributeForKey(deprecated->mode, MVTrackTransferModeAttribute);
    // Stopping and restarting inspection makes the pane read the track's new transfer mode.
    pane->stopInspection();
    pane->startInspection();
    tags = titles();
    EXPECT_EQ(std::count(tags.begin(), tags.end(), deprecated->mode), 1);
    // The deprecated mode appears exactly once and is the one selected.
    EXPECT_EQ(pane->modePopup->selectedTag(), deprecated->mode);
}

// Setting, inverting, choosing through the open panel and clearing a mask are each one undo step
// back to the mask before it. A file that is not an image is refused without a step.
TEST_F(PicturePaneTest, MaskChangesUndoToTheMaskBefore)
{
    TempDir dir;
    std::string grey = writePNG(dir, "grey.png", { 100, 100, 100, 255 });
    std::string white = writePNG(dir, "white.png", { 255, 255, 255, 255 });
    std::string notImage = (dir / "note.txt").string();
    std::ofstream(notImage) << "not an image";

    // A text file is refused: the track gains no mask and nothing is registered.
    EXPECT_FALSE(pane->setMaskWithDataRef(MVDataReference::dataReferenceWithReferenceToFile(notImage)));
    EXPECT_FALSE(MVTrackHasMask(*track));
    EXPECT_FALSE(undo().canUndo());

    ASSERT_TRUE(pane->setMaskWithDataRef(MVDataReference::dataReferenceWithReferenceToFile(grey)));
    ASSERT_TRUE(pane->maskImage());
    HXPropertyList greyMask = pane->valueForKey("maskImage");
    // A second mask chosen before the first was ever shown: undo brings back the first.
    pane = std::make_shared<MVPPicturePane>(track, paneBundle("PicturePane"));
    ASSERT_TRUE(pane->setMaskWithDataRef(MVDataReference::dataReferenceWithReferenceToFile(white)));
    undo().undo();
    EXPECT_EQ(pane->valueForKey("maskImage"), greyMask);

    pane->invertMask();
    auto inverted = HXBitmapImageRep::imageRepWithData(pane->valueForKey("maskImage").dataValue());
    ASSERT_TRUE(inverted);
    // Inverting maps each channel c to 255 − c: the grey 100 becomes 155, and the black column
    // becomes white.
    EXPECT_EQ(inverted->pixelAt(1, 0), (HXRGBAPixel { 155, 155, 155, 255 }));
    EXPECT_EQ(inverted->pixelAt(0, 0), (HXRGBAPixel { 255, 255, 255, 255 }));
    undo().undo();
    EXPECT_EQ(pane->valueForKey("maskImage"), greyMask);

    // The open panel: a cancelled one changes nothing, a chosen file becomes the mask.
    pane->openPanelDidEnd(0, { white });
    EXPECT_EQ(pane->valueForKey("maskImage"), greyMask);
    // A return code of 1 with files sets a new mask from the choice.
    pane->openPanelDidEnd(1, { white, grey });
    EXPECT_NE(pane->valueForKey("maskImage"), greyMask);
    undo().undo();

    pane->clearMask();
    EXPECT_FALSE(MVTrackHasMask(*track));
    EXPECT_FALSE(pane->maskImage());
    undo().undo();
    EXPECT_EQ(pane->valueForKey("maskImage"), greyMask);
}

// The well is a direct subview of the pane's view, and colour changes flow both ways between the
// well and the track.
TEST_F(PicturePaneTest, TheColourWellSetsTheOperationColourAndTheMaskIsShown)
{
    auto well = std::dynamic_pointer_cast<HXColorWell>(pane->operationColorWell());
    ASSERT_TRUE(well);
    EXPECT_EQ(well->superview(), pane->view());
    // A colour picked in the well is the track's, in the media's 16-bit steps, and undo takes it back.
    HXPropertyList before = track->attributeForKey(MVTrackOperationColorAttribute);
    well->setColor(HXColor::colorWithDeviceRed(0, 1, 0));
    // Sending the well's own action to its own target stands for a user's pick in the colour
    // panel.
    well->sendAction(well->action(), well->target().get());
    EXPECT_EQ(track->attributeForKey(MVTrackOperationColorAttribute),
        HXPropertyList(HXPropertyList::Array { int64_t(0), int64_t(65535), int64_t(0) }));
    undo().undo();
    // A track that had no colour before reads back as black after the undo.
    EXPECT_EQ(pane->valueForKey("operationColor"), HXPropertyList(before.isArray() ? before
        : HXPropertyList(HXPropertyList::Array { int64_t(0), int64_t(0), int64_t(0) })));
    // A change made elsewhere (the transparency, a grey) shows in the well.
    pane->setValueForKey(HXPropertyList(0.5), "transparency");
    // Transparency 0.5 becomes the grey 32768 of 65535, about 0.5 per component in the well.
    EXPECT_NEAR(well->color().greenComponent(), 0.5, 0.01);
    EXPECT_NEAR(well->color().redComponent(), 0.5, 0.01);

    // The mask's picture follows the mask.
    auto preview = std::dynamic_pointer_cast<HXImageView>(pane->maskPreview());
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->image());
    TempDir dir;
    ASSERT_TRUE(pane->setMaskWithDataRef(
        MVDataReference::dataReferenceWithReferenceToFile(writePNG(dir, "grey.png", { 100, 100, 100, 255 }))));
    ASSERT_TRUE(preview->image());
    // The preview shows the mask's own image, which is the 4-pixel-wide PNG written above.
    EXPECT_EQ(preview->image()->size().width, 4);
    pane->clearMask();
    EXPECT_FALSE(preview->image());
}

// The factory offers this pane for a video track, but not for a sound track or for the movie
// itself.
TEST(PicturePane, OfferedForVisualTracksOnly)
{
    // This test makes its own movie because it does not use the fixture.
    UndoableMovie m(videoAndSoundMovie());
    if (!m)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    MVPPicturePaneFactory factory;
    EXPECT_TRUE(factory.canInspectObject(MVPInspectedObject(m.movie->tracksOfMediaType(MVFourCC("vide")).at(0))));
    EXPECT_FALSE(factory.canInspectObject(MVPInspectedObject(m.movie->tracksOfMediaType(MVFourCC("soun")).at(0))));
    EXPECT_FALSE(factory.canInspectObject(MVPInspectedObject(m.movie)));
}
