// The served folder, held open as it was checked (see HeldFolder): every file is opened and every
// listing read through that handle, and a link or junction is never followed, so another account
// that can rename the folder or write into it cannot swap in a link to files it may not read.
// While the folder's path names something else (the folder moved away, a link in its place), the
// server serves and lists nothing; once the path is a plain folder again, that folder is held.
// The same holds for the whole way to it: the folders above it are recorded as they were when the
// folder was first held (links on the way then resolved once, as the system resolved them), and
// each check walks that way again without following any link. A folder on the way that is now a
// link, a junction or another folder means nothing is served until the original is back.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/clock.hpp"
#include "support/held_folder.hpp"
#include "support/logger.hpp"

namespace qms {

class ServedFolder {
public:
    using Now = std::function<SteadyTime()>;
    // How often a request looks whether the path still names the folder held.
    static constexpr std::chrono::seconds kRecheck{2};

    // Time is read from `now`.
    explicit ServedFolder(Now now) : now_(std::move(now)) {}

    // The folder to serve `path` from: the one held, once it has been checked to be still at
    // `path` within the last kRecheck (looked at now when that is due); null while `path` names
    // no plain folder, and while a folder on the way to it is not the one recorded. The first
    // check records that way: make it when serving starts. Thread-safe; a request that finds the
    // check due makes it, and the others go on with the folder held.
    // A change is logged through `logf` ("served folder: ...").
    [[nodiscard]] std::shared_ptr<const HeldFolder> current(const std::string& path, const LogFn& logf);
    // The same, looked at now whatever the last check: for the status pages.
    [[nodiscard]] std::shared_ptr<const HeldFolder> checkedNow(const std::string& path, const LogFn& logf);
    // Why nothing is served, in staff's words; empty while the folder is held.
    [[nodiscard]] std::string problem() const;

private:
    void recheck(const std::string& path, const LogFn& logf);
    void recheckLocked(const std::string& path, const LogFn& logf);  // with mutex_ held
    // Takes up the folder a walk reached, or keeps the one held when it is the same folder.
    void hold(const std::string& path, Result<HeldFolder> reached, const LogFn& logf);
    // Serves nothing, for the reason `problem` (staff's words); `logLine` is logged when the
    // reason is new.
    void refuse(std::string problem, const std::string& logLine, const LogFn& logf);

    Now now_;
    std::atomic<std::shared_ptr<const HeldFolder>> held_;  // read by every request without a lock
    mutable std::mutex mutex_;  // one check at a time, and the fields below
    std::string problem_;
    bool everHeld_ = false;
    std::optional<FolderRoute> route_;  // the way to the folder, once recorded
    bool routeRecorded_ = false;        // false until the first check that could record it
    std::atomic<std::int64_t> nextCheck_{0};  // steady-clock ticks; a request checks once this has passed
};

}  // namespace qms
