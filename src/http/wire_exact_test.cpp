// Every reply exactly as its head says, and nothing more, over a real socket. Heads of every
// length around the points where the reply buffer grows, small bodies that go out in the head's
// write and larger ones that are streamed, each alone and many pipelined on one connection.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/format.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

struct ServedName {
    std::string name;
    std::string content;
};

// One request and everything the reply to it must be.
struct Ask {
    std::string label;
    std::string method = "GET";
    std::string extraHeaders;
    unsigned status = 200;
    // The body's bytes; for a multipart reply, the ranges it must hold, in order.
    std::string body;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    const ServedName* file = nullptr;
    [[nodiscard]] bool head() const { return method == "HEAD"; }
};

// Files whose sizes sit on either side of every decimal length of Content-Length and of the
// buffer sizes the server works with, under names of 1 to 60 characters with several types.
std::vector<ServedName> makeFiles() {
    const std::uint64_t sizes[] = {0,    1,    2,    9,    10,    11,    99,    100,   101,   999,  1000,  1001,
                                   4095, 4096, 4097, 9999, 10000, 10001, 16383, 16384, 16385, 32767, 32768, 32769};
    const char* extensions[] = {".mp4", ".png", "", ".webm", ".jpg", ".txt", ".MOV", ".gif"};
    std::vector<ServedName> files;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string ext = extensions[i % std::size(extensions)];
        const std::size_t length = 1 + (i * 23) % 60;
        std::string name = fmt::format("{:c}{}", static_cast<char>('a' + i % 26), std::string(length, 'x'));
        name.resize(length > ext.size() ? length - ext.size() : 1);
        name += ext;
        std::string content(sizes[i], '\0');
        for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>((k * 131 + i * 7) % 256);
        files.push_back({name, std::move(content)});
    }
    return files;
}

// What each kind of request must get back from `file`.
std::vector<Ask> asksFor(const ServedName& f) {
    const std::uint64_t size = f.content.size();
    std::vector<Ask> asks;
    auto add = [&](Ask a) {
        a.file = &f;
        asks.push_back(std::move(a));
    };
    const Ask unsatisfiable{.label = "", .status = 416, .body = "invalid range: failed to overlap\n"};
    add({.label = "whole", .body = f.content});
    add({.label = "HEAD", .method = "HEAD", .body = f.content});
    if (size >= 1) {
        add({.label = "first byte", .extraHeaders = "Range: bytes=0-0\r\n", .status = 206, .body = f.content.substr(0, 1)});
        add({.label = "suffix", .extraHeaders = fmt::format("Range: bytes=-{}\r\n", size / 2 + 1), .status = 206,
             .body = f.content.substr(size - (size / 2 + 1))});
    } else {
        Ask none = unsatisfiable;
        none.label = "range of an empty file";
        none.extraHeaders = "Range: bytes=0-0\r\n";
        add(none);
    }
    if (size >= 3) {
        add({.label = "middle", .extraHeaders = fmt::format("Range: bytes=1-{}\r\n", size - 2), .status = 206,
             .body = f.content.substr(1, size - 2)});
        add({.label = "HEAD of a range", .method = "HEAD", .extraHeaders = fmt::format("Range: bytes=1-{}\r\n", size - 2),
             .status = 206, .body = f.content.substr(1, size - 2)});
        add({.label = "two ranges", .extraHeaders = "Range: bytes=0-0,-1\r\n", .status = 206, .parts = {{0, 1}, {size - 1, 1}}});
    }
    add({.label = "not modified", .extraHeaders = "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n", .status = 304});
    add({.label = "precondition failed", .extraHeaders = "If-Unmodified-Since: Mon, 01 Jan 1990 00:00:00 GMT\r\n", .status = 412});
    Ask beyond = unsatisfiable;
    beyond.label = "range past the end";
    beyond.extraHeaders = fmt::format("Range: bytes={}-\r\n", size + 1000);
    add(beyond);
    return asks;
}

std::string requestText(const Ask& a, std::string_view version, bool close) {
    return fmt::format("{} /{} {}\r\nHost: 127.0.0.1\r\n{}{}\r\n", a.method, a.file->name, version, a.extraHeaders,
                       close ? "Connection: close\r\n" : "");
}

std::string multipartBody(const Ask& a, std::string_view boundary, std::string_view type) {
    std::string body;
    const std::uint64_t size = a.file->content.size();
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        const auto [start, length] = a.parts[i];
        body += fmt::format("{}--{}\r\nContent-Range: bytes {}-{}/{}\r\nContent-Type: {}\r\n\r\n", i ? "\r\n" : "", boundary,
                            start, start + length - 1, size, type);
        body += a.file->content.substr(start, length);
    }
    return body + fmt::format("\r\n--{}--\r\n", boundary);
}

