// Opening the same movie by each route: which of them bring an open document forward, replace the front
// player's movie, or open a new player — they differ on purpose.
#include "shell_fixtures.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/control.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

namespace {

using namespace movara::apptest;

// Route is the way a movie reaches the shell, and Outcome is what that route is expected to do
// with it.
enum class Route { RecentMenu, Favorite, Script, DataReference, File };
enum class Outcome { Forward, Replace, ReplaceAfterAsking, New, Nothing };

struct Situation {
    const char* name;
    bool openElsewhere; // another player already shows the movie
    bool frontEdited; // the front player has unsaved edits
    bool newPlayers; // "GeneralPreferenceOpenMoviesInNewPlayers"
};

// outcomes is indexed by position in kSituations, so both arrays must keep the same order.
struct RouteCase {
    Route route;
    const char* routeName;
    Outcome outcomes[3]; // per situation below
};

const Situation kSituations[] = {
    { "open elsewhere, front unedited, same player", true, false, false },
    { "not open, front edited, same player", false, true, false },
    { "not open, front unedited, new players", false, false, true },
};

// Only scripts and files ask before replacing an edited front player. A data reference to a movie
// already open elsewhere opens nothing, while the recent menu brings that document forward.
const RouteCase kRoutes[] = {
    { Route::RecentMenu, "recent item", { Outcome::Forward, Outcome::New, Outcome::New } },
    { Route::Favorite, "favorite", { Outcome::Replace, Outcome::New, Outcome::New } },
    { Route::Script, "script", { Outcome::Replace, Outcome::ReplaceAfterAsking, Outcome::New } },
    { Route::DataReference, "data reference",
        { Outcome::Nothing, Outcome::ReplaceAfterAsking, Outcome::New } },
    { Route::File, "file", { Outcome::Replace, Outcome::ReplaceAfterAsking, Outcome::New } },
};

class ShellOpenRoutesTest : public ShellTest {
protected:
    // Every route gets a data reference to the same path. Only the data-reference and file routes
    // take newPlayers as an argument. The main run loop then runs five short times so that
    // deferred work finishes before the checks, including the alert click queued by perform.
    void open(Route route, const std::string& path, bool newPlayers)
    {
        auto reference = MVDataReference::dataReferenceWithReferenceToFile(path);
        switch (route) {
        case Route::RecentMenu:
            controller->openRecentEntry(MVPRecentDocuments::entryForDataReference("item.mov", reference));
            break;
        case Route::Favorite: {
            auto entry = MVPFavoritesController::entryForMovie("item.mov", reference);
            MVPFavoritesController::favoritesController().openFavoriteDocument(&entry);
            break;
        }
        case Route::Script:
            controller->openDataReference(reference);
            break;
        case Route::DataReference:
            delegate->createMovieDocumentWithDataRef(reference, newPlayers);
            break;
        case Route::File:
            delegate->openFiles({ path }, newPlayers);
            break;
        }
        for (int i = 0; i < 5; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    }
};

TEST_F(ShellOpenRoutesTest, EachRouteKeepsItsOwnRules)
{
    for (const auto& route : kRoutes) {
        for (size_t s = 0; s < std::size(kSituations); ++s) {
            const auto& situation = kSituations[s];
            SCOPED_TRACE(std::string(route.routeName) + ": " + situation.name);
            std::shared_ptr<MVPMovieDocument> elsewhere;
            // The elsewhere player is opened first so that a.mov ends up as the front document the
            // assertion expects.
            if (situation.openElsewhere)
                elsewhere = openPlayer("item.mov");
            auto front = openPlayer("a.mov");
            ASSERT_EQ(delegate->currentMovieDocumentExcludingContentGuide(), front);
            if (situation.frontEdited)
                front->updateChangeCount(HXChangeDone);
            setPreference(kGeneralPreferenceOpenMoviesInNewPlayers, situation.newPlayers);
            size_t before = documents().size();

            int asked = 0;
            // Counts each alert and queues a click on its third button, which throws if there are
            // fewer than three. The click runs from the run loop after the alert has appeared.
            HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
                ++asked;
                HXRunLoop::main().perform([&alert] { alert.buttons().at(2)->performClick(); }); // Don't Save
            });
            open(route.route, movie("item.mov"), situation.newPlayers);
            HXAlert::setAlertDidAppearHandler(nullptr);

            // The front document is read after the route has run, so it shows which document came
            // forward.
            auto current = std::dynamic_pointer_cast<MVPMovieDocument>(controller->currentDocument());
            switch (route.outcomes[s]) {
            case Outcome::Forward:
                EXPECT_EQ(documents().size(), before);
                EXPECT_EQ(fileOf(front), "a.mov");
                EXPECT_EQ(current, elsewhere) << "the open document comes forward";
                break;
            // The front player took the new movie without adding a document; an alert must appear
            // only for ReplaceAfterAsking.
            case Outcome::Replace:
            case Outcome::ReplaceAfterAsking:
                EXPECT_EQ(documents().size(), before);
                EXPECT_EQ(fileOf(front), "item.mov");
                EXPECT_EQ(asked, route.outcomes[s] == Outcome::ReplaceAfterAsking ? 1 : 0);
                break;
            // A new, unedited player holds item.mov and the front player keeps a.mov.
            case Outcome::New:
                EXPECT_EQ(documents().size(), before + 1);
                EXPECT_EQ(fileOf(front), "a.mov");
                EXPECT_EQ(fileOf(documents().back()), "item.mov");
                EXPECT_FALSE(documents().back()->isDocumentEdited());
                break;
            case Outcome::Nothing:
                EXPECT_EQ(documents().size(), before);
                EXPECT_EQ(fileOf(front), "a.mov");
                EXPECT_EQ(current, front);
                break;
            }
            EXPECT_TRUE(openErrors.empty());
            // Tearing down and setting up again gives the next route and situation an empty
            // document list and fresh preferences.
            TearDown();
            SetUp();
        }
    }
}

