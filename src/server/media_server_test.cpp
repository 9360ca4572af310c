// What a TV or a browser gets from the server, over a real loopback socket.
#include "server/media_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/format.hpp"

#include "pinning/pinned_address.hpp"
#include "http/http_date.hpp"
#include "http/refusal_log.hpp"
#include "support/files.hpp"
#include "support/log_file.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "support/version.hpp"
#include <nlohmann/json.hpp>
#include "test_support.hpp"

namespace qms {
namespace {

using test::HttpConnection;
using test::request;

class ServerTest : public ::testing::Test {
protected:
    ServerTest() {
        std::string content;
        for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
        video = content;
        folder.write("clinic-advert.mp4", content);
        folder.write("clinic advert.mp4", "spaced");
        folder.write("poster.PNG", "png");
        folder.write("notes", "n");
        folder.write(".hidden.mp4", "hidden");
        folder.write("sub/inner.mp4", "inner");
        folder.write("health", "not me");
        folder.write("empty.mp4", "");
        server.emplace(MediaServer{folder.path(), state.path(), 0, "", log.fn()});
    }
    unsigned short port() { return server->port(); }

    test::TempDir folder, state;
    test::LogCapture log;
    std::string video;
    std::optional<test::RunningServer> server;
};

TEST_F(ServerTest, ServesAFileWithItsHeadersAndALogLine) {
    auto r = request(port(), "GET", "/clinic-advert.mp4");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, video);
    EXPECT_EQ(r.header("content-type"), "video/mp4");
    EXPECT_EQ(r.header("cache-control"), "public, max-age=3600");
    EXPECT_EQ(r.header("accept-ranges"), "bytes");
    EXPECT_EQ(r.header("content-length"), "100000");
    EXPECT_TRUE(parseHttpDate(r.header("last-modified")));
    EXPECT_FALSE(r.has("etag"));
    EXPECT_EQ(log.snapshot().back(), "GET /clinic-advert.mp4 -> video/mp4 (100000 bytes)");
}

TEST_F(ServerTest, RangesThroughTheSocket) {
    auto one = request(port(), "GET", "/clinic-advert.mp4", "Range: bytes=0-99\r\n");
    EXPECT_EQ(one.status, 206u);
    EXPECT_EQ(one.body, video.substr(0, 100));
    EXPECT_EQ(one.header("content-range"), "bytes 0-99/100000");
    EXPECT_EQ(log.snapshot().back(), "GET /clinic-advert.mp4 -> video/mp4 (100000 bytes)");

    auto two = request(port(), "GET", "/clinic-advert.mp4", "Range: bytes=0-4,99990-\r\n");
    EXPECT_EQ(two.status, 206u);
    const std::string type = two.header("content-type");
    ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
    const std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_EQ(two.body, fmt::format("--{0}\r\nContent-Range: bytes 0-4/100000\r\nContent-Type: video/mp4\r\n\r\n{1}"
                                    "\r\n--{0}\r\nContent-Range: bytes 99990-99999/100000\r\nContent-Type: video/mp4\r\n\r\n{2}"
                                    "\r\n--{0}--\r\n",
                                    boundary, video.substr(0, 5), video.substr(99990)));

    auto none = request(port(), "GET", "/clinic-advert.mp4", "Range: bytes=200000-\r\n");
    EXPECT_EQ(none.status, 416u);
    EXPECT_EQ(none.header("content-range"), "bytes */100000");
}

TEST_F(ServerTest, ConditionalAndHead) {
    auto first = request(port(), "GET", "/clinic-advert.mp4");
    auto cached = request(port(), "GET", "/clinic-advert.mp4", "If-Modified-Since: " + first.header("last-modified") + "\r\n");
    EXPECT_EQ(cached.status, 304u);
    EXPECT_EQ(cached.body, "");
    EXPECT_FALSE(cached.has("content-type"));
    EXPECT_FALSE(cached.has("content-length"));

    auto head = request(port(), "HEAD", "/clinic-advert.mp4");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), "100000");
    EXPECT_EQ(head.header("content-type"), "video/mp4");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(log.snapshot().back(), "HEAD /clinic-advert.mp4 -> video/mp4 (100000 bytes)");
}