// Takes one reply off the front of `wire`, holding it to `a` strictly: the status line, a head
// that ends in an empty line with exactly one Content-Length, and exactly that many body bytes.
void expectReply(std::string& wire, const Ask& a, std::string_view mode) {
    SCOPED_TRACE(fmt::format("{} {} of {} ({} bytes), {}", a.method, a.label, a.file->name, a.file->content.size(), mode));
    const std::string statusLine = fmt::format("HTTP/1.1 {} ", a.status);
    ASSERT_TRUE(wire.starts_with(statusLine)) << "reply starts with: " << wire.substr(0, 40);
    const auto headEnd = wire.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << "a head that ends";
    const std::string head = wire.substr(0, headEnd + 2);
    wire.erase(0, headEnd + 4);

    std::optional<std::uint64_t> contentLength;
    std::string contentType;
    for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        const auto end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const auto colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << "a header line: " << line;
        const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "Content-Length") {
            ASSERT_FALSE(contentLength) << "one Content-Length";
            ASSERT_FALSE(value.empty());
            ASSERT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
            contentLength = std::stoull(value);
        }
        if (name == "Content-Type") contentType = value;
    }

    if (a.status == 304) {
        ASSERT_FALSE(contentLength) << "a 304 says no length";
        return;
    }
    ASSERT_TRUE(contentLength) << head;
    std::string expected = a.body;
    if (!a.parts.empty()) {
        // Each part carries the file's own type, whatever the platform calls it: taken from the
        // first part's header, then held to in every part.
        const std::string prefix = "multipart/byteranges; boundary=", typeField = "Content-Type: ";
        ASSERT_TRUE(contentType.starts_with(prefix)) << contentType;
        const auto at = wire.find(typeField);
        ASSERT_NE(at, std::string::npos);
        const auto typeStart = at + typeField.size();
        const std::string partType = wire.substr(typeStart, wire.find("\r\n", typeStart) - typeStart);
        expected = multipartBody(a, contentType.substr(prefix.size()), partType);
    }
    ASSERT_EQ(*contentLength, expected.size()) << head;
    if (a.head()) return;
    ASSERT_GE(wire.size(), *contentLength) << "the whole body arrives";
    EXPECT_TRUE(wire.compare(0, expected.size(), expected) == 0) << "the body is the file's bytes";
    wire.erase(0, expected.size());
}

class WireExact : public ::testing::Test {
protected:
    WireExact() : files(makeFiles()) {
        for (const ServedName& f : files) folder.write(f.name, f.content);
        for (const ServedName& f : files) {
            for (Ask& a : asksFor(f)) asks.push_back(std::move(a));
        }
        server.emplace(MediaServer{folder.path(), state.path(), 0, "", {}});
    }

    // Sends `raw` on a fresh connection and holds everything that comes back, up to the close,
    // to `expected` and nothing else.
    void exchange(const std::string& raw, const std::vector<const Ask*>& expected, std::string_view mode) {
        test::HttpConnection c(server->port());
        c.send(raw);
        auto wire = c.readToClose(60);
        ASSERT_TRUE(wire) << mode << ": the server closes after the last reply";
        for (const Ask* a : expected) {
            expectReply(*wire, *a, mode);
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_EQ(wire->size(), 0u) << mode << ", after " << expected.back()->method << " " << expected.back()->label
                                    << " of " << expected.back()->file->name << ": bytes after the last reply";
    }

    test::TempDir folder, state;
    std::vector<ServedName> files;
    std::vector<Ask> asks;
    std::optional<test::RunningServer> server;
};

TEST_F(WireExact, EveryReplyIsItsHeadAndBodyAndNothingMore) {
    for (const Ask& a : asks) {
        exchange(requestText(a, "HTTP/1.1", true), {&a}, "alone, Connection: close");
        exchange(requestText(a, "HTTP/1.0", false), {&a}, "alone, HTTP/1.0");
        if (HasFailure()) return;  // one case's story is enough to read

    }
    // Pipelined on one kept-alive connection: each file's requests, then every request at once.
    // The last request of each burst asks for the close.
    auto pipelined = [&](const std::vector<const Ask*>& burst, std::string_view mode) {
        std::string raw;
        for (const Ask* a : burst) raw += requestText(*a, "HTTP/1.1", false);
        raw += requestText(*burst.back(), "HTTP/1.1", true);
        std::vector<const Ask*> expected = burst;
        expected.push_back(burst.back());
        exchange(raw, expected, mode);
    };
    std::vector<const Ask*> all;
    for (const ServedName& f : files) {
        std::vector<const Ask*> burst;
        for (const Ask& a : asks) {
            if (a.file == &f) burst.push_back(&a);
        }
        pipelined(burst, "one file's requests pipelined");
        if (HasFailure()) return;
        all.insert(all.end(), burst.begin(), burst.end());
    }
    pipelined(all, "every request pipelined on one connection");
}

}  // namespace
}  // namespace qms
