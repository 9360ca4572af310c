// Helpers shared by the tests: temporary folders, scoped environment variables, an in-process
// server on a free loopback port, and a raw HTTP client that shows exactly what went over the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "network/hooks.hpp"
#include "http/http_listener.hpp"
#include "http/refusal_log.hpp"
#include "server/media_server.hpp"

namespace qms::test {

// Whether `text` holds `part` (a page or a log, say).
inline bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return path_; }
    // Writes a file (creating folders on the way) and gives its path.
    std::string write(std::string_view relative, std::string_view content) const;

private:
    std::string path_;
};

// Makes a symbolic link at `at` to `target` (a file, there or not), as another account would plant
// one: an error when this system makes none here. Windows makes one in developer mode or for an
// administrator; under Wine, whose CreateSymbolicLinkW makes nothing, it is made on the Unix side,
// where Wine's own links live (test_links_*.cpp).
std::error_code makeFileLink(const std::string& target, const std::string& at);

// Sets an environment variable for the scope, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::string_view value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
};


// Collects log lines in memory.
struct LogCapture {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    [[nodiscard]] LogFn fn() const;
    [[nodiscard]] std::vector<std::string> snapshot() const;
};

// A listener with `handler` on 127.0.0.1 and a free port, serving on its own thread until the end.
class RunningListener {
public:
    // `bound`, when given, learns the port before anything is served.
    RunningListener(Handler handler, LogFn logf, ListenOptions options = {},
                    const std::function<void(unsigned short port)>& bound = {});
    ~RunningListener();
    [[nodiscard]] unsigned short port() const { return port_; }

private:
    std::unique_ptr<HttpListener> listener_;
    std::thread thread_;
    unsigned short port_ = 0;
};

// A MediaServer serving `dir` on 127.0.0.1 and a free port, on its own thread.
class RunningServer {
public:
    // Listens on 127.0.0.1 with `options`; the settings' activity board, if any, records.
    explicit RunningServer(MediaServer settings, ListenOptions options = {});
    [[nodiscard]] unsigned short port() const { return listener_->port(); }
    MediaServer& settings() { return *settings_; }

private:
    std::unique_ptr<MediaServer> settings_;
    std::unique_ptr<RunningListener> listener_;
};

struct HttpResponse {
    unsigned status = 0;
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;
    [[nodiscard]] std::string header(std::string_view lowerName) const;
    [[nodiscard]] bool has(std::string_view lowerName) const;
};

// One TCP connection to 127.0.0.1:port that sends raw bytes and reads parsed responses; `from`
// binds its own end to another loopback address (127.x.y.z), so one test can be many TVs.
class HttpConnection {
public:
    // `receiveBuffer`, when not 0, is the socket's receive buffer: a small one makes a client
    // that reads slowly hold the server's reply back, as a slow phone would.
    explicit HttpConnection(unsigned short port, std::string_view from = {}, int receiveBuffer = 0);
    ~HttpConnection();
    void send(std::string_view raw);
    // Reads one response; `head` for a reply to HEAD (no body follows). Nothing when the server
    // closed the connection instead.
    std::optional<HttpResponse> read(bool head = false);
    // True when a response (or the end of the stream) is waiting to be read within `seconds`.
    bool readableWithin(double seconds);
    // True when the server has closed the connection (reads end of stream within `seconds`).
    bool closedWithin(double seconds);
    // Every byte still to come, up to the server's close: unparsed, so a test can hold the wire to
    // exactly what it expects. Nothing when the close does not come within `seconds`.
    std::optional<std::string> readToClose(double seconds);
    // Up to `most` unparsed bytes, waiting at most `seconds` for each piece: fewer when the server
    // closed the connection (or nothing came in time).
    std::string readBytes(std::size_t most, double seconds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A GET (or other method) with Host and the extra header lines, on a fresh connection.
HttpResponse request(unsigned short port, std::string_view method, std::string_view target,
                     std::string_view extraHeaders = "");

}  // namespace qms::test
