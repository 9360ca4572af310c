#include "http/connection_table.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

namespace qms {

namespace {
constexpr std::size_t kMostConnections = 2048;
constexpr std::size_t kFewestConnections = 64;         // even where descriptors are scarce
constexpr std::size_t kDescriptorsKeptBack = 512;      // for served files, the log, listings
constexpr std::size_t kConnectionsPerAddress = 64;
constexpr std::chrono::seconds kIdleLimit{75};
constexpr std::size_t kFloodPeak = 256;  // connections at once that no clinic's TVs make
}  // namespace

ConnectionLimits defaultConnectionLimits(std::optional<std::uint64_t> descriptors) {
    std::size_t total = kMostConnections;
    if (descriptors) {
        const std::uint64_t usable = *descriptors > kDescriptorsKeptBack ? *descriptors - kDescriptorsKeptBack : 0;
        total = static_cast<std::size_t>(std::clamp<std::uint64_t>(usable, kFewestConnections, kMostConnections));
    }
    return ConnectionLimits{.total = total, .perAddress = std::min(kConnectionsPerAddress, total), .idle = kIdleLimit};
}

ConnectionTable::~ConnectionTable() {
    for (List& list : lists_) {
        while (list.head != nullptr) unlink(*list.head);
    }
}

bool ConnectionTable::makeRoom() {
    if (size_ < capacity_) return true;
    return evict(oldest(ConnectionState::closing)) || evict(oldest(ConnectionState::idle)) ||
           evict(oldestOfAGreedyAddress(ConnectionState::reading)) ||
           evict(oldestOfAGreedyAddress(ConnectionState::busy)) || evict(oldest(ConnectionState::reading));
}

bool ConnectionTable::evict(Entry* entry) {
    if (entry == nullptr) return false;
    ++evicted_;
    entry->evict_();
    // An eviction that left its entry behind must not make room a second time for free.
    if (entry->listed_) (void)remove(*entry);
    return true;
}

ConnectionTable::Entry* ConnectionTable::oldest(ConnectionState state) const {
    return lists_[static_cast<std::size_t>(state)].head;
}

// Among the oldest few only, so that making room stays cheap whatever the flood: a greedy address
// has many connections, and its oldest are soon among them.
ConnectionTable::Entry* ConnectionTable::oldestOfAGreedyAddress(ConnectionState state) const {
    constexpr int kLooked = 64;
    int looked = 0;
    for (Entry* e = lists_[static_cast<std::size_t>(state)].head; e != nullptr && looked < kLooked; e = e->next_, ++looked) {
        if (e->addressOpen_ && e->addressOpen_->load(std::memory_order_relaxed) > kFairShare) return e;
    }
    return nullptr;
}

void ConnectionTable::add(Entry& entry, ConnectionState state) {
    if (entry.listed_) return move(entry, state);
    ++size_;
    peak_ = std::max(peak_, size_);
    link(entry, state);
}

void ConnectionTable::move(Entry& entry, ConnectionState state) {
    if (!entry.listed_) return;
    unlink(entry);
    link(entry, state);
}

bool ConnectionTable::remove(Entry& entry) {
    if (!entry.listed_) return false;
    unlink(entry);
    --size_;
    if (peak_ < kFloodPeak || size_ * 4 > peak_) return false;
    peak_ = size_;
    return true;
}

void ConnectionTable::link(Entry& entry, ConnectionState state) {
    List& list = lists_[static_cast<std::size_t>(state)];
    entry.state_ = state;
    entry.prev_ = list.tail;
    entry.next_ = nullptr;
    if (list.tail) list.tail->next_ = &entry;
    else list.head = &entry;
    list.tail = &entry;
    entry.listed_ = true;
}

void ConnectionTable::unlink(Entry& entry) {
    List& list = lists_[static_cast<std::size_t>(entry.state_)];
    if (entry.prev_) entry.prev_->next_ = entry.next_;
    else list.head = entry.next_;
    if (entry.next_) entry.next_->prev_ = entry.prev_;
    else list.tail = entry.prev_;
    entry.prev_ = entry.next_ = nullptr;
    entry.listed_ = false;
}

std::size_t AddressCounts::KeyHash::operator()(const Key& key) const {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

AddressCounts::Key AddressCounts::keyOf(const boost::asio::ip::address& address) {
    if (address.is_v4()) return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4()).to_bytes();
    return address.to_v6().to_bytes();
}

AddressCounts::Count AddressCounts::admit(const boost::asio::ip::address& address) {
    const Key key = keyOf(address);
    const std::lock_guard lock(mutex_);
    Count& open = open_[key];
    if (!open) open = std::make_shared<std::atomic<std::size_t>>(0);
    if (open->load(std::memory_order_relaxed) >= perAddress_) return nullptr;
    open->fetch_add(1, std::memory_order_relaxed);
    return open;
}

void AddressCounts::release(const boost::asio::ip::address& address) {
    const Key key = keyOf(address);
    const std::lock_guard lock(mutex_);
    const auto found = open_.find(key);
    if (found == open_.end()) return;
    if (found->second->fetch_sub(1, std::memory_order_relaxed) == 1) open_.erase(found);
}

std::size_t AddressCounts::addresses() const {
    const std::lock_guard lock(mutex_);
    return open_.size();
}

AddressTicket& AddressTicket::operator=(AddressTicket&& other) noexcept {
    if (this != &other) {
        release();
        counts_ = std::move(other.counts_);
        address_ = other.address_;
        count_ = std::move(other.count_);
    }
    return *this;
}

void AddressTicket::release() {
    if (counts_) counts_->release(address_);
    counts_.reset();
    count_.reset();
}

}  // namespace qms
