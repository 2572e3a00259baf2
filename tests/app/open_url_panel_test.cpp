// The Open URL sheet without a network: the history and its bound, the location made from the field, the
// TXT record and the URL of a resolved service, the pop-up's layout as services come and go, and the
// life of a resolve (answer, failure, time-out, a second pick, the sheet closing) over stand-in DNS-SD
// calls whose replies the test sends.
#include "app/open_url_panel.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/menu.h"
#include "player/controls/image_pop_up_button.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>

namespace {

using Array = HXPropertyList::Array;

// ---- Stand-in DNS-SD: each reference is a pipe the test makes readable to deliver its reply. ----------

struct FakeRef {
    int pipe[2] = { -1, -1 };
    DNSServiceResolveReply resolveReply = nullptr;
    DNSServiceBrowseReply browseReply = nullptr;
    void* context = nullptr;
    std::string name;
};

struct FakeDNS {
    std::vector<FakeRef*> resolves;
    std::vector<FakeRef*> browses;
    int deallocated = 0;
    int resolveStarts = 0;
    DNSServiceErrorType resolveStartError = kDNSServiceErr_NoError;
    // What the next processed reply says.
    struct Reply {
        DNSServiceErrorType error = kDNSServiceErr_NoError;
        std::string host = "cam.local.";
        uint16_t port = 554;
        std::vector<unsigned char> txt;
    };
    std::deque<Reply> replies;
};
FakeDNS* gFake = nullptr;

DNSServiceRef makeRef(FakeRef* ref)
{
    EXPECT_EQ(::pipe(ref->pipe), 0);
    return reinterpret_cast<DNSServiceRef>(ref);
}

DNSServiceErrorType fakeBrowse(DNSServiceRef* out, DNSServiceFlags, uint32_t, const char* type, const char*,
    DNSServiceBrowseReply reply, void* context)
{
    auto* ref = new FakeRef;
    ref->browseReply = reply;
    ref->context = context;
    ref->name = type;
    *out = makeRef(ref);
    gFake->browses.push_back(ref);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType fakeResolve(DNSServiceRef* out, DNSServiceFlags, uint32_t, const char* name, const char*,
    const char*, DNSServiceResolveReply reply, void* context)
{
    ++gFake->resolveStarts;
    if (gFake->resolveStartError != kDNSServiceErr_NoError)
        return gFake->resolveStartError;
    auto* ref = new FakeRef;
    ref->resolveReply = reply;
    ref->context = context;
    ref->name = name;
    *out = makeRef(ref);
    gFake->resolves.push_back(ref);
    return kDNSServiceErr_NoError;
}

int fakeSockFD(DNSServiceRef ref)
{
    return reinterpret_cast<FakeRef*>(ref)->pipe[0];
}

DNSServiceErrorType fakeProcess(DNSServiceRef sdRef)
{
    auto* ref = reinterpret_cast<FakeRef*>(sdRef);
    char byte;
    if (::read(ref->pipe[0], &byte, 1) != 1)
        return kDNSServiceErr_Unknown;
    if (ref->resolveReply && !gFake->replies.empty()) {
        auto reply = gFake->replies.front();
        gFake->replies.pop_front();
        ref->resolveReply(sdRef, 0, 1, reply.error, "x", reply.host.c_str(), htons(reply.port),
            uint16_t(reply.txt.size()), reply.txt.data(), ref->context);
    }
    return kDNSServiceErr_NoError;
}

void fakeDeallocate(DNSServiceRef sdRef)
{
    auto* ref = reinterpret_cast<FakeRef*>(sdRef);
    ::close(ref->pipe[0]);
    ::close(ref->pipe[1]);
    ref->pipe[0] = ref->pipe[1] = -1;
    ++gFake->deallocated;
    std::erase(gFake->resolves, ref);
    std::erase(gFake->browses, ref);
    delete ref;
}

std::vector<unsigned char> txt(std::initializer_list<std::string> entries)
{
    std::vector<unsigned char> out;
    for (auto& e : entries) {
        out.push_back(static_cast<unsigned char>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

class OpenURLPanelTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The texts come from the program's bundle.
        ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 1);
        HXHeadlessWindowServer::install();
        HXApplication::setSharedApplication(std::make_shared<HXApplication>());
        clock = std::make_shared<HXManualClock>();
        HXRunLoop::main().setClock(clock);
        saved = MVPDNSServiceCallTable();
        gFake = &fake;
        MVPDNSServiceCallTable() = { fakeBrowse, fakeResolve, fakeSockFD, fakeProcess, fakeDeallocate };
        HXUserDefaults::standardUserDefaults().removeObjectForKey(MVPOpenURLPanelUserDefaultsKey);
        parent = std::make_shared<HXWindow>(HXMakeRect(100, 100, 600, 400), HXTitledWindowMask);
        parent->makeKeyAndOrderFront();
    }

    void TearDown() override
    {
        if (panel)
            panel->close();
        panel.reset();
        parent->close();
        parent.reset();
        MVPDNSServiceCallTable() = saved;
        gFake = nullptr;
        HXRunLoop::main().setClock(nullptr);
        HXUserDefaults::standardUserDefaults().removeObjectForKey(MVPOpenURLPanelUserDefaultsKey);
        HXApplication::setSharedApplication(nullptr);
    }

    // Begins the sheet; every did-end is recorded with the location in the field.
    void begin()
    {
        if (!panel)
            panel = OpenURLPanel::openURLPanelWithUserDefaultsKey(MVPOpenURLPanelUserDefaultsKey);
        panel->beginSheetWithWindow(parent, [this](OpenURLPanel& p, long code) {
            ends.push_back({ code, p.urlString().value_or("") });
            p.close();
        });
    }

    void open(const std::string& location)
    {
        panel->setURLString(location);
        panel->openURL(1);
        // The program opens the sheet again for the next location.
        begin();
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (auto& item : panel->urlPopUpButton()->itemArray())
            out.push_back(item->isSeparatorItem() ? "---" : item->title());
        return out;
    }

    void announce(const char* name, const char* type, bool add, uint32_t interfaceIndex = 2)
    {
        for (auto* ref : gFake->browses)
            if (ref->name == type)
                ref->browseReply(reinterpret_cast<DNSServiceRef>(ref), add ? kDNSServiceFlagsAdd : 0,
                    interfaceIndex, kDNSServiceErr_NoError, name, (std::string(type) + ".").c_str(), "local.",
                    ref->context);
    }

    // Makes the pending resolve's socket readable with `reply` and runs one pass of the loop.
    void reply(FakeDNS::Reply answer)
    {
        ASSERT_FALSE(fake.resolves.empty());
        fake.replies.push_back(std::move(answer));
        char byte = 1;
        ASSERT_EQ(::write(fake.resolves.back()->pipe[1], &byte, 1), 1);
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0);
    }

    void pickService(const char* name)
    {
        auto item = panel->urlPopUpButton()->itemWithTitle(name);
        ASSERT_TRUE(item);
        panel->urlPopUpButton()->selectItem(item);
        panel->selectURL(item.get());
    }

    struct End {
        long code;
        std::string location;
    };
    FakeDNS fake;
    MVPDNSServiceCalls saved {};
    std::shared_ptr<HXManualClock> clock;
    std::shared_ptr<HXWindow> parent;
    std::shared_ptr<OpenURLPanel> panel;
    std::vector<End> ends;
};

TEST_F(OpenURLPanelTest, HistoryKeepsItsBoundAndMovesRepeatsToTheFront)
{
    begin();
    for (int i = 1; i <= 22; ++i)
        open("http://example.com/movie" + std::to_string(i) + ".mov");
    ASSERT_EQ(panel->urlArray().size(), 21u) << "a 22nd location leaves 21";
    EXPECT_EQ(panel->urlArray().front(), "http://example.com/movie22.mov");
    EXPECT_EQ(panel->urlArray().back(), "http://example.com/movie2.mov");

    open("http://example.com/movie10.mov");
    EXPECT_EQ(panel->urlArray().size(), 21u);
    EXPECT_EQ(panel->urlArray().front(), "http://example.com/movie10.mov");
    EXPECT_EQ(
        std::count(panel->urlArray().begin(), panel->urlArray().end(), "http://example.com/movie10.mov"), 1);
    // The pop-up: the history, a separator and the Clear item.
    EXPECT_EQ(panel->urlPopUpButton()->numberOfItems(), 21 + 2);
    EXPECT_EQ(titles().front(), "http://example.com/movie10.mov");

    // The history reaches the user defaults, and a new panel reads it back (bounded even when the stored
    // list is longer).
    panel->writeURLs();
    auto stored = HXUserDefaults::standardUserDefaults().arrayForKey(MVPOpenURLPanelUserDefaultsKey);
    ASSERT_EQ(stored.size(), 21u);
    EXPECT_EQ(stored.front().stringValue(), "http://example.com/movie10.mov");
    Array longer(30, HXPropertyList("http://example.com/x"));
    for (size_t i = 0; i < longer.size(); ++i)
        longer[i] = HXPropertyList("http://example.com/" + std::to_string(i));
    HXUserDefaults::standardUserDefaults().setObject(HXPropertyList(longer), MVPOpenURLPanelUserDefaultsKey);
    EXPECT_EQ(OpenURLPanel("MVPOpenURLPanelUserDefaultsKey").urlArray().size(), 21u);
    // Every location opened was told to the owner with OK.
    ASSERT_EQ(ends.size(), 23u);
    EXPECT_EQ(ends.back().code, 1);
}

TEST_F(OpenURLPanelTest, LocationFromTheField)
{
    begin();
    struct Case {
        const char* typed;
        const char* url; // "" when no URL can be made
    };
    const Case cases[] = {
        { "http://example.com/a movie.mov", "http://example.com/a%20movie.mov" },
        { "  http://example.com/a%20movie.mov \n", "http://example.com/a%20movie.mov" },
        { "http://example.com/caf\xC3\xA9.mov", "http://example.com/caf%C3%A9.mov" },
        { "http://example.com/find?q=a%20b&lang=en", "http://example.com/find?q=a%20b&lang=en" },
        { "http://example.com/a b?q=1#part%202", "http://example.com/a%20b?q=1#part%202" },
        { "http://example.com/a b#chapter-2", "http://example.com/a%20b#chapter-2" },
        { "rtsp://cam.local:8554/live", "rtsp://cam.local:8554/live" },
        { "http://example.com/bad%zzescape", "" },
        { "http://example.com/%FF", "" },
        // Without a scheme: a host name or address followed by a path is an http location.
        { "example.com/movie.mov", "http://example.com/movie.mov" },
        { "127.0.0.1:8101/movie.mp4", "http://127.0.0.1:8101/movie.mp4" },
        { "localhost:8000/live", "http://localhost:8000/live" },
        { "example.com", "" },
        { "/home/me/movie.mov", "" },
        { "movie.mov", "" },
        { "   ", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        panel->setURLString(c.typed);
        auto url = panel->url();
        if (!*c.url) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.url);
    }
    // OK follows the field.
    panel->setURLString("");
    EXPECT_FALSE(panel->okButton()->isEnabled());
    panel->urlTextField()->setStringValue("  x ");
    panel->controlTextDidChange(*panel->urlTextField());
    EXPECT_TRUE(panel->okButton()->isEnabled());
}

TEST_F(OpenURLPanelTest, AnUnusableLocationKeepsTheSheetUp)
{
    // The alert runs its own modal loop, on the real clock.
    HXRunLoop::main().setClock(nullptr);
    begin();
    std::string message;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        message = alert.messageText();
        HXRunLoop::main().perform([&alert] { alert.buttons().at(0)->performClick(); });
    });
    panel->setURLString("http://example.com/%zz");
    panel->openURL(1);
    HXAlert::setAlertDidAppearHandler(nullptr);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(ends.empty()) << "the owner is not told";
    EXPECT_TRUE(panel->urlArray().empty()) << "nothing enters the history";
    panel->openURL(0);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, 0);
}

