// What the log rotation's tests look at: the lines of a log folder's files, whatever file they
// are in, and numbered lines to fill it with.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/held_folder.hpp"
#include "support/log_file.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace qms::test {

// What a folder's log holds: each line of every plain file of the log, from media-server.log, the
// rotation's file in between and the older files, and which of the older files' first contents
// ("older <n>") are still there.
struct LogState {
    std::multiset<std::string> lines;  // without their time stamps
    std::set<int> olderKept;
    int notices = 0;  // "log file: not rotated yet" lines
};

inline LogState stateOfLog(const std::string& folder, int olderFiles) {
    LogState state;
    std::vector<std::string> names{std::string(kLogFileName), std::string(kRotatingLogFileName)};
    for (int n = 1; n <= olderFiles; ++n) names.push_back(olderLogFileName(n));
    // Examined through the folder, which tells a link from a file on every platform (the
    // standard library of the Windows build sees no links).
    auto held = HeldFolder::open(folder);
    if (!held) return state;
    for (const std::string& name : names) {
        auto seen = held->examine(name);
        if (!seen || !*seen || !(*seen)->regular) continue;
        for (std::string& line : split(readWholeFile(joinPath({folder, name})).value_or(""), '\n')) {
            if (line.starts_with("older ")) state.olderKept.insert(std::stoi(line.substr(6)));
            else if (line.find("log file: not rotated yet") != std::string::npos) ++state.notices;
            else if (!line.empty()) state.lines.insert(line.substr(20));
        }
    }
    return state;
}

inline void writeOlderFiles(const test::TempDir& dir, int olderFiles) {
    for (int n = 1; n <= olderFiles; ++n) dir.write(olderLogFileName(n), fmt::format("older {}\n", n));
}

// Logs numbered lines ("GET /loop.mp4 request 00042", 48 bytes with their stamp) until about
// `bytes` are written, and gives them.
inline std::vector<std::string> logAbout(Logger& logger, std::uint64_t bytes, int& next) {
    std::vector<std::string> logged;
    for (std::uint64_t written = 0; written < bytes; written += 48) {
        logged.push_back(fmt::format("GET /loop.mp4 request {:05d}", next++));
        logger.log(logged.back());
    }
    return logged;
}

// The rotation's rename, refusing to move `refused` while `*refusing` is set, as a log viewer
// holding the file or an append-only file refuses.
inline RenameLogEntry renameRefusing(std::string refused, const bool* refusing) {
    return [refused = std::move(refused), refusing](const HeldFolder& folder, std::string_view from,
                                                    std::string_view to) -> Status {
        if (*refusing && from == refused) {
            return std::unexpected(Error::onPath("rename", folder.path() + "/" + std::string(from),
                                                 std::make_error_code(std::errc::operation_not_permitted)));
        }
        return folder.rename(from, to, false);
    };
}

}  // namespace qms::test
