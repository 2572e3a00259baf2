// Pasteboards, and drag and drop between views and from the desktop.
#include "test_support.h"
#include "winkit_fixture.h"

#include "platform/winkit/dragging.h"
#include "platform/winkit/pasteboard.h"

#include <fstream>

namespace {

// Provides data lazily and counts how often the pasteboard asks for it.
class LazyOwner : public HXPasteboardOwner {
public:
    int asked = 0;
    void pasteboardProvideDataForType(HXPasteboard& board, const std::string& type) override
    {
        ++asked;
        // Storing the value here fills the promised type, so a second read finds data and does not
        // ask again.
        board.setString("provided " + type, type);
    }
};

// A view that starts a drag of its payload string on mouse down and records how the drag ended.
class SourceView : public HXView, public HXDraggingSource {
public:
    using HXView::HXView;
    unsigned allowed = HXDragOperationCopy | HXDragOperationMove;
    unsigned result = 99;
    unsigned endedWith = 99;
    std::string payload = "dragged text";
    // The same mask is given whether the destination is local or not, so only allowed sets what
    // the source offers.
    unsigned draggingSourceOperationMaskForLocal(bool) override { return allowed; }
    void draggedImageEndedAt(HXPoint, unsigned operation) override { endedWith = operation; }
    void mouseDown(const HXEvent& event) override
    {
        auto board = HXPasteboard::pasteboardWithName(HXDragPboard);
        board->declareTypes({ HXStringPboardType }, nullptr);
        board->setString(payload, HXStringPboardType);
        // dragImage takes over the mouse events already queued after this down event and returns
        // the operation performed. draggedImageEndedAt is expected to report the same value.
        result = dragImage(nullptr, {}, {}, event, board, this, true);
    }
};

// A drop target that logs the drag callbacks it receives and keeps what was dropped.
class DropView : public HXView, public HXDraggingDestination {
public:
    using HXView::HXView;
    unsigned accepts = HXDragOperationCopy;
    std::vector<std::string> log;
    std::string received;
    std::vector<std::string> files;
    HXPoint lastLocation;
    unsigned draggingEntered(HXDraggingInfo& info) override
    {
        log.push_back("entered");
        lastLocation = info.draggingLocation();
        // The answer is what both sides allow. When accepts and the source mask share nothing the
        // result is no operation, so the drag is refused.
        return accepts & info.draggingSourceOperationMask();
    }
    unsigned draggingUpdated(HXDraggingInfo& info) override
    {
        lastLocation = info.draggingLocation();
        return accepts & info.draggingSourceOperationMask();
    }
    void draggingExited(HXDraggingInfo&) override { log.push_back("exited"); }
    // Both the string and the file names are read, so one view serves the text drags and the file
    // drops alike.
    bool performDragOperation(HXDraggingInfo& info) override
    {
        log.push_back("perform");
        received = info.draggingPasteboard()->stringForType(HXStringPboardType).value_or("");
        files = info.draggingPasteboard()->fileNames();
        return true;
    }
    void concludeDragOperation(HXDraggingInfo&) override { log.push_back("conclude"); }
};

// Records the paths the application is asked to open.
class FileDelegate : public HXApplicationDelegate {
public:
    std::vector<std::string> opened;
    bool applicationOpenFiles(HXApplication&, const std::vector<std::string>& paths) override
    {
        opened = paths;
        return true;
    }
};

}  // namespace

class PasteboardTest : public WinkitTest {};

TEST_F(PasteboardTest, TypesDataAndChangeCount)
{
    auto board = HXPasteboard::pasteboardWithUniqueName();
    // declareTypes returns the new change count, used below to check that a second declaration
    // raises it.
    long first = board->declareTypes({ HXStringPboardType, HXFilenamesPboardType }, nullptr);
    EXPECT_TRUE(board->setString("hello", HXStringPboardType));
    EXPECT_TRUE(board->setFileNames({ "/tmp/a.mov", "/tmp/b.mov" }));
    EXPECT_EQ(board->stringForType(HXStringPboardType), "hello");
    EXPECT_EQ(board->dataForType(HXStringPboardType)->view(), "hello");
    EXPECT_EQ(board->fileNames(), (std::vector<std::string> { "/tmp/a.mov", "/tmp/b.mov" }));
    // This returns the first type in the given list that the board holds. The movie type was never
    // declared, so the filenames type is returned.
    EXPECT_EQ(board->availableTypeFromArray({ HXMoviePboardType, HXFilenamesPboardType }), HXFilenamesPboardType);
    EXPECT_EQ(board->availableTypeFromArray({ HXMoviePboardType }), "");
    EXPECT_FALSE(board->stringForType(HXMoviePboardType));
    // Declaring again clears what was there and counts a change.
    long second = board->declareTypes({ HXMoviePboardType }, nullptr);
    EXPECT_GT(second, first);
    EXPECT_FALSE(board->stringForType(HXStringPboardType));
    EXPECT_TRUE(board->fileNames().empty());
    // A promised type with nobody to provide it reads as absent.
    EXPECT_FALSE(board->dataForType(HXMoviePboardType));
    // The general pasteboard is the one registered under the general name, not a separate board.
    EXPECT_EQ(HXPasteboard::generalPasteboard(), HXPasteboard::pasteboardWithName(HXGeneralPboard));
}

