// Every control in one panel on a real X display: the screen shows what the toolkit drew, a screenshot
// is kept as controls_panel.png in the tests' build folder, and a click and typed keys made through the
// X server change a text field and a slider.
#include "x_test_input.h"
#include "platform/basekit/run_loop.h"
#include "platform/drawing/bezier_path.h"
#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/box.h"
#include "platform/winkit/button.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/outline_view.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/progress_indicator.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/tab_view.h"
#include "platform/winkit/table_view.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Last: it brings Xlib, whose macros clash with names in the headers above.
#include "display_capture.h"
#include <X11/keysym.h>

#ifdef MOVARA_HAVE_SDL_BACKEND
using movara::test::display::runFor;
#endif

namespace {

#ifdef MOVARA_HAVE_SDL_BACKEND

// Clicks and key presses through the X server's test extension.
struct FakeInput : movara::test::XTestInput {
    // Moves the pointer to screen position (x, y) before the button events, and XFlush sends that
    // motion request ahead of them so the press lands at the new position; the closing XSync
    // blocks until the server has handled every request.
    void click(Display* d, int x, int y)
    {
        motion(d, -1, x, y, 0);
        XFlush(d);
        button(d, 1, 1, 10);
        button(d, 1, 0, 60);
        XSync(d, 0);
    }
    // Sends a press and a release of whichever key the server's current keyboard mapping gives for
    // `sym`. XKeysymToKeycode returns 0 when no key produces the keysym, so the keysym must be one
    // that the layout has.
    void type(Display* d, KeySym sym)
    {
        unsigned code = XKeysymToKeycode(d, sym);
        key(d, code, 1, 10);
        key(d, code, 0, 10);
        XSync(d, 0);
    }
};

// A small picture for the image view: a blue disc on white.
std::shared_ptr<HXImage> sampleImage()
{
    // The image is drawn in its own 40 by 40 space. The white square covers all of it, and the
    // oval rect at (6, 6) with size 28 gives a disc of radius 14 centred at (20, 20), leaving a
    // 6-point white margin.
    auto image = HXImage::initWithSize({ 40, 40 });
    image->drawInto([] {
        HXColor::whiteColor().setFill();
        HXBezierPath::fillRect({ { 0, 0 }, { 40, 40 } });
        // With red about 51 and blue about 230 of 255, the disc also meets the accent rule used
        // later (red below 90, blue above 200), so its pixels add to the accent count.
        HXColor::colorWithCalibratedRed(0.2, 0.45, 0.9).setFill();
        HXBezierPath::bezierPathWithOvalInRect({ { 6, 6 }, { 28, 28 } }).fill();
    });
    return image;
}

// Data source for the track table: six fixed rows, each with a name column and a numeric column.
class Rows : public HXTableViewDataSource {
public:
    // This must match the six entries of `names`, which objectValueForTableColumn indexes directly
    // by row.
    long numberOfRowsInTableView(HXTableView&) override { return 6; }
    HXPropertyList objectValueForTableColumn(HXTableView&, HXTableColumn* column, long row) override
    {
        static const char* names[] = { "Video Track", "Sound Track", "Text Track", "Chapter Track", "Timecode Track", "Hint Track" };
        // Columns are told apart by identifier. "name" gives the track name, and any other column
        // gets 25 times the one-based row, so row 2 ("Text Track") shows 75.
        return column->identifier() == "name" ? HXPropertyList(names[row]) : HXPropertyList(int64_t(25 * (row + 1)));
    }
};

#endif

}  // namespace

