#include "platform/basekit/url.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(URL, ParsesEveryComponent)
{
    struct Case {
        const char* text;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
        int port; // -1: none
        const char* path;
        const char* query;
        const char* fragment;
    };
    const Case cases[] = {
        { "http://user:p%40ss@example.com:8080/a/b%20c.mov?x=1&y=2#frag", "http", "user", "p@ss",
            "example.com", 8080, "/a/b c.mov", "x=1&y=2", "frag" },
        { "rtsp://stream.example.com/live", "rtsp", "", "", "stream.example.com", -1, "/live", "", "" },
        { "HTTP://Example.com", "http", "", "", "Example.com", -1, "", "", "" },
        { "http://[::1]:554/x", "http", "", "", "::1", 554, "/x", "", "" },
        { "file:///Users/me/Movies/clip.mov", "file", "", "", "", -1, "/Users/me/Movies/clip.mov", "", "" },
        { "file:///tmp/dir/", "file", "", "", "", -1, "/tmp/dir", "", "" },
        { "mailto:someone@example.com", "mailto", "", "", "", -1, "someone@example.com", "", "" },
        { "relative/path.mov", "", "", "", "", -1, "relative/path.mov", "", "" },
        { "?only=query", "", "", "", "", -1, "", "only=query", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = HXURL::URLWithString(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port().value_or(-1), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->relativeString(), c.text);
    }
}

TEST(URL, RefusesStringsThatAreNoURL)
{
    for (const char* text :
        { "", "http://exa mple.com/", "http://example.com/caf\xc3\xa9", "http://example.com/%zz",
            "http://example.com/%4", "http://example.com:70000/", "http://example.com:12a/", "a#b#c",
            "http://example.com/<tag>", "http://[::1/x", "http://ex\"ample" }) {
        EXPECT_FALSE(HXURL::URLWithString(text)) << text;
    }
}

TEST(URL, FileURLsFromPaths)
{
    struct Case {
        const char* path;
        bool directory;
        const char* absolute;
        const char* roundTrip;
    };
    const Case cases[] = {
        { "/Movies/clip.mov", false, "file:///Movies/clip.mov", "/Movies/clip.mov" },
        { "/Movies/My Clip #1?.mov", false, "file:///Movies/My%20Clip%20%231%3F.mov",
            "/Movies/My Clip #1?.mov" },
        { "/Movies/100%.mov", false, "file:///Movies/100%25.mov", "/Movies/100%.mov" },
        { "/Filme/Grüße.mov", false, "file:///Filme/Gr%C3%BC%C3%9Fe.mov", "/Filme/Grüße.mov" },
        { "/a/./b/../c", false, "file:///a/c", "/a/c" },
        { "/Movies", true, "file:///Movies/", "/Movies" },
        { "/", true, "file:///", "/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HXURL url = HXURL::fileURLWithPath(c.path, c.directory);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(url.absoluteString(), c.absolute);
        EXPECT_EQ(url.path(), c.roundTrip);
        EXPECT_EQ(url.hasDirectoryPath(), c.directory);
    }
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(HXURL::fileURLWithPath("clip.mov", false).path(), std::string(cwd) + "/clip.mov");
    EXPECT_FALSE(HXURL::URLWithString("http://example.com/x")->isFileURL());
}

TEST(URL, ResolvesRelativeReferences)
{
    auto base = HXURL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case {
        const char* relative;
        const char* absolute;
    };
    const Case cases[] = {
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "", "http://a/b/c/d;p?q" },
        { "..", "http://a/b/" },
        { "../..", "http://a/" },
        { "../../../g", "http://a/g" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "rtsp://other/x", "rtsp://other/x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        auto url = HXURL::URLWithString(c.relative, *base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.absolute);
        EXPECT_EQ(url->relativeString(), c.relative);
        EXPECT_EQ(*url, *HXURL::URLWithString(c.absolute));
    }
}

TEST(URL, PathComponentsAndDerivedURLs)
{
    auto url = HXURL::URLWithString("http://example.com/movies/My%20Clip.mov?t=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->lastPathComponent(), "My Clip.mov");
    EXPECT_EQ(url->pathExtension(), "mov");
    EXPECT_EQ(url->URLByDeletingLastPathComponent().absoluteString(), "http://example.com/movies/?t=1");
    EXPECT_EQ(url->URLByDeletingPathExtension().absoluteString(), "http://example.com/movies/My%20Clip?t=1");
    EXPECT_EQ(url->URLByDeletingPathExtension().URLByAppendingPathExtension("mp4").lastPathComponent(),
        "My Clip.mp4");
    HXURL folder = HXURL::fileURLWithPath("/Movies", true);
    EXPECT_EQ(
        folder.URLByAppendingPathComponent("New #2.mov").absoluteString(), "file:///Movies/New%20%232.mov");
    EXPECT_EQ(HXURL::fileURLWithPath("/Movies", false).URLByAppendingPathComponent("x").path(), "/Movies/x");
    EXPECT_EQ(HXURL::fileURLWithPath("/", true).lastPathComponent(), "/");
    EXPECT_NE(*HXURL::URLWithString("http://a/x"), *HXURL::URLWithString("http://a/y"));
}

TEST(URL, PercentEscapes)
{
    struct Case {
        const char* text;
        HXURL::EscapeKind kind;
        const char* escaped;
    };
    const Case cases[] = {
        { "a b/c?d#e", HXURL::EscapeKind::Path, "a%20b/c%3Fd%23e" },
        { "a b/c?d#e", HXURL::EscapeKind::Query, "a%20b/c?d%23e" },
        { "!*'();:@&=+$,/?%#[]", HXURL::EscapeKind::Component,
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D" },
        { "Grüße-._~", HXURL::EscapeKind::Component, "Gr%C3%BC%C3%9Fe-._~" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string escaped = HXURL::addingPercentEscapes(c.text, c.kind);
        EXPECT_EQ(escaped, c.escaped);
        EXPECT_EQ(HXURL::removingPercentEscapes(escaped), c.text);
    }
    EXPECT_FALSE(HXURL::removingPercentEscapes("%zz"));
    EXPECT_FALSE(HXURL::removingPercentEscapes("50%"));
    EXPECT_FALSE(HXURL::removingPercentEscapes("%ff%fe")) << "not UTF-8";
}
