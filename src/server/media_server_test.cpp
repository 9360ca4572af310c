// What a TV or a browser gets from the server, over a real loopback socket.
#include "server/media_server.hpp"

#include <gtest/gtest.h>

#include "support/format.hpp"

#include "pinning/pinned_address.hpp"
#include "server/http_date.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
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
    EXPECT_EQ(two.body, qms::format("--{0}\r\nContent-Range: bytes 0-4/100000\r\nContent-Type: video/mp4\r\n\r\n{1}"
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

TEST_F(ServerTest, TypesAndHiddenNames) {
    EXPECT_EQ(request(port(), "GET", "/poster.PNG").header("content-type"), "image/png");
    EXPECT_EQ(request(port(), "GET", "/notes").header("content-type"), "application/octet-stream");
    EXPECT_EQ(request(port(), "GET", "/.hidden.mp4").body, "hidden");
    EXPECT_EQ(request(port(), "GET", "/clinic%20advert.mp4").body, "spaced");
}

TEST_F(ServerTest, HealthIgnoresAFileOfThatName) {
    auto r = request(port(), "GET", "/health");
    EXPECT_EQ(r.header("content-type"), "application/json");
    nlohmann::json expected = {{"dir", folder.path()}, {"status", "ok"}, {"version", "0.8.0"}};
    EXPECT_EQ(r.body, expected.dump() + "\n");

    ASSERT_TRUE(writePinnedAddress(state.path(), *IPAddress::parse("192.168.1.250")));
    EXPECT_NE(request(port(), "GET", "/health").body.find("\"pinned\":\"192.168.1.250\",\"status\":\"ok\""),
              std::string::npos);
}

TEST_F(ServerTest, MalformedRequestsGetA4xx) {
    {
        HttpConnection c(port());
        c.send("GET /clinic-advert.mp4 HTTP/1.1\r\n\r\n");
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400u);
        EXPECT_EQ(r->body, "400 Bad Request: missing required Host header\n");
    }
    {
        HttpConnection c(port());
        c.send("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n");
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 431u);
    }
    {
        HttpConnection c(port());
        c.send("NOT A REQUEST\r\n\r\n");
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400u);
    }
    EXPECT_EQ(request(port(), "GET", "/health").status, 200u) << "the server survives";
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    HttpConnection c(port());
    for (int i = 0; i < 3; ++i) {
        c.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\n\r\n");
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, video.substr(10, 10));
    }
}

TEST_F(ServerTest, AnUnfinishedHeaderIsCutAfterTheTimeout) {
    HttpConnection c(port());
    c.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n");
    EXPECT_TRUE(c.closedWithin(20.0));
}

TEST_F(ServerTest, ReadersThatPauseDoNotBlockOthers) {
    // Large enough that each paused download fills the socket buffers and stays in flight.
    folder.write("big.mp4", std::string(32 << 20, 'x'));
    std::vector<std::unique_ptr<HttpConnection>> paused;
    for (int i = 0; i < 100; ++i) {
        paused.push_back(std::make_unique<HttpConnection>(port()));
        paused.back()->send("GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    auto r = request(port(), "GET", "/clinic-advert.mp4", "Range: bytes=0-9\r\n");
    EXPECT_EQ(r.status, 206u);
    EXPECT_EQ(r.body, video.substr(0, 10));
}

TEST(RunServer, RefusesAFolderThatIsNotOne) {
    test::TempDir tmp;
    const std::string file = tmp.write("file.txt", "x");
    auto notFolder = runServer(file, 0, "127.0.0.1", [](std::string_view) {}, {});
    ASSERT_FALSE(notFolder);
    EXPECT_EQ(notFolder.error().message(), "directory " + quoteText(file) + " is not a readable folder (not a folder)");

    const std::string missing = joinPath({tmp.path(), "missing"});
    auto absent = runServer(missing, 0, "127.0.0.1", [](std::string_view) {}, {});
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().message().starts_with("directory " + quoteText(missing) + " is not a readable folder ("));
}

TEST(RunServer, ReportsAPortInUseAfterTheStartLine) {
    test::TempDir tmp;
    test::RunningServer busy(MediaServer{tmp.path(), tmp.path(), 0, "", {}});
    test::LogCapture log;
    auto result = runServer(tmp.path(), busy.port(), "127.0.0.1", log.fn(), {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(qms::format("listen tcp 127.0.0.1:{}: bind: ", busy.port())))
        << result.error().message();
    ASSERT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.snapshot()[0], qms::format("Quorvela media server 0.8.0 serving {} on http://127.0.0.1:{}", tmp.path(), busy.port()));

    auto badPort = runServer(tmp.path(), 70000, "127.0.0.1", log.fn(), {});
    ASSERT_FALSE(badPort);
    EXPECT_EQ(badPort.error().message(), "listen tcp 127.0.0.1:70000: address 70000: invalid port");
}

}  // namespace
}  // namespace qms
