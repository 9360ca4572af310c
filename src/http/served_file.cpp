// What a served file does the same on every platform: give up its handle, read at an offset.
#include "http/served_file.hpp"

#include "support/system.hpp"

namespace qms {

std::intptr_t ServedFile::releaseHandle() {
    std::intptr_t h = handle_;
    handle_ = -1;
    return h;
}

Result<std::size_t> ServedFile::readAt(std::uint64_t offset, std::span<char> out) const {
    return sys::readAt(handle_, offset, out);
}

}  // namespace qms