TEST_F(OpenURLPanelTest, CredentialsNeverEnterTheHistory)
{
    begin();
    open("rtsp://me:secret@cam.local/live");
    open("http://user@example.com/a@b.mov");
    EXPECT_EQ(panel->urlArray(),
        (std::vector<std::string> { "http://example.com/a@b.mov", "rtsp://cam.local/live" }));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].location, "rtsp://me:secret@cam.local/live") << "what opens keeps them";
    panel->writeURLs();
    for (auto& stored : HXUserDefaults::standardUserDefaults().arrayForKey(MVPOpenURLPanelUserDefaultsKey))
        EXPECT_EQ(stored.stringValue().find("secret"), std::string::npos);
}

TEST(OpenURLTXTRecord, Entries)
{
    auto record = txt({ "path=/live", "PATH=/other", "u=me", "flag", "empty=", "\xC3\xA9t\xC3\xA9=summer",
        "=orphan", std::string("ke\x01y=v"), "", "Last=1" });
    auto dictionary = MVPTXTRecordDictionary(record.data(), record.size());
    struct Case {
        const char* key;
        bool present;
        std::string value;
    };
    const Case cases[] = {
        { "path", true, "/live" },
        { "Path", true, "/live" },
        { "u", true, "me" },
        { "FLAG", true, "" },
        { "empty", true, std::string(1, '\0') },
        { "last", true, "1" },
        { "\xC3\xA9t\xC3\xA9", false, "" },
        { "", false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto it = dictionary.find(c.key);
        ASSERT_EQ(it != dictionary.end(), c.present);
        if (c.present) {
            EXPECT_EQ(it->second, c.value);
        }
    }
    EXPECT_EQ(dictionary.size(), 5u);

    // A record whose last entry claims more bytes than there are ends before it.
    std::vector<unsigned char> cut = txt({ "path=/a" });
    cut.push_back(40);
    cut.push_back('x');
    EXPECT_EQ(MVPTXTRecordDictionary(cut.data(), cut.size()).size(), 1u);
    EXPECT_TRUE(MVPTXTRecordDictionary(nullptr, 5).empty());
}

TEST(OpenURLTXTRecord, KeyHashAndEquality)
{
    // h = h * 257 + byte over the lower-cased key (all bytes up to four, else the first and last two),
    // then (h << (length mod 32)) + h.
    size_t ab = 97 * 257 + 98;
    EXPECT_EQ(MyDictionaryKeyHashCallBack("AB"), (ab << 2) + ab);
    size_t abef = ((size_t(97) * 257 + 98) * 257 + 101) * 257 + 102;
    EXPECT_EQ(MyDictionaryKeyHashCallBack("abcdef"), (abef << 6) + abef);
    EXPECT_EQ(MyDictionaryKeyHashCallBack("PATH"), MyDictionaryKeyHashCallBack("path"));
    EXPECT_TRUE(MyDictionaryKeyEqualCallBack("Path", "pATH"));
    EXPECT_FALSE(MyDictionaryKeyEqualCallBack("path", "paths"));
}

TEST(OpenURLServiceURL, BuiltFromTheResolvedService)
{
    auto dict = [](std::initializer_list<std::string> entries) {
        auto record = txt(entries);
        return MVPTXTRecordDictionary(record.data(), record.size());
    };
    struct Case {
        const char* name;
        const char* type;
        const char* host;
        const char* port;
        MVPTXTDictionary txt;
        bool credentials;
        const char* url;
    };
    const Case cases[] = {
        { "default port", "_rtsp._tcp.", "cam.local.", "554", dict({ "path=live" }), true,
            "rtsp://cam.local/live" },
        { "other port", "_rtsp._tcp.", "cam.local", "8554", dict({ "path=/live" }), true,
            "rtsp://cam.local:8554/live" },
        { "http service without path", "_mvtp._tcp.", "box.local.", "80", dict({}), true,
            "http://box.local/" },
        { "http on another port", "_mvtp._tcp.", "box.local.", "8080", dict({ "path=/m.mov" }), true,
            "http://box.local:8080/m.mov" },
        { "empty path value", "_rtsp._tcp.", "cam.local.", "554", dict({ "path=" }), true,
            "rtsp://cam.local/" },
        { "user and password, escaped", "_rtsp._tcp.", "cam.local.", "554",
            dict({ "path=/live", "u=me@home", "p=a:b/c" }), true,
            "rtsp://me%40home:a%3Ab%2Fc@cam.local/live" },
        { "user alone", "_rtsp._tcp.", "cam.local.", "554", dict({ "u=me" }), true, "rtsp://me@cam.local/" },
        { "credentials left out", "_rtsp._tcp.", "cam.local.", "554", dict({ "u=me", "p=pw" }), false,
            "rtsp://cam.local/" },
        { "IPv6 host", "_rtsp._tcp.", "fe80::1", "554", dict({ "path=/x" }), true, "rtsp://[fe80::1]/x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MVPServiceURLString(c.type, c.host, c.port, c.txt, c.credentials), c.url);
    }
}

TEST_F(OpenURLPanelTest, PopUpFollowsTheServices)
{
    const std::string clear = HXLocalizedString("mvpClearMenu");
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList(Array { HXPropertyList("http://a/1"), HXPropertyList("http://a/2") }),
        MVPOpenURLPanelUserDefaultsKey);
    begin();
    EXPECT_EQ(panel->urlTextField()->stringValue(), "http://a/1") << "the last location is offered";
    EXPECT_EQ(fake.browses.size(), 2u) << "both service types are browsed";

    announce("Camera", "_rtsp._tcp", true);
    announce("Camera", "_rtsp._tcp", true, 3); // the same service on another interface
    announce("Box", "_mvtp._tcp", true);
    EXPECT_EQ(titles(),
        (std::vector<std::string> { "http://a/1", "http://a/2", "---", clear, "---", "Camera", "Box" }));
    announce("Camera", "_rtsp._tcp", false);
    EXPECT_EQ(titles().size(), 7u) << "still announced on one interface";
    announce("Camera", "_rtsp._tcp", false, 3);
    EXPECT_EQ(
        titles(), (std::vector<std::string> { "http://a/1", "http://a/2", "---", clear, "---", "Box" }));
    announce("Box", "_mvtp._tcp", false);
    EXPECT_EQ(titles(), (std::vector<std::string> { "http://a/1", "http://a/2", "---", clear }));

    // Clearing the history with two services listed leaves the two service items.
    announce("Camera", "_rtsp._tcp", true);
    announce("Box", "_mvtp._tcp", true);
    panel->sheetDidEnd(1);
    EXPECT_EQ(titles(), (std::vector<std::string> { "Camera", "Box" }));
    EXPECT_TRUE(panel->urlArray().empty());
    EXPECT_TRUE(panel->urlPopUpButton()->isEnabled());
    EXPECT_EQ(panel->urlTextField()->stringValue(), "");

    // Picking a history entry puts it in the field.
    open("http://a/3");
    panel->urlPopUpButton()->selectItemAtIndex(0);
    panel->setURLString("");
    panel->selectURL();
    EXPECT_EQ(panel->urlTextField()->stringValue(), "http://a/3");

    // The browsers stop with the sheet.
    panel->close();
    EXPECT_TRUE(fake.browses.empty());
}

TEST_F(OpenURLPanelTest, AResolvedServiceOpensItsURL)
{
    begin();
    announce("Camera", "_rtsp._tcp", true);
    pickService("Camera");
    EXPECT_TRUE(panel->isResolving());
    EXPECT_TRUE(ends.empty()) << "nothing opens before the answer";
    reply({ kDNSServiceErr_NoError, "cam.local.", 554, txt({ "path=/live", "u=me", "p=pw" }) });
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, 1);
    EXPECT_EQ(ends[0].location, "rtsp://me:pw@cam.local/live");
    EXPECT_FALSE(panel->isResolving());
    EXPECT_EQ(panel->urlArray(), (std::vector<std::string> { "rtsp://cam.local/live" }));
    // The resolve's reference and the two browsers' are each given back once.
    EXPECT_EQ(fake.deallocated, 3);
    EXPECT_TRUE(fake.resolves.empty());
}

