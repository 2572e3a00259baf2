// Opening what cannot be opened, the recent items and Find, under a person's hands on a desktop of the
// test's own: the alerts name the file, an address that fails (nothing there, or a server that refuses)
// says why and leaves no window and no recent item, a movie opened from the favorites is one recent item,
// a subtitle track has its name, and a search that finds nothing says so.
#include "stream_servers.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using movara::test::AccessibleElement;
using movara::test::UserSession;

// Three seconds at 10 frames a second with sound, the movie header at the end (the ffmpeg tool's layout);
// with `subtitles`, an English subtitle track of two lines (a text track in a .mov movie, a subtitle track in
// a Matroska file).
fs::path makeMovie(const UserSession& session, const std::string& name, bool subtitles = false)
{
    UserSession::Movie movie { .seconds = 3, .soundRate = 44100, .keyFramesOnly = false };
    if (subtitles) {
        auto lines = session.home() / "lines.srt";
        std::ofstream(lines) << "1\n00:00:00,500 --> 00:00:01,500\nHello world\n\n"
                             << "2\n00:00:02,000 --> 00:00:02,800\nThe quick brown fox\n";
        bool movFile = fs::path(name).extension() == ".mov";
        movie.inputs = { "-i", lines.string() };
        movie.arguments = { "-map", "0", "-map", "1", "-map", "2", "-c:s", movFile ? "mov_text" : "srt",
            "-metadata:s:s:0", "language=eng" };
    }
    return session.makeMovie(name, movie);
}

// The player's alerts: the desktop titles them with the program's name; they have no title of their own.
const char* const kAlertTitle = "Movara Player";

// Whether the alert that is up says `text`, as a screen reader reads it (the bus names the alert as its
// title bar does).
bool alertSays(UserSession& session, const std::string& text)
{
    for (const AccessibleElement& element : session.accessibility().elements(kAlertTitle))
        if (element.name.find(text) != std::string::npos)
            return true;
    return false;
}

// An empty folder in the person's home, for a server on the loopback to serve.
fs::path servedFolder(const UserSession& session)
{
    auto served = session.home() / "served";
    fs::create_directories(served);
    return served;
}

// Opens `address` the way a person does, from the Open URL sheet of the player in `window`.
bool openAddress(UserSession& session, movara::test::XWindowID window, const std::string& address)
{
    if (!session.activate(window) || !session.openWindow(window, "ctrl+u", "Open URL"))
        return false;
    session.type(address);
    session.key("Return");
    return true;
}

TEST(OpeningUser, TheAlertForAFileThatCannotBeOpenedNamesIt)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto good = makeMovie(session, "good.mov");
    // Bytes that are no movie, the first part of a movie whose header was at its end, and no file at all.
    auto garbage = session.home() / "random.mov";
    {
        std::ofstream out(garbage, std::ios::binary);
        std::mt19937 bytes(7);
        for (int i = 0; i < 200000; ++i)
            out.put(char(bytes() & 0xFF));
    }
    auto cut = session.home() / "cut.mov";
    {
        std::ifstream in(good, std::ios::binary);
        std::string head(20000, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(cut, std::ios::binary) << head;
    }
    ASSERT_TRUE(session.startPlayerWithMovie(good));

    auto gone = session.home() / "gone.mov"; // never made
    for (const auto& file : { garbage, cut, gone }) {
        SCOPED_TRACE(file.filename().string());
        session.startPlayer({ file.string() });
        auto alert = session.waitForWindow(kAlertTitle, 30);
        ASSERT_TRUE(alert);
        EXPECT_TRUE(session.waitUntil([&] { return alertSays(session, file.filename().string()); }));
        ASSERT_TRUE(session.activate(alert));
        session.key("Return");
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow(kAlertTitle); }));
    }
}

TEST(OpeningUser, AnAddressThatFailsLeavesNoWindowBehindItsAlertAndNoRecentItem)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = makeMovie(session, "here.mov");
    // A server on the loopback with nothing at the address asked for.
    movara::test::RangeServer server(servedFolder(session));
    ASSERT_GT(server.port, 0);
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    ASSERT_TRUE(openAddress(session, window, server.url("missing.mp4")));
    auto alert = session.waitForWindow(kAlertTitle, 30);
    ASSERT_TRUE(alert);
    EXPECT_FALSE(session.findWindow("missing.mp4")) << "an empty player behind the alert";
    ASSERT_TRUE(session.activate(alert));
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow(kAlertTitle); }));
    EXPECT_EQ(session.get("recentItems[*].name"), "[here.mov]");
}

TEST(OpeningUser, AnAddressThatFailsInTheFrontPlayerLeavesItsMovie)
{
    // With new players off the front player's movie is replaced, but only by one that comes: a failed
    // address leaves the movie shown where it was.
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = makeMovie(session, "here.mov");
    auto served = servedFolder(session);
    fs::copy_file(makeMovie(session, "there.mov"), served / "there.mov");
    movara::test::RangeServer server(served);
    ASSERT_GT(server.port, 0);
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(false) } });
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    ASSERT_TRUE(openAddress(session, window, server.url("missing.mp4")));
    auto alert = session.waitForWindow(kAlertTitle, 30);
    ASSERT_TRUE(alert);
    EXPECT_EQ(session.findWindow("here.mov"), window) << "the front movie went behind the alert";
    ASSERT_TRUE(session.activate(alert));
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow(kAlertTitle); }));
    EXPECT_EQ(session.findWindow("here.mov"), window);
    EXPECT_EQ(session.get("movies[*].name"), "[here.mov]");

    // A movie that is there takes its place, in the same window.
    ASSERT_TRUE(openAddress(session, window, server.url("there.mov")));
    EXPECT_TRUE(session.becomes("movies[*].name", "[there.mov]", 30));
    EXPECT_TRUE(session.waitUntil([&] { return session.findWindow("there.mov") == window; }));
}

