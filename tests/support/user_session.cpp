/*
 * Builds a throwaway desktop for one test. The constructor starts an Xvfb server, an openbox
 * window manager and a private D-Bus daemon for accessibility in that order, waiting for each, and
 * records in _ready whether all came up. Players and scripts run with personEnvironment, which
 * points home, the XDG folders, TMPDIR and the accessibility bus into the session's root. Input
 * and window queries go through UserDisplay, and control positions come from accessibility
 * elements, moved onto the screen by controls(). Most waits poll through waitUntil; after a failed
 * test the destructor saves a screenshot, player logs and the window list before stopping every
 * started process.
 */
#include "user_session.h"

#include "started_processes.h"

#include "platform/basekit/user_defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace movara::test {

namespace fs = std::filesystem;

namespace {

// Both programs come from the bundle's bin folder, fixed at build time through MOVARA_BUNDLE_DIR.
const std::string kPlayer = std::string(MOVARA_BUNDLE_DIR) + "/bin/movara-player";
const std::string kScript = std::string(MOVARA_BUNDLE_DIR) + "/bin/movara-script";

// A desktop as Debian's openbox sets it up, less its key bindings (which would take keys from the program
// under test) and its menus: new windows get the focus, a click focuses and raises, the title bar moves, the
// edges and Alt+right-drag resize.
constexpr const char* kOpenboxConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>10</strength><screen_edge_strength>20</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast></focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify></theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <doubleClickTime>500</doubleClickTime>
    <context name="Frame">
      <mousebind button="A-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="A-Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="A-Right" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Titlebar Top Right Bottom Left TLCorner TRCorner BRCorner BLCorner">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/><action name="Unshade"/></mousebind>
    </context>
    <context name="Top"><mousebind button="Left" action="Drag"><action name="Resize"><edge>top</edge></action></mousebind></context>
    <context name="Left"><mousebind button="Left" action="Drag"><action name="Resize"><edge>left</edge></action></mousebind></context>
    <context name="Right"><mousebind button="Left" action="Drag"><action name="Resize"><edge>right</edge></action></mousebind></context>
    <context name="Bottom"><mousebind button="Left" action="Drag"><action name="Resize"><edge>bottom</edge></action></mousebind></context>
    <context name="TRCorner BRCorner TLCorner BLCorner">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
    <context name="Iconify">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Iconify"/></mousebind>
    </context>
    <context name="Maximize">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

// The accessibility bus: a D-Bus daemon in the session's folder that anyone of ours may use.
std::string busConfiguration(const fs::path& socket)
{
    // The daemon listens only on the given unix socket, authenticates peers by EXTERNAL, and its
    // default policy lets any connection send, receive and own any name.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
        + socket.string()
        + "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n    <allow own=\"*\"/>\n"
          "  </policy>\n</busconfig>\n";
}

// The first line a program writes to `fd` within `seconds`; empty when none came.
std::string readLine(int fd, double seconds)
{
    // Reads in pieces of up to 256 bytes until a newline has arrived; each round polls for the
    // time left, so the whole call keeps one deadline. A timeout, end of file or read error gives
    // an empty line, and bytes after the first newline are dropped: "12\n" gives "12".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p { fd, POLLIN, 0 };
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return {};
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        line.append(buffer, size_t(n));
    }
    return line.substr(0, line.find('\n'));
}

