// The memory that request headers still being received hold, drawn against one budget for the
// whole server. One header may take up to 1 MiB, but a LAN client that opens hundreds of
// connections and never finishes their headers must not make the server hold hundreds of MiB: each
// connection reads its first bytes in a small buffer of its own, and grows it only while the
// connections' total fits the budget.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace qms {

class HeaderBudget {
public:
    // Every connection may hold `freePerConnection` bytes without asking; beyond that, all of them
    // together at most `budget`.
    HeaderBudget(std::size_t budget, std::size_t freePerConnection) : budget_(budget), free_(freePerConnection) {}

    // Bytes held beyond the free allowances, by every connection now alive. Thread-safe.
    [[nodiscard]] std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t budget() const { return budget_; }
    [[nodiscard]] std::size_t freePerConnection() const { return free_; }

private:
    friend class HeaderHold;
    std::size_t budget_, free_;
    std::atomic<std::size_t> held_{0};
};

// A server's header budget: 24 MiB, with 16 KiB per connection free (far more than any TV's
// request needs).
[[nodiscard]] std::shared_ptr<HeaderBudget> makeHeaderBudget();

// What one connection's header buffer holds of the budget. Not thread-safe; the budget is.
class HeaderHold {
public:
    explicit HeaderHold(std::shared_ptr<HeaderBudget> budget) : budget_(std::move(budget)) {}
    HeaderHold(const HeaderHold&) = delete;
    HeaderHold& operator=(const HeaderHold&) = delete;
    ~HeaderHold() { settle(0); }

    // Whether the buffer may grow to `capacity` bytes; when it may, that much is held until the
    // next settle. False, and nothing changes, when the others leave too little of the budget.
    [[nodiscard]] bool reserve(std::size_t capacity);
    // Holds exactly what a buffer of `capacity` bytes needs (less than reserved, or 0 when the
    // buffer is given back).
    void settle(std::size_t capacity);
    // What a connection may hold without asking.
    [[nodiscard]] std::size_t freeBytes() const { return budget_->freePerConnection(); }

private:
    [[nodiscard]] std::size_t charge(std::size_t capacity) const;

    std::shared_ptr<HeaderBudget> budget_;
    std::size_t held_ = 0;
};

}  // namespace qms