TEST(OpeningUser, AnAddressWhoseServerRefusesSaysWhyAndLeavesNoWindow)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    // A loopback port that was free a moment ago: connecting to it is refused.
    std::string server;
    {
        movara::test::RangeServer gone(servedFolder(session));
        ASSERT_GT(gone.port, 0);
        server = "127.0.0.1:" + std::to_string(gone.port);
    }
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
    auto window = session.startPlayerWithMovie(makeMovie(session, "here.mov"));
    ASSERT_TRUE(window);

    // A movie file and a stream, neither asked of its server before it opens.
    for (const std::string name : { "refused.mp4", "refused.m3u8" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openAddress(session, window, "http://" + server + "/" + name));
        // Whatever the player asks first (the network's state), it ends with why the movie did not come;
        // no empty player stands behind its alerts.
        bool saidWhy = false;
        for (int alerts = 0; alerts < 3 && !saidWhy; ++alerts) {
            auto alert = session.waitForWindow(kAlertTitle, 30);
            ASSERT_TRUE(alert);
            EXPECT_FALSE(session.findWindow(name)) << "an empty player behind the alert";
            saidWhy = session.waitUntil([&] { return alertSays(session, "refused the connection"); }, 3);
            ASSERT_TRUE(session.activate(alert));
            session.key("Return");
            ASSERT_TRUE(session.waitUntil([&] { return session.findWindow(kAlertTitle) != alert; }));
        }
        EXPECT_TRUE(saidWhy);
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow(kAlertTitle); }));
        EXPECT_FALSE(session.findWindow(name)) << "the failed player stayed";
    }
    EXPECT_EQ(session.get("recentItems[*].name"), "[here.mov]");
}

TEST(OpeningUser, AMovieOpenedFromTheFavoritesIsOneRecentItem)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto favorite = makeMovie(session, "b edited.mov");
    auto other = makeMovie(session, "other.mov");
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
    auto window = session.startPlayerWithMovie(favorite);
    ASSERT_TRUE(window);
    session.key("ctrl+d");
    // The other movie opened meanwhile comes to the front as it opens; only then is the favorite chosen
    // again, so that the keys that follow go to it.
    session.startPlayer({ other.string() });
    auto otherWindow = session.waitForWindow("other.mov");
    ASSERT_TRUE(otherWindow);
    ASSERT_TRUE(session.waitUntil([&] { return session.activeWindow() == otherWindow; }));

    // The favorite closed, and opened again from the Favorites window.
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("b edited.mov"); }));
    ASSERT_TRUE(session.activate(otherWindow));
    session.key("ctrl+alt+d");
    auto favorites = session.waitForWindow("Favorites", 20);
    ASSERT_TRUE(favorites);
    // The list's first row, under its header.
    auto list = session.waitForControl(favorites, "", "tree table");
    ASSERT_FALSE(list.isEmpty());
    session.doubleClick({ list.x + 40, list.y + 9 });
    ASSERT_TRUE(session.waitForWindow("b edited.mov", 30));
    EXPECT_TRUE(session.waitUntil([&] {
        return session.get("recentItems[*].name") == "[b edited.mov, other.mov]";
    })) << session.get("recentItems[*].name");
}

TEST(OpeningUser, ASubtitledMoviesTracksHaveTheirNamesAndAFindThatFindsNothingSaysSo)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = makeMovie(session, "lines.mov", true);
    auto matroska = makeMovie(session, "lines.mkv", true);
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
    session.startPlayer({ "--no-featured-movie", matroska.string(), movie.string() });
    ASSERT_TRUE(session.waitForWindow("lines.mkv"));
    auto window = session.waitForWindow("lines.mov");
    ASSERT_TRUE(window);
    // The names the properties window lists the tracks by.
    auto names = [&](const char* file) {
        return session.get(std::string("movies[\"") + file + "\"].tracks[*].name");
    };
    EXPECT_TRUE(session.waitUntil([&] { return names("lines.mkv") == "[Video Track, Sound Track, Subtitle Track]"; }))
        << names("lines.mkv");
    EXPECT_TRUE(session.waitUntil([&] { return names("lines.mov") == "[Video Track, Sound Track, Text Track]"; }))
        << names("lines.mov");

    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+f");
    auto find = session.waitForWindow("Find Text", 20);
    ASSERT_TRUE(find);
    session.type("zebra");
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] { return session.showsText(find, "Not found"); }));
    EXPECT_EQ(session.get("movies[\"lines.mov\"].currentTime"), "0");

    // A search that finds goes there, and the panel says nothing more.
    session.key("ctrl+a");
    session.type("fox");
    session.key("Return");
    EXPECT_TRUE(
        session.waitUntil([&] { return session.get("movies[\"lines.mov\"].currentTime") == "2000"; }));
    EXPECT_TRUE(session.waitUntil([&] { return !session.showsText(find, "Not found"); }));
}

} // namespace
