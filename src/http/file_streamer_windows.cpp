// Overlapped reads of the file into a buffer, each followed by an asynchronous socket write. The
// buffers come from one budget (http/reply_memory_budget.hpp): a paused TV's pending write keeps its
// buffer for the length of the pause.
#include "http/file_streamer.hpp"

#include "support/windows.hpp"

#include <algorithm>

#include "http/reply_memory_budget.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/windows/random_access_handle.hpp>
#include <boost/asio/write.hpp>

namespace qms {

namespace {

// What the kernel may hold unsent per connection. Left to itself (Windows' dynamic send buffering,
// or Linux's autotuning under Wine) it grows to megabytes for a TV that has stopped reading, and
// every paused TV costs that much reading and copying before it goes quiet. A LAN's bandwidth-delay
// product is far below it, so a steady stream loses nothing.
constexpr int kSendBuffer = 256 * 1024;

}  // namespace

void prepareStreamingSocket(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(boost::asio::socket_base::send_buffer_size(kSendBuffer), ignored);
}

struct FileStreamer::Impl : std::enable_shared_from_this<Impl> {
    boost::asio::ip::tcp::socket& socket;
    boost::asio::windows::random_access_handle handle;
    // Between them the paused downloads (and the pages being written) hold at most the budget
    // plus 16 KiB each; a lone download reads 256 KiB at a time.
    ChunkBuffer buffer;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
    std::uint64_t sent = 0;
    Done done;

    Impl(boost::asio::ip::tcp::socket& s, std::shared_ptr<ServedFile> file, ReplyMemoryBudget& budget)
        : socket(s), handle(s.get_executor()), buffer(budget) {
        boost::system::error_code ec;
        handle.assign(reinterpret_cast<HANDLE>(file->releaseHandle()), ec);
    }

    void finish(boost::system::error_code ec) {
        boost::asio::post(socket.get_executor(), [self = shared_from_this(), ec] {
            Done handler = std::move(self->done);
            handler(ec);
        });
    }

    void readNext() {
        if (remaining == 0) return finish({});
        // The previous write has completed, so the buffer is free to be resized.
        const std::span<char> space = buffer.prepare(remaining);
        handle.async_read_some_at(offset, boost::asio::buffer(space.data(), space.size()),
                                  [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                                      if (ec) return self->finish(ec);
                                      if (n == 0) return self->finish(boost::asio::error::eof);
                                      self->write(n);
                                  });
    }

    void write(std::size_t n) {
        boost::asio::async_write(socket, boost::asio::buffer(buffer.data(), n),
                                 [self = shared_from_this()](boost::system::error_code ec, std::size_t written) {
                                     self->sent += written;
                                     if (ec) return self->finish(ec);
                                     self->offset += written;
                                     self->remaining -= written;
                                     self->readNext();
                                 });
    }
};

FileStreamer::FileStreamer(boost::asio::ip::tcp::socket& socket, std::shared_ptr<ServedFile> file,
                           [[maybe_unused]] ReplyMemoryBudget& budget)
    : impl_(std::make_shared<Impl>(socket, std::move(file), budget)) {}

FileStreamer::~FileStreamer() = default;

void FileStreamer::sendLeading(std::string_view text, Done done) {
    impl_->done = std::move(done);
    boost::asio::async_write(impl_->socket, boost::asio::buffer(text.data(), text.size()),
                             [impl = impl_](boost::system::error_code ec, std::size_t) {
                                 Done handler = std::move(impl->done);
                                 handler(ec);
                             });
}

void FileStreamer::send(std::uint64_t offset, std::uint64_t length, Done done) {
    impl_->offset = offset;
    impl_->remaining = length;
    impl_->done = std::move(done);
    impl_->readNext();
}

std::uint64_t FileStreamer::sent() const { return impl_->sent; }

}  // namespace qms
