// What holding a folder means the same way on every platform: ownership of the handle, the names
// of its entries, and the atomic write made of the platform's two steps.
#include "support/held_folder.hpp"

#include <utility>

#include "support/format.hpp"
#include "support/random_token.hpp"

namespace qms {

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::~HeldFolder() { close(); }

std::string HeldFolder::shown(std::string_view name) const { return fmt::format("{}/{}", path_, name); }

Status HeldFolder::writeAtomically(std::string_view name, std::string_view content, std::string_view windowsSecurity) const {
    // A name taken already (by chance, or planted by someone who can write the folder) costs a
    // retry under another random part, a few at most.
    Status written;
    std::string temporary;
    for (int attempt = 0; attempt < 4 && (attempt == 0 || !written); ++attempt) {
        temporary = fmt::format("{}.{}.tmp", name, randomToken(6));
        written = writeNew(temporary, content, windowsSecurity);
    }
    if (!written) return written;
    if (auto renamed = replace(temporary, name); !renamed) {
        (void)remove(temporary);
        return renamed;
    }
    return {};
}

}  // namespace qms
