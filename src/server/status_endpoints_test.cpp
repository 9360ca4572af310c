// "/", "/status.json" and "/metrics" through a running server: methods, large pages, the memory
// budget, and the bodies kept for when it is spent.
#include "server/media_server.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "http/reply_memory_budget.hpp"
#include "support/format.hpp"
#include "support/version.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(SetupPageEndpoint, GetHeadAndPost) {
    test::TempDir folder, state;
    test::RunningServer server(MediaServer{folder.path(), state.path(), 0, "", {}});
    auto get = test::request(server.port(), "GET", "/");
    EXPECT_EQ(get.status, 200u);
    EXPECT_EQ(get.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(get.header("content-length"), std::to_string(get.body.size()));
    EXPECT_FALSE(get.has("cache-control"));
    auto head = test::request(server.port(), "HEAD", "/");
    EXPECT_EQ(head.header("content-length"), get.header("content-length"));
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(test::request(server.port(), "POST", "/").status, 405u);
    auto json = test::request(server.port(), "GET", "/status.json");
    EXPECT_EQ(json.header("content-type"), "application/json");
    // The version this build carries: a release tag's, or the project's between releases.
    EXPECT_TRUE(json.body.starts_with(fmt::format("{{\n  \"version\": \"{}\",\n", kVersion))) << json.body.substr(0, 40);
    EXPECT_TRUE(json.body.ends_with("}\n"));
}

// A page far larger than one slice leaves whole, on every connection that asked for it at once,
// with nothing after it: the next reply on the connection parses where the page ends.
TEST(SetupPageEndpoint, ALargePageLeavesWholeOnEveryConnection) {
    test::TempDir folder, state;
    for (int i = 0; i < 3000; ++i) folder.write(fmt::format("waiting-room-loop-{:05d}.mp4", i), "");
    test::RunningServer server(MediaServer{folder.path(), state.path(), 0, "", {}});
    std::vector<std::unique_ptr<test::HttpConnection>> tvs;
    for (int i = 0; i < 4; ++i) {
        tvs.push_back(std::make_unique<test::HttpConnection>(server.port()));
        tvs.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
                         "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    for (auto& tv : tvs) {
        auto page = tv->read();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200u);
        EXPECT_GT(page->body.size(), 2u * 256 * 1024) << "several slices";
        EXPECT_EQ(page->header("content-length"), std::to_string(page->body.size()));
        EXPECT_TRUE(page->body.ends_with("</html>\n"));
        EXPECT_NE(page->body.find("waiting-room-loop-02999.mp4"), std::string::npos);
        auto head = tv->read(true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200u);
        EXPECT_EQ(head->body, "");
        auto health = tv->read();
        ASSERT_TRUE(health);
        EXPECT_TRUE(health->body.starts_with("{\"dir\":")) << health->body.substr(0, 80);
    }
}

// Pages that nobody reads hold the memory budget: a new page is asked to come back later, and is
// served again once they let go.
TEST(SetupPageEndpoint, ASpentBudgetGivesA503UntilPagesLetGo) {
    test::TempDir folder, state;
    MediaServer settings{folder.path(), state.path(), 0, "", {}};
    settings.replyMemory = std::make_shared<ReplyMemoryBudget>(64 * 1024, 16 * 1024, 16 * 1024);
    auto budget = settings.replyMemory;
    test::RunningServer server(std::move(settings));
    auto unread = heldBody(budget, std::string(100 * 1024, 'p'));  // a page someone stopped reading
    ASSERT_TRUE(unread);
    for (const char* target : {"/", "/status.json"}) {
        auto busy = test::request(server.port(), "GET", target);
        EXPECT_EQ(busy.status, 503u) << target;
        EXPECT_EQ(busy.header("retry-after"), "5");
        EXPECT_EQ(busy.body, "503 Service Unavailable: the server is busy; try again shortly\n");
    }
    unread.reset();
    EXPECT_EQ(test::request(server.port(), "GET", "/").status, 200u);
    // The session lets go of the page just after its last byte left.
    for (int i = 0; i < 500 && budget->held() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(budget->held(), 0u) << "a page sent gives its memory back";
}

// A view with no room for a body of its own is answered with the last body of that view, but only
// while some reply still holds it: a body nobody holds any more is not kept alive for it.
TEST(RecentBodies, TheLastBodyOfAViewWhileItIsHeld) {
    RecentBodies recent;
    EXPECT_FALSE(recent.held("setup page"));
    auto first = std::make_shared<const std::string>("first");
    auto second = std::make_shared<const std::string>("second");
    recent.keep("setup page", first);
    recent.keep("setup page", second);
    recent.keep("status.json", first);
    EXPECT_EQ(recent.held("setup page"), second);
    EXPECT_EQ(recent.held("status.json"), first);
    second.reset();
    EXPECT_FALSE(recent.held("setup page")) << "its last reader has gone";
    EXPECT_EQ(recent.held("status.json"), first);
}

}  // namespace
}  // namespace qms
