// Documents: opening by type, untitled names, window controllers and titles, and closing with the
// can-close continuation (the save question is a sheet answered like a person would).
#include "winkit_fixture.h"

#include "platform/winkit/interface_loading.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window_controller.h"
#include "test_support.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// A document whose contents are a plain string. Its fields let tests make writes fail, count
// writes, record the order in which documents are asked to close, and answer the quit question
// directly.
class TextDocument : public HXDocument {
public:
    std::string text;
    // When true, writeToURL returns false with an error and leaves the file as it was.
    bool failWrites = false;
    // Counts every write attempt, including failed ones, because it is incremented before the
    // failure check.
    int writes = 0;
    bool askedLast = false;
    // Not owned: it points at a vector in the test body, which must outlive every question asked
    // while the pointer is set.
    std::vector<std::string>* asked = nullptr; // the documents asked whether they can close, in order

    // Reports askedLast, so a document can be put last in the quit order wherever its window is.
    bool isAskedLastOnQuit() const override { return askedLast; }
    std::optional<bool> quitAnswer; // set: asked first at a quit, it answers this
    // With no answer set, the base class's handling runs unchanged. With one set, the question is
    // recorded as "quit? " plus the display name and answered at once, with no alert.
    void askWhetherToQuit(std::function<void(bool quit)> completion) override
    {
        if (!quitAnswer) {
            HXDocument::askWhetherToQuit(std::move(completion));
            return;
        }
        if (asked)
            asked->push_back("quit? " + displayName());
        completion(*quitAnswer);
    }
    // The name is recorded before the base class runs, so the list shows the order in which
    // documents were asked, even when a question is later cancelled.
    void canCloseDocument(std::function<void(bool shouldClose)> completion) override
    {
        if (asked)
            asked->push_back(displayName());
        HXDocument::canCloseDocument(std::move(completion));
    }

    // Every TextDocument loads its window from the interface that SetUp registers under this name.
    std::string windowNibName() const override { return "TextDocumentWindow"; }

    // A missing file fails with an error in the POSIX domain, filled in only when the caller
    // passed one. The error_code overload of exists reports file-system errors instead of
    // throwing.
    bool readFromURL(const HXURL& url, const std::string&, HXError* error) override
    {
        std::error_code ec;
        if (!std::filesystem::exists(url.path(), ec)) {
            if (error)
                *error = HXError::withDescription(HXPOSIXErrorDomain, 2, "No such file");
            return false;
        }
        text = movara::test::readFile(url.path());
        return true;
    }

    // The file is written only when failWrites is false, so a failed save leaves the old contents
    // on disk, which the close cases read back.
    bool writeToURL(const HXURL& url, const std::string&, HXError* error) override
    {
        ++writes;
        if (failWrites) {
            if (error)
                *error = HXError::withDescription(HXPOSIXErrorDomain, 28, "The disk is full.");
            return false;
        }
        movara::test::writeFile(url.path(), text);
        return true;
    }
};

// Counts applicationWillTerminate calls, so a test can tell a cancelled quit (0) from one that
// went through (1).
class QuitDelegate : public HXApplicationDelegate {
public:
    int willTerminate = 0;
    void applicationWillTerminate(HXApplication&) override { ++willTerminate; }
};

// Clicks the button titled `title` of the alert on screen when it appears.
void answerAlertsWith(std::vector<std::string> titles)
{
    // The answers live in a shared vector owned by the handler. They outlive this function and are
    // used up one per alert, in the order given.
    auto queue = std::make_shared<std::vector<std::string>>(std::move(titles));
    // Installing a handler replaces any earlier one, so each call starts a fresh list of answers.
    HXAlert::setAlertDidAppearHandler([queue](HXAlert& alert) {
        // An alert arriving with no answer left fails the test; the ASSERT returns from the
        // handler without clicking anything.
        ASSERT_FALSE(queue->empty()) << "unexpected alert: " << alert.messageText();
        std::string title = queue->front();
        queue->erase(queue->begin());
        for (auto& button : alert.buttons()) {
            if (button->title() == title) {
                // The button's bounds are converted to window coordinates and its centre is
                // clicked through the headless server, so the alert's own button handling runs as
                // it would for a real click.
                HXRect r = button->convertRectToView(button->bounds(), nullptr);
                HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
                return;
            }
        }
        // Reached only when no button has that title. The answer has already been used up.
        ADD_FAILURE() << "no button " << title;
    });
}

} // namespace

