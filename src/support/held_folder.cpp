// What holding a folder means the same way on every platform: ownership of the handle, and names
// below the held folder.
#include "support/held_folder.hpp"

#include <utility>

#include "support/paths.hpp"

namespace qms {

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), base_(std::move(other.base_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        base_ = std::move(other.base_);
    }
    return *this;
}

HeldFolder::~HeldFolder() { close(); }

std::string HeldFolder::entryPath(std::string_view name) const { return joinPath({base_, std::string(name)}); }

}  // namespace qms