// Variables of the test's own environment that the programs keep: the sanitizers' settings and the language.
// Without settings of its own the leak checker knows the system libraries' caches as scripts/test tells it.
std::vector<std::string> passedOn()
{
    std::vector<std::string> list;
    for (const char* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LANG", "LC_ALL" })
        if (const char* value = std::getenv(name))
            list.push_back(std::string(name) + "=" + value);
    // The default suppressions are added only when the test's own environment has no LSAN_OPTIONS,
    // so an outside setting always wins.
    if (!std::getenv("LSAN_OPTIONS"))
        list.push_back(std::string("LSAN_OPTIONS=suppressions=") + MOVARA_SOURCE_DIR
            + "/tests/lsan.supp:print_suppressions=0");
    // A language is set only when neither LANG nor LC_ALL comes from outside.
    if (!std::getenv("LANG") && !std::getenv("LC_ALL"))
        list.push_back("LANG=C.UTF-8");
    return list;
}

std::string trimmed(std::string text)
{
    // Only trailing newlines and spaces go: "1.5 \n" becomes "1.5", while tabs and leading spaces
    // stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

UserSession::UserSession()
    : _home(_root / "home")
    , _runtime(_root / "runtime")
    , _processes(std::make_unique<StartedProcesses>())
{
    for (const auto& folder :
        { _home / ".config", _home / ".local" / "share", _home / ".cache", _runtime, _root / "tmp" })
        fs::create_directories(folder);
    // The runtime folder is narrowed to owner-only access, as the XDG base directory rules require
    // of XDG_RUNTIME_DIR.
    fs::permissions(_runtime, fs::perms::owner_all);
    // The && chain skips every later service once one fails, since openbox needs the display.
    _ready = startDisplay() && startWindowManager() && startAccessibilityBus();
}

UserSession::~UserSession()
{
    // Evidence is gathered first, while the display and the players are still alive.
    if (::testing::Test::HasFailure())
        keepEvidence();
    // Both connections are closed before stopAll ends the servers they talk to.
    _accessibility.reset();
    _display.reset();
    _processes->stopAll();
}

bool UserSession::startDisplay()
{
    int ready[2];
    // Xvfb picks a free display number and, once ready, writes it with a newline to the descriptor
    // given by -displayfd; the write end is the one descriptor kept open in the child.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    _processes->start({ "/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                          "1920x1080x24", "-nolisten", "tcp", "-noreset" },
        { "PATH=/usr/bin:/bin" }, { .folder = {}, .errors = _root / "xvfb.log", .keptDescriptor = ready[1] });
    // The parent's copy of the write end is closed so that, if Xvfb dies, readLine sees end of
    // file at once rather than waiting all 20 s.
    close(ready[1]);
    std::string number = readLine(ready[0], 20);
    close(ready[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start: " << readFile(_root / "xvfb.log");
        return false;
    }
    // A number read as "12" gives the display name ":12".
    _displayName = ":" + number;
    _display = std::make_unique<UserDisplay>(_displayName);
    if (!_display->isOpen()) {
        ADD_FAILURE() << "cannot reach the X server " << _displayName;
        return false;
    }
    return true;
}

bool UserSession::startWindowManager()
{
    fs::create_directories(_home / ".config" / "openbox");
    auto configuration = _home / ".config" / "openbox" / "rc.xml";
    writeFile(configuration, kOpenboxConfiguration);
    auto environment = personEnvironment();
    // openbox gets the person's environment, so it reaches this session's display and reads its
    // configuration from the session's home.
    _processes->start({ "/usr/bin/openbox", "--sm-disable", "--config-file", configuration.string() },
        environment, { .folder = _home, .errors = _root / "openbox.log", .keptDescriptor = -1 });
    // The manager counts as started once it has announced itself on the screen, within 20 s.
    if (!waitUntil([&] { return _display->hasWindowManager(); }, 20)) {
        ADD_FAILURE() << "openbox did not start: " << readFile(_root / "openbox.log");
        return false;
    }
    return true;
}

bool UserSession::startAccessibilityBus()
{
    auto configuration = _root / "accessibility-bus.conf";
    writeFile(configuration, busConfiguration(_root / "accessibility-bus"));
    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0)
        return false;
    // --print-address writes the bus address as one line to the pipe, read the same way as the
    // display number.
    _processes->start(
        { "/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + configuration.string(),
            "--print-address=" + std::to_string(address[1]) },
        { "PATH=/usr/bin:/bin" },
        { .folder = {}, .errors = _root / "bus.log", .keptDescriptor = address[1] });
    close(address[1]);
    _busAddress = readLine(address[0], 20);
    close(address[0]);
    if (_busAddress.empty()) {
        ADD_FAILURE() << "the accessibility bus did not start: " << readFile(_root / "bus.log");
        return false;
    }
    _accessibility = std::make_unique<UserAccessibility>(_busAddress);
    // The session is still not ready when the daemon printed an address but the client cannot
    // connect to it.
    return _accessibility->isConnected();
}

std::vector<std::string> UserSession::personEnvironment() const
{
    std::vector<std::string> environment { "DISPLAY=" + _displayName, "HOME=" + _home.string(),
        "XDG_CONFIG_HOME=" + (_home / ".config").string(),
        "XDG_DATA_HOME=" + (_home / ".local" / "share").string(),
        "XDG_CACHE_HOME=" + (_home / ".cache").string(), "XDG_RUNTIME_DIR=" + _runtime.string(),
        // The player's passing files (job and share folders) go with the session's, even when it is ended
        // before it could remove them.
        "TMPDIR=" + (_root / "tmp").string(),
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "AT_SPI_BUS_ADDRESS=" + _busAddress,
        // No session bus: nothing of the machine's own desktop reaches the person's.
        "DBUS_SESSION_BUS_ADDRESS=disabled:" };
    // The passed-on variables go last; startPlayer removes entries by name, so their order does
    // not decide which value a player sees.
    auto kept = passedOn();
    environment.insert(environment.end(), kept.begin(), kept.end());
    return environment;
}

fs::path UserSession::configFolder() const
{
    return _home / ".config" / "movara-player";
}

void UserSession::setPreferences(const HXPropertyList::Dictionary& values)
{
    fs::create_directories(configFolder());
    // This is the same file storedPreferences reads, named by the defaults identifier in the
    // player's configuration folder.
    auto path = configFolder() / (std::string(HXUserDefaults::defaultIdentifier) + ".plist");
    EXPECT_TRUE(HXPropertyList(values).writeToFile(path.string())) << path;
}

void UserSession::setMediaKeys(const HXPropertyList::Dictionary& keys)
{
    fs::create_directories(configFolder());
    EXPECT_TRUE(HXPropertyList(keys).writeToFile((configFolder() / "MediaKeys.plist").string()));
}

HXPropertyList UserSession::storedPreferences() const
{
    auto stored = HXPropertyList::readFromFile(
        (configFolder() / (std::string(HXUserDefaults::defaultIdentifier) + ".plist")).string());
    // A missing or unreadable file gives an empty property list rather than a failure.
    return stored ? *stored : HXPropertyList();
}

fs::path UserSession::makeMovie(const std::string& name, const Movie& movie) const
{
    auto path = _home / name;
    fs::create_directories(path.parent_path());
    const std::string seconds = std::to_string(movie.seconds);
    const std::string format = ":size=" + movie.size + ":rate=" + std::to_string(movie.rate);
    // Colours follow one another in one graph of the picture's input, so that the input numbers stay as
    // they are for a picture of one source.
    std::string picture = movie.pattern + "=duration=" + seconds + format;
    // Each colour gets an equal share of the length: two colours over 6 s make two 3-second
    // sources labelled [c0] and [c1], joined by "concat=n=2:v=1:a=0[out0]".
    if (!movie.colours.empty()) {
        const size_t count = movie.colours.size();
        const double each = double(movie.seconds) / double(count);
        picture.clear();
        std::string labels;
        for (size_t i = 0; i < count; ++i) {
            std::string label = "[c" + std::to_string(i) + "]";
            picture += "color=c=" + movie.colours[i] + format + ":duration=" + std::to_string(each) + label + ";";
            labels += label;
        }
        picture += labels + "concat=n=" + std::to_string(count) + ":v=1:a=0[out0]";
    }
    std::vector<std::string> command { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture };
    // The picture is always input 0 and the sine, when soundRate is positive, input 1, so the
    // caller's inputs are numbered after them.
    if (movie.soundRate > 0)
        command.insert(command.end(),
            { "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=" + std::to_string(movie.soundRate) + ":duration=" + seconds });
    command.insert(command.end(), movie.inputs.begin(), movie.inputs.end());
    // keyFramesOnly uses MPEG-4 with a group of one frame, so every frame is a key frame;
    // otherwise H.264 in yuv420p.
    if (movie.keyFramesOnly)
        command.insert(command.end(), { "-c:v", "mpeg4", "-g", "1", "-q:v", "6" });
    else
        command.insert(command.end(), { "-c:v", "libx264", "-pix_fmt", "yuv420p" });
    if (movie.soundRate > 0)
        command.insert(command.end(), { "-c:a", "aac" });
    // The caller's arguments come after the codec options, so they can override them, and before
    // the path, which ffmpeg takes as the output.
    command.insert(command.end(), movie.arguments.begin(), movie.arguments.end());
    command.push_back(path.string());
    auto result = runCommand(command);
    EXPECT_EQ(result.status, 0) << "ffmpeg could not make " << path;
    // A failed run gives an empty path.
    return result.status == 0 ? path : fs::path();
}

fs::path UserSession::makeSoundFile(const std::string& name, int seconds) const
{
    auto path = _home / name;
    fs::create_directories(path.parent_path());
    auto result = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), path.string() });
    EXPECT_EQ(result.status, 0) << "ffmpeg could not make " << path;
    return path;
}

