// ARP probes with a time-out: a detached task and a one-slot hand-over that never blocks it.
#include "network/arp.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "support/text.hpp"

namespace qms {

namespace {

// The one slot: only the probe task puts, only the caller takes; shared so it outlives the caller.
struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<std::string>> result;
};

}  // namespace

Result<std::string> arpWithTimeout(const ArpProbe& probe, IPv4 address, std::chrono::milliseconds timeout) {
    auto slot = std::make_shared<Slot>();
    // The task keeps its own copy: it may outlive the caller and whatever the probe came from.
    std::thread([slot, probe, address] {
        Result<std::string> r = probe(address);
        {
            std::lock_guard lock(slot->mutex);
            slot->result.emplace(std::move(r));
        }
        slot->ready.notify_one();
    }).detach();
    std::unique_lock lock(slot->mutex);
    if (!slot->ready.wait_for(lock, timeout, [&] { return slot->result.has_value(); })) {
        return std::unexpected(Error("arp probe for " + address.text() + " timed out"));
    }
    return std::move(*slot->result);
}

ArpProbe timeLimitedArp(ArpProbe probe, std::chrono::milliseconds timeout) {
    return [probe = std::move(probe), timeout](IPv4 address) { return arpWithTimeout(probe, address, timeout); };
}

namespace {
std::string hexDigitsOnly(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto [rune, len] = decodeUtf8(text, i);
        if ((rune >= '0' && rune <= '9') || (rune >= 'a' && rune <= 'f')) out += static_cast<char>(rune);
        else if (rune >= 'A' && rune <= 'F') out += static_cast<char>(rune - 'A' + 'a');
        i += len;
    }
    return out;
}
}  // namespace

bool macEqual(std::string_view a, std::string_view b) { return hexDigitsOnly(a) == hexDigitsOnly(b); }

}  // namespace qms
