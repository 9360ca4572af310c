// How many connections the server keeps, and which it lets go when it must make room. A LAN
// client that opens thousands of connections and leaves them idle (a scanner, an app that leaks
// sockets) must not use up the server's descriptors and lock the TVs out. So every connection is
// counted: each I/O loop may hold its share of the total, and one source address at most a fixed
// number. A loop that is full makes room the way trusted servers do: it closes the connection that
// has waited longest in the cheapest state (closing, then idle between requests), and then one of
// an address that holds more than a fair share of connections (still sending its header, then
// even being answered: devices that each take dozens of downloads and read none of them must not
// hold every place); only then a header still being sent by anyone. A TV, with its few
// connections, never loses a file it is being sent.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

namespace qms {

struct ConnectionLimits {
    std::size_t total = 0;       // open connections, every loop together
    std::size_t perAddress = 0;  // open connections from one source address
    // How long a kept-alive connection may wait for its next request. A TV opens a new connection
    // when it wants the next file anyway; an idle one only holds a descriptor.
    std::chrono::milliseconds idle{0};
};

// What a connection is doing, in the order a full loop gives them up.
enum class ConnectionState : std::uint8_t { closing, idle, reading, busy };

// The limits for a process that may open `descriptors` files and sockets (none: the system sets
// no figure of its own): 2,048 connections and 64 from one address (a clinic has tens of TVs,
// each with a few connections; a caching front for a group a few dozen), with 512 descriptors
// always kept back for the files being served and the log; idle connections close after 75 s.
[[nodiscard]] ConnectionLimits defaultConnectionLimits(std::optional<std::uint64_t> descriptors);

// One loop's connections, each in a list for its state, oldest first. Not thread-safe: only the
// loop's thread uses it.
class ConnectionTable {
public:
    // A connection's place in the table. `evict` closes the connection; it must take the entry off
    // the table (through remove) before it returns.
    class Entry {
    public:
        explicit Entry(std::function<void()> evict) : evict_(std::move(evict)) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        [[nodiscard]] bool listed() const { return listed_; }
        [[nodiscard]] ConnectionState state() const { return state_; }
        // The count of connections open from this connection's address; it must outlive the entry.
        void countedWith(const std::atomic<std::size_t>* addressOpen) { addressOpen_ = addressOpen; }

    private:
        friend class ConnectionTable;
        std::function<void()> evict_;
        const std::atomic<std::size_t>* addressOpen_ = nullptr;
        Entry* prev_ = nullptr;
        Entry* next_ = nullptr;
        ConnectionState state_ = ConnectionState::busy;
        bool listed_ = false;
    };

    // More connections than a browser opens to one server (six): an address past this is not a TV.
    static constexpr std::size_t kFairShare = 8;

    explicit ConnectionTable(std::size_t capacity) : capacity_(capacity) {}
    // Takes every entry off, so that connections torn down after the table find nothing to unlink.
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Room for one more connection: true at once while the table is below its capacity; otherwise
    // after evicting, in this order, the oldest connection that is closing or idle, the oldest of
    // an address past its fair share that is still reading its header or being answered (among
    // the oldest few of each), or the oldest still reading its header. False when every connection
    // is being answered to an address within its fair share.
    [[nodiscard]] bool makeRoom();
    void add(Entry& entry, ConnectionState state);
    // Moves a listed entry to the end of the list of `state` (it is now the newest there).
    void move(Entry& entry, ConnectionState state);
    // True when this removal leaves the table at a quarter of a flood's peak (256 connections or
    // more since the last time it said so): the memory the flood's connections used can go back to
    // the system. Once per flood, not per connection.
    bool remove(Entry& entry);

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    // Connections closed to make room, since the table was made.
    [[nodiscard]] std::uint64_t evicted() const { return evicted_; }

private:
    struct List {
        Entry* head = nullptr;
        Entry* tail = nullptr;
    };
    void link(Entry& entry, ConnectionState state);
    void unlink(Entry& entry);
    bool evict(Entry* entry);
    [[nodiscard]] Entry* oldest(ConnectionState state) const;
    [[nodiscard]] Entry* oldestOfAGreedyAddress(ConnectionState state) const;

    std::array<List, 4> lists_{};
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::size_t peak_ = 0;  // the most connections at once since a flood last receded
    std::uint64_t evicted_ = 0;
};

// The connections open from each source address, every loop together. Thread-safe; used when a
// connection opens and when it closes, never per request.
class AddressCounts {
public:
    explicit AddressCounts(std::size_t perAddress) : perAddress_(perAddress) {}

    // Counts one more connection from `address`: the address's count, or none (and nothing
    // counted) when it has its limit already. An IPv4 address is one address on either socket
    // family. The count stays valid while any connection of the address holds it.
    using Count = std::shared_ptr<std::atomic<std::size_t>>;
    [[nodiscard]] Count admit(const boost::asio::ip::address& address);
    void release(const boost::asio::ip::address& address);
    [[nodiscard]] std::size_t addresses() const;

private:
    using Key = std::array<unsigned char, 16>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    static Key keyOf(const boost::asio::ip::address& address);

    std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Count, KeyHash> open_;  // at most one entry per open connection
};

// One connection's count against its address, given back once (when the connection closes, or
// when the ticket goes). Not thread-safe; the counts are.
class AddressTicket {
public:
    AddressTicket() = default;
    AddressTicket(std::shared_ptr<AddressCounts> counts, boost::asio::ip::address address, AddressCounts::Count count)
        : counts_(std::move(counts)), address_(address), count_(std::move(count)) {}
    AddressTicket(AddressTicket&& other) noexcept
        : counts_(std::move(other.counts_)), address_(other.address_), count_(std::move(other.count_)) {}
    AddressTicket& operator=(AddressTicket&& other) noexcept;
    ~AddressTicket() { release(); }
    void release();
    // The address's count while the ticket holds it.
    [[nodiscard]] const std::atomic<std::size_t>* count() const { return count_.get(); }

private:
    std::shared_ptr<AddressCounts> counts_;
    boost::asio::ip::address address_;
    AddressCounts::Count count_;
};

}  // namespace qms
