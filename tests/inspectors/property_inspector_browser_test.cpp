// The properties window as the panes' host: which tabs a selection gets, when a pane starts, stops and
// goes, what happens to the document's undo history, and where the pane's view sits.
#include "property_test_support.h"

#include "inspectors/pane_content_view.h"
#include "inspectors/property_browser_table_view.h"
#include "inspectors/property_inspector_browser.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/undo_manager.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

using namespace movara::test::inspectors;

namespace {

// Fixture: a headless screen, a movie with a video and a sound track hooked to an undo manager,
// and two logging pane classes, A accepting any row and B only track rows.
class PropertyBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One 1280 by 800 screen with no real display behind it, so windows can be shown and
        // closed inside the test process.
        server = HXHeadlessWindowServer::install(
            { HXScreen(1, { { 0, 0 }, { 1280, 800 } }, { { 0, 0 }, { 1280, 778 } }) });
        app = HXApplication::sharedApplication();
        // Undo groups open and close only by hand, so an edit becomes undoable only when
        // addUndoableEdit or a test brackets it.
        undo.setGroupsByEvent(false);
        movie = movieWithTracks({ MVFourCC("vide"), MVFourCC("soun") });
        movie->setUndoManager(&undo);
        alpha = std::make_unique<LoggingPaneClass>("MVPAlphaPane", "A", log);
        // B's predicate refuses the movie row, which decides the tabs: A alone for the movie, A
        // and B for a track.
        beta = std::make_unique<LoggingPaneClass>(
            "MVPBetaPane", "B", log, [](const MVPInspectedObject& o) { return o.isTrack(); });
        // The class list is static and outlives the fixture, so TearDown must empty it before
        // alpha and beta are destroyed.
        MVPPropertyInspectorBrowser::setInspectorClasses({ alpha.get(), beta.get() });
    }

    void TearDown() override
    {
        // The browser goes first so its panes stop and free while log, movie and undo still exist;
        // the movie then drops the undo pointer before the fixture member is destroyed.
        browser.reset();
        movie->setUndoManager(nullptr);
        MVPPropertyInspectorBrowser::setInspectorClasses({});
        // The shared controller and application are cleared so the next test's SetUp starts from
        // new ones.
        HXDocumentController::setSharedDocumentController(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }

    void open()
    {
        // An ASSERT inside a void helper returns only from open(), so a test calling it carries on
        // unless it checks browser itself.
        browser = MVPPropertyInspectorBrowser::browserForMovie(movie);
        ASSERT_TRUE(browser);
        browser->showWindow();
    }

    // Leaves one no-op entry on the stack, so canUndo is true before every step and turns false
    // only when a step clears the history.
    void addUndoableEdit()
    {
        undo.beginUndoGrouping();
        undo.registerUndo(this, [] {});
        undo.endUndoGrouping();
    }

    std::vector<std::string> tabLabels() const
    {
        std::vector<std::string> labels;
        for (const auto& item : browser->tabView()->tabViewItems())
            labels.push_back(item->label());
        return labels;
    }

    // Returns the first text field in the selected tab's view, where the unavailable tab shows its
    // message; null when there is no tab, no view or no field.
    std::shared_ptr<HXTextField> unavailableText() const
    {
        auto item = browser->tabView()->selectedTabViewItem();
        if (!item || !item->view())
            return nullptr;
        for (const auto& v : item->view()->subviews())
            if (auto field = std::dynamic_pointer_cast<HXTextField>(v))
                return field;
        return nullptr;
    }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXApplication> app;
    HXUndoManager undo;
    std::shared_ptr<MVMovie> movie;
    PaneLog log;
    std::unique_ptr<LoggingPaneClass> alpha, beta;
    std::shared_ptr<MVPPropertyInspectorBrowser> browser;
};

