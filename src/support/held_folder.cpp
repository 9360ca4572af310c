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
    if (auto renamed = rename(temporary, name, true); !renamed) {
        (void)remove(temporary);
        return renamed;
    }
    return {};
}

Result<std::optional<FolderRoute>> recordRoute(std::string_view path) {
    auto split = splitLeaf(path);
    if (!split) return std::optional<FolderRoute>();
    auto real = realFolderPath(split->first);
    if (!real) return std::unexpected(Error::wrap(fmt::format("route {}", path), real.error()));
    auto route = routeFromRealPath(*real, split->second);
    if (!route) return std::unexpected(Error::wrap(fmt::format("route {}", path), route.error()));
    // The real path has no link on it, so each step is a folder, unless it changed in between.
    const RouteWalk walked = HeldFolder::walk(*route, path);
    for (std::size_t step = 0; step < walked.steps.size() && walked.steps[step].kind == StepKind::folder; ++step) {
        route->folders.push_back(walked.steps[step].identity);
    }
    if (route->folders.size() != route->names.size() + 1) {
        const std::size_t step = route->folders.size();
        const std::error_code cause = step < walked.steps.size() && walked.steps[step].cause
                                          ? walked.steps[step].cause
                                          : std::make_error_code(std::errc::not_a_directory);
        return std::unexpected(Error::onPath("route", stepPath(*route, step), cause));
    }
    return std::optional<FolderRoute>(std::move(*route));
}

}  // namespace qms