// Builds a panel holding each kind of control and shows it on the X display. The screen is then
// compared pixel by pixel with the toolkit's own rendering and saved as a PNG. Finally a text
// field and a slider are driven with synthetic X input.
TEST(ControlsDisplay, EveryControlInOnePanel)
{
    // Without a DISPLAY value there is no X server to open or capture. GTEST_SKIP returns from the
    // test at once.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
#ifndef MOVARA_HAVE_SDL_BACKEND
    // Builds without the on-screen backend still compile this test, so it reports a skip rather
    // than a pass.
    GTEST_SKIP() << "the toolkit has no on-screen backend in this build";
#else
    auto app = movara::test::display::onScreenApplication();
    ASSERT_TRUE(app);

    // Frames have their origin at the bottom left. That is why the first rows sit near y 430 of a
    // 470-high panel, and why the capture below flips y.
    auto panel = std::make_shared<HXPanel>(HXMakeRect(80, 120, 640, 470), HXTitledWindowMask | HXClosableWindowMask);
    panel->setTitle("Controls");
    auto content = panel->contentView();
    // Adds a view to the panel's content view and hands the same pointer back.
    auto add = [&](std::shared_ptr<HXView> v) {
        content->addSubview(v);
        return v;
    };

    // Left column: fields, buttons, sliders, pop-ups, progress.
    add(HXTextField::labelWithString("Title:", HXMakeRect(20, 430, 60, 20)));
    // The field and the slider below are kept in locals because the input steps at the end click
    // and type into them.
    auto field = std::make_shared<HXTextField>(HXMakeRect(84, 428, 200, 24));
    field->setPlaceholderString("Untitled");
    add(field);
    add(HXTextField::labelWithString("Volume:", HXMakeRect(20, 396, 60, 20)));
    // With a maximum of 100 and a value of 30, the later click three quarters along the track
    // should move the value to about 75.
    auto slider = std::make_shared<HXSlider>(HXMakeRect(84, 394, 200, 24));
    slider->setMaxValue(100);
    slider->setDoubleValue(30);
    add(slider);
    auto ticks = std::make_shared<HXSlider>(HXMakeRect(84, 360, 200, 30));
    ticks->setNumberOfTickMarks(5);
    ticks->setAllowsTickMarkValuesOnly(true);
    ticks->setDoubleValue(0.5);
    add(ticks);
    auto push = std::make_shared<HXButton>(HXMakeRect(20, 320, 100, 28), "Cancel");
    auto defaultButton = std::make_shared<HXButton>(HXMakeRect(128, 320, 100, 28), "Export");
    // A key equivalent of "\r" ties this button to Return. The accent check expects it to be drawn
    // in the accent colour.
    defaultButton->setKeyEquivalent("\r");
    auto toggle = std::make_shared<HXButton>(HXMakeRect(236, 320, 60, 28), "Loop");
    toggle->setButtonType(HXPushOnPushOffButton);
    toggle->setState(HXOnState);
    add(push), add(defaultButton), add(toggle);
    auto check = std::make_shared<HXButton>(HXMakeRect(20, 290, 140, 22), "Play all frames");
    check->setButtonType(HXSwitchButton);
    check->setState(HXOnState);
    auto mixed = std::make_shared<HXButton>(HXMakeRect(160, 290, 140, 22), "Some tracks");
    mixed->setButtonType(HXSwitchButton);
    mixed->setAllowsMixedState(true);
    mixed->setState(HXMixedState);
    add(check), add(mixed);
    // This is a 2 by 2 radio matrix. Cell i goes to row i / 2, column i % 2, so "Back and forth"
    // (i = 2) lands at row 1, column 0.
    auto matrix = std::make_shared<HXMatrix>(HXMakeRect(20, 230, 280, 52), HXRadioModeMatrix, nullptr, 2, 2);
    matrix->setCellSize({ 130, 22 });
    const char* modes[] = { "Normal", "Loop", "Back and forth", "Selection" };
    for (long i = 0; i < 4; ++i)
        matrix->cellAtRowColumn(i / 2, i % 2)->setTitle(modes[i]);
    // Row 0, column 1 is "Loop", the radio that starts selected.
    matrix->selectCellAtRowColumn(0, 1);
    add(matrix);
    auto popUp = std::make_shared<HXPopUpButton>(HXMakeRect(20, 192, 140, 26));
    popUp->addItemsWithTitles({ "Actual Size", "Half Size", "Double Size", "Fit to Screen" });
    auto pullDown = std::make_shared<HXPopUpButton>(HXMakeRect(168, 192, 130, 26), true);
    pullDown->addItemsWithTitles({ "Share", "Mail", "Podcast" });
    add(popUp), add(pullDown);
    auto progress = std::make_shared<HXProgressIndicator>(HXMakeRect(20, 164, 240, 16));
    progress->setIndeterminate(false);
    progress->setDoubleValue(60);
    auto spinner = std::make_shared<HXProgressIndicator>(HXMakeRect(272, 162, 20, 20));
    spinner->setStyle(HXProgressIndicatorSpinningStyle);
    add(progress), add(spinner);
    auto box = std::make_shared<HXBox>(HXMakeRect(20, 20, 280, 130));
    box->setTitle("Picture");
    add(box);
    // Subviews of the box use the coordinates of the box's content view, so (10, 10) lies inside
    // the titled box, not at the panel's corner.
    auto imageView = std::make_shared<HXImageView>(HXMakeRect(10, 10, 60, 60));
    imageView->setImage(sampleImage());
    imageView->setImageFrameStyle(HXImageFramePhoto);
    box->contentView()->addSubview(imageView);
    // Only the frame shape, 24 wide and 90 high, sets this slider apart from the horizontal ones
    // above.
    auto vertical = std::make_shared<HXSlider>(HXMakeRect(90, 0, 24, 90));
    vertical->setDoubleValue(0.7);
    box->contentView()->addSubview(vertical);
    // A box 5 points high, turned into a separator line inside the picture box.
    auto separator = std::make_shared<HXBox>(HXMakeRect(130, 40, 120, 5));
    separator->setBoxType(HXBoxSeparator);
    box->contentView()->addSubview(separator);

    // Right column: a tab view holding a table, and an outline below.
    auto tabs = std::make_shared<HXTabView>(HXMakeRect(320, 200, 300, 260));
    // Only the Tracks tab gets content; the Info tab holds an empty view.
    auto tracksItem = std::make_shared<HXTabViewItem>("Tracks");
    auto tabContent = std::make_shared<HXView>();
    tracksItem->setView(tabContent);
    tabs->addTabViewItem(tracksItem);
    auto infoItem = std::make_shared<HXTabViewItem>("Info");
    infoItem->setView(std::make_shared<HXView>());
    tabs->addTabViewItem(infoItem);
    add(tabs);
    // The scroll view takes the size of the tab view's content rect. Its origin is reset to 0, 0
    // because it is placed in the tab item's view, not in the tab view itself.
    auto scroll = std::make_shared<HXScrollView>(tabs->contentRect());
    scroll->setFrameOrigin({ 0, 0 });
    tabContent->addSubview(scroll);
    auto table = std::make_shared<HXTableView>(HXMakeRect(0, 0, 260, 100));
    // Each tuple gives an identifier, a title and a width. The "name" identifier is what Rows
    // compares against, and the widths 170 plus 80 fit inside the 260-wide table.
    for (auto [id, title, width] : { std::tuple { "name", "Name", 170.0 }, std::tuple { "size", "Frames", 80.0 } }) {
        auto column = std::make_shared<HXTableColumn>(id);
        column->setTitle(title);
        column->setWidth(width);
        table->addTableColumn(column);
    }
    // The data source is held in this scope until the end of the test.
    auto rows = std::make_shared<Rows>();
    scroll->setDocumentView(table);
    table->setDataSource(rows);
    // Row 1 ("Sound Track") is selected so that the selection colour appears on screen for the
    // accent count.
    table->selectRow(1);
    auto comment = std::make_shared<HXTextField>(HXMakeRect(320, 20, 300, 160));
    comment->setStringValue("Every control of the toolkit, drawn in one flat style.");
    comment->setEditable(false);
    add(comment);

    // The key view loop is computed after every control has been added, so that it covers all of
    // them.
    HXRecalculateKeyViewLoop(*panel);
    panel->makeKeyAndOrderFront();
    // One second of the run loop lets the window appear and draw before the screen is read.
    runFor(*app, 1.0);

    // X screen y grows downward from the top while the toolkit's grows upward, so the first
    // screen's height is needed to convert between them.
    auto screens = HXScreen::screens();
    ASSERT_FALSE(screens.empty());
    double screenHeight = screens.front().frame().size.height;
    // Only the content area is captured, without the title bar, because the comparison below
    // indexes the panel's rendering with the same x, y measured from this area's top left.
    HXRect frame = panel->contentRectForFrameRect(panel->frame());
    int width = int(frame.size.width), height = int(frame.size.height);
    // Example: a content rect at y 120 that is 450 high, on a 1080-high screen, gives top = 1080 -
    // 570 = 510.
    int left = int(frame.origin.x), top = int(screenHeight - (frame.origin.y + frame.size.height));

    // A second connection to the same server, used for the capture and later for the synthetic
    // input.
    Display* display = XOpenDisplay(name);
    ASSERT_TRUE(display);
    // The rectangle is read straight from the root window, so anything overlapping the panel on
    // screen shows up as mismatches.
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    int mismatches = 0, accent = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Keeping the low 24 bits gives 0xRRGGBB. Shifting the toolkit's RGBA value right by 8
            // drops its alpha into the same layout.
            unsigned long screen = XGetPixel(image, x, y) & 0xFFFFFF;
            if (screen != (panel->renderedPixelRGBA(x, y) >> 8))
                ++mismatches;
            unsigned r = (screen >> 16) & 0xFF, b = screen & 0xFF;
            // A pixel counts as accent when its blue is above 200 and its red below 90, e.g. (40,
            // 120, 230).
            accent += b > 200 && r < 90;
        }
    // Up to 1 percent of the pixels may differ; for a 640 by 450 area that is fewer than 2880.
    EXPECT_LT(mismatches, width * height / 100) << "the screen shows what the toolkit drew";
    EXPECT_GT(accent, 500) << "the accent colour of the default button, the selection and the sliders shows";

    std::string shot = std::string(MOVARA_TEST_BINARY_DIR) + "/controls_panel.png";
    // RGB24 keeps each pixel in a 32-bit word with the top byte unused, the same 0x00RRGGBB value
    // the comparison above reads from XGetPixel, so each value is copied as it is.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = uint32_t(XGetPixel(image, x, y));
            // Rows start at multiples of the stride, which may be larger than width * 4.
            std::memcpy(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, &p, 4);
        }
    // Cairo has to be told that its data was written directly before it encodes the PNG.
    cairo_surface_mark_dirty(s);
    EXPECT_EQ(cairo_surface_write_to_png(s, shot.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    // The image is freed here, but the display stays open for the input steps.
    XDestroyImage(image);

    // A real click into the text field, typed keys, and a click on the slider three quarters along.
    FakeInput input;
    // The XTest library is loaded at run time, so when it is missing the test fails here rather
    // than failing to link.
    ASSERT_TRUE(input.load()) << "libXtst is not available";
    // Converts a point in a view's coordinates to window base coordinates (null target view), then
    // flips y within the captured area. Example: base y 440 in a 450-high area at top 510 becomes
    // screen y 510 + 450 - 440 = 520.
    auto toScreen = [&](HXView& view, HXPoint p) {
        HXPoint base = view.convertPointToView(p, nullptr);
        return std::pair<int, int> { left + int(base.x), top + height - int(base.y) };
    };
    // (100, 12) lies well inside the 200 by 24 field, so the click lands on its text area.
    auto [fx, fy] = toScreen(*field, { 100, 12 });
    input.click(display, fx, fy);
    runFor(*app, 0.5);
    // The click has to make the field first responder, otherwise the typed keys would go
    // elsewhere.
    EXPECT_EQ(panel->firstResponder(), field);
    for (KeySym k : { XK_c, XK_l, XK_i, XK_p })
        input.type(display, k);
    runFor(*app, 0.5);
    EXPECT_EQ(field->stringValue(), "clip");
    // This assumes an 8-point inset at each end of the 200-wide slider, leaving a 184-point track.
    // 8 + 0.75 × 184 = 146, three quarters along, which should give a value of 75 of 100.
    auto [sx, sy] = toScreen(*slider, { 8 + 0.75 * 184, 12 });
    input.click(display, sx, sy);
    runFor(*app, 0.5);
    // The tolerance of 1.5 allows for the click position being rounded to whole pixels.
    EXPECT_NEAR(slider->doubleValue(), 75, 1.5);
    XCloseDisplay(display);

    // The panel is removed and the shared application cleared, so later tests do not start with
    // this on-screen application.
    panel->orderOut();
    HXApplication::setSharedApplication(nullptr);
#endif
}
