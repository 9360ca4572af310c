// The least an Asio server can do for TVs that pause mid-download, to tell what the platform (Wine,
// say) costs from what the media server adds. A request for "/big..." gets 64 MiB written from one
// 1 MiB buffer that every connection shares, so a paused download costs this program nothing of its
// own; any other request gets a two-byte reply. The header must arrive within 10 s. Like the media
// server it takes every connection already queued before it waits for the next one; with "one"
// it waits for each connection in turn (asynchronously), as the media server once did.
//
// Usage: pending_writes <port> [<SO_SNDBUF bytes, 0 for the system's>] [one]   (listens on 127.0.0.1 only)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kBigSize = 64u << 20;
const std::vector<char> block(1u << 20, 'x');
const std::string bigHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigSize) + "\r\n\r\n";
const std::string smallReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(tcp::socket socket) : socket_(std::move(socket)), deadline_(socket_.get_executor()) {}

    void start() {
        deadline_.expires_after(std::chrono::seconds(10));
        deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            boost::system::error_code ignored;
            if (!ec) self->socket_.close(ignored);
        });
        asio::async_read_until(socket_, asio::dynamic_buffer(request_), "\r\n\r\n",
                               [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                                   self->deadline_.cancel();
                                   if (!ec) self->reply();
                               });
    }

private:
    void reply() {
        const bool big = request_.find(" /big") != std::string::npos;
        asio::async_write(socket_, asio::buffer(big ? bigHead : smallReply),
                          [self = shared_from_this(), big](boost::system::error_code ec, std::size_t) {
                              if (!ec && big) return self->writeBlocks(kBigSize / block.size());
                              self->finish();
                          });
    }

    void writeBlocks(std::size_t left) {
        if (left == 0) return finish();
        asio::async_write(socket_, asio::buffer(block), [self = shared_from_this(), left](boost::system::error_code ec, std::size_t) {
            if (ec) return self->finish();
            self->writeBlocks(left - 1);
        });
    }

    void finish() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }

    tcp::socket socket_;
    asio::steady_timer deadline_;
    std::string request_;
};

void serve(tcp::socket socket, int sendBuffer) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (sendBuffer > 0) socket.set_option(asio::socket_base::send_buffer_size(sendBuffer), ignored);
    std::make_shared<Session>(std::move(socket))->start();
}

void accept(tcp::acceptor& acceptor, int sendBuffer, bool oneAtATime) {
    while (!oneAtATime) {
        boost::system::error_code ec;
        tcp::socket socket = acceptor.accept(ec);
        if (ec == asio::error::would_block) break;
        if (ec == asio::error::connection_aborted || ec == asio::error::connection_reset) continue;
        if (ec) break;  // out of descriptors, say: the wait below retries
        serve(std::move(socket), sendBuffer);
    }
    acceptor.async_accept([&acceptor, sendBuffer, oneAtATime](boost::system::error_code ec, tcp::socket socket) {
        if (!ec) serve(std::move(socket), sendBuffer);
        accept(acceptor, sendBuffer, oneAtATime);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pending_writes <port> [<SO_SNDBUF bytes>] [one]\n");
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    const int sendBuffer = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool oneAtATime = argc > 3 && std::string(argv[3]) == "one";
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    acceptor.non_blocking(true);
    acceptor.set_option(asio::socket_base::enable_connection_aborted(true));
    accept(acceptor, sendBuffer, oneAtATime);
    std::thread second([&io] { io.run(); });
    io.run();
    second.join();
}
