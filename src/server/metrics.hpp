// What a group's monitoring (Prometheus) reads of one server at "/metrics": the status build and
// the listener's counts in the Prometheus text exposition format, every name under "quorvela_".
#pragma once

#include <string>
#include <string_view>

#include "http/traffic.hpp"
#include "status/status.hpp"
#include "support/process_stats.hpp"

namespace qms {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// The files that won't play listed by name, at most (the count of them is always whole).
inline constexpr std::size_t kMaxListedUnplayable = 256;

// The longest label value, in bytes, the exposition writes: fleets commonly refuse a scrape with a
// longer one (label_value_length_limit), which would take the whole site's metrics with it.
inline constexpr std::size_t kMaxLabelValueBytes = 128;

// The exposition of `status`, `traffic` and `process`: each family with its HELP and TYPE lines,
// every label value bounded and escaped, so no file or requested name can break a line, the
// format or a fleet's limits. What a client asks for makes no series unless it looks like media
// and was asked for again (or by a TV), so a flood of made-up names adds none. Families that
// alerts hold on are always present; a check that failed is a state of its own. The process's
// figures are the standard unprefixed process_* families.
[[nodiscard]] std::string renderMetrics(const StatusInfo& status, const TrafficTotals& traffic,
                                        const ProcessStats& process = {});

// A label value as the format requires and as a fleet can bear: control characters (a line feed
// among them), Unicode format characters (direction overrides, zero-width marks) and what is not
// UTF-8 shown as U+FFFD; a value still longer than kMaxLabelValueBytes cut on a character boundary
// and ended with "…" and 8 hexadecimal digits of a hash of the whole value, so two long names stay
// apart; then backslash and double quote escaped.
[[nodiscard]] std::string metricLabelValue(std::string_view value);

}  // namespace qms