TEST_F(OpenURLPanelTest, ResolvesThatMustNotOpen)
{
    struct Case {
        const char* name;
        std::function<void(OpenURLPanelTest&)> act;
        int resolvesLeft;
    };
    const Case cases[] = {
        { "no answer within ten seconds",
            [](OpenURLPanelTest& t) { t.clock->advance(OpenURLPanel::kResolveTimeout + 0.5); }, 0 },
        { "an error answer",
            [](OpenURLPanelTest& t) {
                t.reply({ kDNSServiceErr_NoSuchRecord, "", 0, {} });
            },
            0 },
        { "the sheet closes first", [](OpenURLPanelTest& t) { t.panel->close(); }, 0 },
        { "the panel goes away first", [](OpenURLPanelTest& t) { t.panel.reset(); }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeDNS();
        ends.clear();
        begin();
        announce("Camera", "_rtsp._tcp", true);
        pickService("Camera");
        int browsers = int(fake.browses.size());
        c.act(*this);
        EXPECT_TRUE(ends.empty());
        EXPECT_EQ(int(fake.resolves.size()), c.resolvesLeft);
        if (panel) {
            EXPECT_FALSE(panel->isResolving());
            panel->close();
        }
        EXPECT_EQ(fake.deallocated, 1 + browsers) << "every reference is given back once";
        // Time passing later frees nothing twice and opens nothing.
        clock->advance(20);
        EXPECT_TRUE(ends.empty());
        EXPECT_EQ(fake.deallocated, 1 + browsers);
    }
}

TEST_F(OpenURLPanelTest, OnlyTheLastPickOpens)
{
    begin();
    announce("Camera", "_rtsp._tcp", true);
    announce("Box", "_mvtp._tcp", true);
    pickService("Camera");
    pickService("Box");
    EXPECT_EQ(fake.resolveStarts, 2);
    EXPECT_EQ(fake.resolves.size(), 1u) << "the first resolve was abandoned";
    reply({ kDNSServiceErr_NoError, "box.local.", 80, txt({ "path=/m.mov" }) });
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].location, "http://box.local/m.mov");

    // A resolve that cannot start logs and leaves nothing behind.
    begin();
    fake.resolveStartError = kDNSServiceErr_Unknown;
    announce("Camera", "_rtsp._tcp", true);
    pickService("Camera");
    EXPECT_FALSE(panel->isResolving());
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(OpenURLPanelTest, TheOwnerIsToldOnce)
{
    const std::string clear = HXLocalizedString("mvpClearMenu");
    begin();
    panel->setURLString("http://example.com/a.mov");
    panel->openURL(1);
    panel->openURL(1);
    panel->openURL(0);
    EXPECT_EQ(ends.size(), 1u);
    // Without a discovery service the sheet still works, with the history alone.
    MVPDNSServiceCallTable().browse
        = [](DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*, DNSServiceBrowseReply,
              void*) -> DNSServiceErrorType { return kDNSServiceErr_Unknown; };
    begin();
    EXPECT_EQ(titles(), (std::vector<std::string> { "http://example.com/a.mov", "---", clear }));
    panel->openURL(0);
    EXPECT_EQ(ends.size(), 2u);
}

} // namespace

