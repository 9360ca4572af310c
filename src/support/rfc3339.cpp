// RFC 3339 formatting through the local calendar time; parsing by hand, strictly.
#include "support/rfc3339.hpp"

#include <cstdio>

#include "support/calendar.hpp"
#include "support/system.hpp"

namespace qms {

std::string formatRFC3339(SystemTime when) {
    const std::time_t t = toTimeT(when);
    const std::tm local = sys::localTime(t);
    const std::int64_t localSeconds = daysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) * 86400 +
                                      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const std::int64_t offset = localSeconds - static_cast<std::int64_t>(t);
    char zone[8] = "Z";
    if (offset != 0) {
        const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', int(minutes / 60), int(minutes % 60));
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, zone);
    return buf;
}

namespace {

// Reads exactly `n` digits.
bool digits(std::string_view& s, std::size_t n, int& out) {
    if (s.size() < n) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    s.remove_prefix(n);
    return true;
}

bool literal(std::string_view& s, char c) {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<SystemTime> parseRFC3339(std::string_view s) {
    int year, month, day, hour, minute, second;
    if (!digits(s, 4, year) || !literal(s, '-') || !digits(s, 2, month) || !literal(s, '-') || !digits(s, 2, day) ||
        !literal(s, 'T') || !digits(s, 2, hour) || !literal(s, ':') || !digits(s, 2, minute) || !literal(s, ':') ||
        !digits(s, 2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || unsigned(day) > daysInMonth(year, unsigned(month)) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::chrono::nanoseconds fraction{0};
    if (!s.empty() && s[0] == '.') {
        s.remove_prefix(1);
        std::int64_t scale = 100000000, value = 0;
        std::size_t n = 0;
        for (; n < s.size() && s[n] >= '0' && s[n] <= '9'; ++n) {
            if (scale > 0) value += (s[n] - '0') * scale;
            scale /= 10;
        }
        if (n == 0) return std::nullopt;
        s.remove_prefix(n);
        fraction = std::chrono::nanoseconds(value);
    }
    std::int64_t offset = 0;
    if (!literal(s, 'Z')) {
        if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
        const bool negative = s[0] == '-';
        s.remove_prefix(1);
        int oh, om;
        if (!digits(s, 2, oh) || !literal(s, ':') || !digits(s, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
    }
    if (!s.empty()) return std::nullopt;
    const std::int64_t seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 +
                                 minute * 60 + second - offset;
    // The clock counts nanoseconds in 64 bits (about 1678 to 2262): a moment outside that would
    // wrap around to another one.
    constexpr std::int64_t earliest =
        std::chrono::duration_cast<std::chrono::seconds>(SystemTime::duration::min()).count() + 1;
    constexpr std::int64_t latest = std::chrono::duration_cast<std::chrono::seconds>(SystemTime::duration::max()).count() - 1;
    if (seconds < earliest || seconds > latest) return std::nullopt;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) + fraction));
}

}  // namespace qms
