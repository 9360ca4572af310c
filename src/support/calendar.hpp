// Proleptic Gregorian calendar arithmetic, free of locale and time zone: the dates of HTTP headers
// and of the network setup's time stamps.
#pragma once

#include <cstdint>

namespace qms {

// Days since 1970-01-01 for a date, and back.
[[nodiscard]] std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d);
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
[[nodiscard]] CivilDate civilFromDays(std::int64_t days);

// 28 to 31; `m` is 1 to 12.
[[nodiscard]] unsigned daysInMonth(std::int64_t y, unsigned m);

}  // namespace qms