TEST_F(PasteboardTest, PromisedTypesAreProvidedOnceWhenFirstRead)
{
    auto board = HXPasteboard::pasteboardWithUniqueName();
    auto owner = std::make_shared<LazyOwner>();
    board->declareTypes({ HXStringPboardType }, owner);
    EXPECT_EQ(owner->asked, 0);
    // The type is promised by the owner but not filled until this first read, which asks the owner
    // once.
    EXPECT_EQ(board->stringForType(HXStringPboardType), "provided HXStringPboardType");
    EXPECT_EQ(board->stringForType(HXStringPboardType), "provided HXStringPboardType");
    EXPECT_EQ(owner->asked, 1);
    // Types that were never promised are not asked for.
    EXPECT_FALSE(board->stringForType(HXFilenamesPboardType));
    EXPECT_EQ(owner->asked, 1);
}

TEST_F(PasteboardTest, DragBetweenViewsOfTwoWindows)
{
    struct Case {
        const char* name;
        unsigned accepts;
        uint32_t modifiers;
        std::vector<std::string> registered;
        unsigned expected;
        std::vector<std::string> log;
    };
    // Command with copy and move both allowed picks move. With a link-only target nothing is
    // shared, so the view sees the drag enter and leave. With filenames registered but a string
    // dragged the view is never consulted.
    const Case cases[] = {
        { "copy", HXDragOperationCopy, 0, { HXStringPboardType }, HXDragOperationCopy, { "entered", "perform", "conclude" } },
        { "move with Command", HXDragOperationCopy | HXDragOperationMove, HXCommandKeyMask, { HXStringPboardType },
            HXDragOperationMove, { "entered", "perform", "conclude" } },
        { "refused", HXDragOperationLink, 0, { HXStringPboardType }, HXDragOperationNone, { "entered", "exited" } },
        { "other type", HXDragOperationCopy, 0, { HXFilenamesPboardType }, HXDragOperationNone, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The left window covers x 0 to 200 and the right 300 to 500. The mouse is posted in
        // left's coordinates throughout.
        auto left = makeWindow(HXMakeRect(0, 0, 200, 200), HXTitledWindowMask);
        auto right = makeWindow(HXMakeRect(300, 0, 200, 200), HXTitledWindowMask);
        auto source = std::make_shared<SourceView>(HXMakeRect(0, 0, 100, 100));
        auto target = std::make_shared<DropView>(HXMakeRect(50, 50, 100, 100));
        target->accepts = c.accepts;
        target->registerForDraggedTypes(c.registered);
        left->contentView()->addSubview(source);
        right->contentView()->addSubview(target);
        right->orderFront();
        left->makeKeyAndOrderFront();
        // Down in the source, drag across into the right window (left's base coordinates), up there.
        HXHeadlessWindowServer::postMouse(HXLeftMouseDown, left, { 50, 50 });
        // x 250 lies in the gap between the two windows, over neither, before the drag reaches the
        // right one.
        HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, left, { 250, 50 }, c.modifiers);
        // 380, 100 in left's coordinates is (80, 100) in the right window. That point falls inside
        // the target, whose rect spans 50 to 150.
        HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, left, { 380, 100 }, c.modifiers);
        HXHeadlessWindowServer::postMouse(HXLeftMouseUp, left, { 380, 100 }, c.modifiers);
        app->processPendingEvents();
        EXPECT_EQ(source->result, c.expected);
        EXPECT_EQ(source->endedWith, c.expected);
        EXPECT_EQ(target->log, c.log);
        if (c.expected != HXDragOperationNone) {
            EXPECT_EQ(target->received, "dragged text");
            // The location reaches the destination in the right window's base coordinates: 380 -
            // 300 = 80.
            EXPECT_EQ(target->lastLocation, (HXPoint { 80, 100 }));
        }
        // Both windows are closed so the next case's windows are the only ones the drag can land
        // on.
        left->close();
        right->close();
    }
}

