// A small "{}" formatter for messages and log lines: each "{}" takes the next argument, "{N}" the
// N-th; "{{" and "}}" are literal braces. Arguments are text or integers. (The standard library
// shipped with the compiler in use has no <format> yet.)
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qms {

namespace detail {

template <class T>
std::string formatArgument(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else {
        static_assert(std::is_convertible_v<const T&, std::string_view>, "format takes text and integers");
    }
}

std::string formatWith(std::string_view pattern, const std::string* args, std::size_t count);

}  // namespace detail

template <class... Args>
[[nodiscard]] std::string format(std::string_view pattern, const Args&... args) {
    const std::string texts[sizeof...(Args) + 1] = {detail::formatArgument(args)..., std::string()};
    return detail::formatWith(pattern, texts, sizeof...(Args));
}

}  // namespace qms
