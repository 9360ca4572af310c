// The board: a record per loop, its recorder hook, and the report gathered from the loops.
#include "status/activity_board.hpp"

#include <condition_variable>

namespace qms {

ActivityBoard::ActivityBoard(WallClock clock) : clock_(std::move(clock)), startedAt_(clock_()) {}

namespace {

// What a connection's recorder keeps: its loop's record, its client and where that client's record
// is (so that the next request of a TV playing a video needs no lookup).
struct Tv {
    std::shared_ptr<LoopActivity> record;
    ClientAddress address;
    ClientSlot slot;  // the client's record in the loop's activity, while it lasts
};

ClientAddress addressOf(const boost::asio::ip::address& peer) {
    if (peer.is_v4()) return ClientAddress::fromV4(peer.to_v4().to_uint());
    if (peer.is_v6()) return ClientAddress::fromV6(peer.to_v6().to_bytes());
    return {};
}

}  // namespace

RequestRecorder ActivityBoard::recorderFor(RecorderSource::Post post) {
    auto record = std::make_shared<LoopActivity>();
    {
        const std::lock_guard lock(mutex_);
        loops_.push_back({record, std::move(post)});
    }
    // Shared by the loop's connections: a copy of the board's clock for each would cost an
    // allocation per connection.
    auto clock = std::make_shared<const WallClock>(clock_);
    return [record, clock](const boost::asio::ip::address& peer) {
        auto tv = std::make_shared<Tv>(Tv{record, addressOf(peer), {}});
        return ConnectionRecorder{
            [tv, clock](std::string_view name, unsigned status) {
                tv->record->recordRequest(tv->address, name, status, (*clock)(), &tv->slot);
            },
            [tv](std::uint64_t bytes) { tv->record->recordBytes(tv->address, bytes, &tv->slot); },
            [tv] { tv->record->recordCutOff(tv->address, &tv->slot); }};
    };
}

void ActivityBoard::loopsStopped() {
    const std::lock_guard lock(mutex_);
    loops_.clear();
}

ActivityReport ActivityBoard::report(std::chrono::milliseconds wait) const {
    // The copies land here from the loops' threads; a copy that comes after the wait is dropped.
    struct Gather {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<LoopActivity::Copy> copies;
        std::size_t pending = 0;
    };
    auto gather = std::make_shared<Gather>();
    {
        const std::lock_guard lock(mutex_);
        gather->pending = loops_.size();
        for (const Slot& slot : loops_) {
            slot.post([gather, record = slot.record] {
                LoopActivity::Copy copy = record->copy();
                const std::lock_guard held(gather->mutex);
                gather->copies.push_back(std::move(copy));
                if (--gather->pending == 0) gather->done.notify_all();
            });
        }
    }
    std::vector<LoopActivity::Copy> copies;
    {
        std::unique_lock held(gather->mutex);
        gather->done.wait_for(held, wait, [&] { return gather->pending == 0; });
        copies = std::move(gather->copies);
        gather->copies.clear();
    }
    return mergeActivity(copies, startedAt_, now());
}

RecorderSource recordersOf(std::shared_ptr<ActivityBoard> board) {
    return {.recorderFor = [board](RecorderSource::Post post) { return board->recorderFor(std::move(post)); },
            .loopsStopped = [board] { board->loopsStopped(); }};
}

}  // namespace qms