// A fixture with two document types and the interface for their windows; the files of each test go
// in a temporary folder.
class DocumentTest : public WinkitTest {
protected:
    void SetUp() override
    {
        WinkitTest::SetUp();
        controller = HXDocumentController::sharedDocumentController();
        // Text documents open from "TXT" or "text" files and are made by this factory. The Picture
        // type has no factory, which the opening-failure test relies on for image.png.
        controller->registerDocumentType(
            { "Text", { "TXT", "text" }, "Editor", [] { return std::make_shared<TextDocument>(); } });
        controller->registerDocumentType({ "Picture", { "png" }, "Viewer", nullptr });
        // The builder ignores its owner and returns one titled, closable, resizable window as the
        // only top-level object.
        HXInterfaceLoader::registerInterface("TextDocumentWindow", [](const std::shared_ptr<HXObject>&) {
            auto w = std::make_shared<HXWindow>(HXMakeRect(0, 0, 300, 200),
                HXTitledWindowMask | HXClosableWindowMask | HXResizableWindowMask);
            return std::vector<std::shared_ptr<HXObject>> { w };
        });
    }

    void TearDown() override
    {
        // The interface is removed before the base fixture is torn down, undoing SetUp in reverse
        // order.
        HXInterfaceLoader::unregisterInterface("TextDocumentWindow");
        WinkitTest::TearDown();
    }

    // Writes the file, then opens it with display true, so the document gets a window controller
    // and a visible window. A failed open logs the error and returns null; so does a document of
    // any other class.
    std::shared_ptr<TextDocument> open(const std::string& name, const std::string& text)
    {
        movara::test::writeFile(dir / name, text);
        HXError error;
        auto doc
            = controller->openDocumentWithContentsOfURL(HXURL::fileURLWithPath(dir / name), true, &error);
        EXPECT_TRUE(doc) << error.localizedDescription();
        return std::dynamic_pointer_cast<TextDocument>(doc);
    }

    // Lets queued work run (alerts appearing) and handles the events it posted.
    void settle()
    {
        // Several passes are needed because handling one event can queue more. For example, a Save
        // answer that fails brings up an error alert, which its handler then answers with a click
        // of its own.
        for (int i = 0; i < 5; ++i) {
            HXRunLoop::main().runMode(HXDefaultRunLoopMode, clock->now());
            app->processPendingEvents();
        }
    }

    // Holds the files of the current test.
    movara::test::TempDir dir;
    std::shared_ptr<HXDocumentController> controller;
};

// Questions and panels of a document come up on its own window, not on a window it shows beside it (an
// inspector) that happens to come first, as it does once the document's window is made again.
TEST_F(DocumentTest, SheetsGoOnTheDocumentsOwnWindow)
{
    auto doc = open("notes.txt", "hello");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->windowControllers().size(), 1u);
    // The controller made on opening is the one for the document's own window.
    auto own = doc->windowControllers().front();
    own->setShouldCloseDocument(true);
    auto inspector = std::make_shared<HXWindowController>(
        std::make_shared<HXWindow>(HXMakeRect(0, 0, 200, 80), HXTitledWindowMask));
    inspector->window()->setTitle("notes.txt Properties");
    // Removing the own controller and adding it back after the inspector puts the inspector first
    // in the document's list, which is the order under test.
    doc->removeWindowController(own);
    doc->addWindowController(inspector);
    doc->addWindowController(own);
    inspector->window()->orderFront();
    // Ordered front last, the own window ends up in front of the inspector.
    own->window()->orderFront();
    settle();
    ASSERT_TRUE(inspector->window()->isVisible());
    // windowForSheet picks the own window even though the inspector comes first in the list.
    EXPECT_EQ(doc->windowForSheet(), own->window());
    // Without its own window on the screen, the one it shows takes them.
    own->window()->orderOut();
    EXPECT_EQ(doc->windowForSheet(), inspector->window());
}

