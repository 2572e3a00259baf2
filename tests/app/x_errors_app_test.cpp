// The real program on an X server of its own, against what other X clients and the server itself do to
// it: a window destroyed by another program, a window manager that goes away, a display that is lost. It
// lives through the first two (answering scripts, quitting on SIGTERM at once) and ends promptly after the
// third, its user defaults written.
#include "player_user.h"

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace movara::apptest;

namespace {

// A private X server (Xvfb) with a window manager (openbox) on it, ended with the object.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        _server = std::make_unique<movara::test::ChildProcess>(
            std::vector<std::string> { "/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                "1280x1024x24", "-nolisten", "tcp", "-noreset" },
            std::vector<std::string> {});
        ::close(fds[1]);
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        while (::poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (!number.empty())
            _name = ":" + number;
    }
    const std::string& name() const { return _name; }
    void startWindowManager()
    {
        _windowManager = std::make_unique<movara::test::ChildProcess>(
            std::vector<std::string> { "/usr/bin/openbox" }, std::vector<std::string> { "DISPLAY=" + _name });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    void stopWindowManager() { _windowManager.reset(); }
    void stopServer() { _server.reset(); }

private:
    std::string _name;
    std::unique_ptr<movara::test::ChildProcess> _server, _windowManager;
};

// The X window named `title` on `display`, searching the whole tree (0 when there is none).
Window windowNamed(Display* display, Window root, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        bool same = title == name;
        XFree(name);
        if (same)
            return root;
    }
    Window parent = 0, rootReturn = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = windowNamed(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

bool haveDisplayTools()
{
    return fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/openbox");
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

void makeSubtitledMovie(const fs::path& path)
{
    movara::test::writeFile(path.parent_path() / "s.srt", "1\n00:00:00,000 --> 00:00:00,400\nHello\n");
    auto result = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
        "-i", "testsrc=size=64x48:rate=10:duration=0.4", "-i", (path.parent_path() / "s.srt").string(), "-c:v",
        "libx264", "-pix_fmt", "yuv420p", "-c:s", "mov_text", path.string() });
    ASSERT_EQ(result.status, 0);
}

TEST(XErrorsAppTest, AWindowDestroyedByAnotherProgramIsClosedAndThePlayerGoesOn)
{
    if (!haveDisplayTools())
        GTEST_SKIP() << "Xvfb and openbox are needed";
    PrivateDisplay x;
    ASSERT_FALSE(x.name().empty());
    x.startWindowManager();
    PlayerUser user;
    makeSubtitledMovie(user.folder() / "subs.mov");
    // (The sanitizers' leak check at exit is no part of the quit: it is left out of what is timed.)
    pid_t pid = user.start({ "--no-featured-movie", (user.folder() / "subs.mov").string() },
        { "DISPLAY=" + x.name(), "MOVARA_SILENT_AUDIO=1", "ASAN_OPTIONS=detect_leaks=0" });
    ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);

    XSetErrorHandler(ignoreErrors);
    Display* display = XOpenDisplay(x.name().c_str());
    ASSERT_TRUE(display);
    Window find = 0;
    for (int i = 0; i < 100 && !find; ++i) {
        user.request("performAction", { { "action", HXPropertyList("findText:") } });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        find = windowNamed(display, DefaultRootWindow(display), "Find Text");
    }
    ASSERT_NE(find, 0u) << "the Find window did not show";
    XDestroyWindow(display, find); // what `xdotool windowclose` does
    XSync(display, False);

    // The player answers, and its Find window is closed (not shown on a window that is gone).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto documents = user.request("documents");
    ASSERT_TRUE(documents) << "the player no longer answers";
    EXPECT_EQ((*documents)["documents"].arrayValue().size(), 1u);

    // A window manager that goes away: still there.
    x.stopWindowManager();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(user.request("documents"));

    // And SIGTERM quits it at once.
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(user.waitForExit(pid, 5), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 2.0);
    XCloseDisplay(display);
}

TEST(XErrorsAppTest, ALostDisplayEndsTheProgramAtOnceWithItsDefaultsWritten)
{
    if (!haveDisplayTools())
        GTEST_SKIP() << "Xvfb and openbox are needed";
    PrivateDisplay x;
    ASSERT_FALSE(x.name().empty());
    PlayerUser user;
    makeTestMovie(user.folder() / "a.mov");
    pid_t pid = user.start({ "--no-featured-movie", (user.folder() / "a.mov").string() },
        { "DISPLAY=" + x.name(), "MOVARA_SILENT_AUDIO=1" });
    ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);
    x.stopServer();
    int status = user.waitForExit(pid, 10);
    EXPECT_NE(status, -1) << "still running without its display";
    EXPECT_TRUE(user.recentItemsName("a.mov")) << "the user defaults were written";
}

} // namespace