TEST_F(ServerTest, RefusalsAndRedirects) {
    struct Case { std::string method, target; unsigned status; std::string body; } cases[] = {
        {"POST", "/clinic-advert.mp4", 405, "method not allowed: this server is read-only\n"},
        {"DELETE", "/health", 405, "method not allowed: this server is read-only\n"},
        {"GET", "/videos/a.mp4", 400, "subpaths are not served; address the file by its plain name\n"},
        {"GET", "/videos%2Fa.mp4", 400, "subpaths are not served; address the file by its plain name\n"},
        {"GET", "/a%5Cb.mp4", 400, "subpaths are not served; address the file by its plain name\n"},
        {"GET", "/a..b.mp4", 400, "subpaths are not served; address the file by its plain name\n"},
        {"GET", "/health/", 400, "subpaths are not served; address the file by its plain name\n"},
        {"GET", "/missing.mp4", 404, "404 page not found\n"},
        {"GET", "/sub", 404, "404 page not found\n"},
        {"GET", "/a.mp4%00.txt", 404, "404 page not found\n"},
        {"GET", "/bad%zz", 400, "400 Bad Request\n"},
        {"GET", "/a/../b.mp4", 301, "<a href=\"/b.mp4\">Moved Permanently</a>.\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto r = request(port(), c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        if (c.status == 405) {
            EXPECT_EQ(r.header("allow"), "GET, HEAD");
        }
        if (c.status == 301) {
            EXPECT_EQ(r.header("location"), "/b.mp4");
        }
        if (c.status != 301) {
            EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        }
    }
    EXPECT_TRUE(log.snapshot().empty()) << "refused requests log nothing";
}

