// Walking a folder's way level by level: the portable part, made of the held folder's steps.
#include "support/folder_way.hpp"

#include <vector>

#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"

namespace qms {

namespace {

HeldWay failed(std::string problem) { return {std::nullopt, false, std::move(problem)}; }

HeldWay refused(std::string reason, std::string_view fix) {
    if (!fix.empty()) reason += fmt::format("; {}", fix);
    return {std::nullopt, true, std::move(reason)};
}

// Holds `name` below `parent` (only to pass through it unless it is the `last` level), making it
// when nothing is there (with `security`).
Result<HeldFolder> holdOrMake(const HeldFolder& parent, std::string_view name, std::string_view shown,
                              std::string_view security, bool last) {
    const auto hold = [&] { return last ? parent.holdFolder(name, shown) : parent.passFolder(name, shown); };
    auto held = hold();
    if (held || held.error().code() != std::errc::no_such_file_or_directory) return held;
    auto made = parent.makeFolder(name, shown, security);
    // Made by someone else in between: what is there now is judged like any existing level.
    if (!made && made.error().code() == std::errc::file_exists) return hold();
    return made;
}

}  // namespace

HeldWay holdWay(const FolderWay& way) {
    auto absolute = sys::absolutePath(way.path);
    if (!absolute) return failed(absolute.error().message());
    const std::string& path = *absolute;
    auto split = splitLeaf(path);
    std::string root = path;
    std::vector<std::string> names;
    if (split) {
        auto route = routeFromRealPath(split->first, split->second);
        if (!route) return failed(route.error().message());
        root = route->root;
        names = std::move(route->names);
        names.push_back(std::move(route->leaf));
    }
    auto current = HeldFolder::openRoot(root);
    if (!current) return failed(current.error().message());
    std::string shown = root;
    for (std::size_t level = 0; level < names.size(); ++level) {
        shown = joinPath({shown, names[level]});
        const bool judged = names.size() - level <= way.judgedLevels;
        auto next = holdOrMake(*current, names[level], shown, judged ? way.windowsSecurity : std::string_view(),
                               level + 1 == names.size());
        if (!next) {
            if (next.error().code() == std::errc::too_many_symbolic_link_levels) {
                return refused(*whyNotOwnFolder({.link = true}, shown), way.fix);
            }
            return failed(next.error().message());
        }
        if (judged) {
            auto facts = next->facts();
            if (!facts) return failed(facts.error().message());
            if (auto why = whyNotOwnFolder(*facts, shown)) return refused(std::move(*why), way.fix);
        }
        current = std::move(next);
    }
    // A root itself, judged as a whole.
    if (names.empty() && way.judgedLevels > 0) {
        auto facts = current->facts();
        if (!facts) return failed(facts.error().message());
        if (auto why = whyNotOwnFolder(*facts, root)) return refused(std::move(*why), way.fix);
    }
    return {std::move(*current), false, {}};
}

Result<HeldFolder> holdFolderAlong(std::string_view path) {
    HeldWay held = holdWay({.path = std::string(path)});
    if (!held.folder) return std::unexpected(Error(held.problem));
    return std::move(*held.folder);
}

}  // namespace qms
