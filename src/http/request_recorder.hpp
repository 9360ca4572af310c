// What the listener tells the program above it about the requests it answers: one recorder per
// I/O loop, called only on that loop's thread, so a recorder needs no lock. The media server keeps
// the TVs' activity this way; the listener knows nothing of what is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace qms {

class RequestRecorder {
public:
    // One connection's own handle, kept across its requests: a recorder may keep there where the
    // client's record is, so that the next request of a TV playing a video needs no lookup.
    class Connection {
    public:
        virtual ~Connection() = default;
    };

    virtual ~RequestRecorder() = default;
    // A connection from `peer` (the unspecified address when it is already gone).
    [[nodiscard]] virtual std::unique_ptr<Connection> open(const boost::asio::ip::address& peer) = 0;
    // A request that named the file `name` was answered with `status`.
    virtual void answered(Connection& connection, std::string_view name, unsigned status) = 0;
    // The body of that reply went out whole: `bytes` of it.
    virtual void sent(Connection& connection, std::uint64_t bytes) = 0;
    // That reply was cut off by a failed write.
    virtual void cutOff(Connection& connection) = 0;
};

// Where each loop gets its recorder.
class RecorderSource {
public:
    // Runs a job on the loop's own thread.
    using Post = std::function<void(std::function<void()>)>;

    virtual ~RecorderSource() = default;
    [[nodiscard]] virtual std::shared_ptr<RequestRecorder> recorderFor(Post post) = 0;
    // The loops are going: nothing may be posted to them any more.
    virtual void loopsStopped() = 0;
};

}  // namespace qms
