// Judging a walk along a folder's recorded route, the words that say why it failed, and the
// route's shape from a real path: all of it portable, so each case is tested on both builds.
#include "support/folder_route.hpp"

#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char separatorOf(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

// The names of `rest`, split at separators; empty names (doubled separators) are skipped. A "."
// or ".." would let a walk step somewhere the path does not say, so such a name is refused.
std::optional<std::vector<std::string>> namesOf(std::string_view rest, PathStyle style) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !isSeparator(rest[end], style)) ++end;
        const std::string_view name = rest.substr(at, end - at);
        if (name == "." || name == "..") return std::nullopt;
        if (!name.empty()) names.emplace_back(name);
        at = end + 1;
    }
    return names;
}

bool isDriveLetter(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The length of a Windows real path's root, separator included: "\\?\C:\" (7), "C:\" (3),
// "\\?\UNC\host\share\" and "\\host\share\" (to the separator after the share); 0 for none.
std::size_t windowsRootLength(std::string_view path) {
    constexpr std::string_view kLong = "\\\\?\\";
    std::size_t at = 0;
    bool unc = false;
    if (path.starts_with(kLong)) {
        at = kLong.size();
        if (path.substr(at).starts_with("UNC\\")) {
            at += 4;
            unc = true;
        }
    } else if (path.starts_with("\\\\")) {
        at = 2;
        unc = true;
    }
    if (!unc) {
        const std::string_view drive = path.substr(at);
        if (!isDriveLetter(drive) || drive.size() < 3 || drive[2] != '\\') return 0;
        return at + 3;
    }
    // host, then share, each non-empty.
    for (int part = 0; part < 2; ++part) {
        const std::size_t end = path.find('\\', at);
        if (end == at) return 0;
        if (end == std::string_view::npos) return part == 1 && at < path.size() ? path.size() : 0;
        at = end + 1;
    }
    return at;
}

}  // namespace

RouteCheck judgeRoute(const FolderRoute& route, std::span<const StepSeen> seen) {
    const std::size_t steps = route.names.size() + 1;
    for (std::size_t step = 0; step < steps; ++step) {
        if (step >= seen.size()) return {RouteVerdict::failed, step, std::make_error_code(std::errc::io_error)};
        const StepSeen& found = seen[step];
        switch (found.kind) {
            case StepKind::folder:
                if (step >= route.folders.size() || found.identity != route.folders[step]) {
                    return {RouteVerdict::otherFolder, step, {}};
                }
                break;
            case StepKind::link: return {RouteVerdict::link, step, {}};
            case StepKind::other:
            case StepKind::missing: return {RouteVerdict::gone, step, {}};
            case StepKind::failed: return {RouteVerdict::failed, step, found.cause};
        }
    }
    return {};
}

std::string stepPath(const FolderRoute& route, std::size_t step, PathStyle style) {
    std::string path = route.root;
    for (std::size_t i = 0; i < step && i < route.names.size(); ++i) {
        if (!path.empty() && !isSeparator(path.back(), style)) path += separatorOf(style);
        path += route.names[i];
    }
    return path;
}

std::string routeProblem(const FolderRoute& route, const RouteCheck& check, std::string_view servedPath, PathStyle style) {
    const std::string folder = quoteText(servedPath);
    const std::string step = quoteText(stepPath(route, check.step, style));
    switch (check.verdict) {
        case RouteVerdict::intact: return {};
        case RouteVerdict::link:
            return fmt::format("the way to {} now goes through a link or junction at {}, put there after the server "
                               "started; nothing is served from it until that folder is back where it was",
                               folder, step);
        case RouteVerdict::otherFolder:
            return fmt::format("the way to {} now goes through another folder at {} than when the server started; "
                               "nothing is served from it until the original folder is back there (or the server is "
                               "restarted)",
                               folder, step);
        case RouteVerdict::gone:
            return fmt::format("{} cannot be reached: {} on the way to it was moved or removed; nothing is served from "
                               "it until that folder is back where it was",
                               folder, step);
        case RouteVerdict::failed:
            return fmt::format("{} cannot be reached: {} on the way to it cannot be opened ({}); nothing is served "
                               "from it until it can",
                               folder, step, systemMessage(check.cause));
    }
    return {};
}

bool sameFolderPath(std::string_view given, std::string_view real, PathStyle style) {
    if (style == PathStyle::posix) return given == real;
    std::string plain;
    if (real.starts_with("\\\\?\\UNC\\")) plain = "\\\\" + std::string(real.substr(8));
    else if (real.starts_with("\\\\?\\")) plain = std::string(real.substr(4));
    else plain = std::string(real);
    const auto folded = [](std::string_view text) {
        std::string out;
        for (char c : text) out += c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        while (out.size() > 3 && out.back() == '\\') out.pop_back();
        return out;
    };
    return folded(given) == folded(plain);
}

std::optional<std::pair<std::string, std::string>> splitLeaf(std::string_view path, PathStyle style) {
    std::size_t cut = path.size();
    while (cut > 0 && !isSeparator(path[cut - 1], style)) --cut;
    if (cut == 0 || cut == path.size()) return std::nullopt;
    std::string leaf(path.substr(cut));
    if (leaf == "." || leaf == "..") return std::nullopt;
    std::string parent(path.substr(0, cut - 1));
    // "/videos" and "C:\videos" keep their root's separator: "" and "C:" name no folder.
    if (parent.empty() || (style == PathStyle::windows && parent.size() == 2 && isDriveLetter(parent))) {
        parent = std::string(path.substr(0, cut));
    }
    return std::pair{std::move(parent), std::move(leaf)};
}

Result<FolderRoute> routeFromRealPath(std::string_view realParent, std::string leaf, PathStyle style) {
    const auto refused = [&] {
        return std::unexpected(Error::onPath("route", realParent, std::make_error_code(std::errc::invalid_argument)));
    };
    std::size_t rootLength = 0;
    if (style == PathStyle::posix) {
        rootLength = realParent.starts_with('/') ? 1 : 0;
    } else {
        rootLength = windowsRootLength(realParent);
    }
    if (rootLength == 0) return refused();
    std::string root(realParent.substr(0, rootLength));
    if (!isSeparator(root.back(), style)) root += separatorOf(style);
    auto names = namesOf(realParent.substr(rootLength), style);
    if (!names) return refused();
    return FolderRoute{std::move(root), std::move(*names), {}, std::move(leaf)};
}

StepKind windowsStepKind(std::uint32_t attributes, std::uint32_t reparseTag) {
    constexpr std::uint32_t kDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
    constexpr std::uint32_t kReparsePoint = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT
    constexpr std::uint32_t kNameSurrogate = 0x20000000;  // the tag bit IsReparseTagNameSurrogate tests
    if ((attributes & kReparsePoint) != 0 && (reparseTag & kNameSurrogate) != 0) return StepKind::link;
    if ((attributes & kDirectory) == 0) return StepKind::other;
    return StepKind::folder;
}

StepKind windowsStepKindOfError(std::uint32_t error) {
    constexpr std::uint32_t kFileNotFound = 2, kPathNotFound = 3, kDirectory = 267;  // ERROR_*
    if (error == kFileNotFound || error == kPathNotFound) return StepKind::missing;
    if (error == kDirectory) return StepKind::other;
    return StepKind::failed;
}

}  // namespace qms
