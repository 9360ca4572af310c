// Streams byte ranges of an open file to a socket without reading the file into memory:
// sendfile on Linux; overlapped file reads and socket writes on Windows (TransmitFile would
// queue all but two transfers on desktop Windows, stalling a third TV).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "http/reply_memory_budget.hpp"
#include "http/served_file.hpp"

namespace qms {

// Sets on a newly accepted connection's socket what streaming to it needs.
void prepareStreamingSocket(boost::asio::ip::tcp::socket& socket);

class FileStreamer {
public:
    using Done = std::function<void(boost::system::error_code)>;

    // Takes over `file` for the life of the streamer. The socket and `budget` must outlive it.
    // Where bytes pass through memory (Windows), their buffers draw on `budget`.
    FileStreamer(boost::asio::ip::tcp::socket& socket, std::shared_ptr<ServedFile> file, ReplyMemoryBudget& budget);
    ~FileStreamer();

    // Sends `text` (the reply's head), hinting that file bytes follow so they can share packets.
    // `text` must stay alive until `done` runs.
    void sendLeading(std::string_view text, Done done);

    // Sends `length` bytes from `offset`, then calls `done` on the socket's executor. A file that
    // turns out shorter than asked ends with boost::asio::error::eof.
    void send(std::uint64_t offset, std::uint64_t length, Done done);

    // The file's bytes the socket has taken so far, over every send.
    [[nodiscard]] std::uint64_t sent() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qms
