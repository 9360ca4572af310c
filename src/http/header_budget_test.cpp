// What connections' header buffers hold of the server's one budget.
#include "http/header_budget.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qms {
namespace {

TEST(HeaderBudget, TheServersIs24MiBWith16KiBFreeAConnection) {
    const auto budget = makeHeaderBudget();
    EXPECT_EQ(budget->budget(), 24u << 20);
    EXPECT_EQ(budget->freePerConnection(), 16u << 10);
    EXPECT_EQ(budget->held(), 0u);
}

// Two connections, a and b, on a budget of 100 bytes beyond 10 free each: one step a row, with
// what the budget holds after it.
TEST(HeaderBudget, Table) {
    enum class Op { reserve, settle, end };
    struct Step {
        std::string name;
        char who;
        Op op;
        std::size_t capacity;
        bool granted;  // reserve only
        std::size_t held;
    } steps[] = {
        {"within the free allowance", 'a', Op::reserve, 10, true, 0},
        {"past it, only the excess counts", 'a', Op::reserve, 60, true, 50},
        {"more than the others leave", 'b', Op::reserve, 70, false, 50},
        {"exactly what they leave", 'b', Op::reserve, 60, true, 100},
        {"nothing left for a", 'a', Op::reserve, 61, false, 100},
        {"less than already held changes nothing", 'b', Op::reserve, 40, true, 100},
        {"a buffer given back in part", 'a', Op::settle, 30, false, 70},
        {"settling may hold more than was reserved", 'a', Op::settle, 90, false, 130},
        {"and then nobody may grow", 'b', Op::reserve, 80, false, 130},
        {"a buffer given back whole", 'a', Op::settle, 0, false, 50},
        {"room again", 'a', Op::reserve, 60, true, 100},
        {"a connection that goes gives all back", 'b', Op::end, 0, false, 50},
        {"and the other one too", 'a', Op::end, 0, false, 0},
    };
    auto budget = std::make_shared<HeaderBudget>(100, 10);
    std::optional<HeaderHold> a(std::in_place, budget), b(std::in_place, budget);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::optional<HeaderHold>& hold = s.who == 'a' ? a : b;
        switch (s.op) {
            case Op::reserve: EXPECT_EQ(hold->reserve(s.capacity), s.granted); break;
            case Op::settle: hold->settle(s.capacity); break;
            case Op::end: hold.reset(); break;
        }
        EXPECT_EQ(budget->held(), s.held);
    }
}

}  // namespace
}  // namespace qms
