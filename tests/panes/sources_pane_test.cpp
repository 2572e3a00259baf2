// The data references pane: the name and source shown for file, URL and memory references, opening
// the selected rows in row order and revealing only references to files.
#include "sources_pane.h"

#include "pane_test_support.h"
#include "pane_views.h"

#include "platform/basekit/run_loop.h"
#include "platform/mvkit/media.h"
#include "platform/mvkit/track.h"
#include "platform/winkit/application.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <functional>

using namespace movara::test;

namespace {

std::shared_ptr<MVPSourcesPane> makePane(const MVPInspectedObject& object, MVPPaneHost* host = nullptr)
{
    auto pane = std::make_shared<MVPSourcesPane>(object, paneBundle("SourcesPane"), host);
    // Asks for the view once before returning, because every test then reads `table()`, selects
    // rows or adds the view to a window; the returned view is not kept here.
    pane->view();
    return pane;
}

// A movie whose video track has samples in `refs`, one sample per reference.
std::shared_ptr<MVMovie> movieWithReferences(const std::vector<MVDataReference>& refs)
{
    // The shared test movie is opened only to borrow its video sample description; if it cannot be
    // made, the helper returns null and each caller skips or fails on that.
    UndoableMovie source(videoAndSoundMovie());
    if (!source)
        return nullptr;
    // Takes sample description 1 from the first video track; `at(0)` throws if that movie has no
    // video track.
    MVBytes description = source.movie->tracksOfMediaType(MVFourCC("vide")).at(0)->media()->sampleDescription(1);
    auto movie = MVMovie::movie();
    // A fresh movie with one 64×48 video track at time scale 600, so its only references are the
    // ones added below.
    auto track = movie->newTrack(MVFourCC("vide"), 600, 64, 48);
    // Samples are added in the order of `refs`, and the tests expect row i of the pane to show
    // `refs[i]`.
    for (const auto& ref : refs) {
        // A memory reference gets a 16-byte zeroed sample held in the media itself; every other
        // kind gets a 16-byte sample reference at offset 0, 60 units long, pointing at that
        // reference.
        if (ref.kind() == MVDataReference::Kind::Memory)
            track->media()->addSample(MVBytes(16, 0), 60, 1, description, 0);
        else
            track->media()->addSampleReference(0, 16, 60, description, 1, 0, ref);
    }
    return movie;
}

std::string cell(MVPSourcesPane& pane, const std::string& column, long row)
{
    auto table = pane.table();
    // Reads one cell through the pane's table data source method, looking the column up by its
    // identifier.
    return pane.objectValueForTableColumn(*table, MVPTableColumn(*table, column), row).stringValue();
}

// The addresses of URL references, for readable failures.
std::vector<std::string> urls(const std::vector<MVDataReference>& refs)
{
    std::vector<std::string> out;
    for (const auto& ref : refs)
        out.push_back(ref.referenceURL() ? ref.referenceURL()->absoluteString() : "(no URL)");
    return out;
}

} // namespace

TEST(SourcesPane, ShowsNameAndSourceOfEachKindOfReference)
{
    UndoableMovie file(videoAndSoundMovie());
    if (!file)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    // The expected source of a file-backed movie is its resolved absolute path, so the test path
    // is made canonical before comparing.
    std::string path = std::filesystem::canonical(videoAndSoundMovie()).string();
    auto url = MVDataReference::dataReferenceWithReferenceToURL(*HXURL::URLWithString("http://example.org/films/clip.mov"));
    auto named = MVDataReference::dataReferenceWithReferenceToURL(*HXURL::URLWithString("http://example.org/x/"));
    named.setName("The Clip");
    // An empty data buffer is enough; only the reference's kind matters to the pane.
    auto memory = MVDataReference::dataReferenceWithReferenceToData(std::make_shared<std::vector<uint8_t>>());
    // This program's copy of what a server sent, as a movie opened by its URL reads it.
    auto fetched
        = MVDataReference::dataReferenceWithReferenceToFile("/tmp/cache/Network/3336111840743191282.mp4");
    // The name shown for this row is the origin URL's last component with its escapes decoded
    // ("My%20Clip%20%26%20%C3%A9.mov" becomes "My Clip & é.mov"), while the source column keeps
    // the escaped URL and never shows the cache path.
    fetched.setOriginURL(*HXURL::URLWithString("http://example.org/films/My%20Clip%20%26%20%C3%A9.mov"));
    // Rows 0 to 3 are url, named, memory and fetched, in that order.
    auto movie = movieWithReferences({ url, named, memory, fetched });
    ASSERT_TRUE(movie);

    struct Case {
        const char* what;
        MVPInspectedObject object;
        long row;
        std::string name, source;
    };
    // A URL's name is its last path component unless `setName` gave one; a memory reference shows
    // "Unavailable" and "Handle"; a track shows the same rows as its movie.
    std::vector<Case> cases {
        { "file movie", MVPInspectedObject(file.movie), 0, "av.mov", path },
        { "file track", MVPInspectedObject(file.movie->tracks().at(0)), 0, "av.mov", path },
        { "URL", MVPInspectedObject(movie), 0, "clip.mov", "http://example.org/films/clip.mov" },
        { "named URL", MVPInspectedObject(movie), 1, "The Clip", "http://example.org/x/" },
        { "memory", MVPInspectedObject(movie), 2, "Unavailable", "Handle" },
        { "fetched copy", MVPInspectedObject(movie), 3, "My Clip & \xC3\xA9.mov",
            "http://example.org/films/My%20Clip%20%26%20%C3%A9.mov" },
        { "fetched copy of a track", MVPInspectedObject(movie->tracks().at(0)), 3, "My Clip & \xC3\xA9.mov",
            "http://example.org/films/My%20Clip%20%26%20%C3%A9.mov" },
    };
    for (const auto& c : cases) {
        auto pane = makePane(c.object);
        // Guards the row index before any cell is read, so a short table fails here rather than in
        // the cell lookups.
        ASSERT_LT(c.row, pane->numberOfRowsInTableView(*pane->table())) << c.what;
        EXPECT_EQ(cell(*pane, "name", c.row), c.name) << c.what;
        EXPECT_EQ(cell(*pane, "source", c.row), c.source) << c.what;
        // A null column must give an empty string rather than fail.
        EXPECT_EQ(pane->objectValueForTableColumn(*pane->table(), nullptr, c.row).stringValue(), "") << c.what;
    }
}

