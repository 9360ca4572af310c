// sendfile(2) from the page cache straight into the socket, waiting for writability between calls.
#include "http/file_streamer.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <boost/asio/post.hpp>

namespace qms {

// sendfile queues references to the page cache, not copies, so the kernel's own send-buffer
// tuning is left as it is.
void prepareStreamingSocket(boost::asio::ip::tcp::socket&) {}

struct FileStreamer::Impl : std::enable_shared_from_this<Impl> {
    boost::asio::ip::tcp::socket& socket;
    std::shared_ptr<ServedFile> file;
    off_t offset = 0;
    std::uint64_t remaining = 0;
    std::uint64_t sent = 0;
    Done done;

    Impl(boost::asio::ip::tcp::socket& s, std::shared_ptr<ServedFile> f) : socket(s), file(std::move(f)) {}

    void finish(boost::system::error_code ec) {
        boost::asio::post(socket.get_executor(), [self = shared_from_this(), ec] {
            Done handler = std::move(self->done);
            handler(ec);
        });
    }

    void sendLeading(std::string_view text, std::size_t sent) {
        socket.async_send(boost::asio::buffer(text.data() + sent, text.size() - sent), MSG_MORE,
                          [self = shared_from_this(), text, sent](boost::system::error_code ec, std::size_t n) {
                              if (ec || sent + n == text.size()) {
                                  Done handler = std::move(self->done);
                                  return handler(ec);
                              }
                              self->sendLeading(text, sent + n);
                          });
    }

    void step() {
        boost::system::error_code ec;
        if (!socket.native_non_blocking()) socket.native_non_blocking(true, ec);
        if (ec) return finish(ec);
        // Bounded work per turn, so one fast reader cannot starve the other connections.
        for (int turn = 0; turn < 8 && remaining > 0; ++turn) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 1u << 30));
            const ssize_t n = ::sendfile(socket.native_handle(), static_cast<int>(file->nativeHandle()), &offset, chunk);
            if (n > 0) {
                remaining -= static_cast<std::uint64_t>(n);
                sent += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0) return finish(boost::asio::error::eof);  // the file shrank under us
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                socket.async_wait(boost::asio::socket_base::wait_write,
                                  [self = shared_from_this()](boost::system::error_code waitError) {
                                      if (waitError) return self->finish(waitError);
                                      self->step();
                                  });
                return;
            }
            return finish({errno, boost::system::system_category()});
        }
        if (remaining == 0) return finish({});
        boost::asio::post(socket.get_executor(), [self = shared_from_this()] { self->step(); });
    }
};

FileStreamer::FileStreamer(boost::asio::ip::tcp::socket& socket, std::shared_ptr<ServedFile> file,
                           [[maybe_unused]] ReplyMemoryBudget& budget)
    : impl_(std::make_shared<Impl>(socket, std::move(file))) {}

FileStreamer::~FileStreamer() = default;

void FileStreamer::sendLeading(std::string_view text, Done done) {
    impl_->done = std::move(done);
    impl_->sendLeading(text, 0);
}

void FileStreamer::send(std::uint64_t offset, std::uint64_t length, Done done) {
    impl_->offset = static_cast<off_t>(offset);
    impl_->remaining = length;
    impl_->done = std::move(done);
    if (length == 0) return impl_->finish({});
    impl_->step();
}

std::uint64_t FileStreamer::sent() const { return impl_->sent; }

}  // namespace qms
