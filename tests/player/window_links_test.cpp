// Links in a movie shown in the standard player window: a click on the line a text track shows follows the
// link under it, a click anywhere on the picture follows an href track's link; a link to a movie goes to the
// application (which opens it in a player), one to a web page to the desktop's opener; a press that moves
// away, or a click beside the line, follows nothing.
#include "window_test_fixture.h"

#include "core/application_services.h"
#include "core/preferences.h"
#include "tests/document/movie_links_test_support.h"

#include "platform/basekit/user_defaults.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/movie_links.h"

namespace {

using movara::test::PlayerWindowTest;

// The application as the movie's links reach it: the movies it was asked to open.
class LinkApplication : public HXObject, public HXApplicationDelegate, public MVPApplicationServices {
public:
    bool createMovieDocumentWithURL(const HXURL& url, bool) override
    {
        opened.push_back(url.absoluteString());
        return true;
    }
    bool createMovieDocumentWithURL(const HXURL& url, bool newPlayer, bool) override
    {
        return createMovieDocumentWithURL(url, newPlayer);
    }
    bool createMovieDocumentWithDataRef(const MVDataReference&, bool) override { return false; }
    bool proAppsAreInstalled() override { return false; }
    std::vector<std::string> opened;
};

class WindowLinksTest : public PlayerWindowTest {
protected:
    void SetUp() override
    {
        ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 0);
        PlayerWindowTest::SetUp();
        // Text tracks are subtitles: shown only when the preferences say so.
        HXUserDefaults::standardUserDefaults().setBool(true, kGeneralPreferenceShowSubtitles);
        HXApplication::sharedApplication()->setDelegate(application);
        HXWorkspace::sharedWorkspace().setURLOpener([this](const std::string& url) {
            desktop.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        HXWorkspace::sharedWorkspace().setURLOpener(nullptr);
        HXApplication::sharedApplication()->setDelegate(nullptr);
        HXUserDefaults::standardUserDefaults().removeObjectForKey(kGeneralPreferenceShowSubtitles);
        PlayerWindowTest::TearDown();
    }

    // A picture movie of five seconds whose text track shows `line` with a link to `url` under it, or whose
    // href track links to `url` (shown nowhere).
    void open(const std::string& url, bool href)
    {
        auto movie = movara::test::windowTestMovie(320, 240, 150);
        const std::string line = "Follow the link";
        std::vector<MVBytes> samples;
        for (int i = 0; i < 5; ++i) {
            if (href) {
                samples.push_back(MVMakeTextSample("<" + url + ">"));
            } else {
                MVBytes sample = MVMakeTextSample(line);
                MVBytes atom = MVMakeTextLinkAtom(0, uint16_t(line.size()), url);
                sample.insert(sample.end(), atom.begin(), atom.end());
                samples.push_back(sample);
            }
        }
        auto track = movara::test::document::addTextTrack(*movie, samples, href ? MVHrefTrackName : nullptr);
        if (href)
            track->setEnabled(false);
        doc = openDocument(movie);
        controller = controllerOf(doc);
        window = controller->window();
        view = controller->movieView();
        window->makeKeyAndOrderFront();
        // The text of the current time is taken up by the playback's next pass.
        clock->advance(0.1);
        window->displayIfNeeded();
    }

    // A point of the picture at (fx, fy) from its bottom-left corner, in window coordinates.
    HXPoint pictureAt(double fx, double fy)
    {
        HXRect r = view->movieBounds();
        HXPoint p { r.origin.x + r.size.width * fx,
            view->isFlipped() ? r.origin.y + r.size.height * (1 - fy) : r.origin.y + r.size.height * fy };
        return view->convertPointToView(p, nullptr);
    }
    void click(HXPoint down, HXPoint up)
    {
        HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, down);
        HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, up);
        HXApp().processPendingEvents();
    }

    std::shared_ptr<LinkApplication> application = std::make_shared<LinkApplication>();
    std::vector<std::string> desktop;
    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVPMovieWindowController> controller;
    std::shared_ptr<HXWindow> window;
    std::shared_ptr<MVPMovieView> view;
};

TEST_F(WindowLinksTest, AClickOnALinkFollowsIt)
{
    struct Case {
        const char* name;
        std::string url;
        bool href;
        double x, y; // where the click goes, a fraction of the picture from its bottom left
        bool toApplication, toDesktop;
    };
    const Case cases[] = {
        { "a movie linked under the line", "http://127.0.0.1:9/next.mov", false, 0.5, 0.07, true, false },
        { "a web page linked under the line", "http://127.0.0.1:9/page.html", false, 0.5, 0.07, false, true },
        { "beside the line", "http://127.0.0.1:9/next.mov", false, 0.5, 0.8, false, false },
        { "an href track: anywhere on the picture", "http://127.0.0.1:9/next.mov", true, 0.2, 0.8, true,
            false },
        { "a place in the movie itself", "#chapter2", true, 0.5, 0.5, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        application->opened.clear();
        desktop.clear();
        open(c.url, c.href);
        EXPECT_TRUE(view->showsLink());
        EXPECT_FALSE(view->mouseDownCanMoveWindow()) << "the view takes the clicks while a link shows";
        click(pictureAt(c.x, c.y), pictureAt(c.x, c.y));
        EXPECT_EQ(application->opened,
            c.toApplication ? std::vector<std::string> { c.url } : std::vector<std::string> {});
        EXPECT_EQ(desktop, c.toDesktop ? std::vector<std::string> { c.url } : std::vector<std::string> {});
    }
}

TEST_F(WindowLinksTest, APressThatMovesAwayIsNoClick)
{
    open("http://127.0.0.1:9/next.mov", true);
    click(pictureAt(0.5, 0.5), pictureAt(0.8, 0.5));
    EXPECT_TRUE(application->opened.empty());
    // Past the links there is none, and the picture moves the window again.
    doc->movie()->setCurrentTime(MVMakeTime(10 * 600, 600));
    clock->advance(0.1);
    EXPECT_FALSE(view->showsLink());
    EXPECT_TRUE(view->mouseDownCanMoveWindow());
}

} // namespace
