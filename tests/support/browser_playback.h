#pragma once
// Whether a web page's video plays in a browser a Linux user has: headless Chromium loads the page from a
// loopback web server the check starts (python3's), clicks the element a person would click, and a page of
// the check's own beside it reports back to the server what the page's video element does.
#include "child_process.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace movara::test {

// A loopback web server for a folder, which also keeps what a page reports at /report?TEXT.
class LoopbackWebServer {
public:
    LoopbackWebServer(const std::filesystem::path& root, const std::filesystem::path& scratch)
        : _reports(scratch / "reports.txt")
    {
        writeFile(scratch / "serve.py",
            "import http.server, sys, urllib.parse\n"
            "root, out = sys.argv[1], sys.argv[2]\n"
            "class Handler(http.server.SimpleHTTPRequestHandler):\n"
            "    def __init__(self, *a, **k): super().__init__(*a, directory=root, **k)\n"
            "    def do_GET(self):\n"
            "        if self.path.startswith('/report?'):\n"
            "            with open(out, 'a') as f: f.write(urllib.parse.unquote(self.path[8:]) + '\\n')\n"
            "            self.send_response(204); self.end_headers(); return\n"
            "        return super().do_GET()\n"
            "    def log_message(self, *a): pass\n"
            "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)\n"
            "print(server.server_address[1], flush=True)\n"
            "server.serve_forever()\n");
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execlp("python3", "python3", (scratch / "serve.py").c_str(), root.c_str(), _reports.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string line;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(fds[0]);
        _port = std::atoi(line.c_str());
    }
    ~LoopbackWebServer()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    LoopbackWebServer(const LoopbackWebServer&) = delete;
    LoopbackWebServer& operator=(const LoopbackWebServer&) = delete;

    int port() const { return _port; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }
    std::string reports() const { return std::filesystem::exists(_reports) ? readFile(_reports) : std::string(); }

private:
    std::filesystem::path _reports;
    pid_t _pid = -1;
    int _port = 0;
};

// Loads `page` of `site` in headless Chromium, clicks its element `clickId` as a person would and reports
// what its video element does: "playing URL" (the version it plays, once a fifth of a second has played),
// "error CODE", "no video element", or "state READY NETWORK" when nothing came of it. Empty when Chromium
// or python3 is missing. The element's click stands for the person's: autoplay needs no gesture.
inline std::string browserPlaybackReport(const std::filesystem::path& site, const std::string& page,
    const std::string& clickId, const std::filesystem::path& scratch, double seconds = 60)
{
    if (!haveProgram("chromium") || !haveProgram("python3"))
        return {};
    writeFile(site / "playback-check.html",
        "<iframe id='f' src='" + page + "' width='900' height='700'></iframe><script>\n"
        "const report = s => fetch('/report?' + encodeURIComponent(s));\n"
        "document.getElementById('f').onload = () => {\n"
        "  const page = document.getElementById('f').contentWindow;\n"
        "  page.document.getElementById('" + clickId + "').click();\n"
        "  const video = page.document.querySelector('video');\n"
        "  if (!video) { report('no video element'); return; }\n"
        "  video.addEventListener('error', () => report('error ' + (video.error && video.error.code)));\n"
        "  video.addEventListener('timeupdate', () => {\n"
        "    if (video.currentTime > 0.2 && !video.paused) report('playing ' + video.currentSrc);\n"
        "  });\n"
        "  setTimeout(() => report('state ' + video.readyState + ' ' + video.networkState), "
            + std::to_string(int(seconds * 1000) - 5000) + ");\n"
        "};\n"
        "</script>\n");
    LoopbackWebServer server(site, scratch);
    if (server.port() <= 0)
        return "no web server";
    ChildProcess browser({ "/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--no-first-run", "--log-level=3", "--user-data-dir=" + (scratch / "browser").string(),
                             "--autoplay-policy=no-user-gesture-required",
                             server.address() + "playback-check.html" },
        { "HOME=" + scratch.string(), "PATH=/usr/bin:/bin" });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string reports;
    while (std::chrono::steady_clock::now() < deadline) {
        reports = server.reports();
        if (reports.find("playing") != std::string::npos || reports.find("state") != std::string::npos
            || reports.find("no video") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::filesystem::remove(site / "playback-check.html");
    return reports;
}

} // namespace movara::test
