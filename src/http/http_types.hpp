// A request as the handlers see it and the reply they describe; the Asio session turns one into
// the other on the wire. Replies with a file name the byte ranges to stream, never the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <string_view>
#include <vector>

#include "http/served_file.hpp"
#include "http/traffic.hpp"

namespace qms {

struct HeaderField {
    std::string name;
    std::string value;
};

// Header lookups ignore the name's case.
class HeaderList {
public:
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    [[nodiscard]] const std::string* find(std::string_view name) const;
    // The value or "" when absent.
    [[nodiscard]] std::string get(std::string_view name) const;
    [[nodiscard]] const std::vector<HeaderField>& fields() const { return fields_; }

private:
    std::vector<HeaderField> fields_;
};

struct Request {
    std::string method;
    std::string path;      // decoded, always starting with "/"
    std::string rawQuery;  // after "?", undecoded
    HeaderList headers;
};

// GET or HEAD, exactly: the only methods a read-only server answers.
[[nodiscard]] inline bool isGetOrHead(std::string_view method) { return method == "GET" || method == "HEAD"; }

// Text (part headers of a multipart body), then `length` bytes of the file from `offset`.
struct BodyPart {
    std::string text;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Reply;
// Delivers a finished reply; called once, from any thread.
using Respond = std::function<void(Reply reply)>;
// The part of a reply that has to wait for blocking work (a folder listing, network probes). The
// session runs it off the I/O threads; it answers through `respond`, now or later.
using DeferredReply = std::function<void(Respond respond)>;

// Text shared, unchanged, with other replies (a page many asked for at once): written from where
// it lies, never copied.
using SharedText = std::shared_ptr<const std::string>;

// Parts of a file, streamed from it.
struct FileBody {
    std::shared_ptr<ServedFile> file;
    std::vector<BodyPart> parts;
};

// A reply's body is exactly one of these: text made for it, shared text, or parts of a file.
using ReplyBody = std::variant<std::string, SharedText, FileBody>;

struct Reply {
    unsigned status = 200;
    HeaderList headers;
    ReplyBody body;
    bool suppressBody = false;            // set by the session for HEAD: headers only
    DeferredReply deferred;               // when set, the real reply comes from this instead
    // The plain file name a request for a file asked for, counted in the TVs' activity; empty
    // when the request was not for a file.
    std::string askedFile;
    // What the reply answers, for the reply-time histogram (a deferred reply's kind is the
    // request's, set before it is deferred).
    ReplyKind kind = ReplyKind::other;
    // The named file is in the folder but could not be opened to serve it (counted, not a 404).
    bool fileOpenFailed = false;

    [[nodiscard]] std::uint64_t bodySize() const;
};

// Answers a request: at once, or with `deferred` set for the part that blocks.
using Handler = std::function<Reply(const Request&)>;

// The standard plain-text error reply: the message and a line feed, typed as UTF-8 text, nosniff.
void replyError(Reply& reply, unsigned status, std::string_view message);

}  // namespace qms
