// Error construction and the system-message form used in every clause.
#include "support/error.hpp"

#include <cctype>

namespace qms {

Error::Error(std::string message, std::error_code code) : message_(std::move(message)), code_(code) {}

Error Error::wrap(std::string_view clause, Error cause) {
    Error e(std::string(clause) + ": " + cause.message_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
}

Error Error::onPath(std::string_view op, std::string_view path, std::error_code code) {
    return Error(std::string(op) + " " + std::string(path) + ": " + systemMessage(code), code);
}

Error Error::fromCode(std::error_code code) { return Error(systemMessage(code), code); }

std::error_code Error::code() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->code_) return e->code_;
    }
    return {};
}

std::string systemMessage(std::error_code code) {
    std::string text = code.message();
    while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '.')) {
        text.pop_back();
    }
    // Windows messages may hold line breaks; one clause stays on one line.
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace qms