namespace {

TEST_F(OpenURLPanelTest, WithoutAWindowTheSheetIsAPanelOfItsOwn)
{
    HXRunLoop::main().setClock(nullptr);
    panel = OpenURLPanel::openURLPanelWithUserDefaultsKey(MVPOpenURLPanelUserDefaultsKey);
    panel->beginSheetWithWindow(nullptr, [this](OpenURLPanel& p, long code) {
        ends.push_back({ code, p.urlString().value_or("") });
        p.close();
    });
    EXPECT_FALSE(panel->isSheet());
    EXPECT_TRUE(panel->panel()->isVisible());
    EXPECT_EQ(panel->panel()->sheetParent(), nullptr);
    // In the middle of the screen, not in a corner of it.
    ASSERT_TRUE(panel->panel()->screen());
    HXRect visible = panel->panel()->screen()->visibleFrame();
    EXPECT_NEAR(HXMidX(panel->panel()->frame()), HXMidX(visible), 1);
    EXPECT_GT(HXMinY(panel->panel()->frame()), HXMinY(visible));

    // Clearing asks first, on the panel; OK forgets the history.
    panel->setURLString("http://example.com/one.mov");
    panel->openURL(1);
    panel->beginSheetWithWindow(nullptr, [this](OpenURLPanel& p, long code) {
        ends.push_back({ code, p.urlString().value_or("") });
        p.close();
    });
    ASSERT_EQ(panel->urlArray().size(), 1u);
    struct Case {
        long button;
        size_t left;
    };
    for (const Case c : { Case { 1, 1 }, Case { 0, 0 } }) {
        SCOPED_TRACE(c.button);
        std::string asked;
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            asked = alert.messageText();
            HXRunLoop::main().perform([&alert, &c] { alert.buttons().at(size_t(c.button))->performClick(); });
        });
        panel->clearURLs();
        for (int i = 0; i < 20; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
        HXAlert::setAlertDidAppearHandler(nullptr);
        EXPECT_EQ(asked, HXLocalizedString("clearURLsConfirmation"));
        EXPECT_EQ(panel->urlArray().size(), c.left);
    }
    panel->openURL(0);
    EXPECT_FALSE(panel->panel()->isVisible());
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends.back().code, 0);
}

} // namespace
