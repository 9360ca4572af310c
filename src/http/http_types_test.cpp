// Header lists, the method guard, body sizes and the standard error reply.
#include "http/http_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qms {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fieldsOf(const HeaderList& list) {
    Fields out;
    for (const HeaderField& f : list.fields()) out.emplace_back(f.name, f.value);
    return out;
}

// Each row applies its change to the same starting list and shows the list after it.
TEST(HeaderList, Table) {
    enum class Op { set, add, remove };
    struct Case {
        std::string name;
        Op op;
        std::string field, value;
        Fields after;
    } cases[] = {
        {"set replaces every field of the name, in any case", Op::set, "content-type", "text/plain",
         {{"Range", "bytes=0-1"}, {"content-type", "text/plain"}}},
        {"set of a new name appends it", Op::set, "Allow", "GET, HEAD",
         {{"Content-Type", "a"}, {"Range", "bytes=0-1"}, {"CONTENT-TYPE", "b"}, {"Allow", "GET, HEAD"}}},
        {"add keeps what is there", Op::add, "Content-Type", "c",
         {{"Content-Type", "a"}, {"Range", "bytes=0-1"}, {"CONTENT-TYPE", "b"}, {"Content-Type", "c"}}},
        {"remove takes every field of the name", Op::remove, "Content-type", "", {{"Range", "bytes=0-1"}}},
        {"remove of an absent name changes nothing", Op::remove, "Allow", "",
         {{"Content-Type", "a"}, {"Range", "bytes=0-1"}, {"CONTENT-TYPE", "b"}}},
        {"a name that only starts alike is another", Op::remove, "Content", "",
         {{"Content-Type", "a"}, {"Range", "bytes=0-1"}, {"CONTENT-TYPE", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderList list;
        list.add("Content-Type", "a");
        list.add("Range", "bytes=0-1");
        list.add("CONTENT-TYPE", "b");
        switch (c.op) {
            case Op::set: list.set(c.field, c.value); break;
            case Op::add: list.add(c.field, c.value); break;
            case Op::remove: list.remove(c.field); break;
        }
        EXPECT_EQ(fieldsOf(list), c.after);
    }
}

TEST(HeaderList, LookupsIgnoreCaseAndTakeTheFirst) {
    HeaderList list;
    list.add("If-Modified-Since", "one");
    list.add("if-modified-since", "two");
    ASSERT_NE(list.find("IF-MODIFIED-SINCE"), nullptr);
    EXPECT_EQ(*list.find("IF-MODIFIED-SINCE"), "one");
    EXPECT_EQ(list.get("if-modified-since"), "one");
    EXPECT_EQ(list.find("If-Modified"), nullptr);
    EXPECT_EQ(list.get("Range"), "");
}

TEST(IsGetOrHead, Table) {
    struct Case { std::string_view method; bool allowed; } cases[] = {
        {"GET", true}, {"HEAD", true}, {"get", false}, {"Head", false}, {"POST", false},
        {"GETS", false}, {"GE", false}, {"", false}, {"OPTIONS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(isGetOrHead(c.method), c.allowed);
    }
}

TEST(ReplyBodySize, Table) {
    auto file = [](std::vector<BodyPart> parts) { return ReplyBody(FileBody{nullptr, std::move(parts)}); };
    struct Case { std::string name; ReplyBody body; std::uint64_t size; } cases[] = {
        {"no body", std::string(), 0},
        {"text", std::string("hello\n"), 6},
        {"shared text", SharedText(std::make_shared<const std::string>(1000, 'p')), 1000},
        {"shared text that is not there", SharedText(), 0},
        {"one range of a file", file({{"", 10, 90}}), 90},
        {"a multipart body counts its texts", file({{"--b\r\n", 0, 5}, {"\r\n--b\r\n", 10, 5}, {"\r\n--b--\r\n", 0, 0}}),
         5 + 5 + 5 + 7 + 9},
        {"a range near 2^64 bytes", file({{"", 1, ~std::uint64_t(0) - 1}}), ~std::uint64_t(0) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply;
        reply.body = c.body;
        EXPECT_EQ(reply.bodySize(), c.size);
    }
}

// What a handler had set is replaced: a length for another body must not go out.
TEST(ReplyError, TheMessageALineFeedPlainTextAndNosniff) {
    Reply reply;
    reply.headers.set("Content-Type", "video/mp4");
    reply.headers.set("Content-Length", "100000");
    reply.headers.set("Cache-Control", "public, max-age=3600");
    reply.body = std::string("the file");
    replyError(reply, 416, "invalid range: failed to overlap");
    EXPECT_EQ(reply.status, 416u);
    EXPECT_EQ(std::get<std::string>(reply.body), "invalid range: failed to overlap\n");
    EXPECT_EQ(fieldsOf(reply.headers), (Fields{{"Cache-Control", "public, max-age=3600"},
                                               {"Content-Type", "text/plain; charset=utf-8"},
                                               {"X-Content-Type-Options", "nosniff"}}));
}

}  // namespace
}  // namespace qms
