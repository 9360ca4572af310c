// What a group's monitoring (Prometheus) reads of one server at "/metrics": the status build and
// the listener's counts in the Prometheus text exposition format, every name under "quorvela_".
#pragma once

#include <string>
#include <string_view>

#include "http/traffic.hpp"
#include "status/status.hpp"

namespace qms {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// The files that won't play listed by name, at most (the count of them is always whole).
inline constexpr std::size_t kMaxListedUnplayable = 256;

// The exposition of `status` and `traffic`: each family with its HELP and TYPE lines, every label
// value escaped, so no file or requested name can break a line or the format.
[[nodiscard]] std::string renderMetrics(const StatusInfo& status, const TrafficTotals& traffic);

// A label value as the format requires: backslash, double quote and line feed escaped; what is
// not UTF-8 and the other control characters (which would break the lines of other tools) shown
// as U+FFFD.
[[nodiscard]] std::string metricLabelValue(std::string_view value);

}  // namespace qms
