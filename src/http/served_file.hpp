// A file of the served folder, opened read-only for streaming. One implementation per platform:
// POSIX opens without blocking on FIFOs; Windows opens for overlapped reads and refuses names
// that Windows would read as a device or a stream rather than a plain file of the folder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "support/error.hpp"
#include "support/held_folder.hpp"
#include "support/platform.hpp"

namespace qms {

struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modifiedUnix = 0;  // seconds; sub-second precision is dropped
    bool regular = false;
};

class ServedFile {
public:
    // Whether one open file may serve several requests at once. Reads and sendfile name their
    // offsets on POSIX; on Windows a streamed reply hands the handle to its loop's completion
    // port, so each request opens its own.
    static constexpr bool kShareable = !kIsWindows;

    // Opens `name` read-only through the held folder, never through a link or junction at the
    // name. `name` has already been checked to hold no separator and no "..". Fails for names the
    // platform would not treat as a plain file of the folder.
    [[nodiscard]] static Result<std::shared_ptr<ServedFile>> open(const HeldFolder& folder, std::string_view name);

    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;
    ~ServedFile();

    // Examines the open file (following links).
    [[nodiscard]] Result<FileFacts> facts() const;

    // Reads up to `out.size()` bytes from `offset` into `out`, waiting for them: for small
    // bodies, which go out with the reply's head in one write. Short only at the end of the file.
    [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, std::span<char> out) const;

    // The platform handle: a file descriptor on POSIX, a HANDLE on Windows.
    [[nodiscard]] std::intptr_t nativeHandle() const { return handle_; }
    // Hands the handle to a new owner; the file then no longer closes it.
    std::intptr_t releaseHandle();

private:
    explicit ServedFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace qms