// What a client puts into a path, and what a file's name holds, stays inside one log line: each
// request below gives exactly one line, escaped, with refusals logged by the listener (each from an
// address of its own, so each is the first of its minute). A name with control characters in it is
// made in the POSIX tests (Windows allows none).
TEST_F(ServerTest, HostileNamesGiveOneEscapedLogLineEach) {
    folder.write("\u202Egnp.mp4", "rtl");
    MediaServer settings{folder.path(), state.path(), 0, "", log.fn()};
    settings.refusals = std::make_shared<RefusalLog>(log.fn());
    test::RunningServer hostile(std::move(settings));
    struct Case {
        std::string target;
        unsigned status;
        std::string line;
    } cases[] = {
        {"/%E2%80%AEgnp.mp4", 200, "GET /\\u202egnp.mp4 -> video/mp4 (3 bytes)"},
        {"/clinic-advert.mp4", 200, "GET /clinic-advert.mp4 -> video/mp4 (100000 bytes)"},
        {"/a%0Ab.mp4", 404, "http: 404 for GET /a\\nb.mp4 from 127.0.12.3"},
        {"/x%0A2026%2F01%2F01%2000%3A00%3A00%20address%20watcher%3A%20CONFLICT", 400,
         "http: 400 for GET /x\\n2026/01/01 00:00:00 address watcher: CONFLICT from 127.0.12.4"},
        {"/a%0D%0A%1B%5B2J%5C.mp4", 400, "http: 400 for GET /a\\r\\n\\x1b[2J\\\\.mp4 from 127.0.12.5"},
        {"/a%C0%AF%FF.mp4", 404, "http: 404 for GET /a\\xc0\\xaf\\xff.mp4 from 127.0.12.6"},
    };
    int from = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t before = log.snapshot().size();
        HttpConnection client(hostile.port(), fmt::format("127.0.12.{}", ++from));
        client.send(fmt::format("GET {} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", c.target));
        auto reply = client.read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // The refusal is logged as the reply is written, before its bytes leave.
        const auto lines = log.snapshot();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST_F(ServerTest, TypesAndHiddenNames) {
    EXPECT_EQ(request(port(), "GET", "/poster.PNG").header("content-type"), "image/png");
    EXPECT_EQ(request(port(), "GET", "/notes").header("content-type"), "application/octet-stream");
    EXPECT_EQ(request(port(), "GET", "/.hidden.mp4").body, "hidden");
    EXPECT_EQ(request(port(), "GET", "/clinic%20advert.mp4").body, "spaced");
}

TEST_F(ServerTest, HealthIgnoresAFileOfThatName) {
    auto r = request(port(), "GET", "/health");
    EXPECT_EQ(r.header("content-type"), "application/json");
    nlohmann::json expected = {{"dir", folder.path()}, {"status", "ok"}, {"version", std::string(kVersion)}};
    EXPECT_EQ(r.body, expected.dump() + "\n");

    ASSERT_TRUE(writePinnedAddress(state.path(), *IPAddress::parse("192.168.1.250")));
    EXPECT_NE(request(port(), "GET", "/health").body.find("\"pinned\":\"192.168.1.250\",\"status\":\"ok\""),
              std::string::npos);
}

// The request lines of a busy server, many loops logging at once, survive every rotation of the log.
TEST_F(ServerTest, TheLogRotatesWithNoRequestLost) {
    test::TempDir logs;
    const LogRotation rotation{.limitBytes = 4096, .olderFiles = 64};
    {
        Logger logger(*RotatingLogFile::open(logs.path(), rotation));
        server.emplace(MediaServer{folder.path(), state.path(), 0, "", logger.fn()});
        std::vector<std::thread> tvs;
        for (int t = 0; t < 4; ++t) {
            tvs.emplace_back([this] {
                HttpConnection tv(port());
                for (int i = 0; i < 75; ++i) {
                    tv.send("GET /poster.PNG HTTP/1.1\r\nHost: x\r\n\r\n");
                    if (!tv.read()) return;
                }
            });
        }
        for (auto& tv : tvs) tv.join();
        server.reset();  // every loop's last lines written
    }
    int requests = 0, files = 0;
    for (int n = 0; n <= rotation.olderFiles; ++n) {
        auto text = readWholeFile(joinPath({logs.path(), n == 0 ? std::string(kLogFileName) : olderLogFileName(n)}));
        if (!text) continue;
        ++files;
        for (std::size_t at = text->find("GET /poster.PNG -> image/png (3 bytes)\n"); at != std::string::npos;
             at = text->find("GET /poster.PNG -> image/png (3 bytes)\n", at + 1)) {
            ++requests;
        }
    }
    EXPECT_EQ(requests, 300);
    EXPECT_GT(files, 3) << "the log rotated";
}

// Requests that arrive together share one open of their file; each still gets its own bytes,
// whether they go out with the head or are streamed.
TEST_F(ServerTest, RequestsArrivingTogetherEachGetTheirOwnBytes) {
    const struct Ask { std::string range; std::string body; } asks[] = {
        {"", video}, {"bytes=10-19", video.substr(10, 10)}, {"bytes=50000-", video.substr(50000)}, {"bytes=-7", video.substr(99993)}};
    constexpr int kConnections = 8, kEach = 12;
    std::vector<std::unique_ptr<HttpConnection>> connections;
    for (int i = 0; i < kConnections; ++i) {
        std::string burst;
        for (int k = 0; k < kEach; ++k) {
            const Ask& ask = asks[(i + k) % std::size(asks)];
            burst += "GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n";
            if (!ask.range.empty()) burst += "Range: " + ask.range + "\r\n";
            burst += "\r\n";
        }
        connections.push_back(std::make_unique<HttpConnection>(port()));
        connections.back()->send(burst);
    }
    for (int i = 0; i < kConnections; ++i) {
        for (int k = 0; k < kEach; ++k) {
            auto r = connections[i]->read();
            ASSERT_TRUE(r) << i << "/" << k;
            EXPECT_EQ(r->body, asks[(i + k) % std::size(asks)].body) << i << "/" << k;
        }
    }
}

TEST_F(ServerTest, ReadersThatPauseDoNotBlockOthers) {
    // Large enough that each paused download fills the socket buffers and stays in flight.
    folder.write("big.mp4", std::string(32 << 20, 'x'));
    std::vector<std::unique_ptr<HttpConnection>> paused;
    for (int i = 0; i < 100; ++i) {
        // Each from its own address, as a hundred TVs would come.
        paused.push_back(std::make_unique<HttpConnection>(port(), fmt::format("127.0.1.{}", i + 1)));
        paused.back()->send("GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    auto r = request(port(), "GET", "/clinic-advert.mp4", "Range: bytes=0-9\r\n");
    EXPECT_EQ(r.status, 206u);
    EXPECT_EQ(r.body, video.substr(0, 10));
}

// What a hostile client on the LAN might send. Each request gets the answer it earned on its own
// connection, and the server goes on serving everyone else.
TEST_F(ServerTest, HostileRequestsAreAnsweredAndServingGoesOn) {
    const std::string big(65534, 'a');
    std::string manyRanges = "bytes=0-0";
    for (int i = 1; i < 16000; ++i) manyRanges += ",0-0";
    const std::string get = "GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n";
    struct Case { const char* name; std::string raw; unsigned status; bool closes; } cases[] = {
        {"oversized field value", get + "X: " + big + "\r\n\r\n", 431, true},
        {"oversized field name", get + big + ": 1\r\n\r\n", 431, true},
        {"oversized trailer", get + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX: " + big + "\r\n\r\n", 431, true},
        {"a coding other than chunked", get + "Transfer-Encoding: gzip\r\n\r\n", 400, true},
        {"chunked behind another coding", get + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400, true},
        {"chunked twice", get + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, true},
        {"length and chunked", get + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, true},
        {"two Host fields", get + "Host: y\r\n\r\n", 400, true},
        {"a bad chunk size", get + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, true},
        {"a GET body over the limit", get + "Content-Length: 2000000\r\n\r\n", 413, true},
        {"a large POST body, unread", "POST /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n" + big, 405, true},
        {"16,000 one-byte ranges", get + "Range: " + manyRanges + "\r\n\r\n", 200, false},
        {"a small GET body is read past", get + "Content-Length: 3\r\n\r\nabc", 200, false},
        {"a small chunked GET body too", get + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnection conn(port());
        conn.send(c.raw);
        auto r = conn.read();
        ASSERT_TRUE(r) << "answered, not dropped";
        EXPECT_EQ(r->status, c.status);
        if (c.status == 200) {
            EXPECT_TRUE(r->body == video) << "the whole file";
        }
        if (c.closes) {
            EXPECT_TRUE(conn.closedWithin(5.0));
        } else {
            conn.send("GET /notes HTTP/1.1\r\nHost: x\r\n\r\n");
            auto next = conn.read();
            ASSERT_TRUE(next) << "the connection carries on";
            EXPECT_EQ(next->body, "n");
        }
        EXPECT_EQ(request(port(), "GET", "/notes").body, "n") << "the server still serves";
    }
}

// With no body bytes to follow, nothing may hold the head back in the kernel waiting for them
// (it would sit there 200 ms). A few late replies are tolerated: only a held-back head is late
// every time.
TEST_F(ServerTest, AnEmptyFileIsAnsweredAtOnceOnKeepAlive) {
    HttpConnection c(port());
    int prompt = 0;
    for (int i = 0; i < 10; ++i) {
        c.send("GET /empty.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
        if (c.readableWithin(0.15)) ++prompt;
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200u);
        EXPECT_EQ(r->header("content-length"), "0");
    }
    EXPECT_GE(prompt, 8);
}

// Status pages list the folder and probe the network (seconds on a silent LAN). That work must
// not hold up a TV's GET, and status requests that arrive while a build runs share it.
TEST_F(ServerTest, StatusBuildsRunBesideFileServingAndAreShared) {
    struct Gate {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        bool done = false;
        void release() {
            if (!done) open.set_value();
            done = true;
        }
        ~Gate() { release(); }
    } gate;
    std::atomic<int> builds{0};
    NetworkHooks network = portableNetworkHooks();
    network.discoverClinicAdapter = [&]() -> Result<AdapterInfo> {
        ++builds;
        gate.opened.wait_for(std::chrono::seconds(60));
        return std::unexpected(Error("no adapter here"));
    };
    MediaServer probing{folder.path(), state.path(), 0, "", log.fn()};
    probing.statusSources = systemStatusSources(network);
    server.reset();
    server.emplace(std::move(probing));
    std::vector<std::unique_ptr<HttpConnection>> pages;
    for (const char* target : {"/", "/status.json", "/", "/status.json", "/", "/status.json"}) {
        pages.push_back(std::make_unique<HttpConnection>(port()));
        pages.back()->send(fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n\r\n", target));
    }
    // Until the build is stuck in its probe, with every status request waiting for it.
    auto settled = [&] { return builds.load() == 1 && server->settings().statusRuns->waiting() == pages.size(); };
    for (int i = 0; i < 3000 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->settings().statusRuns->waiting(), pages.size()) << "every status request waits for the one build";

    // Both I/O threads would be stuck here if the builds ran on them.
    auto file = request(port(), "GET", "/clinic-advert.mp4", "Range: bytes=0-9\r\n");
    EXPECT_EQ(file.body, video.substr(0, 10));
    EXPECT_EQ(builds.load(), 1);

    gate.release();
    for (auto& c : pages) {
        auto r = c->read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200u);
    }
    EXPECT_EQ(builds.load(), 1);
}

TEST(RunServer, RefusesAFolderThatIsNotOne) {
    test::TempDir tmp;
    const std::string file = tmp.write("file.txt", "x");
    MediaServer server{.logf = [](std::string_view) {}};
    auto notFolder = runServer(server, file, "127.0.0.1");
    ASSERT_FALSE(notFolder);
    EXPECT_EQ(notFolder.error().message(), "directory " + quoteText(file) + " is not a readable folder (not a folder)");

    const std::string missing = joinPath({tmp.path(), "missing"});
    auto absent = runServer(server, missing, "127.0.0.1");
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().message().starts_with("directory " + quoteText(missing) + " is not a readable folder ("));
}

TEST(RunServer, ReportsAPortInUseAfterTheStartLine) {
    test::TempDir tmp;
    test::RunningServer busy(MediaServer{tmp.path(), tmp.path(), 0, "", {}});
    test::LogCapture log;
    MediaServer server{.port = busy.port(), .logf = log.fn()};
    auto result = runServer(server, tmp.path(), "127.0.0.1");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(fmt::format("listen tcp 127.0.0.1:{}: bind: ", busy.port())))
        << result.error().message();
    ASSERT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.snapshot()[0], fmt::format("Quorvela media server {} serving {} on http://127.0.0.1:{}", kVersion, tmp.path(), busy.port()));

    server.port = 70000;
    auto badPort = runServer(server, tmp.path(), "127.0.0.1");
    ASSERT_FALSE(badPort);
    EXPECT_EQ(badPort.error().message(), "listen tcp 127.0.0.1:70000: address 70000: invalid port");
}

}  // namespace
}  // namespace qms