pid_t UserSession::startPlayer(
    const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    auto env = personEnvironment();
    // The silent-audio setting goes in before the caller's entries, so a caller can replace it
    // like any other.
    env.push_back("MOVARA_SILENT_AUDIO=1");
    // A variable given here replaces the session's of the same name (the first of two would win).
    for (const auto& entry : environment) {
        // The name keeps its '=', so "A=1" removes "A=…" but leaves "AB=…".
        auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<std::string> argv { kPlayer };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Logs are numbered by how many players were started, the first being player-1.log; _players
    // keeps them for keepEvidence.
    auto log = _root / ("player-" + std::to_string(_players.size() + 1) + ".log");
    pid_t pid = _processes->start(argv, env, { .folder = _home, .errors = log, .keptDescriptor = -1 });
    _players.emplace_back(pid, log);
    return pid;
}

XWindowID UserSession::startPlayerWithMovie(const fs::path& movie, const std::vector<std::string>& environment)
{
    // The player titles its window by the movie's file name, which is what is waited for; each of
    // the three steps below adds a failure and returns 0 when it does not happen.
    startPlayer({ "--no-featured-movie", movie.string() }, environment);
    const std::string title = movie.filename().string();
    XWindowID window = waitForWindow(title);
    if (!window) {
        ADD_FAILURE() << "no window \"" << title << "\"";
        return 0;
    }
    if (!activate(window)) {
        ADD_FAILURE() << "the window \"" << title << "\" does not become the active one";
        return 0;
    }
    // A click or a look at a control is only sure to find it once the window's elements are on the bus.
    if (!waitUntil([&] { return controls(window).size() > 1; })) {
        ADD_FAILURE() << "the controls of \"" << title << "\" never reached the accessibility bus";
        return 0;
    }
    return window;
}

int UserSession::waitForExit(pid_t player, double seconds)
{
    return _processes->waitForExit(player, seconds);
}

CommandResult UserSession::script(const std::vector<std::string>& arguments) const
{
    // env -i clears the test's own environment, so the script sees only the session's variables,
    // passed as NAME=value words before the program.
    std::vector<std::string> argv { "/usr/bin/env", "-i" };
    auto environment = personEnvironment();
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(kScript);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv);
}

