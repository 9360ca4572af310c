// HTTP date formatting and parsing without locale or time-zone dependence.
#include "http/http_date.hpp"

#include "support/calendar.hpp"
#include "support/format.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

namespace qms {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// A small cursor over the text; every reader fails the whole parse on a mismatch.
struct Cursor {
    std::string_view s;
    bool ok = true;

    void literal(std::string_view lit) {
        if (ok && s.substr(0, lit.size()) == lit) s.remove_prefix(lit.size());
        else ok = false;
    }
    unsigned digits(std::size_t n, bool leadingBlankAllowed = false) {
        unsigned v = 0;
        for (std::size_t i = 0; i < n && ok; ++i) {
            if (i == 0 && leadingBlankAllowed && !s.empty() && s[0] == ' ') {
                s.remove_prefix(1);
                continue;
            }
            if (s.empty() || s[0] < '0' || s[0] > '9') {
                ok = false;
                break;
            }
            v = v * 10 + unsigned(s[0] - '0');
            s.remove_prefix(1);
        }
        return v;
    }
    unsigned month() {
        for (std::size_t i = 0; i < kMonths.size(); ++i) {
            if (s.substr(0, 3) == kMonths[i]) {
                s.remove_prefix(3);
                return unsigned(i + 1);
            }
        }
        ok = false;
        return 0;
    }
    template <std::size_t N>
    void oneOf(const std::array<std::string_view, N>& names) {
        for (std::string_view n : names) {
            if (s.substr(0, n.size()) == n) {
                s.remove_prefix(n.size());
                return;
            }
        }
        ok = false;
    }
};

std::optional<std::int64_t> assemble(const Cursor& c, std::int64_t y, unsigned mo, unsigned d, unsigned h,
                                     unsigned mi, unsigned se) {
    // Only dates that exist: no 31 February, and no leap second (which would roll 9999-12-31
    // 23:59:60 into a year the date format cannot write back).
    if (!c.ok || !c.s.empty() || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 ||
        se > 59) {
        return std::nullopt;
    }
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
}

// The three date forms HTTP accepts, each as its fields and the text between them.
enum class DateField { text, weekday, longWeekday, day, spacedDay, month, year, shortYear, hour, minute, second };
struct DatePart {
    DateField field;
    std::string_view text = {};
};
namespace forms {
using enum DateField;
// IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
constexpr DatePart kFixdate[] = {{weekday}, {text, ", "}, {day},    {text, " "},   {month},  {text, " "},  {year},
                                 {text, " "}, {hour},     {text, ":"}, {minute}, {text, ":"}, {second}, {text, " GMT"}};
// RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
constexpr DatePart kRfc850[] = {{longWeekday}, {text, ", "}, {day},    {text, "-"},   {month},  {text, "-"},  {shortYear},
                                {text, " "},   {hour},       {text, ":"}, {minute}, {text, ":"}, {second}, {text, " GMT"}};
// asctime: Sun Nov  6 08:49:37 1994
constexpr DatePart kAsctime[] = {{weekday}, {text, " "}, {month},  {text, " "}, {spacedDay}, {text, " "}, {hour},
                                 {text, ":"}, {minute},  {text, ":"}, {second}, {text, " "},  {year}};
constexpr std::span<const DatePart> kAll[] = {kFixdate, kRfc850, kAsctime};
}  // namespace forms

std::optional<std::int64_t> parseDateForm(std::string_view input, std::span<const DatePart> form) {
    Cursor c{input};
    std::int64_t y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
    using enum DateField;
    for (const DatePart& part : form) {
        switch (part.field) {
            case text: c.literal(part.text); break;
            case weekday: c.oneOf(kDays); break;
            case longWeekday: c.oneOf(kLongDays); break;
            case day: d = c.digits(2); break;
            case spacedDay: d = c.digits(2, true); break;
            case month: mo = c.month(); break;
            case year: y = c.digits(4); break;
            case shortYear: {
                const unsigned yy = c.digits(2);
                y = yy >= 69 ? 1900 + yy : 2000 + yy;
                break;
            }
            case hour: h = c.digits(2); break;
            case minute: mi = c.digits(2); break;
            case second: se = c.digits(2); break;
        }
    }
    return assemble(c, y, mo, d, h, mi, se);
}

}  // namespace

std::string formatHttpDate(std::int64_t t) {
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return fmt::format(FMT_COMPILE("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT"), kDays[weekday], date.day, kMonths[date.month - 1],
                       date.year, secs / 3600, secs / 60 % 60, secs % 60);
}

std::string_view httpDateOf(std::int64_t unixSeconds) {
    // Plain bytes, no destructor: MinGW frees a thread's thread_local storage before it runs their
    // destructors.
    struct Last {
        std::int64_t seconds = 0;
        std::size_t size = 0;
        std::array<char, 64> bytes;
    };
    static_assert(std::is_trivially_destructible_v<Last>);
    thread_local Last last;
    if (last.size == 0 || last.seconds != unixSeconds) {
        const std::string text = formatHttpDate(unixSeconds);
        last.size = std::min(text.size(), last.bytes.size());
        std::copy_n(text.data(), last.size, last.bytes.data());
        last.seconds = unixSeconds;
    }
    return {last.bytes.data(), last.size};
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    for (std::span<const DatePart> form : forms::kAll) {
        if (auto t = parseDateForm(text, form)) return t;
    }
    return std::nullopt;
}

}  // namespace qms
