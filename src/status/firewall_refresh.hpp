// The firewall's answer kept fresh in the background while the server serves: asked at once and
// then once a minute, so that /metrics reports an answer at most a minute old without running the
// query (an external command on Windows) on a scrape.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "network/firewall.hpp"
#include "status/network_checks.hpp"

namespace qms {

inline constexpr std::chrono::minutes kFirewallRefreshInterval{1};

// Asks the firewall once: its answer, or none where it cannot be asked.
using AskFirewall = std::function<std::optional<FirewallFinding>()>;
// Waits `interval`, or less when `stop` is requested first. Tests move their clock instead.
using StoppableWait = std::function<void(std::chrono::milliseconds interval, std::stop_token stop)>;

// A real wait on the steady clock that the stop request cuts short.
void waitOrStop(std::chrono::milliseconds interval, std::stop_token stop);

// Asks at once, records the answer in `checks`, then waits `interval` and asks again, until `stop`
// is requested (checked after every wait: no question is asked once it is).
void firewallRefreshLoop(const AskFirewall& ask, NetworkChecks& checks, std::stop_token stop,
                         const StoppableWait& wait = waitOrStop,
                         std::chrono::milliseconds interval = kFirewallRefreshInterval);

// Runs firewallRefreshLoop on a thread of its own, stopped and joined when the returned object goes.
[[nodiscard]] std::jthread startFirewallRefresh(AskFirewall ask, std::shared_ptr<NetworkChecks> checks);

}  // namespace qms
