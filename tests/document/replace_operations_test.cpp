// Replacing a movie document's content in its own window: the no-op cases, the question about unsaved
// changes, the continuation's operations, a failed replace, and the movie's close requests.
#include "movie_document_test_support.h"

#include "core/movie_error.h"
#include "platform/mvkit/sample_text_description.h"
#include "platform/winkit/control.h"
#include "test_support.h"

#include <filesystem>

using namespace movara::test;
using namespace movara::test::document;

namespace {

// A movie of one text track showing `texts`, one second each.
std::shared_ptr<MVMovie> textMovie(const std::vector<std::string>& texts)
{
    // The text track uses 600 units per second, so each sample of 600 units lasts one second.
    auto movie = MVMovie::movie();
    auto track = movie->newTrack(MVFourCC("text"), 600);
    MVBytes description = MVSerializeTextSampleDescription({});
    int64_t at = 0;
    for (const auto& text : texts) {
        // addSample returns where the sample sits in the media. insertMedia places that span at
        // `at` in the track, so the samples play one after another.
        int64_t mediaTime = track->media()->addSample(MVMakeTextSample(text), 600, 1, description, 0);
        track->insertMedia(at, mediaTime, 600);
        at += 600;
    }
    return movie;
}

// Fixture that writes movie files into a temporary directory and records the text of every alert
// it answers.
class ReplaceTest : public DocumentTest {
protected:
    // A movie file written by our own writer.
    std::string movieFile(const std::string& name, const std::string& text = "hello")
    {
        auto path = (dir.path() / name).string();
        HXError error;
        // The file is written by MVMovie's own writer, so it is a valid movie that the replace
        // calls can open.
        EXPECT_TRUE(textMovie({ text })->writeToFile(path, {}, &error)) << error.localizedDescription();
        return path;
    }

    std::shared_ptr<MVPMovieDocument> openDocument(const std::string& path)
    {
        HXError error;
        auto doc = MVPMovieDocument::documentWithContentsOfFile(path, MVPAnythingDocumentType, false, &error);
        EXPECT_TRUE(doc) << error.localizedDescription();
        return doc;
    }

    // Answers every alert with the button titled `title`, remembering the alerts' texts.
    void answerAlertsWith(const std::string& title)
    {
        // The click is queued on the main run loop instead of being made inside the appear
        // callback. An empty title presses the first button; a title no button has presses
        // nothing.
        HXAlert::setAlertDidAppearHandler([this, title](HXAlert& alert) {
            alertTexts.push_back(alert.messageText());
            for (const auto& button : alert.buttons())
                if (button->title() == title || title.empty()) {
                    auto pressed = button;
                    HXRunLoop::main().perform([pressed] { pressed->performClick(); });
                    return;
                }
        });
    }

    // Runs the main run loop in 10 ms slices until the time is up, so queued clicks and deferred
    // closes get to run.
    static void spin(double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01, true);
    }

    TempDir dir;
    std::vector<std::string> alertTexts;
};

TEST_F(ReplaceTest, ReplacingWithWhatIsShownDoesNothingAndAsksNothing)
{
    auto path = movieFile("a.mov");
    auto doc = openDocument(path);
    ASSERT_TRUE(doc);
    // If any case wrongly reached the unsaved-changes question, Cancel would block it and the
    // alert would be recorded.
    doc->updateChangeCount(HXChangeDone); // an edited document would ask first
    answerAlertsWith("Cancel");
    auto movie = doc->movie();
    int id = doc->movieID();
    // Four ways of naming the content already shown.
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "same file", [&] { doc->replaceWithFile(path); } },
        { "same URL", [&] { doc->replaceWithURL(HXURL::fileURLWithPath(path)); } },
        { "same movie", [&] { doc->replaceWithMovie(movie, true); } },
        { "same data reference", [&] { doc->replaceWithDataReference(movie->initialDataReference()); } },
    };
    for (const auto& [name, replace] : cases) {
        replace();
        spin(0.05);
        EXPECT_EQ(doc->movie(), movie) << name;
        EXPECT_EQ(doc->movieID(), id) << name;
    }
    EXPECT_TRUE(alertTexts.empty());
}

TEST_F(ReplaceTest, AFileReplacesTheMovieInTheSameDocument)
{
    auto doc = openDocument(movieFile("a.mov"));
    ASSERT_TRUE(doc);
    doc->makeWindowControllers();
    auto window = doc->movieWindow();
    int id = doc->movieID();
    // Counts set-movie notifications sent by this document from here on.
    auto setMovie = count(MVPMovieDocumentSetMovieNotification, doc.get());
    auto b = movieFile("b.mov");
    doc->replaceWithFile(b);
    EXPECT_EQ(doc->movie()->fileName(), b);
    EXPECT_EQ(doc->fileName(), b);
    // The same window is kept, and the replacement gets a higher movie ID.
    EXPECT_EQ(doc->movieWindow(), window);
    EXPECT_GT(doc->movieID(), id);
    EXPECT_GE(*setMovie, 1);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(doc->movie()->delegate() != nullptr, true);
    doc->close();
}