TEST_F(ShellOpenRoutesTest, WhatComesWhileTheFrontPlayerShowsASheetOpensInANewPlayer)
{
    // The front player shows the save panel: its movie is neither replaced under the panel nor is the new
    // one lost (the question a replace asks cannot come while the panel is up).
    const Route routes[] = { Route::File, Route::DataReference, Route::Script, Route::RecentMenu };
    // While the save sheet is attached, each route must open a new player even with the
    // new-players preference off, whether or not the front is edited.
    for (Route route : routes) {
        for (bool edited : { false, true }) {
            SCOPED_TRACE(std::string("route ") + std::to_string(int(route)) + (edited ? ", edited" : ""));
            auto front = openPlayer("a.mov");
            if (edited)
                front->updateChangeCount(HXChangeDone);
            setPreference(kGeneralPreferenceOpenMoviesInNewPlayers, false);
            // A null argument is enough to bring up the save panel as a sheet on the player's
            // window.
            front->saveDocumentAs(nullptr);
            auto window = front->windowForSheet();
            ASSERT_TRUE(window && window->attachedSheet());
            ASSERT_EQ(delegate->currentMovieDocumentExcludingContentGuide(), front);
            size_t before = documents().size();

            open(route, movie("item.mov"), false);
            EXPECT_EQ(documents().size(), before + 1);
            EXPECT_EQ(fileOf(documents().back()), "item.mov");
            EXPECT_EQ(fileOf(front), "a.mov");
            EXPECT_EQ(front->isDocumentEdited(), edited);
            EXPECT_TRUE(window->attachedSheet()) << "the save panel stays up";
            EXPECT_TRUE(openErrors.empty());
            // The sheet is ended with Abort so teardown finds no sheet still attached.
            window->endSheet(window->attachedSheet(), HXModalResponseAbort);
            TearDown();
            SetUp();
        }
    }
}

TEST_F(ShellOpenRoutesTest, AReplacingMovieGetsItsOwnSizeNotTheOldOnes)
{
    // A wide movie beside the fixtures' 64 x 48 ones.
    auto wide = moviesFolder() / "wide.mov";
    // wide.mov, 160 by 40, is made with ffmpeg only when missing and is reused on later runs.
    if (!std::filesystem::exists(wide)) {
        auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
            "lavfi", "-i", "testsrc=size=160x40:rate=10:duration=0.4", "-c:v", "libx264", "-pix_fmt",
            "yuv420p", wide.string() });
        ASSERT_EQ(made.status, 0);
    }
    const Route routes[] = { Route::File, Route::Favorite, Route::Script };
    for (Route route : routes) {
        SCOPED_TRACE(std::string("route ") + std::to_string(int(route)));
        auto front = openPlayer("a.mov");
        ASSERT_TRUE(front);
        EXPECT_EQ(front->displayedMovieSize(), (HXSize { 64, 48 }));
        setPreference(kGeneralPreferenceOpenMoviesInNewPlayers, false);

        // After a replace, both the user size and the displayed size must follow the new 160 by 40
        // movie, not keep 64 by 48.
        open(route, wide.string(), false);
        ASSERT_EQ(fileOf(front), "wide.mov");
        EXPECT_EQ(front->userSize(), (HXSize { 160, 40 }));
        EXPECT_EQ(front->displayedMovieSize(), (HXSize { 160, 40 })) << "not stretched to the old size";

        // Back to the small one: the window follows again.
        open(route, movie("a.mov"), false);
        ASSERT_EQ(fileOf(front), "a.mov");
        EXPECT_EQ(front->displayedMovieSize(), (HXSize { 64, 48 }));
        TearDown();
        SetUp();
    }
}

TEST_F(ShellOpenRoutesTest, ARecentItemIsNotedAgainAfterOpening)
{
    // The later-noted entry is listed first, so item.mov starts second in Open Recent.
    controller->noteNewRecentDocumentWithAttributes(fileEntry(movie("item.mov")));
    controller->noteNewRecentDocumentWithAttributes(fileEntry("/m/other.mov"));
    auto menu = fileSubmenu(MVPMainMenu::kOpenRecentTitle);
    menu->update();
    // The second item is item.mov; choosing it opens it and puts it first.
    auto index = menu->indexOfItemWithTitle("item.mov");
    // indexOfItemWithTitle gives a negative index when no item has that title.
    ASSERT_GE(index, 0);
    menu->performActionForItemAtIndex(index);
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(fileOf(documents()[0]), "item.mov");
    // Opening the entry notes it again, so item.mov moves to the top of the menu.
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "item.mov");
}

} // namespace
