// Where the I/O loops' records of the TVs' activity meet the status pages: the listener's recorder
// hook is bound to a board, one record per loop, and a status build asks the board for a report.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "http/request_recorder.hpp"
#include "status/activity_merge.hpp"
#include "support/clock.hpp"

namespace qms {

// Where the loops' records meet the status pages. The listener asks for a recorder per loop with
// the way to run work on that loop's thread, and says when its loops go (recordersOf binds those
// two to a board); each recorder keeps its loop's record, stamped by the board's clock.
class ActivityBoard {
public:
    explicit ActivityBoard(WallClock clock);

    [[nodiscard]] SystemTime now() const { return clock_(); }
    [[nodiscard]] SystemTime startedAt() const { return startedAt_; }

    // A new loop's recorder; `post` runs a job on that loop's thread. Thread-safe.
    [[nodiscard]] RequestRecorder recorderFor(RecorderSource::Post post);
    // The loops are going: nothing is posted to them any more. Thread-safe.
    void loopsStopped();

    // Each loop copies its own record on its own thread; the copies are merged here. A loop that
    // has not answered within `wait` (stopping, or stalled) is left out rather than waited for.
    [[nodiscard]] ActivityReport report(std::chrono::milliseconds wait = std::chrono::seconds(2)) const;

private:
    struct Slot {
        std::shared_ptr<LoopActivity> record;
        RecorderSource::Post post;
    };
    WallClock clock_;
    SystemTime startedAt_;
    mutable std::mutex mutex_;  // guards the list of loops, never a request
    std::vector<Slot> loops_;
};

// The listener's hook bound to `board`, which it keeps alive for as long as the listener holds it.
[[nodiscard]] RecorderSource recordersOf(std::shared_ptr<ActivityBoard> board);

}  // namespace qms