TEST_F(ReplaceTest, EveryKindOfSourceReplacesTheMovie)
{
    const std::pair<const char*, std::function<void(MVPMovieDocument&, const std::string&)>> cases[] = {
        { "file", [](MVPMovieDocument& d, const std::string& p) { d.replaceWithFile(p); } },
        { "file URL",
            [](MVPMovieDocument& d, const std::string& p) { d.replaceWithURL(HXURL::fileURLWithPath(p)); } },
        { "data reference",
            [](MVPMovieDocument& d, const std::string& p) {
                d.replaceWithDataReference(MVDataReference::dataReferenceWithReferenceToFile(p));
            } },
    };
    for (const auto& [name, replace] : cases) {
        SCOPED_TRACE(name);
        auto doc = openDocument(movieFile("a.mov"));
        ASSERT_TRUE(doc);
        int id = doc->movieID();
        // The text differs from a.mov's, so the replacement really is a different movie.
        auto b = movieFile("b.mov", "second");
        replace(*doc, b);
        EXPECT_EQ(doc->movie()->fileName(), b);
        EXPECT_EQ(doc->fileName(), b);
        EXPECT_NE(doc->movieID(), id);
        EXPECT_FALSE(doc->isReelspot());
    }
}

TEST_F(ReplaceTest, AnEditedDocumentAsksFirst)
{
    struct Case {
        const char* answer;
        bool replaced;
    };
    // Cancel keeps the old movie and its unsaved changes. "Don't Save" replaces the movie and
    // leaves a clean document.
    const Case cases[] = { { "Cancel", false }, { "Don't Save", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto a = movieFile("a.mov");
        auto doc = openDocument(a);
        ASSERT_TRUE(doc);
        doc->makeWindowControllers();
        doc->updateChangeCount(HXChangeDone);
        alertTexts.clear();
        answerAlertsWith(c.answer);
        doc->replaceWithFile(movieFile("b.mov"));
        // Waits up to 5 seconds for the question, then lets the queued click run.
        ASSERT_TRUE(runUntil([&] { return !alertTexts.empty(); }, 5));
        spin(0.1);
        EXPECT_EQ(alertTexts.size(), 1u);
        EXPECT_EQ(doc->movie()->fileName() != a, c.replaced);
        EXPECT_EQ(doc->isDocumentEdited(), !c.replaced);
        // Clears the handler so alerts shown later are not answered by it.
        HXAlert::setAlertDidAppearHandler(nullptr);
        doc->close();
    }
}

TEST_F(ReplaceTest, AFailedReplaceKeepsTheMovieAndReportsTheOpenError)
{
    // A file of 3000 identical bytes, which cannot be opened as a movie.
    writeFile(dir.path() / "garbage.mov", std::string(3000, '\x5a'));
    const std::pair<const char*, std::string> cases[] = {
        { "missing", (dir.path() / "missing.mov").string() },
        { "garbage", (dir.path() / "garbage.mov").string() },
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        auto a = movieFile("a.mov");
        auto doc = openDocument(a);
        ASSERT_TRUE(doc);
        auto movie = doc->movie();
        int id = doc->movieID();
        alertTexts.clear();
        // Presses the first button of the error alert.
        answerAlertsWith("");
        // Calls the continuation directly with a replace-from-file operation marked as reelspot
        // and dirty. Neither flag may be applied when opening fails.
        MVPMovieDocument::Operation operation;
        operation.type = MVPMovieDocument::MVPMovieDocumentReplaceWithFileOperationType;
        operation.path = bad;
        operation.isReelspot = true;
        operation.dirtyDocument = true;
        doc->documentShouldClose(true, operation);
        EXPECT_EQ(doc->movie(), movie);
        EXPECT_EQ(doc->fileName(), a);
        EXPECT_EQ(doc->movieID(), id);
        EXPECT_FALSE(doc->isReelspot());
        EXPECT_FALSE(doc->isDocumentEdited()); // nothing changed, so nothing to save
        ASSERT_EQ(alertTexts.size(), 1u);
        // The alert names the file that could not be opened.
        HXError expected = MVPMovieErrorWithCode(MVPMovieErrorCouldNotOpenMovie,
            MVPMovieErrorSubject { std::filesystem::path(bad).filename().string() }, HXError());
        EXPECT_EQ(alertTexts[0], HXAlert::alertWithError(expected)->messageText());
    }
}

TEST_F(ReplaceTest, TheContinuationFollowsTheOperation)
{
    struct Case {
        const char* name;
        bool shouldClose;
        std::optional<std::string> type; // nullopt: no operation at all
        bool closes;
        bool replaces;
    };
    // Declined: nothing happens. No operation, or a close operation: the document closes. An
    // unknown type: nothing happens. A movie operation: the movie is replaced, and dirtyDocument
    // marks the document edited.
    const Case cases[] = {
        { "declined", false, MVPMovieDocument::MVPMovieDocumentReplaceWithMovieOperationType, false, false },
        { "no operation", true, std::nullopt, true, false },
        { "close", true, MVPMovieDocument::MVPMovieDocumentCloseOperationType, true, false },
        { "unknown", true, std::string("SomethingElse"), false, false },
        { "movie", true, MVPMovieDocument::MVPMovieDocumentReplaceWithMovieOperationType, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = MVPMovieDocument::movieDocumentWithMVMovie(textMovie({ "one" }));
        ASSERT_TRUE(doc);
        auto before = doc->movie();
        int id = doc->movieID();
        auto replacement = textMovie({ "two" });
        std::optional<MVPMovieDocument::Operation> operation;
        if (c.type) {
            operation.emplace();
            operation->type = *c.type;
            operation->movie = replacement;
            operation->dirtyDocument = true;
        }
        // The continuation receives the close answer together with the operation, if there is one.
        doc->documentShouldClose(c.shouldClose, operation);
        // Closing waits for the next turn of the run loop.
        EXPECT_FALSE(doc->isClosed());
        spin(0.05);
        EXPECT_EQ(doc->isClosed(), c.closes);
        EXPECT_EQ(doc->movie() == replacement, c.replaces);
        EXPECT_EQ(doc->movieID() != id, c.replaces);
        EXPECT_EQ(doc->isDocumentEdited(), c.replaces); // the dirty flag
        if (!c.replaces && !c.closes) {
            EXPECT_EQ(doc->movie(), before);
        }
    }
}

TEST_F(ReplaceTest, ANewMovieGetsItsStartupSettingsAndTheFeaturedFlag)
{
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(textMovie({ "one" }));
    ASSERT_TRUE(doc);
    // Startup attributes are applied up front, so the flag is already clear before the replace.
    doc->applyStartupAttributesIfNeeded();
    ASSERT_FALSE(doc->needsToApplyStartupAttributes());
    auto replacement = textMovie({ "two" });
    // The replacement's user data holds play = 1. Replacing applies its startup attributes, so the
    // flag stays clear and the movie plays.
    setUserData(*replacement, "play", { 1 });
    MVPMovieDocument::Operation operation;
    operation.type = MVPMovieDocument::MVPMovieDocumentReplaceWithMovieOperationType;
    operation.movie = replacement;
    operation.isReelspot = true;
    doc->documentShouldClose(true, operation);
    EXPECT_TRUE(doc->isReelspot());
    EXPECT_FALSE(doc->needsToApplyStartupAttributes());
    EXPECT_TRUE(doc->autoPlay());
    EXPECT_TRUE(replacement->isPlaying());
    // Stops playback so the movie does not keep playing after the test.
    replacement->stop();
}

TEST_F(ReplaceTest, TheMovieCanAskToCloseItsWindow)
{
    auto doc = openDocument(movieFile("a.mov"));
    ASSERT_TRUE(doc);
    doc->makeWindowControllers();
    // A close request names the movie as its sender. Closing happens through the run loop, so the
    // test waits for it.
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVMovieCloseWindowRequestNotification, doc->movie().get()));
    EXPECT_TRUE(runUntil([&] { return doc->isClosed(); }, 2));

    // An edited one asks first; Cancel keeps it open.
    auto edited = openDocument(movieFile("b.mov"));
    ASSERT_TRUE(edited);
    edited->makeWindowControllers();
    edited->updateChangeCount(HXChangeDone);
    // The edited document asks first, and Cancel keeps it open.
    answerAlertsWith("Cancel");
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVMovieCloseWindowRequestNotification, edited->movie().get()));
    ASSERT_TRUE(runUntil([&] { return !alertTexts.empty(); }, 5));
    spin(0.1);
    EXPECT_FALSE(edited->isClosed());
    HXAlert::setAlertDidAppearHandler(nullptr);
    edited->close();
}

TEST_F(ReplaceTest, AReplacedMovieNoLongerReachesTheDocument)
{
    auto first = textMovie({ "one" });
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(first);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(first->delegate());
    auto second = textMovie({ "two" });
    // setMovie clears the old movie's delegate. A close request that the old movie sends
    // afterwards is therefore ignored.
    doc->setMovie(second);
    EXPECT_FALSE(first->delegate());
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVMovieCloseWindowRequestNotification, first.get()));
    spin(0.05);
    EXPECT_FALSE(doc->isClosed());
}

} // namespace