TEST_F(DocumentTest, OpeningMakesADocumentOfTheTypeWithAWindowTitledAfterTheFile)
{
    auto doc = open("notes.txt", "hello");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->text, "hello");
    // The type comes from the .txt extension registered for "Text".
    EXPECT_EQ(doc->fileType(), "Text");
    EXPECT_EQ(doc->displayName(), "notes.txt");
    ASSERT_EQ(doc->windowControllers().size(), 1u);
    auto window = doc->windowForSheet();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "notes.txt");
    EXPECT_TRUE(window->styleMask() & HXMenuBarWindowMask) << "document windows show the menu bar";
    // A panel of the document (a sheet on its window) shows none.
    auto sheetController = std::make_shared<HXWindowController>(
        std::make_shared<HXPanel>(HXMakeRect(0, 0, 200, 80), HXTitledWindowMask));
    doc->addWindowController(sheetController);
    EXPECT_FALSE(sheetController->window()->styleMask() & HXMenuBarWindowMask);
    EXPECT_FALSE(sheetController->window()->menuBarView());
    doc->removeWindowController(sheetController);
    EXPECT_EQ(controller->currentDocument(), doc);
    // Opening puts the file's URL at the front of the recent list.
    EXPECT_EQ(controller->recentDocumentURLs().front(), HXURL::fileURLWithPath(dir / "notes.txt"));
    // The same file again gives the same document.
    EXPECT_EQ(open("notes.txt", "hello"), doc);
    EXPECT_EQ(controller->documents().size(), 1u);
}

TEST_F(DocumentTest, OpeningFailuresLeaveNothingBehind)
{
    struct Case {
        const char* name;
        bool create;
    };
    // Three ways to fail: an extension with no registered type, a .txt file that does not exist so
    // readFromURL fails, and a .png whose type has no factory.
    for (const auto& c :
        { Case { "movie.xyz", true }, Case { "missing.txt", false }, Case { "image.png", true } }) {
        SCOPED_TRACE(c.name);
        if (c.create)
            movara::test::writeFile(dir / c.name, "x");
        HXError error;
        auto doc
            = controller->openDocumentWithContentsOfURL(HXURL::fileURLWithPath(dir / c.name), true, &error);
        EXPECT_FALSE(doc);
        EXPECT_FALSE(error.localizedDescription().empty());
        EXPECT_TRUE(controller->documents().empty());
        EXPECT_TRUE(app->orderedWindows().empty());
    }
    // Extension lookup ignores case: "TEXT" matches the registered "TXT" and "text".
    EXPECT_EQ(controller->typeFromFileExtension("TEXT"), "Text");
    EXPECT_EQ(controller->defaultType(), "Text");
}

TEST_F(DocumentTest, UntitledDocumentsAreNumbered)
{
    HXError error;
    auto a = controller->openUntitledDocumentAndDisplay(true, &error);
    auto b = controller->openUntitledDocumentAndDisplay(true, &error);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->displayName(), "Untitled");
    // The second untitled document gets " 2" added to the base name, and its window title follows
    // it.
    EXPECT_EQ(b->displayName(), "Untitled 2");
    EXPECT_EQ(b->windowForSheet()->title(), "Untitled 2");
    // Front to back follows the windows.
    EXPECT_EQ(controller->orderedDocuments(), (std::vector<std::shared_ptr<HXDocument>> { b, a }));
    // Bringing a's window to the front reorders the documents and makes a the current one.
    a->windowForSheet()->makeKeyAndOrderFront();
    EXPECT_EQ(controller->orderedDocuments().front(), a);
    EXPECT_EQ(controller->currentDocument(), a);
}

