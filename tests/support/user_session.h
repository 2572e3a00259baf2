#pragma once
// UserSession: one person at one desktop, for the tests labelled "user" (files named *_user_test.cpp, each
// folder's into a program <folder>_user_tests). It starts an X server of its own (Xvfb, 1920x1080x24, on a
// display it finds free), the openbox window manager with a configuration of its own and a private
// accessibility bus; the player is the test build's movara-player with its own HOME, XDG folders and silent
// sound. Everything a test does goes in through the X server as a person's keys and mouse would (XTest);
// controls are found where the program's accessibility tree says they are. Every process it started ends
// with it, and a failing test leaves its screenshot and the player's log in tests/user-failures/ of the
// build.
//
//   movara::test::UserSession session;
//   session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
//   auto window = session.startPlayerWithMovie(session.makeMovie("clip.mov", 4)); // 0 if it never shows
//   ASSERT_TRUE(window);
//   ASSERT_TRUE(session.clickControl(window, "Play", "push button")); // accessible name, role if needed
//   session.key("End"); // keys as xdotool names them: "ctrl+w", "shift+Right", "Home End"
//   EXPECT_TRUE(session.becomes("movies[1].currentTime", "4000")); // movara-script get, polled
//
// Also: type("text"), click(point), doubleClick(point), drag(from, to, "shift"), mouseDown()/moveMouse()/
// mouseUp(), frame(window) and outerFrame(window) (with the decoration), workArea(), controls(window) (every
// element with its frame on the screen), screenshot(path), meanColour(rect), script({...}) (movara-script:
// output and exit status). Wait for what should happen with waitUntil, which polls; never sleep. Act through
// keys, clicks and menus; read values back with get() only to check what the person would see.
#include "test_support.h"
#include "user_accessibility.h"
#include "user_display.h"

#include "platform/basekit/property_list.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace movara::test {

class StartedProcesses;

class UserSession {
public:
    UserSession();
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // The X server, the window manager and the accessibility bus are up (a failure has been added if not).
    bool isReady() const { return _ready; }
    const std::string& displayName() const { return _displayName; }

    // The person's folders: HOME, and under it the XDG folders (.config, .local/share, .cache).
    const std::filesystem::path& home() const { return _home; }
    std::filesystem::path configFolder() const; // the player's, in $XDG_CONFIG_HOME
    // The player's preferences and media keys, written before it starts; and its preferences as last saved.
    void setPreferences(const HXPropertyList::Dictionary& values);
    void setMediaKeys(const HXPropertyList::Dictionary& keys);
    HXPropertyList storedPreferences() const;

    // A movie fixture made with the ffmpeg CLI. The inputs, in this order: the picture (input 0), the tone
    // when there is one (input 1), then `inputs`; a movie of one picture and one tone needs no maps.
    struct Movie {
        int seconds = 60;
        std::string size = "160x120";
        int rate = 10;
        // The picture: ffmpeg's source of that name ("testsrc", "testsrc2"), or, when `colours` are given,
        // each of them (ffmpeg's names: "red", "blue") in turn for an equal share of `seconds`, so that what
        // the screen shows tells the time and the picture's treatment.
        std::string pattern = "testsrc";
        std::vector<std::string> colours {};
        // A 440 Hz tone as long as the picture, sampled at this rate (0: none).
        int soundRate = 8000;
        // Every picture a key frame (MPEG-4), or H.264 as ffmpeg writes it, its pictures predicted from
        // others.
        bool keyFramesOnly = true;
        // More inputs with their own options ("-i", "lines.srt"), and options for the output (maps,
        // metadata, the codecs of the added streams), which come after the maker's own and so override them.
        std::vector<std::string> inputs {};
        std::vector<std::string> arguments {};
    };
    // Small fixtures made with the ffmpeg CLI at `name` in the person's home (its folders made): a movie, by
    // default a 160x120 test picture at 10 frames a second, each a key frame, with a tone (an empty path
    // when ffmpeg fails); or a sound file of the name's type.
    std::filesystem::path makeMovie(const std::string& name, const Movie& movie) const;
    std::filesystem::path makeMovie(const std::string& name, int seconds = 60) const
    {
        return makeMovie(name, Movie { .seconds = seconds });
    }
    std::filesystem::path makeSoundFile(const std::string& name, int seconds = 60) const;
    // A movie's length in seconds as ffprobe reads it, or -1 when ffprobe cannot read it.
    static double probedDuration(const std::filesystem::path& movie);

