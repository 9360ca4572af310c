#include "http/http_wire.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(HttpWire, SplitsTargets) {
    struct Case {
        std::string_view target;
        bool ok;
        std::string_view path, query;
    };
    for (const Case& c : {
             Case{"/clinic%20advert.mp4", true, "/clinic advert.mp4", ""},
             Case{"/a.mp4?v=2&x=%41", true, "/a.mp4", "v=2&x=%41"},
             Case{"http://tv.local:9111/a.mp4?q", true, "/a.mp4", "q"},
             Case{"https://tv.local", true, "/", ""},
             Case{"/", true, "/", ""},
             Case{"a.mp4", false, "", ""},
             Case{"", false, "", ""},
             Case{"*", false, "", ""},
             Case{"/bad%4", false, "", ""},
             Case{"/bad%zz.mp4", false, "", ""},
         }) {
        SCOPED_TRACE(c.target);
        Request r;
        EXPECT_EQ(splitTarget(c.target, r), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.rawQuery, c.query);
    }
}

TEST(HttpWire, WritesHeads) {
    Reply ok;
    ok.headers.set("Content-Type", "video/mp4");
    Reply notModified;
    notModified.status = 304;
    struct Case {
        const Reply* reply;
        bool keepAlive;
        unsigned version;
        std::string_view start, end;
    };
    for (const Case& c : {
             Case{&ok, true, 11, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nDate: ", "GMT\r\nContent-Length: 42\r\n\r\n"},
             Case{&ok, false, 11, "HTTP/1.1 200 OK\r\n", "\r\nContent-Length: 42\r\nConnection: close\r\n\r\n"},
             Case{&ok, true, 10, "HTTP/1.1 200 OK\r\n", "\r\nContent-Length: 42\r\nConnection: keep-alive\r\n\r\n"},
             Case{&notModified, true, 11, "HTTP/1.1 304 Not Modified\r\nDate: ", "GMT\r\n\r\n"},
         }) {
        std::string head = "left from the last reply";
        serializeHead(head, *c.reply, c.keepAlive, 42, c.version);
        EXPECT_TRUE(head.starts_with(c.start)) << head;
        EXPECT_TRUE(head.ends_with(c.end)) << head;
    }
}

TEST(HttpWire, ReadsListenAddresses) {
    struct Case {
        std::string_view address;
        std::string_view host;
        int port;  // -1: the error below
        std::string_view error;
    };
    for (const Case& c : {
             Case{"0.0.0.0:9111", "0.0.0.0", 9111, ""},
             Case{":80", "", 80, ""},
             Case{"[::1]:8080", "::1", 8080, ""},
             Case{"clinic-pc:0", "clinic-pc", 0, ""},
             Case{"127.0.0.1:65535", "127.0.0.1", 65535, ""},
             Case{"127.0.0.1", "", -1, "missing port in address"},
             Case{"127.0.0.1:65536", "", -1, "address 65536: invalid port"},
             Case{"127.0.0.1:-1", "", -1, "address -1: invalid port"},
             Case{"127.0.0.1:+80", "", -1, "address +80: invalid port"},
             Case{"127.0.0.1: 80", "", -1, "address  80: invalid port"},
             Case{"127.0.0.1:", "", -1, "address : invalid port"},
             Case{"127.0.0.1:99999999999999999999", "", -1, "address 99999999999999999999: invalid port"},
         }) {
        SCOPED_TRACE(c.address);
        auto parsed = parseListenAddress(c.address);
        if (c.port < 0) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
}

}  // namespace
}  // namespace qms