TEST_F(PasteboardTest, FilesDroppedFromTheDesktop)
{
    auto delegate = std::make_shared<FileDelegate>();
    app->setDelegate(delegate);
    auto window = makeWindow(HXMakeRect(0, 0, 200, 200), HXTitledWindowMask);
    auto target = std::make_shared<DropView>(HXMakeRect(0, 0, 100, 100));
    target->registerForDraggedTypes({ HXFilenamesPboardType });
    window->contentView()->addSubview(target);
    window->orderFront();
    // On the view that takes files...
    app->handleFileDrop(window, { 20, 20 }, { "/home/u/a.mov", "/home/u/b.mp4" });
    EXPECT_EQ(target->files, (std::vector<std::string> { "/home/u/a.mov", "/home/u/b.mp4" }));
    EXPECT_TRUE(delegate->opened.empty());
    // ...and elsewhere in the window: the program opens them.
    app->handleFileDrop(window, { 150, 150 }, { "/home/u/c.mov" });
    EXPECT_EQ(delegate->opened, (std::vector<std::string> { "/home/u/c.mov" }));
    EXPECT_EQ(target->files.size(), 2u);
}

TEST(ExternalDragItems, WhatADragOfAnotherProgramHolds)
{
    movara::test::TempDir dir;
    // The file's name has a space and a non-ASCII letter, and it is created so the "path that
    // exists" case finds it on disk.
    const std::string movie = (dir.path() / "a clip é.mov").string();
    std::ofstream(movie) << "x";
    struct Case {
        const char* name;
        bool uriList;
        std::string text;
        std::vector<std::string> files;
        std::vector<std::string> urls;
    };
    // In a URI list, lines starting with # are skipped and percent escapes are decoded. A
    // localhost host is taken as local, other schemes go to urls, and a file URI on another host
    // or a mailto yields nothing. As text, only a lone link, file URI or existing absolute path
    // counts, with surrounding whitespace ignored.
    const Case cases[] = {
        { "file URIs, escaped, with a comment and CRLF", true,
            "# dragged\r\nfile:///tmp/a%20b.mov\r\nfile://localhost/tmp/c.mp4\r\n",
            { "/tmp/a b.mov", "/tmp/c.mp4" }, {} },
        { "a web link", true, "http://127.0.0.1:8000/clip.mov\r\n", {},
            { "http://127.0.0.1:8000/clip.mov" } },
        { "files and links together", true, "file:///tmp/a.mov\nrtsp://127.0.0.1/live\n", { "/tmp/a.mov" },
            { "rtsp://127.0.0.1/live" } },
        { "another machine's file, a mail address", true,
            "file://elsewhere/tmp/a.mov\r\nmailto:a@b.invalid\r\n", {}, {} },
        { "text: a path that exists", false, "  " + movie + "\n", { movie }, {} },
        { "text: a link", false, "https://127.0.0.1/clip.mp4", {}, { "https://127.0.0.1/clip.mp4" } },
        { "text: a file URI", false, "file:///tmp/x.mov", { "/tmp/x.mov" }, {} },
        { "text: a path to nothing", false, (dir.path() / "gone.mov").string(), {}, {} },
        { "text: words", false, "a movie I like", {}, {} },
        { "text: a link among words", false, "see\nhttp://127.0.0.1/clip.mov", {}, {} },
        { "text: a relative path", false, "clip.mov", {}, {} },
        { "nothing", false, "\r\n", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto items
            = c.uriList ? HXExternalDragItems::fromURIList(c.text) : HXExternalDragItems::fromText(c.text);
        EXPECT_EQ(items.files, c.files);
        EXPECT_EQ(items.urls, c.urls);
    }
}

TEST_F(PasteboardTest, ADragOfAnotherProgramIsFollowedAndDroppedLikeOurOwn)
{
    auto delegate = std::make_shared<FileDelegate>();
    app->setDelegate(delegate);
    auto window = makeWindow(HXMakeRect(0, 0, 200, 200), HXTitledWindowMask);
    auto target = std::make_shared<DropView>(HXMakeRect(0, 0, 100, 100));
    target->registerForDraggedTypes({ HXFilenamesPboardType });
    window->contentView()->addSubview(target);
    window->orderFront();
    HXExternalDragItems files;
    files.files = { "/home/u/a.mov" };

    // Over the view, it hears of every move; off it, it hears the drag leave; the drop elsewhere opens.
    EXPECT_EQ(app->externalDragMoved(window, { 20, 20 }, files), HXDragOperationCopy);
    EXPECT_EQ(app->externalDragMoved(window, { 30, 40 }, files), HXDragOperationCopy);
    EXPECT_EQ(target->lastLocation, (HXPoint { 30, 40 }));
    // Off the view the view hears the drag leave, yet the answer stays copy because the window
    // itself will open the files.
    EXPECT_EQ(app->externalDragMoved(window, { 150, 150 }, files), HXDragOperationCopy);
    EXPECT_EQ(target->log, (std::vector<std::string> { "entered", "exited" }));
    // The drop lands where the last move left it, off the view, so the delegate opens the files.
    EXPECT_TRUE(app->externalDragDropped());
    EXPECT_EQ(delegate->opened, files.files);

    // A drag that goes away leaves the view as it was; a drop then is nothing.
    target->log.clear();
    delegate->opened.clear();
    app->externalDragMoved(window, { 20, 20 }, files);
    // When the drag leaves the window the view hears it exit. With the drag gone, a later drop
    // does nothing.
    app->externalDragExited();
    EXPECT_EQ(target->log, (std::vector<std::string> { "entered", "exited" }));
    EXPECT_FALSE(app->externalDragDropped());
    EXPECT_TRUE(delegate->opened.empty());

    // On the view, the view takes the files.
    target->log.clear();
    app->externalDragMoved(window, { 20, 20 }, files);
    EXPECT_TRUE(app->externalDragDropped());
    EXPECT_EQ(target->files, files.files);
    EXPECT_TRUE(delegate->opened.empty());

    // A link is for no view that takes files: it opens, whichever view it is dropped on.
    HXExternalDragItems link;
    link.urls = { "http://127.0.0.1:8000/clip.mov" };
    target->log.clear();
    EXPECT_EQ(app->externalDragMoved(window, { 20, 20 }, link), HXDragOperationCopy);
    EXPECT_TRUE(target->log.empty());
    EXPECT_TRUE(app->externalDragDropped());
    EXPECT_EQ(delegate->opened, link.urls);

    // Nothing to drop is refused.
    EXPECT_EQ(app->externalDragMoved(window, { 150, 150 }, HXExternalDragItems {}), HXDragOperationNone);
    EXPECT_FALSE(app->externalDragDropped());
}

TEST_F(PasteboardTest, LinksDraggedOntoAnotherOfOurWindowsOpenThere)
{
    auto delegate = std::make_shared<FileDelegate>();
    app->setDelegate(delegate);
    struct Case {
        const char* name;
        std::string payload;
        double dropX; // in the left window's base coordinates
        std::vector<std::string> opened;
        unsigned result;
    };
    // Left spans x 0 to 200 and right 300 to 500. So 380 drops on the right window, which has no
    // views, and 150 drops back on the source's own window.
    const Case cases[] = {
        { "a link on the other window", "http://127.0.0.1:8000/a.mov", 380, { "http://127.0.0.1:8000/a.mov" },
            HXDragOperationCopy },
        { "words on the other window", "dragged text", 380, {}, HXDragOperationNone },
        { "a link back on its own window", "http://127.0.0.1:8000/a.mov", 150, {}, HXDragOperationNone },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->opened.clear();
        auto left = makeWindow(HXMakeRect(0, 0, 200, 200), HXTitledWindowMask);
        auto right = makeWindow(HXMakeRect(300, 0, 200, 200), HXTitledWindowMask);
        auto source = std::make_shared<SourceView>(HXMakeRect(0, 0, 100, 100));
        source->payload = c.payload;
        left->contentView()->addSubview(source);
        right->orderFront();
        left->makeKeyAndOrderFront();
        HXHeadlessWindowServer::postMouse(HXLeftMouseDown, left, { 50, 50 });
        // A single drag step goes straight from the source to the drop point before the mouse
        // comes up there.
        HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, left, { c.dropX, 60 });
        HXHeadlessWindowServer::postMouse(HXLeftMouseUp, left, { c.dropX, 60 });
        app->processPendingEvents();
        EXPECT_EQ(source->result, c.result);
        // Only a link dropped on a different window of ours reaches the delegate. Words, or a link
        // dropped back on its own window, open nothing.
        EXPECT_EQ(delegate->opened, c.opened);
        left->close();
        right->close();
    }
}