std::string UserSession::get(const std::string& path) const
{
    auto result = script({ "get", path });
    // A failing script and an empty value both give an empty string.
    return result.status == 0 ? trimmed(result.output) : std::string();
}

bool UserSession::becomes(const std::string& path, const std::string& value, double seconds) const
{
    return waitUntil([&] { return get(path) == value; }, seconds);
}

XWindowID UserSession::fullScreenWindow() const
{
    // Full screen means the client frame equals the whole screen exactly; the first such window,
    // counting from the bottom, is returned.
    for (const auto& window : _display->windows())
        if (_display->frame(window.id) == _display->screen())
            return window.id;
    return 0;
}

XWindowID UserSession::findWindow(const std::string& title) const
{
    auto found = findWindows(title);
    return found.empty() ? 0 : found.front();
}

std::vector<XWindowID> UserSession::findWindows(const std::string& title) const
{
    std::vector<XWindowID> found;
    if (_display)
        for (const auto& window : _display->windows())
            if (window.title == title)
                found.push_back(window.id);
    return found;
}

XWindowID UserSession::waitForWindow(const std::string& title, double seconds)
{
    XWindowID found = 0;
    waitUntil([&] { return (found = findWindow(title)) != 0; }, seconds);
    return found;
}

XWindowID UserSession::waitForSheet(XWindowID window, double seconds)
{
    XWindowID sheet = 0;
    waitUntil(
        [&] {
            // A sheet is told from its parent by carrying the same title; the last other match,
            // the topmost, wins, and the title is fetched again at each round.
            for (XWindowID other : findWindows(_display->title(window)))
                if (other != window)
                    sheet = other;
            return sheet != 0;
        },
        seconds);
    return sheet;
}

