// A bounded trace of the requests the server refuses: enough to see who was turned away and why,
// never so much that a flood of bad requests pushes the rest of the log out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "support/clock.hpp"
#include "support/logger.hpp"

namespace qms {

// How long one window of counting lasts: the summaries speak of "the last minute".
inline constexpr std::chrono::minutes kRefusalWindow{1};

struct RefusalLimits {
    // How many addresses a window names on lines of their own; the refusals of the rest are summed
    // in one line.
    std::size_t addressesNamed = 32;
    // How many of the other addresses a window tells apart; past that their line says "more than".
    std::size_t otherAddressesTold = 1024;
};

// Logs the refusals a listener reports, in windows of a minute that start with the first refusal
// after a quiet spell:
// - the first refusal from an address in a window is logged at once, as
//   "http: 404 for GET /clinic-advrt.mp4 from 10.0.0.7" (the method and the target escaped as
//   outside text, cut if very long);
// - later ones from that address in the window are only counted, and when the window ends one
//   line says how many and with which statuses, most frequent first:
//   "http: 4312 more refused requests from 10.0.0.7 in the last minute (404 ×4300, 400 ×12)";
// - past `addressesNamed` addresses in a window, refusals are not logged one by one: one line at
//   the window's end sums them, as
//   "http: 9876 refused requests from 950 other addresses in the last minute (404 ×9876)".
// So a window costs at most 2 × addressesNamed + 1 lines, and what is kept for it is bounded by
// the limits (the statuses are the server's own, a few values). A window that saw nothing past
// its first lines ends without a line. An IPv4 peer seen through an IPv6 socket (::ffff:10.0.0.7)
// counts, and is shown, as its IPv4 address.
//
// Time is the caller's: the window ends at the first flushIfDue() or refused() at or after its
// minute. Every function is thread-safe; the log function is called without the lock held.
class RefusalLog {
public:
    explicit RefusalLog(LogFn logf, RefusalLimits limits = {});
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // A reply of `status` (400 and above; a lower one is ignored) to `method` and `target` from
    // `peer`, at `now`. Either text may be empty when the request was not read that far (a
    // header too large, say): the line then names what there is ("http: 431 from 10.0.0.7").
    // Ends the window before, if its minute is over.
    void refused(const boost::asio::ip::address& peer, std::string_view method, std::string_view target,
                 unsigned status, SteadyTime now);

    // Ends the window, logging its summary, if its minute is over by `now`. Meant to be called
    // about once a second from a timer; cheap when nothing is due.
    void flushIfDue(SteadyTime now);

    // Ends the window now, whatever its age (at shutdown, while the log is still open).
    void flush();

private:
    // How often each status was answered.
    using StatusCounts = std::map<unsigned, std::uint64_t>;

    struct Named {
        boost::asio::ip::address peer;
        std::string shown;       // the address as the lines give it
        std::uint64_t more = 0;  // refusals after the first, which was logged at once
        StatusCounts statuses;   // of those
    };

    struct Window {
        SteadyTime start;
        std::vector<Named> named;
        std::set<boost::asio::ip::address> others;  // at most otherAddressesTold
        bool moreOthers = false;                    // an other address came that the set had no room for
        std::uint64_t otherRefusals = 0;
        StatusCounts otherStatuses;
    };

    // Counts the refusal into the open window; the line to log at once, if any.
    std::optional<std::string> count(const boost::asio::ip::address& peer, std::string_view method,
                                     std::string_view target, unsigned status);
    // Ends the window, giving its summary lines.
    std::vector<std::string> close();
    [[nodiscard]] bool isDue(SteadyTime now) const;
    void log(const std::vector<std::string>& lines) const;

    LogFn logf_;
    RefusalLimits limits_;
    std::mutex mutex_;
    std::optional<Window> window_;
};

}  // namespace qms
