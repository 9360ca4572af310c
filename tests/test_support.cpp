// Test helpers.
#include "test_support.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <filesystem>
#include "support/format.hpp"
#include <fstream>
#include <random>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "support/paths.hpp"
#include "support/system.hpp"

namespace qms::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = joinPath({sys::tempDir(), fmt::format("qms-test-{}-{}-{}", sys::processId(), counter++, rd() % 100000)});
    std::filesystem::create_directories(toPath(path_));
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(toPath(path_), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(toPath(path_), ec);
}

std::string TempDir::write(std::string_view relative, std::string_view content) const {
    const std::string full = joinPath({path_, relative});
    std::filesystem::create_directories(toPath(full).parent_path());
    std::ofstream(toPath(full), std::ios::binary) << content;
    return full;
}

ScopedEnv::ScopedEnv(std::string name, std::string_view value) : name_(std::move(name)), old_(sys::getEnv(name_)) {
    sys::setEnv(name_, value);
}
ScopedEnv::~ScopedEnv() { sys::setEnv(name_, old_); }

LogFn LogCapture::fn() const {
    return [lines = lines, mutex = mutex](std::string_view line) {
        std::lock_guard lock(*mutex);
        lines->emplace_back(line);
    };
}

std::vector<std::string> LogCapture::snapshot() const {
    std::lock_guard lock(*mutex);
    return *lines;
}

RunningListener::RunningListener(Handler handler, LogFn logf, ListenOptions options,
                                 const std::function<void(unsigned short port)>& bound) {
    auto listener = HttpListener::listen("127.0.0.1:0", std::move(handler), std::move(logf), std::move(options));
    if (!listener) throw std::runtime_error(listener.error().message());
    listener_ = std::move(*listener);
    port_ = listener_->port();
    if (bound) bound(port_);
    thread_ = std::thread([this] { (void)listener_->run(); });
}

RunningListener::~RunningListener() {
    listener_->stop();
    thread_.join();
}

RunningServer::RunningServer(MediaServer settings, ListenOptions options)
    : settings_(std::make_unique<MediaServer>(std::move(settings))) {
    if (!settings_->logf) settings_->logf = [](std::string_view) {};
    if (!options.recorders && settings_->activity) options.recorders = recordersOf(settings_->activity);
    if (!options.replyMemory) options.replyMemory = settings_->replyMemory;
    if (!options.traffic) options.traffic = settings_->traffic;
    if (!options.refusals) options.refusals = settings_->refusals;
    listener_ = std::make_unique<RunningListener>(settings_->routes(), settings_->logf, std::move(options),
                                                  [this](unsigned short port) { settings_->port = port; });
}


std::string HttpResponse::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string() : it->second;
}
bool HttpResponse::has(std::string_view name) const { return headers.contains(std::string(name)); }

struct HttpConnection::Impl {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    beast::flat_buffer buffer;
};

HttpConnection::HttpConnection(unsigned short port, std::string_view from, int receiveBuffer)
    : impl_(std::make_unique<Impl>()) {
    if (!from.empty() || receiveBuffer != 0) impl_->socket.open(asio::ip::tcp::v4());
    if (receiveBuffer != 0) impl_->socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    if (!from.empty()) impl_->socket.bind({asio::ip::make_address(std::string(from)), 0});
    impl_->socket.connect({asio::ip::make_address("127.0.0.1"), port});
}
HttpConnection::~HttpConnection() = default;

void HttpConnection::send(std::string_view raw) { asio::write(impl_->socket, asio::buffer(raw.data(), raw.size())); }

std::optional<HttpResponse> HttpConnection::read(bool head) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head);
    beast::error_code ec;
    http::read(impl_->socket, impl_->buffer, parser, ec);
    if (ec) return std::nullopt;
    HttpResponse out;
    const auto& res = parser.get();
    out.status = res.result_int();
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers.emplace(name, std::string(f.value()));
    }
    out.body = res.body();
    return out;
}

bool HttpConnection::readableWithin(double seconds) {
    if (impl_->buffer.size() > 0) return true;
    bool ready = false;
    impl_->socket.async_wait(asio::socket_base::wait_read, [&](beast::error_code ec) { ready = !ec; });
    impl_->io.restart();
    impl_->io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    if (!ready) {
        impl_->socket.cancel();
        impl_->io.restart();
        impl_->io.run();
    }
    return ready;
}

bool HttpConnection::closedWithin(double seconds) {
    impl_->socket.non_blocking(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char byte;
    while (std::chrono::steady_clock::now() < deadline) {
        beast::error_code ec;
        impl_->socket.read_some(asio::buffer(&byte, 1), ec);
        if (ec == asio::error::would_block) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (ec) return true;  // end of stream or reset
    }
    return false;
}

std::optional<std::string> HttpConnection::readToClose(double seconds) {
    std::string bytes = beast::buffers_to_string(impl_->buffer.data());
    impl_->buffer.clear();
    bool closed = false;
    std::array<char, 64 * 1024> chunk;
    std::function<void()> readMore = [&] {
        impl_->socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
            bytes.append(chunk.data(), n);
            if (ec) {
                closed = ec == asio::error::eof;
                return;
            }
            readMore();
        });
    };
    readMore();
    impl_->io.restart();
    impl_->io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    if (!impl_->io.stopped()) {
        impl_->socket.cancel();
        impl_->io.restart();
        impl_->io.run();
    }
    if (!closed) return std::nullopt;
    return bytes;
}

std::string HttpConnection::readBytes(std::size_t most, double seconds) {
    std::string bytes;
    const std::size_t buffered = std::min(most, impl_->buffer.size());
    bytes.append(static_cast<const char*>(impl_->buffer.data().data()), buffered);
    impl_->buffer.consume(buffered);
    std::vector<char> chunk(64 * 1024);
    while (bytes.size() < most && readableWithin(seconds)) {
        beast::error_code ec;
        const std::size_t n = impl_->socket.read_some(asio::buffer(chunk.data(), std::min(chunk.size(), most - bytes.size())), ec);
        bytes.append(chunk.data(), n);
        if (ec) break;
    }
    return bytes;
}

HttpResponse request(unsigned short port, std::string_view method, std::string_view target, std::string_view extra) {
    HttpConnection c(port);
    c.send(fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\n{}Connection: close\r\n\r\n", method, target, extra));
    auto r = c.read(method == "HEAD");
    if (!r) throw std::runtime_error("no response");
    return *r;
}

}  // namespace qms::test
