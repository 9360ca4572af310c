// The loops' copies of their records as one report for the status pages.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "status/loop_activity.hpp"

namespace qms {

// The loops' copies as one: a client or name seen by several loops summed, newest first, cut to
// the limits by the loops' priority (TVs before clients that never got a file, repeated names
// before names asked for once); `lastRequested` holds each file name's latest time. The left-out
// counts are the loops' drops plus what the cut left out.
struct ActivityReport {
    SystemTime startedAt{};
    SystemTime now{};
    std::vector<ClientActivity> clients;
    std::vector<MissingName> missing;
    std::unordered_map<std::string, SystemTime> lastRequested;
    ClientsLeftOut clientsLeftOut;
    NamesLeftOut namesLeftOut;
};
[[nodiscard]] ActivityReport mergeActivity(std::span<const LoopActivity::Copy> copies, SystemTime startedAt,
                                           SystemTime now);

}  // namespace qms