    // Starts the test build's movara-player with `arguments` and, beside the session's, `environment`
    // ("NAME=value", replacing the session's of that name); its standard error goes to a log of its own.
    // The process id.
    pid_t startPlayer(
        const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
    // Starts the player on `movie` (without the featured movie, with `environment` as startPlayer takes it)
    // and makes its window, titled with the file's name, the active one, its controls on the accessibility
    // bus: that window, or 0 (with a failure added) when it never got so far.
    XWindowID startPlayerWithMovie(
        const std::filesystem::path& movie, const std::vector<std::string>& environment = {});
    // Its exit status within `seconds` (128 + the signal), or -1 while it runs.
    int waitForExit(pid_t player, double seconds);
    // movara-script with `arguments`, as the person would run it in a terminal of the session.
    CommandResult script(const std::vector<std::string>& arguments) const;
    // What `movara-script get PATH` prints, without the line end; empty when it fails.
    std::string get(const std::string& path) const;
    // Whether `get(path)` comes to print `value` within `seconds`.
    bool becomes(const std::string& path, const std::string& value, double seconds = 20) const;

    // The windows on the screen by title (exactly), 0 when there is none; waitForWindow gives it time to
    // come.
    XWindowID findWindow(const std::string& title) const;
    // Every window of that title, bottom to top (a sheet goes by its window's title).
    std::vector<XWindowID> findWindows(const std::string& title) const;
    XWindowID waitForWindow(const std::string& title, double seconds = 60);
    std::vector<std::string> windowTitles() const;
    // The sheet on `window`: the other window of its title, once there is one.
    XWindowID waitForSheet(XWindowID window, double seconds = 20);
    // The pop-up menus showing (a pop-up button's, a menu bar's), bottom to top.
    std::vector<ScreenRect> menus() const { return _display->menus(); }
    // The middle of row `row` of the menu framed by `menu`: 0 the first, -1 the last (counted from the
    // bottom), with no separator between. Rows are kMenuItemHeight high, inside 4 points of padding.
    static constexpr int kMenuItemHeight = 20;
    static ScreenPoint menuItem(const ScreenRect& menu, int row);
    // Makes `window` the active one, as a click on its task bar entry does, and waits until it has the keys
    // and keeps them.
    bool activate(XWindowID window);
    // Types `keys` at `from` (made the active window first), waits for the window titled `title` they open
    // and makes it the active one, so that what is typed next goes to it: that window, or 0.
    XWindowID openWindow(XWindowID from, const std::string& keys, const std::string& title, double seconds = 20);
    XWindowID activeWindow() const { return _display->activeWindow(); }
    // The window that covers the whole screen (a movie presented full screen), or 0.
    XWindowID fullScreenWindow() const;
    // A window of another program in front of the player's (a person working elsewhere meanwhile).
    XWindowID showOtherProgramWindow(const std::string& title)
    {
        return _display->showOtherWindow(title, { 200, 200, 800, 600 });
    }
    ScreenRect frame(XWindowID window) const { return _display->frame(window); }
    ScreenRect outerFrame(XWindowID window) const { return _display->outerFrame(window); }
    // The frame of `window` once it has stayed the same for `quiet` seconds (a window manager places a new
    // window, a size chosen from a menu is animated).
    ScreenRect settledFrame(XWindowID window, double quiet = 0.8);
    ScreenRect workArea() const { return _display->workArea(); }

    // Keys named as xdotool names them, pressed in turn ("ctrl+w", "End Home"); held and let go.
    void key(const std::string& keys);
    void holdKeys(const std::string& keys);
    void releaseKeys(const std::string& keys);
    void type(const std::string& text);

    void moveMouse(ScreenPoint to);
    void click(ScreenPoint at, int button = 1);
    void doubleClick(ScreenPoint at);
    void mouseDown(int button = 1);
    void mouseUp(int button = 1);
    // Presses at `from`, moves to `to` in `steps` steps and lets go, holding `modifiers` ("shift",
    // "ctrl+alt").
    void drag(ScreenPoint from, ScreenPoint to, const std::string& modifiers = {}, int steps = 10);

    // The elements of `window` as its program tells the accessibility bus, with their frames on the screen.
    std::vector<AccessibleElement> controls(XWindowID window);
    // The frame on the screen of the element named `name` (of `role` when given); empty when there is none.
    ScreenRect controlFrame(XWindowID window, const std::string& name, const std::string& role = {});
    ScreenRect waitForControl(
        XWindowID window, const std::string& name, const std::string& role = {}, double seconds = 20);
    // The chapter pop-up of the player window `window` (the combo box inside its controls) once it shows;
    // empty when it never does.
    ScreenRect waitForChapterPopUp(XWindowID window);
    // Clicks the middle of that element; false when it never showed.
    bool clickControl(XWindowID window, const std::string& name, const std::string& role = {});
    // Whether an element of `window` has a name that holds `text` (a line of an alert, a status).
    bool showsText(XWindowID window, const std::string& text);

    bool screenshot(const std::filesystem::path& png) const { return _display->savePNG(png); }
    std::array<double, 3> meanColour(const ScreenRect& rect) const { return _display->meanColour(rect); }

    // Polls `condition` until it holds or `seconds` have gone; whether it held. The default leaves room for
    // a sanitizer build on a machine busy with other tests; only a failing wait takes that long.
    static bool waitUntil(const std::function<bool()>& condition, double seconds = 20);

    UserDisplay& display() { return *_display; }
    UserAccessibility& accessibility() { return *_accessibility; }

private:
    bool startDisplay();
    bool startWindowManager();
    bool startAccessibilityBus();
    std::vector<std::string> personEnvironment() const;
    void keepEvidence();

    TempDir _root;
    std::filesystem::path _home;
    std::filesystem::path _runtime;
    std::string _displayName;
    std::string _busAddress;
    bool _ready = false;
    std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
    std::vector<std::pair<pid_t, std::filesystem::path>> _players; // and their logs
    std::unique_ptr<StartedProcesses> _processes;
    std::unique_ptr<UserDisplay> _display;
    std::unique_ptr<UserAccessibility> _accessibility;
};

} // namespace movara::test