double UserSession::probedDuration(const std::filesystem::path& movie)
{
    auto probe = runCommand(
        { "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movie.string() });
    // -1 when ffprobe fails or prints nothing; atof reads the leading number of a line such as
    // "12.000000".
    return probe.status == 0 && !probe.output.empty() ? std::atof(probe.output.c_str()) : -1;
}

ScreenPoint UserSession::menuItem(const ScreenRect& menu, int row)
{
    constexpr int padding = 4;
    // Rows count from the top when non-negative and from the bottom when negative: with an item
    // height of 20 and a menu at y 100 and 200 high, row 0 centres at 114 and row -1 at 286.
    int top = row >= 0 ? menu.y + padding + row * kMenuItemHeight
                       : menu.y + menu.height - padding + row * kMenuItemHeight;
    return { menu.x + menu.width / 2, top + kMenuItemHeight / 2 };
}

ScreenRect UserSession::settledFrame(XWindowID window, double quiet)
{
    using Clock = std::chrono::steady_clock;
    // Each change of the frame restarts the quiet time; if waitUntil's time runs out first, the
    // last frame seen is returned anyway.
    ScreenRect last = frame(window);
    auto since = Clock::now();
    waitUntil([&] {
        ScreenRect now = frame(window);
        if (now != last) {
            last = now;
            since = Clock::now();
        }
        return Clock::now() - since > std::chrono::duration<double>(quiet);
    });
    return last;
}

std::vector<std::string> UserSession::windowTitles() const
{
    std::vector<std::string> titles;
    if (_display)
        for (const auto& window : _display->windows())
            titles.push_back(window.title);
    return titles;
}

bool UserSession::activate(XWindowID window)
{
    // Asked again now and then: a window the manager has not taken on yet ignores the first request, and a
    // program still at work on an earlier click may bring its own window forward after ours. The window
    // counts once it has stayed the active one for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (_display->activeWindow() != window) {
            _display->requestActivation(window);
            if (!waitUntil([&] { return _display->activeWindow() == window; }, 0.5))
                continue;
        }
        if (!waitUntil([&] { return _display->activeWindow() != window; }, 0.4))
            return true;
    }
    return false;
}

XWindowID UserSession::openWindow(
    XWindowID from, const std::string& keys, const std::string& title, double seconds)
{
    if (!activate(from))
        return 0;
    // The keys go to `from`, which activate has just made active; the window they open must also
    // become active to count.
    key(keys);
    XWindowID opened = waitForWindow(title, seconds);
    return opened && activate(opened) ? opened : 0;
}

void UserSession::key(const std::string& keys)
{
    EXPECT_TRUE(_display->key(keys)) << keys;
}
void UserSession::holdKeys(const std::string& keys)
{
    EXPECT_TRUE(_display->keyDown(keys)) << keys;
}
void UserSession::releaseKeys(const std::string& keys)
{
    EXPECT_TRUE(_display->keyUp(keys)) << keys;
}
void UserSession::type(const std::string& text)
{
    EXPECT_TRUE(_display->type(text)) << text;
}
void UserSession::moveMouse(ScreenPoint to)
{
    EXPECT_TRUE(_display->moveMouse(to));
}
void UserSession::mouseDown(int button)
{
    EXPECT_TRUE(_display->mouseDown(button));
}
void UserSession::mouseUp(int button)
{
    EXPECT_TRUE(_display->mouseUp(button));
}

void UserSession::click(ScreenPoint at, int button)
{
    // The pointer moves first because the display clicks wherever the pointer is.
    moveMouse(at);
    EXPECT_TRUE(_display->click(button, 1));
}

void UserSession::doubleClick(ScreenPoint at)
{
    moveMouse(at);
    EXPECT_TRUE(_display->click(1, 2));
}

void UserSession::drag(ScreenPoint from, ScreenPoint to, const std::string& modifiers, int steps)
{
    moveMouse(from);
    // Modifiers are held before the press and let go only after the release, so they cover the
    // whole drag.
    if (!modifiers.empty())
        holdKeys(modifiers);
    mouseDown(1);
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // A hand takes a little while between two positions; a program may tell a drag from a click by it.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        // Positions are interpolated with integer division and the last one lands exactly on `to`:
        // from (0, 0) to (100, 50) in 4 steps gives (25, 12), (50, 25), (75, 37), (100, 50).
        moveMouse({ from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps });
    }
    mouseUp(1);
    if (!modifiers.empty())
        releaseKeys(modifiers);
}