TEST_F(DocumentTest, ClosingTheWindowAsksAboutUnsavedChanges)
{
    struct Case {
        const char* name;
        bool edit;
        bool failWrites;
        std::vector<std::string> answers;
        bool closed;
        int writes;
        std::string onDisk;
    };
    // Each case gives a name, whether the document is edited, whether writes fail, the alert
    // answers in order, whether it ends closed, the write attempts and the file contents
    // afterwards. "save fails" answers Save, then OK on the error alert.
    const Case cases[] = {
        { "unchanged closes at once", false, false, {}, true, 0, "old" },
        { "don't save", true, false, { "Don't Save" }, true, 0, "old" },
        { "cancel", true, false, { "Cancel" }, false, 0, "old" },
        { "save", true, false, { "Save" }, true, 1, "new" },
        { "save fails", true, true, { "Save", "OK" }, false, 1, "old" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the file name, so every case starts from its own file holding
        // "old".
        auto doc = open(std::string(c.name) + ".txt", "old");
        ASSERT_TRUE(doc);
        // The text becomes "new" in every case, but only an edited document is asked about. The
        // unchanged case closes with no write, and "old" stays on disk.
        doc->text = "new";
        doc->failWrites = c.failWrites;
        if (c.edit)
            doc->updateChangeCount(HXChangeDone);
        auto window = doc->windowForSheet();
        EXPECT_EQ(window->isDocumentEdited(), c.edit);
        // The answers are queued before the close because the questions appear during settle.
        answerAlertsWith(c.answers);
        window->performClose();
        settle();
        EXPECT_EQ(doc->isClosed(), c.closed);
        EXPECT_EQ(window->isVisible(), !c.closed);
        EXPECT_EQ(doc->writes, c.writes);
        EXPECT_EQ(movara::test::readFile(dir / (std::string(c.name) + ".txt")), c.onDisk);
        EXPECT_EQ(controller->documents().size(), c.closed ? 0u : 1u);
        EXPECT_EQ(window->attachedSheet(), nullptr);
        // Clearing the change count and closing leaves no documents open, which the next case's
        // check of documents().size relies on.
        if (!c.closed) {
            EXPECT_TRUE(doc->isDocumentEdited());
            doc->updateChangeCount(HXChangeCleared);
            doc->close();
        }
    }
}

TEST_F(DocumentTest, ADocumentAskedToCloseFromBehindShowsItsWindowWithTheQuestion)
{
    // At a quit or Close All the documents are asked in turn, not only the one in front: the window the
    // question is about comes to the front with it; one with nothing to ask about stays where it is.
    struct Case {
        const char* name;
        bool edit;
        bool miniaturized;
        bool asked;
    };
    const Case cases[] = {
        { "edited behind another", true, false, true },
        { "edited and miniaturized", true, true, true },
        { "unchanged behind another", false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both file names are reused in every case. This works only because each case's cleanup
        // closes both documents; an open document would otherwise be handed back again.
        auto behind = open("behind.txt", "old");
        auto front = open("front.txt", "old");
        ASSERT_TRUE(behind && front);
        auto window = behind->windowForSheet();
        // The miniaturized case checks that the window is brought back, not only reordered.
        if (c.miniaturized)
            window->miniaturize();
        // front is made key so that behind's window sits behind it.
        front->windowForSheet()->makeKeyAndOrderFront();
        settle();
        ASSERT_NE(app->keyWindow(), window);
        if (c.edit)
            behind->updateChangeCount(HXChangeDone);
        bool asked = false;
        bool frontWhenAsked = false;
        // Front to back: the question's sheet may come first, but the window comes before the other one.
        auto isInFront = [&] {
            auto ordered = app->orderedWindows();
            auto at = [&](const std::shared_ptr<HXWindow>& w) {
                return std::find(ordered.begin(), ordered.end(), w);
            };
            return !window->isMiniaturized() && at(window) < at(front->windowForSheet());
        };
        // The handler records whether behind's window was in front at the moment the alert
        // appeared, then clicks Cancel.
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            asked = true;
            frontWhenAsked = isInFront();
            for (auto& button : alert.buttons())
                if (button->title() == "Cancel") {
                    HXRect r = button->convertRectToView(button->bounds(), nullptr);
                    HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
                }
        });
        std::optional<bool> answer;
        // The document is asked directly, not through a window close, so any bringing forward of
        // its window comes from the document itself.
        behind->canCloseDocument([&](bool shouldClose) { answer = shouldClose; });
        settle();
        ASSERT_TRUE(answer.has_value());
        // An unedited document answers true with no alert; Cancel makes an edited one answer
        // false.
        EXPECT_EQ(*answer, !c.edit) << "Cancel keeps an edited document";
        EXPECT_EQ(asked, c.asked);
        if (c.asked)
            EXPECT_TRUE(frontWhenAsked) << "the question came with its window behind another";
        else
            EXPECT_FALSE(isInFront());
        // Clearing the handler stops it from running later with references to this case's locals,
        // which go out of scope at the end of the loop body.
        HXAlert::setAlertDidAppearHandler({});
        // Both documents are cleared and closed so the next case can open the same files afresh.
        for (const auto& doc : { behind, front }) {
            doc->updateChangeCount(HXChangeCleared);
            doc->close();
        }
    }
}

