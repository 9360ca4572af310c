// What the TVs have asked for since the server started: per client address, per missing name and
// per file. Each I/O loop records into its own LoopActivity, touched only by that loop's thread, so
// a request takes no lock and (for a TV seen before, asking for a name seen before) allocates
// nothing. A status page merges the loops' copies off the I/O threads. Every list is bounded,
// whatever the clients send; nothing survives a restart.
//
// A full list makes room by priority, so that a flood of made-up names from many addresses cannot
// push out what staff need to see: a client that never got a file goes before a TV that was sent
// files, and a name asked for once goes before one asked for again (or asked for by such a TV).
// Within each kind the least recently seen goes first. Each list is two recency lists, one per
// kind, so making room costs the same whatever the list holds. What was left out is counted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/clock.hpp"

namespace qms {

inline constexpr std::size_t kMaxClients = 256;           // by priority, then least recently seen
inline constexpr std::size_t kMaxMissingNames = 64;       // likewise
inline constexpr std::size_t kMaxRequestedFiles = 4096;   // names with a "last asked for" time
inline constexpr std::size_t kMaxClientsPerName = 8;      // TVs listed for one missing name
inline constexpr std::size_t kMaxRecordedName = 1024;     // bytes kept of a name; a real file's fits
inline constexpr std::chrono::hours kQuietAfter{1};       // an active TV silent this long is quiet

// A client's address, IPv4 in its IPv4-mapped form, so a TV is one client whichever socket family
// its connections arrive on.
struct ClientAddress {
    std::array<std::uint8_t, 16> bytes{};

    [[nodiscard]] static ClientAddress fromV4(std::uint32_t hostOrder);
    [[nodiscard]] static ClientAddress fromV6(const std::array<std::uint8_t, 16>& bytes);
    // Dotted decimal for IPv4, RFC 5952 text otherwise.
    [[nodiscard]] std::string text() const;
    friend bool operator==(const ClientAddress&, const ClientAddress&) = default;
};

struct ClientAddressHash {
    std::size_t operator()(const ClientAddress& a) const;
};

struct ClientActivity {
    ClientAddress address;
    SystemTime lastSeen{};
    std::string lastFile;  // the name it last asked for, cut to kMaxRecordedName
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;  // body bytes of the replies it received whole
    std::uint64_t notFound = 0;
    std::uint64_t unsatisfiable = 0;  // 416: a range past the file's end
    std::uint64_t cutOff = 0;         // the connection failed mid-reply
    // Requests answered with a file of the folder (2xx, 304, 412): a client with one is a TV that
    // plays from here, not one that only guesses names.
    std::uint64_t found = 0;
};

struct MissingName {
    std::string name;
    std::uint64_t requests = 0;
    SystemTime lastSeen{};
    std::vector<ClientAddress> clients;  // newest first, at most kMaxClientsPerName
    std::string suggestion;              // an existing file's name close to it, or ""
    bool askedByTv = false;              // a client that had been sent files asked for it
};

// A missing name worth keeping against names asked for once: asked again, or by a TV that plays
// from here (a screen showing black, not a guess).
[[nodiscard]] inline bool isRepeated(const MissingName& m) { return m.requests > 1 || m.askedByTv; }

// Entries of a list left out: dropped by a loop to make room since the start, or past the limit
// when the loops' lists are merged. An entry dropped, back and dropped again counts twice.
struct ClientsLeftOut {
    std::uint64_t tvs = 0;         // clients that had been sent files
    std::uint64_t onlyFailed = 0;  // clients that never got a file
    friend bool operator==(const ClientsLeftOut&, const ClientsLeftOut&) = default;
};
struct NamesLeftOut {
    std::uint64_t askedOnce = 0;
    std::uint64_t repeated = 0;  // asked again, or by a TV (isRepeated)
    friend bool operator==(const NamesLeftOut&, const NamesLeftOut&) = default;
};

// A connection's hold on its client's record and on the file it last asked for, so that its
// requests after the first need no lookup (a TV playing a video asks for range after range of the
// one file). Each hold is given up whenever the loop drops an entry of its kind to make room.
struct ClientSlot {
    std::list<ClientActivity>::iterator record{};  // meaningful only while `held`
    bool held = false;
    std::uint64_t generation = 0;
    std::string_view fileName;  // the key of the file's entry, so valid as long as the entry
    SystemTime* fileTime = nullptr;
    std::uint64_t filesGeneration = 0;
};

// One I/O loop's record. Not thread-safe: only its loop's thread calls it.
class LoopActivity {
public:
    LoopActivity();

    // A request for a file name answered with `status` (404 and 416 count as failures; a missing
    // name is remembered on a 404; a name answered 2xx, 304 or 412 exists and was asked for now,
    // and makes its client a TV). `slot`, when given, is the connection's: it is used and kept up
    // to date. A client or name seen before costs no allocation; a new one, when its list is full,
    // drops one entry in constant time (see the file's opening comment for which).
    void recordRequest(const ClientAddress& client, std::string_view name, unsigned status, SystemTime now,
                       ClientSlot* slot = nullptr);
    // A reply's body went out whole.
    void recordBytes(const ClientAddress& client, std::uint64_t bytes, ClientSlot* slot = nullptr);
    // A reply was cut off by a failed write.
    void recordCutOff(const ClientAddress& client, ClientSlot* slot = nullptr);

    struct Copy {
        std::vector<ClientActivity> clients;
        std::vector<MissingName> missing;
        std::vector<std::pair<std::string, SystemTime>> files;
        ClientsLeftOut clientsLeftOut;  // dropped by this loop since the start
        NamesLeftOut namesLeftOut;
    };
    [[nodiscard]] Copy copy() const;

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using Clients = std::list<ClientActivity>;
    using Names = std::list<std::string_view>;  // each the key of its entry in missing_
    struct Missing {
        std::uint64_t requests = 0;
        SystemTime lastSeen{};
        std::array<ClientAddress, kMaxClientsPerName> clients{};  // newest first
        std::size_t clientCount = 0;
        bool askedByTv = false;
        Names::iterator place;  // in askedOnce_ or repeated_, whichever isRepeated says
    };
    std::optional<Clients::iterator> find(const ClientAddress& client, ClientSlot* slot);
    Clients::iterator addClient(const ClientAddress& client);
    void dropClient();
    void recordMissing(std::string_view name, const ClientAddress& client, bool byTv, SystemTime now);
    void dropName();
    void recordFile(std::string_view name, SystemTime now, ClientSlot* slot);

    // Each list newest first; a client moves from others_ to tvs_ with its first file.
    Clients tvs_;
    Clients others_;
    std::unordered_map<ClientAddress, Clients::iterator, ClientAddressHash> clients_;
    std::uint64_t generation_ = 1;  // moves on whenever a client is dropped
    std::unordered_map<std::string, Missing, NameHash, std::equal_to<>> missing_;
    Names askedOnce_;  // newest first, likewise
    Names repeated_;
    ClientsLeftOut clientsLeftOut_;
    NamesLeftOut namesLeftOut_;
    std::unordered_map<std::string, SystemTime, NameHash, std::equal_to<>> files_;
    std::uint64_t filesGeneration_ = 1;  // moves on whenever a file's entry is dropped
};

// Active, and silent for more than kQuietAfter.
[[nodiscard]] bool isQuiet(const ClientActivity& client, SystemTime now);

}  // namespace qms
