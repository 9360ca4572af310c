// The one error type: a "clause: cause" message, an optional wrapped cause and, where the system
// reported it, its error code.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace qms {

class Error {
public:
    Error() = default;
    explicit Error(std::string message, std::error_code code = {});

    // "clause: cause" keeping `cause` inspectable (the %w of the message formats).
    [[nodiscard]] static Error wrap(std::string_view clause, Error cause);
    // "op path: reason" for a failed system call on a path, as file errors read everywhere here.
    [[nodiscard]] static Error onPath(std::string_view op, std::string_view path, std::error_code code);
    // The system's own text for `code`, starting lower-case like every clause of ours.
    [[nodiscard]] static Error fromCode(std::error_code code);

    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const Error* cause() const { return cause_.get(); }
    // This error's system code, or the first one found down its chain of causes.
    [[nodiscard]] std::error_code code() const;

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
    std::error_code code_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The system's message for a code, first letter lower-cased and without a trailing full stop.
[[nodiscard]] std::string systemMessage(std::error_code code);

}  // namespace qms
