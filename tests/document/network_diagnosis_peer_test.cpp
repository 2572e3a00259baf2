// A movie whose server cannot be reached (a loopback port nobody listens on) offers the network
// diagnosis, then says why it did not come, and leaves no empty player on the screen. The status and the
// diagnosis come from the desktop's network service: here a stand-in of it on a D-Bus daemon of the
// test's own, pointed at as the system bus. Where no service answers, the diagnosis is still offered,
// without a status and without its "Diagnose" button.
#include "movie_document_test_support.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/network_diagnostics.h"
#include "platform/winkit/button.h"
#include "platform/winkit/window.h"
#include "network_manager_standin.h"
#include "private_bus.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace movara::test;
using namespace movara::test::document;

namespace {

// A loopback port that was free a moment ago: connecting to it is refused.
int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class NetworkDiagnosisTest : public DocumentTest {
protected:
    void TearDown() override
    {
        HXAlert::setAlertDidAppearHandler(nullptr);
        if (doc)
            doc->close();
        doc.reset();
        DocumentTest::TearDown();
    }

    // Opens a movie from a port nobody listens on, in its window, the way the player does. The
    // document's own alerts are answered by `answer` (by their order, from 0) and recorded, with whether
    // the player's window was on the screen behind them.
    void openUnreachableMovie(std::function<long(size_t)> answer)
    {
        int port = closedPort();
        ASSERT_GT(port, 0);
        HXError error;
        doc = MVPMovieDocument::documentWithContentsOfURL(
            *HXURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/clip.mov"), "Movie", &error);
        ASSERT_TRUE(doc) << error.localizedDescription();
        HXDocumentController::sharedDocumentController()->addDocument(doc);
        doc->makeWindowControllers();
        doc->showWindows();
        ASSERT_TRUE(doc->movieWindow() && doc->movieWindow()->isVisible());
        doc->runAlert = [this, answer](const std::string& message, const std::string& informative,
                            const std::string&, const std::string& alternate) {
            asked.push_back({ message, informative, alternate });
            windowShown = windowShown || (doc->movieWindow() && doc->movieWindow()->isVisible());
            return answer(asked.size() - 1);
        };
    }

    struct Asked {
        std::string message, informative, alternate;
    };
    std::shared_ptr<MVPMovieDocument> doc;
    std::vector<Asked> asked;
    bool windowShown = false;
    EnvironmentGuard environment;
    TempDir dir;
};

} // namespace

TEST_F(NetworkDiagnosisTest, AServerThatCannotBeReachedOffersTheServicesStatusAndDiagnosis)
{
    PrivateBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    NetworkManagerStandIn service(bus.address());
    ASSERT_TRUE(service.ready());
    service.setState(60, 3, "Wired connection 1");
    service.setDevices({ { "eth0", 1, 100 }, { "wlan0", 2, 30 } });

    // The diagnosis's own result comes as an alert of its own.
    std::vector<std::string> results;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        results.push_back(alert.informativeText());
        alert.buttons().front()->performClick();
    });
    // Diagnose…, then OK.
    openUnreachableMovie(
        [](size_t n) { return n == 0 ? long(HXAlertAlternateReturn) : long(HXAlertDefaultReturn); });
    ASSERT_TRUE(runUntil([&] { return doc->isClosed(); }, 20)) << "load state " << doc->movie()->loadState();
    // One alert: why the movie did not come, then the connection's state; no player is left empty.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, HXLocalizedString("netDiagnosticsSheetMessage"));
    EXPECT_NE(asked[0].informative.find("refused the connection"), std::string::npos) << asked[0].informative;
    EXPECT_NE(
        asked[0].informative.find(HXNetworkDiagnostics::describe(60, 3, "Wired connection 1") + " (60)"),
        std::string::npos)
        << asked[0].informative;
    ASSERT_FALSE(asked[0].alternate.empty()) << "the service answers: the diagnosis can run";
    EXPECT_EQ(service.checks(), 1) << "the diagnosis had the connection tested";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].find("eth0 (Ethernet): connected"), std::string::npos) << results[0];
    EXPECT_NE(results[0].find("wlan0 (Wi-Fi): disconnected"), std::string::npos) << results[0];
    EXPECT_NE(results[0].find("127.0.0.1"), std::string::npos) << "names the movie's server";
    EXPECT_FALSE(windowShown) << "an empty player stood behind the alerts";
    EXPECT_FALSE(doc->netDiagnosticSheetVisible());
}

TEST_F(NetworkDiagnosisTest, WhereNoServiceAnswersTheAlertSaysWhyAndCannotDiagnose)
{
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    openUnreachableMovie([](size_t) { return long(HXAlertDefaultReturn); });
    ASSERT_TRUE(runUntil([&] { return doc->isClosed(); }, 20));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, HXLocalizedString("netDiagnosticsSheetMessage"));
    EXPECT_NE(asked[0].informative.find("refused the connection"), std::string::npos) << asked[0].informative;
    EXPECT_EQ(asked[0].alternate, "") << "nothing to diagnose with";
    EXPECT_FALSE(windowShown);
}