std::vector<AccessibleElement> UserSession::controls(XWindowID window)
{
    std::vector<AccessibleElement> list;
    ScreenRect origin = frame(window);
    if (origin.isEmpty())
        return list;
    // Elements are looked up by the window's title and client size; the first in the list stands
    // for the window itself.
    list = _accessibility->elements(_display->title(window), origin.width, origin.height);
    if (list.empty())
        return list;
    // The program measures its window with the title bar the window manager draws (as its toolkit measures
    // a frame), so its elements' offsets from the window's top count that bar, which the X window does not
    // hold: the difference of the two heights.
    int titleBar = std::max(0, list.front().frame.height - origin.height);
    for (auto& element : list) {
        element.frame.x += origin.x;
        element.frame.y += origin.y - titleBar;
    }
    // The window's own element takes the client frame after the shift, so its title bar is not
    // counted.
    list.front().frame = origin;
    return list;
}

ScreenRect UserSession::controlFrame(XWindowID window, const std::string& name, const std::string& role)
{
    // depth > 0 skips the window's own element, an empty role matches any role, and elements with
    // an empty frame are passed over; the first match in list order wins.
    for (const auto& element : controls(window))
        if (element.depth > 0 && element.name == name && (role.empty() || element.role == role)
            && !element.frame.isEmpty())
            return element.frame;
    return {};
}

ScreenRect UserSession::waitForControl(
    XWindowID window, const std::string& name, const std::string& role, double seconds)
{
    ScreenRect found;
    waitUntil([&] { return !(found = controlFrame(window, name, role)).isEmpty(); }, seconds);
    return found;
}

ScreenRect UserSession::waitForChapterPopUp(XWindowID window)
{
    ScreenRect popUp;
    // The last combo box in list order wins, and the result is reset at each round so a vanished
    // one is not kept.
    waitUntil([&] {
        popUp = {};
        for (const auto& element : controls(window))
            if (element.role == "combo box" && element.depth > 0)
                popUp = element.frame;
        return !popUp.isEmpty();
    });
    return popUp;
}

bool UserSession::clickControl(XWindowID window, const std::string& name, const std::string& role)
{
    ScreenRect where = waitForControl(window, name, role);
    if (where.isEmpty())
        return false;
    click(where.center());
    return true;
}

bool UserSession::showsText(XWindowID window, const std::string& text)
{
    // A plain substring search over every name, the window's own element included.
    for (const auto& element : controls(window))
        if (element.name.find(text) != std::string::npos)
            return true;
    return false;
}

bool UserSession::waitUntil(const std::function<bool()>& condition, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The condition is checked before the deadline, so zero seconds still gives one try; a
        // slow condition can run past the deadline, and rounds are 20 ms apart.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void UserSession::keepEvidence()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "session";
    // Test names of parameterized tests hold '/', which would otherwise make sub-folders of the
    // file names.
    for (char& c : name)
        if (c == '/')
            c = '_';
    fs::path folder = fs::path(MOVARA_TEST_BINARY_DIR) / "user-failures";
    // Folder and copy errors land in this error_code and are ignored, so gathering evidence cannot
    // throw from the destructor.
    std::error_code error;
    fs::create_directories(folder, error);
    auto shot = folder / (name + ".png");
    if (_display && _display->isOpen() && _display->savePNG(shot))
        std::cerr << "The screen when the test failed: " << shot.string() << "\n";
    std::cerr << "The session ran for "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - _started).count()
              << " s.\n";
    for (const auto& [pid, log] : _players) {
        fs::copy_file(log, folder / (name + "." + log.filename().string()),
            fs::copy_options::overwrite_existing, error);
        // A wait of 0 s takes the status of an ended player without blocking; a negative status is
        // reported as still running.
        int status = _processes->isRunning(pid) ? _processes->waitForExit(pid, 0) : 0;
        std::cerr << "Player " << pid
                  << (status < 0 ? " still runs" : " has ended, status " + std::to_string(status))
                  << "; its log: " << (folder / (name + "." + log.filename().string())).string() << "\n";
    }
    // The window list gives each managed window's title with its client frame, bottom to top.
    if (_display && _display->isOpen()) {
        std::cerr << "Windows on the screen:";
        for (const auto& window : _display->windows())
            std::cerr << " \"" << window.title << "\" " << _display->frame(window.id) << ";";
        std::cerr << "\n";
    }
}

} // namespace movara::test
