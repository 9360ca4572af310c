// What the listener tells the program above it about the requests it answers: one recorder per
// I/O loop, called only on that loop's thread, so a recorder needs no lock. The media server keeps
// the TVs' activity this way; the listener knows nothing of what is kept. Hooks are plain function
// objects, bound by whoever keeps the record; left empty, nothing is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace qms {

// One connection's recorder, made as the connection starts. What it keeps of the connection (where
// its client's record is, say, so that the next request of a TV playing a video needs no lookup)
// lives in what its functions hold. All three are set, or none.
struct ConnectionRecorder {
    // A request that named the file `name` was answered with `status`.
    std::function<void(std::string_view name, unsigned status)> answered;
    // The body of that reply went out whole: `bytes` of it.
    std::function<void(std::uint64_t bytes)> sent;
    // That reply was cut off by a failed write.
    std::function<void()> cutOff;

    explicit operator bool() const { return static_cast<bool>(answered); }
};

// A loop's recorder: the recorder of a connection from `peer` (the unspecified address when it is
// already gone).
using RequestRecorder = std::function<ConnectionRecorder(const boost::asio::ip::address& peer)>;

// Where each loop gets its recorder.
struct RecorderSource {
    // Runs a job on the loop's own thread.
    using Post = std::function<void(std::function<void()>)>;

    std::function<RequestRecorder(Post post)> recorderFor;
    // The loops are going: nothing may be posted to them any more.
    std::function<void()> loopsStopped;

    explicit operator bool() const { return static_cast<bool>(recorderFor); }
};

}  // namespace qms