TEST(SourcesPane, OpensSelectedRowsInOrderAndRevealsOnlyFiles)
{
    UndoableMovie file(videoAndSoundMovie());
    if (!file)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    std::string path = std::filesystem::canonical(videoAndSoundMovie()).string();
    auto a = MVDataReference::dataReferenceWithReferenceToURL(*HXURL::URLWithString("http://example.org/a.mov"));
    auto b = MVDataReference::dataReferenceWithReferenceToFile(path);
    auto c = MVDataReference::dataReferenceWithReferenceToURL(*HXURL::URLWithString("http://example.org/c.mov"));
    // A copy fetched from a server opens, and is revealed, as its location: the copy is this program's.
    auto d = MVDataReference::dataReferenceWithReferenceToFile(path);
    d.setOriginURL(*HXURL::URLWithString("http://example.org/d.mov"));
    auto movie = movieWithReferences({ a, b, c });
    // The fetched copy goes into its own movie and pane, so its open and reveal results are
    // checked apart from a, b and c.
    auto fetched = movieWithReferences({ d });
    ASSERT_TRUE(movie && fetched);
    RecordingPaneHost host;
    auto pane = makePane(MVPInspectedObject(movie), &host);
    ASSERT_EQ(pane->dataRefs().size(), 3u);
    auto fetchedPane = makePane(MVPInspectedObject(fetched), &host);
    ASSERT_EQ(fetchedPane->dataRefs().size(), 1u);
    std::vector<std::string> revealed;
    // Replaces the file viewer call with a recorder that reports success; both panes share it, so
    // `revealed` collects paths from either one.
    pane->selectFileInFileViewer = [&](const std::string& p) { revealed.push_back(p); return true; };
    fetchedPane->selectFileInFileViewer = pane->selectFileInFileViewer;

    // Rows are selected out of order, yet the host must receive a, b, c: opening follows row
    // order, not selection order.
    pane->table()->selectRowIndexes({ 2, 0, 1 }, false);
    pane->performAction("open:", pane->table().get());
    ASSERT_EQ(host.opened.size(), 3u);
    EXPECT_EQ(host.opened[0], a);
    EXPECT_EQ(host.opened[1], b);
    EXPECT_EQ(host.opened[2], c);
    fetchedPane->table()->selectRow(0);
    fetchedPane->performAction("open:", fetchedPane->table().get());
    ASSERT_EQ(host.opened.size(), 4u);
    // The fetched copy opens as its origin URL, not as the cached file it points at.
    EXPECT_EQ(urls({ host.opened[3] }), std::vector<std::string> { "http://example.org/d.mov" });
    fetchedPane->performAction("reveal:", nullptr);
    // The streamed `front()` runs only when the expectation fails, which is exactly when the
    // vector is not empty.
    EXPECT_TRUE(revealed.empty()) << revealed.front();

    // The selection from the earlier step is still rows 0 to 2; only `b` refers to a file, so its
    // path alone is revealed and the two URLs are skipped.
    pane->performAction("reveal:", nullptr);
    EXPECT_EQ(revealed, std::vector<std::string> { path });
}