TEST_F(DocumentTest, WhatIsBeingTypedInItsWindowIsTakenBeforeItIsAskedToClose)
{
    // A field of the document's window is being typed in (not left by Return or Tab) when the window is
    // closed: the text is the document's first, so the save question is asked and the text is saved.
    auto doc = open("typed.txt", "old");
    ASSERT_TRUE(doc);
    auto window = doc->windowForSheet();
    auto field = std::make_shared<HXTextField>(HXMakeRect(10, 10, 200, 22));
    // The field sends its action when editing ends, which is the only way the typed text reaches
    // the document.
    field->setSendsActionOnEndEditing(true);
    window->contentView()->addSubview(field);
    auto target = std::make_shared<HXObject>();
    // The action copies the field's text into the document and marks a change; until the action
    // runs, the document is unedited.
    target->setActionHandler("typed:", [&](HXObject*) {
        doc->text = field->stringValue();
        doc->updateChangeCount(HXChangeDone);
    });
    field->setTarget(target);
    field->setAction("typed:");
    ASSERT_TRUE(window->makeFirstResponder(field));
    // A current editor means the field is being edited, so the keys below go into it without
    // ending editing.
    ASSERT_TRUE(field->currentEditor());
    for (char c : std::string("typed"))
        HXHeadlessWindowServer::postKey(window, std::string(1, c), 0);
    app->processPendingEvents();
    // Typing alone has not sent the action.
    EXPECT_FALSE(doc->isDocumentEdited());
    answerAlertsWith({ "Save" });
    // Closing must end the editing first. The action then marks the document edited, the save
    // question comes up, and "Save" writes "typed".
    window->performClose();
    settle();
    EXPECT_TRUE(doc->isClosed());
    EXPECT_EQ(movara::test::readFile(dir / "typed.txt"), "typed");
}

TEST_F(DocumentTest, ChangeCountFollowsDoUndoAndSave)
{
    auto doc = open("a.txt", "x");
    // Two changes and one undo leave the count at one, so the document is still edited; the second
    // undo brings it to zero.
    doc->updateChangeCount(HXChangeDone);
    doc->updateChangeCount(HXChangeDone);
    doc->updateChangeCount(HXChangeUndone);
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->updateChangeCount(HXChangeUndone);
    EXPECT_FALSE(doc->isDocumentEdited());
    // The window's edited mark follows the document's count.
    EXPECT_FALSE(doc->windowForSheet()->isDocumentEdited());
    doc->updateChangeCount(HXChangeDone);
    // Saving to its file clears the count.
    EXPECT_TRUE(doc->saveDocument());
    EXPECT_FALSE(doc->isDocumentEdited());
    // An untitled document without a place to go is not saved, and says so.
    HXError error;
    // The untitled document has no file to save to. saveDocument returns false and shows an alert,
    // which is answered OK.
    auto untitled = controller->openUntitledDocumentAndDisplay(true, &error);
    answerAlertsWith({ "OK" });
    EXPECT_FALSE(untitled->saveDocument());
}