TEST_F(PropertyBrowserTest, TabsPanesAndUndoFollowSelectionTabsAndTheWindow)
{
    open();
    // Opening selects row 0, the movie, which only A accepts, so A's first instance starts.
    EXPECT_EQ(log, (PaneLog { "start A1" })) << "the movie row is selected at first";
    EXPECT_EQ(tabLabels(), (std::vector<std::string> { "A" }));
    auto table = browser->tableView();
    // Each call builds an action that copies its rows and reaches table by reference; table
    // outlives the loop, so the reference stays valid.
    auto select = [&](HXIndexSet rows) { return [&, rows] { table->selectRowIndexes(rows, false); }; };
    std::string unavailable = HXLocalizedStringFromTable("inspectorUnavailable", "PropertyBrowser");

    struct Step {
        const char* what;
        std::function<void()> act;
        PaneLog events;
        bool undoKept;
        std::vector<std::string> tabs;
    };
    // Rows are movie, video, sound, and pane names count instances per class (A1, A2, A3; B1, B2);
    // a tab change or a close clears undo, and a close stops the pane without freeing it, so
    // showing again restarts the same A3.
    const Step steps[] = {
        { "a track row: tabs rebuilt, the last used pane again", select({ 1 }),
            { "stop A1", "free A1", "start A2" }, true, { "A", "B" } },
        { "another tab: undo cleared", [&] { browser->tabView()->selectTabViewItemAtIndex(1); },
            { "stop A2", "free A2", "start B1" }, false, { "A", "B" } },
        { "two rows: one unavailable tab", select({ 0, 1 }), { "stop B1", "free B1" }, true,
            { unavailable } },
        { "three rows: only the count changes", select({ 0, 1, 2 }), {}, true, { unavailable } },
        { "one track again: its last pane class", select({ 2 }), { "start B2" }, true, { "A", "B" } },
        { "the movie row: the last class refuses it, the first tab", select({ 0 }),
            { "stop B2", "free B2", "start A3" }, true, { "A" } },
        { "closing: stopped, undo cleared, pane kept", [&] { browser->window()->performClose(); },
            { "stop A3" }, false, { "A" } },
        { "showing again: the same pane restarts", [&] { browser->showWindow(); }, { "start A3" }, true,
            { "A" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The log is emptied and a fresh undoable edit added before each step, so every
        // expectation reflects that step alone.
        log.clear();
        addUndoableEdit();
        step.act();
        EXPECT_EQ(log, step.events);
        EXPECT_EQ(undo.canUndo(), step.undoKept);
        EXPECT_EQ(tabLabels(), step.tabs);
        EXPECT_EQ(browser->tabView()->controlTint(),
            step.tabs.front() == unavailable ? HXClearControlTint : HXDefaultControlTint)
            << "only the tab that offers nothing is drawn without the accent";
        if (step.tabs.front() == unavailable) {
            auto text = unavailableText();
            ASSERT_TRUE(text);
            // The message formats the number of selected rows into the "multipleObjectsSelected"
            // string: 2 in the first multi-row step, 3 in the next.
            EXPECT_EQ(text->stringValue(),
                HXString::format(HXLocalizedStringFromTable("multipleObjectsSelected", "PropertyBrowser"),
                    std::vector<HXPropertyList> {
                        HXPropertyList(int64_t(browser->inspectedObjects().size())) }));
            // While the unavailable tab shows, no pane is active.
            EXPECT_FALSE(browser->activeInspector());
        }
    }
    EXPECT_TRUE(browser->activeInspector());
    log.clear();
    // The pane that survived the close is stopped and freed only once the browser itself is
    // released.
    browser.reset();
    EXPECT_EQ(log, (PaneLog { "stop A3", "free A3" })) << "released with the window";
}

// Row 1 is a track and so has two tabs; left and right move between tabs, stopping at the ends,
// while down still moves the table's selection.
TEST_F(PropertyBrowserTest, ArrowKeysSwitchTabsWithinTheRow)
{
    open();
    browser->tableView()->selectRow(1);
    ASSERT_EQ(browser->tabView()->numberOfTabViewItems(), 2);
    browser->tableView()->doCommandBySelector("moveRight:");
    EXPECT_EQ(browser->tabView()->indexOfTabViewItem(browser->tabView()->selectedTabViewItem()), 1);
    browser->tableView()->doCommandBySelector("moveRight:");
    EXPECT_EQ(browser->tabView()->indexOfTabViewItem(browser->tabView()->selectedTabViewItem()), 1)
        << "no tab after the last";
    browser->tableView()->doCommandBySelector("moveLeft:");
    EXPECT_EQ(browser->tabView()->indexOfTabViewItem(browser->tabView()->selectedTabViewItem()), 0);
    browser->tableView()->doCommandBySelector("moveDown:");
    // Moving down selects row 2, whose object is the second track, the sound track.
    EXPECT_EQ(browser->inspectedObjects().front(), MVPInspectedObject(movie->tracks()[1]))
        << "up and down stay the table's";
}

// One browser exists per live movie: the same movie gets the same browser back, a null movie gets
// none, and each movie gets its own.
TEST_F(PropertyBrowserTest, OneWindowPerMovieUntilItGoes)
{
    open();
    EXPECT_EQ(MVPPropertyInspectorBrowser::browserForMovie(movie), browser);
    EXPECT_FALSE(MVPPropertyInspectorBrowser::browserForMovie(nullptr));
    auto other = movieWithTracks({ MVFourCC("soun") });
    auto otherBrowser = MVPPropertyInspectorBrowser::browserForMovie(other);
    EXPECT_NE(otherBrowser, browser);
    MVPPropertyInspectorBrowser* old = browser.get();
    // Once the only owner lets it go, a new request for the same movie still yields a browser, and
    // the other movie's browser is untouched.
    browser.reset();
    browser = MVPPropertyInspectorBrowser::browserForMovie(movie);
    EXPECT_TRUE(browser);
    (void)old;
    EXPECT_EQ(MVPPropertyInspectorBrowser::browserForMovie(other), otherBrowser);
}

// With no pane classes, the rows (movie plus two tracks) are still listed, but every selection
// gets only the unavailable tab and no active pane.
TEST_F(PropertyBrowserTest, WithoutAnyPaneTheWindowStillListsTheMovie)
{
    MVPPropertyInspectorBrowser::setInspectorClasses({});
    open();
    EXPECT_EQ(browser->objects().size(), 3u);
    EXPECT_EQ(tabLabels(),
        (std::vector<std::string> { HXLocalizedStringFromTable("inspectorUnavailable", "PropertyBrowser") }));
    EXPECT_FALSE(browser->activeInspector());
    browser->tableView()->selectRow(2);
    EXPECT_FALSE(browser->activeInspector());
}

// Deleting is enabled only when a selected row is a track; movie rows in the selection are
// ignored, and the whole deletion undoes as one named step.
TEST_F(PropertyBrowserTest, DeletingTracksIsOneUndoableStep)
{
    open();
    EXPECT_FALSE(browser->validateUserInterfaceItem(HXMenuItem("", "deleteSelectedTracks:", "")))
        << "the movie row alone cannot be deleted";
    browser->tableView()->selectRowIndexes({ 0, 2 }, false);
    ASSERT_TRUE(browser->validateUserInterfaceItem(HXMenuItem("", "deleteSelectedTracks:", "")));
    ASSERT_TRUE(browser->validateUserInterfaceItem(HXMenuItem("", "extractSelectedTracks:", "")));
    // Held so the check after undo can tell that the very same track object came back at index 1.
    auto sound = movie->tracks()[1];
    undo.beginUndoGrouping();
    browser->deleteSelectedTracks();
    undo.endUndoGrouping();
    ASSERT_EQ(movie->tracks().size(), 1u) << "only the track goes";
    EXPECT_EQ(browser->objects().size(), 2u) << "the rows follow the movie";
    // With its track gone, the selection falls back to the movie row alone.
    EXPECT_EQ(browser->inspectedObjects(), (std::vector<MVPInspectedObject> { MVPInspectedObject(movie) }));
    EXPECT_EQ(undo.undoActionName(), HXLocalizedStringFromTable("deleteTrackOperation", "PropertyBrowser"));
    undo.undo();
    ASSERT_EQ(movie->tracks().size(), 2u);
    EXPECT_EQ(movie->tracks()[1], sound);
    EXPECT_EQ(browser->objects().size(), 3u);
}

// Under the controller type none, deleting the only video track switches the movie to standard,
// deleting the sound track leaves none, and undo restores both type and tracks.
TEST_F(PropertyBrowserTest, AMovieWithoutControllerKeepsItOnlyWhileItHasAPicture)
{
    constexpr uint32_t none = 0x6E6F6E65, standard = 0x00737464;
    struct Case {
        const char* what;
        size_t trackIndex; // 0 video, 1 sound
        uint32_t after;
    };
    for (const Case& c :
        { Case { "the only picture goes", 0, standard }, Case { "a sound track goes", 1, none } }) {
        SCOPED_TRACE(c.what);
        // Each case starts over: the browser goes, the old movie drops the undo manager, and a new
        // two-track movie takes it.
        browser.reset();
        movie->setUndoManager(nullptr);
        movie = movieWithTracks({ MVFourCC("vide"), MVFourCC("soun") });
        movie->setUndoManager(&undo);
        movie->setControllerType(none);
        open();
        undo.beginUndoGrouping();
        // deleteTracks takes the tracks directly, without going through the table's selection.
        browser->deleteTracks({ movie->tracks()[c.trackIndex] });
        undo.endUndoGrouping();
        EXPECT_EQ(movie->controllerType(), c.after);
        undo.undo();
        EXPECT_EQ(movie->controllerType(), none);
        EXPECT_EQ(movie->tracks().size(), 2u);
    }
}

// MVPFrameForContent keeps the pane within its min and max size: a fixed 200 by 100 pane in 544 by
// 255 gets x = (544 - 200) / 2 = 172 and y = 255 - 100 = 155, which puts its top edge at the top
// in a y-up frame.
TEST(PaneContainer, KeepsThePaneWithinItsLimits)
{
    struct Case {
        const char* what;
        HXRect area;
        HXSize min, max;
        HXRect frame;
    };
    const HXSize pane { 200, 100 };
    // In 100 by 60 the same rule gives x = (100 - 200) / 2 = -50 and y = 60 - 100 = -40; in 545
    // wide, x would be 172.5, so the origin rounds down to 172 and the width up to 201.
    const Case cases[] = {
        { "larger area: centred, top edge at the top", { { 0, 0 }, { 544, 255 } }, pane, pane,
            { { 172, 155 }, pane } },
        { "smaller area: centred and top-aligned, overhanging", { { 0, 0 }, { 100, 60 } }, pane, pane,
            { { -50, -40 }, pane } },
        { "between the limits: fills", { { 0, 0 }, { 300, 150 } }, pane, { 400, 200 },
            { { 0, 0 }, { 300, 150 } } },
        { "no upper bound: fills", { { 0, 0 }, { 544, 255 } }, pane, { FLT_MAX, FLT_MAX },
            { { 0, 0 }, { 544, 255 } } },
        { "half points round outward", { { 0, 0 }, { 545, 255 } }, pane, pane,
            { { 172, 155 }, { 201, 100 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MVPFrameForContent(c.area, c.min, c.max), c.frame);
    }

    // The container applies the same rule when the content is set, and again on resize: 300 by 300
    // gives x = 50 and y = 300 - 100 = 200.
    auto container = std::make_shared<MVPSizeConstrainedContentView>(HXRect { { 0, 0 }, { 544, 255 } });
    container->setMinSize(pane);
    container->setMaxSize(pane);
    auto view = std::make_shared<HXView>(HXRect { {}, pane });
    container->setContentView(view);
    EXPECT_EQ(view->frame(), (HXRect { { 172, 155 }, pane }));
    container->setFrame({ { 0, 0 }, { 300, 300 } });
    EXPECT_EQ(view->frame(), (HXRect { { 50, 200 }, pane })) << "laid out again when the container resizes";
    // Removing the content view also takes it out of the container's view tree.
    container->setContentView(nullptr);
    EXPECT_FALSE(view->superview());
}

} // namespace