// In a window: a double click on either column opens the row's reference and edits nothing; Return and
// Enter open every selected row.
TEST(SourcesPane, ADoubleClickOrReturnOpensTheSelectedRowsAndNothingIsEdited)
{
    std::vector<MVDataReference> refs;
    for (const char* url :
        { "http://example.org/a.mov", "http://example.org/b.mov", "http://example.org/c.mov" })
        refs.push_back(MVDataReference::dataReferenceWithReferenceToURL(*HXURL::URLWithString(url)));
    auto movie = movieWithReferences(refs);
    if (!movie)
        GTEST_SKIP() << "ffmpeg could not make the movie";
    auto clock = std::make_shared<HXManualClock>();
    // The main run loop takes its time from a manual clock; it is reset to null at the end of the
    // test.
    HXRunLoop::main().setClock(clock);
    // The headless window server is installed before the shared application is fetched, so the
    // window and posted events use it.
    HXHeadlessWindowServer::install({});
    auto app = HXApplication::sharedApplication();
    RecordingPaneHost host;
    auto pane = makePane(MVPInspectedObject(movie), &host);
    auto view = pane->view();
    // The window is sized to the pane's view, so every cell lies inside it.
    auto window = std::make_shared<HXWindow>(HXRect { { 100, 100 }, view->frame().size }, HXTitledWindowMask);
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    auto table = pane->table();
    auto cellPoint = [&](const std::string& column, long row) {
        HXRect r = table->frameOfCellAtColumn(table->columnWithIdentifier(column), row);
        // Converts a cell's centre to window coordinates (the null view), which the posted events
        // need.
        return table->convertPointToView({ HXMidX(r), HXMidY(r) }, nullptr);
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<MVDataReference> opened; // by this step
    };
    const Step steps[] = {
        { "double click on a name",
            [&] {
                HXPoint p = cellPoint("name", 1);
                // A single click selects the row first; the following down and up, posted with a
                // click count of 2, make the double click.
                HXHeadlessWindowServer::postClick(window, p);
                HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, p, 0, 2);
                HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, p, 0, 2);
            },
            { refs[1] } },
        { "double click on a source",
            [&] {
                HXPoint p = cellPoint("source", 2);
                HXHeadlessWindowServer::postClick(window, p);
                HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, p, 0, 2);
                HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, p, 0, 2);
            },
            { refs[2] } },
        { "Return on two rows",
            [&] {
                // Selects two rows that are not next to each other; Return must open both, in row
                // order.
                table->selectRowIndexes({ 0, 2 }, false);
                HXHeadlessWindowServer::postKey(window, "\r");
            },
            { refs[0], refs[2] } },
        { "Enter on one row",
            [&] {
                table->selectRow(1);
                // Enter is a different character from Return and must behave the same way.
                HXHeadlessWindowServer::postKey(window, HXStringFromCharacter(HXEnterCharacter));
            },
            { refs[1] } },
    };
    for (const auto& step : steps) {
        // Cleared before each step, so each expected list holds only what that step opened.
        host.opened.clear();
        step.act();
        // Posted events stay queued until processed, so the checks below come after this call.
        app->processPendingEvents();
        EXPECT_EQ(urls(host.opened), urls(step.opened)) << step.what;
        // Opening must not begin an edit: no edited row, no field editor, and the table keeps
        // first responder.
        EXPECT_EQ(table->editedRow(), -1) << step.what;
        EXPECT_EQ(table->currentEditor(), nullptr) << step.what;
        EXPECT_EQ(window->firstResponder().get(), table.get()) << step.what;
    }
    // Restores the shared application and run loop clock so later tests start without this window
    // or the manual clock.
    window->close();
    HXApplication::setSharedApplication(nullptr);
    HXRunLoop::main().setClock(nullptr);
}

TEST(SourcesPane, HasNoUpperSizeLimitAndAnEmptyListForAMovieWithoutMedia)
{
    auto pane = makePane(MVPInspectedObject(MVMovie::movie()));
    EXPECT_EQ(pane->numberOfRowsInTableView(*pane->table()), 0);
    // Any width above 1e38 is accepted as no limit, since that lies close to the largest float.
    EXPECT_GT(pane->maxViewSize().width, 1e38);
    // The smallest size is the view's own size as it is loaded.
    EXPECT_EQ(pane->minViewSize(), pane->view()->bounds().size);
}

TEST(SourcesPane, PathsReachTheFileManagerQuotedWhateverTheyHold)
{
    // The file manager's call takes the file's address as a quoted string: quotes and backslashes in it
    // must not end the string early.
    struct Case {
        const char* text;
        const char* literal;
    };
    // Each case wraps the text in single quotes and puts a backslash before each quote or
    // backslash; for example Tom's becomes 'Tom\'s', a\b becomes 'a\\b', and an empty path becomes
    // ''.
    const Case cases[] = {
        { "file:///home/me/a.mov", "'file:///home/me/a.mov'" },
        { "file:///home/me/Tom's.mov", "'file:///home/me/Tom\\'s.mov'" },
        { "a\\b", "'a\\\\b'" },
        { "", "''" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVPGVariantStringLiteral(c.text), c.literal) << c.text;
}