TEST_F(DocumentTest, QuittingReviewsUnsavedDocumentsAndCanBeCancelled)
{
    auto delegate = std::make_shared<QuitDelegate>();
    app->setDelegate(delegate);
    auto clean = open("clean.txt", "c");
    auto edited = open("edited.txt", "e");
    edited->updateChangeCount(HXChangeDone);

    // Cancel on the edited document's question stops the quit. The clean document has no question,
    // so one answer is enough each time.
    answerAlertsWith({ "Cancel" });
    app->terminate();
    settle();
    EXPECT_FALSE(app->didTerminate());
    EXPECT_FALSE(app->isTerminating());
    EXPECT_FALSE(edited->isClosed());
    // The delegate hears nothing of a cancelled quit.
    EXPECT_EQ(delegate->willTerminate, 0);

    // The second quit goes through once Don't Save is given, and applicationWillTerminate runs
    // once.
    answerAlertsWith({ "Don't Save" });
    app->terminate();
    settle();
    EXPECT_TRUE(app->didTerminate());
    EXPECT_EQ(delegate->willTerminate, 1);
    EXPECT_TRUE(edited->isClosed());
}

// The close question belongs to its document: while it is up the document says so, an answer given for
// the person ends it as that button would, and a document left with nothing to save (saved, its changes
// undone) needs no answer: the question goes and the close goes on.
TEST_F(DocumentTest, TheCloseQuestionIsAnsweredForThePersonOrGoesWhenNothingIsLeftToSave)
{
    // Each case gives what happens while the question is up, whether the document ends closed, and
    // the file contents afterwards.
    const struct {
        const char* name;
        std::function<void(TextDocument&)> then;
        bool closed;
        std::string onDisk;
    } cases[] = {
        { "saved meanwhile", [](TextDocument& d) { d.saveDocument(); }, true, "new" },
        { "changes undone", [](TextDocument& d) { d.updateChangeCount(HXChangeUndone); }, true, "old" },
        { "answered don't save",
            [](TextDocument& d) { d.answerCloseQuestion(HXDocument::CloseAnswer::DontSave); }, true, "old" },
        { "answered save", [](TextDocument& d) { d.answerCloseQuestion(HXDocument::CloseAnswer::Save); },
            true, "new" },
        { "answered cancel", [](TextDocument& d) { d.answerCloseQuestion(HXDocument::CloseAnswer::Cancel); },
            false, "old" },
    };
    // With no handler, the alert stays up until a case acts on it.
    HXAlert::setAlertDidAppearHandler({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = open(std::string(c.name) + ".txt", "old");
        ASSERT_TRUE(doc);
        doc->text = "new";
        doc->updateChangeCount(HXChangeDone);
        auto window = doc->windowForSheet();
        std::optional<bool> answer;
        // The completion holds a shared pointer to the document and closes it when the answer is
        // yes, as a close from the window would.
        doc->canCloseDocument([&answer, doc](bool shouldClose) {
            answer = shouldClose;
            if (shouldClose)
                doc->close();
        });
        settle();
        // The question is up and unanswered before the case acts.
        ASSERT_TRUE(doc->isAskingWhetherToClose());
        ASSERT_TRUE(window->attachedSheet());
        EXPECT_FALSE(answer);
        // For "saved meanwhile" the save writes "new" and leaves nothing to ask about, so the
        // answer is true. "changes undone" brings the count to zero with "old" still on disk.
        c.then(*doc);
        settle();
        EXPECT_FALSE(doc->isAskingWhetherToClose());
        EXPECT_EQ(window->attachedSheet(), nullptr);
        EXPECT_EQ(answer, std::optional<bool>(c.closed));
        EXPECT_EQ(doc->isClosed(), c.closed);
        EXPECT_EQ(movara::test::readFile(dir / (std::string(c.name) + ".txt")), c.onDisk);
        // Only the cancel case leaves the document open and still edited; it is then closed
        // directly, with its changes unsaved.
        if (!c.closed) {
            EXPECT_TRUE(doc->isDocumentEdited());
            doc->close();
        }
    }
}

// At a quit, a document closed while another's question is up is not asked about: the quit goes on.
TEST_F(DocumentTest, AQuitDoesNotAskAboutADocumentClosedMeanwhile)
{
    auto delegate = std::make_shared<QuitDelegate>();
    app->setDelegate(delegate);
    // Counts the alerts shown. The handler only counts, so the question stays up for the test to
    // answer.
    auto shown = std::make_shared<int>(0);
    HXAlert::setAlertDidAppearHandler([shown](HXAlert&) { ++*shown; });
    auto one = open("one.txt", "1");
    auto two = open("two.txt", "2");
    one->updateChangeCount(HXChangeDone);
    two->updateChangeCount(HXChangeDone);
    app->terminate();
    settle();
    // Only one question is up at a time.
    ASSERT_EQ(*shown, 1);
    // Which document is asked first is not fixed here, so the test looks it up.
    auto asking = one->isAskingWhetherToClose() ? one : two;
    auto other = asking == one ? two : one;
    ASSERT_TRUE(asking->isAskingWhetherToClose());
    // The other document is closed directly while the question is up; the quit must then skip it.
    other->close();
    asking->answerCloseQuestion(HXDocument::CloseAnswer::DontSave);
    settle();
    // No second alert appeared, and neither file was written.
    EXPECT_EQ(*shown, 1);
    EXPECT_TRUE(app->didTerminate());
    EXPECT_EQ(movara::test::readFile(dir / "one.txt"), "1");
    EXPECT_EQ(movara::test::readFile(dir / "two.txt"), "2");
    HXAlert::setAlertDidAppearHandler({});
}

// A document whose closing cannot be taken back (work under way that it stops) is asked last, even from the
// front: a Cancel for another document leaves it as it was.
TEST_F(DocumentTest, QuittingAsksTheDocumentsWhoseClosingCannotBeUndoneLast)
{
    std::vector<std::string> asked;
    auto movie = open("movie.txt", "m");
    // jobs is opened last, so its window is in front, yet askedLast puts it after movie.
    auto jobs = open("jobs.txt", "j"); // in front
    jobs->askedLast = true;
    for (auto& doc : { movie, jobs }) {
        doc->asked = &asked;
        doc->updateChangeCount(HXChangeDone);
    }
    // Cancel on movie's question stops the quit before jobs is asked.
    answerAlertsWith({ "Cancel" });
    app->terminate();
    settle();
    EXPECT_FALSE(app->didTerminate());
    EXPECT_EQ(asked, (std::vector<std::string> { "movie.txt" }));
    EXPECT_FALSE(jobs->isClosed());

    asked.clear();
    // With Don't Save for both, movie and jobs are asked in that order and the quit goes through.
    answerAlertsWith({ "Don't Save", "Don't Save" });
    app->terminate();
    settle();
    EXPECT_TRUE(app->didTerminate());
    EXPECT_EQ(asked, (std::vector<std::string> { "movie.txt", "jobs.txt" }));
}

// A document asked last may first say whether the quit goes on at all: No leaves every document open and
// unasked; yes goes on to the others, then closes it last.
TEST_F(DocumentTest, ADocumentAskedLastSaysFirstWhetherTheQuitGoesOn)
{
    std::vector<std::string> asked;
    auto movie = open("movie.txt", "m");
    auto jobs = open("jobs.txt", "j");
    jobs->askedLast = true;
    for (auto& doc : { movie, jobs }) {
        doc->asked = &asked;
        doc->updateChangeCount(HXChangeDone);
    }
    // No is given through quitAnswer before any close question, so only "quit? jobs.txt" is
    // recorded and neither document is asked about closing.
    jobs->quitAnswer = false;
    app->terminate();
    settle();
    EXPECT_FALSE(app->didTerminate());
    EXPECT_EQ(asked, (std::vector<std::string> { "quit? jobs.txt" }));
    EXPECT_FALSE(movie->isClosed());
    EXPECT_FALSE(jobs->isClosed());

    asked.clear();
    // With yes, the quit question comes first, then movie, and jobs last.
    jobs->quitAnswer = true;
    answerAlertsWith({ "Don't Save", "Don't Save" });
    app->terminate();
    settle();
    EXPECT_TRUE(app->didTerminate());
    EXPECT_EQ(asked, (std::vector<std::string> { "quit? jobs.txt", "movie.txt", "jobs.txt" }));
}

TEST_F(DocumentTest, CloseAllDocumentsStopsAtTheFirstRefusal)
{
    auto a = open("a.txt", "a");
    auto b = open("b.txt", "b");
    auto c = open("c.txt", "c");
    b->updateChangeCount(HXChangeDone);
    // Front to back: c (clean) closes, b asks and is cancelled, a stays.
    answerAlertsWith({ "Cancel" });
    std::optional<bool> result;
    // The result is false because b's question was cancelled; a, behind it, is never reached.
    controller->closeAllDocuments([&](bool all) { result = all; });
    settle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(c->isClosed());
    EXPECT_FALSE(b->isClosed());
    EXPECT_FALSE(a->isClosed());
    b->updateChangeCount(HXChangeCleared);
    result.reset();
    // With no edited document left, closeAllDocuments finishes without a run-loop pass, so the
    // result is already set with no settle.
    controller->closeAllDocuments([&](bool all) { result = all; });
    EXPECT_TRUE(result.value_or(false));
    EXPECT_TRUE(controller->documents().empty());
}

TEST_F(DocumentTest, InterfaceLoadingConnectsTheOwnersOutlets)
{
    struct Owner : HXObject {
        std::shared_ptr<HXView> field;
    };
    // The builder connects the owner's field outlet itself. The static cast requires the owner
    // passed in to be an Owner.
    HXInterfaceLoader::registerInterface("Inspector", [](const std::shared_ptr<HXObject>& owner) {
        auto window = std::make_shared<HXPanel>(HXMakeRect(0, 0, 200, 100), HXTitledWindowMask);
        auto field = std::make_shared<HXView>(HXMakeRect(10, 10, 100, 20));
        window->contentView()->addSubview(field);
        std::static_pointer_cast<Owner>(owner)->field = field;
        return std::vector<std::shared_ptr<HXObject>> { window };
    });
    auto owner = std::make_shared<Owner>();
    std::vector<std::shared_ptr<HXObject>> top;
    // top receives the panel as the single top-level object.
    EXPECT_TRUE(HXInterfaceLoader::loadInterfaceNamed("Inspector", owner, &top));
    ASSERT_TRUE(owner->field);
    EXPECT_TRUE(owner->field->window());
    EXPECT_EQ(top.size(), 1u);
    // A name that was never registered fails to load.
    EXPECT_FALSE(HXInterfaceLoader::loadInterfaceNamed("Missing", owner));
    // A window controller loads its window from the interface on first use.
    struct Controller : HXWindowController {
        using HXWindowController::HXWindowController;
        int loaded = 0;
        void windowDidLoad() override { ++loaded; }
    };
    // Made from an interface name and an owner, the controller has no window until window() is
    // first called.
    auto wc = std::make_shared<Controller>("Inspector", owner);
    EXPECT_FALSE(wc->isWindowLoaded());
    auto w = wc->window();
    ASSERT_TRUE(w);
    // windowDidLoad runs once, on that first load.
    EXPECT_EQ(wc->loaded, 1);
    // The loaded window is linked back to its controller.
    EXPECT_EQ(w->windowController(), wc);
    HXInterfaceLoader::unregisterInterface("Inspector");
}
