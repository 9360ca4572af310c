// Recording per loop: each TV's record and the missing names, bounded by priority.
#include "status/loop_activity.hpp"

#include <algorithm>
#include <cstring>

#include "support/ip.hpp"

namespace qms {

namespace {

// Cut at the limit: the same long name is always cut the same way, so it stays one entry.
std::string_view recorded(std::string_view name) { return name.substr(0, std::min(name.size(), kMaxRecordedName)); }

// The least recently seen entry of a map whose values carry `lastSeen` (or are the time).
template <class Map, class Time>
typename Map::iterator oldest(Map& map, Time timeOf) {
    return std::min_element(map.begin(), map.end(), [&](const auto& a, const auto& b) { return timeOf(a) < timeOf(b); });
}

// `address` first in a newest-first list of `count` distinct addresses that holds at most
// list.size(); gives the new count.
template <std::size_t N>
std::size_t putFirst(std::array<ClientAddress, N>& list, std::size_t count, const ClientAddress& address) {
    auto end = list.begin() + static_cast<std::ptrdiff_t>(count);
    auto at = std::find(list.begin(), end, address);
    if (at == end) {
        if (count < list.size()) ++count;
        at = list.begin() + static_cast<std::ptrdiff_t>(count - 1);
    }
    std::move_backward(list.begin(), at, at + 1);
    list.front() = address;
    return count;
}

}  // namespace

ClientAddress ClientAddress::fromV4(std::uint32_t v4) {
    ClientAddress a;
    a.bytes[10] = a.bytes[11] = 0xff;
    for (int i = 0; i < 4; ++i) a.bytes[12 + i] = static_cast<std::uint8_t>(v4 >> (24 - 8 * i));
    return a;
}

ClientAddress ClientAddress::fromV6(const std::array<std::uint8_t, 16>& bytes) { return ClientAddress{bytes}; }

std::string ClientAddress::text() const {
    const IPAddress ip = IPAddress::fromV6Bytes(bytes);
    if (auto v4 = ip.unmapped()) return v4->text();
    return ip.text();
}

std::size_t ClientAddressHash::operator()(const ClientAddress& a) const {
    std::uint64_t hi = 0, lo = 0;
    std::memcpy(&hi, a.bytes.data(), 8);
    std::memcpy(&lo, a.bytes.data() + 8, 8);
    return std::hash<std::uint64_t>{}(hi * 0x9e3779b97f4a7c15ULL ^ lo);
}

LoopActivity::LoopActivity() {
    clients_.reserve(kMaxClients + 1);
    missing_.reserve(kMaxMissingNames + 1);
}

namespace {

// A reply that shows the name is a file of the folder.
bool isFileFound(unsigned status) { return (status >= 200 && status < 300) || status == 304 || status == 412; }

}  // namespace

// A record never moves while it is in a list (moving between the lists relinks it), so a slot
// stays good until a client is dropped.
std::optional<LoopActivity::Clients::iterator> LoopActivity::find(const ClientAddress& client, ClientSlot* slot) {
    if (slot && slot->held && slot->generation == generation_) return slot->record;
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        if (slot) *slot = {};
        return std::nullopt;
    }
    if (slot) *slot = {it->second, true, generation_};
    return it->second;
}

LoopActivity::Clients::iterator LoopActivity::addClient(const ClientAddress& client) {
    if (clients_.size() >= kMaxClients) dropClient();
    others_.push_front(ClientActivity{client});
    clients_.emplace(client, others_.begin());
    return others_.begin();
}

// The least recently seen client that never got a file; only when every one is a TV, the least
// recently seen TV. A flood from many addresses that only ever get 404s thus churns through the
// others' list and leaves the TVs where they are.
void LoopActivity::dropClient() {
    const bool fromOthers = !others_.empty();
    Clients& from = fromOthers ? others_ : tvs_;
    clients_.erase(from.back().address);
    from.pop_back();
    ++(fromOthers ? clientsLeftOut_.onlyFailed : clientsLeftOut_.tvs);
    ++generation_;
}

void LoopActivity::recordRequest(const ClientAddress& client, std::string_view name, unsigned status, SystemTime now,
                                 ClientSlot* slot) {
    name = recorded(name);
    auto found = find(client, slot);
    if (!found) {
        found = addClient(client);
        if (slot) *slot = {*found, true, generation_};
    }
    ClientActivity& tv = **found;
    const bool fileFound = isFileFound(status);
    // To the front of its list; its first file moves it to the TVs'. Relinking keeps the record
    // where it is, so this neither allocates nor lets go of any slot.
    if (fileFound && tv.found == 0) tvs_.splice(tvs_.begin(), others_, *found);
    else if (tv.found > 0) tvs_.splice(tvs_.begin(), tvs_, *found);
    else others_.splice(others_.begin(), others_, *found);
    tv.lastSeen = now;
    tv.lastFile.assign(name);  // reuses the string's room when the TV asks for the same names again
    ++tv.requests;
    if (status == 404) {
        ++tv.notFound;
        recordMissing(name, client, tv.found > 0, now);
    } else if (status == 416) {
        ++tv.unsatisfiable;
    } else if (fileFound) {
        ++tv.found;
        recordFile(name, now, slot);
    }
}

void LoopActivity::recordMissing(std::string_view name, const ClientAddress& client, bool byTv, SystemTime now) {
    auto it = missing_.find(name);
    if (it == missing_.end()) {
        if (missing_.size() >= kMaxMissingNames) dropName();
        it = missing_.emplace(std::string(name), Missing{}).first;
        askedOnce_.push_front(it->first);
        it->second.place = askedOnce_.begin();
    }
    Missing& m = it->second;
    const bool wasRepeated = m.requests > 1 || m.askedByTv;
    ++m.requests;
    m.askedByTv = m.askedByTv || byTv;
    m.lastSeen = now;
    m.clientCount = putFirst(m.clients, m.clientCount, client);
    if (wasRepeated) repeated_.splice(repeated_.begin(), repeated_, m.place);
    else if (m.requests > 1 || m.askedByTv) repeated_.splice(repeated_.begin(), askedOnce_, m.place);
    else askedOnce_.splice(askedOnce_.begin(), askedOnce_, m.place);
}

// The least recently asked name asked for once; only when every name was asked again (or by a
// TV), the least recently asked of those. Least recently asked rather than least often: the list
// is there for what shows black now, and a count would keep old names that were asked for
// thousands of times last week ahead of a name renamed this morning, which could then never get in.
void LoopActivity::dropName() {
    const bool fromOnce = !askedOnce_.empty();
    Names& from = fromOnce ? askedOnce_ : repeated_;
    const auto entry = missing_.find(from.back());
    from.pop_back();
    missing_.erase(entry);
    ++(fromOnce ? namesLeftOut_.askedOnce : namesLeftOut_.repeated);
}

void LoopActivity::recordFile(std::string_view name, SystemTime now, ClientSlot* slot) {
    if (slot && slot->fileTime && slot->filesGeneration == filesGeneration_ && slot->fileName == name) {
        *slot->fileTime = now;
        return;
    }
    auto it = files_.find(name);
    if (it != files_.end()) {
        it->second = now;
    } else {
        if (files_.size() >= kMaxRequestedFiles) {
            files_.erase(oldest(files_, [](const auto& e) { return e.second; }));
            ++filesGeneration_;
        }
        it = files_.emplace(std::string(name), now).first;
    }
    if (slot) {
        slot->fileName = it->first;
        slot->fileTime = &it->second;
        slot->filesGeneration = filesGeneration_;
    }
}

void LoopActivity::recordBytes(const ClientAddress& client, std::uint64_t bytes, ClientSlot* slot) {
    if (auto tv = find(client, slot)) (*tv)->bytes += bytes;
}

void LoopActivity::recordCutOff(const ClientAddress& client, ClientSlot* slot) {
    if (auto tv = find(client, slot)) ++(*tv)->cutOff;
}

LoopActivity::Copy LoopActivity::copy() const {
    Copy c;
    c.clients.reserve(clients_.size());
    for (const Clients* list : {&tvs_, &others_}) {
        for (const ClientActivity& tv : *list) c.clients.push_back(tv);
    }
    c.missing.reserve(missing_.size());
    for (const auto& [name, m] : missing_) {
        c.missing.push_back({name, m.requests, m.lastSeen,
                             {m.clients.begin(), m.clients.begin() + static_cast<std::ptrdiff_t>(m.clientCount)}, {}, m.askedByTv});
    }
    c.files.assign(files_.begin(), files_.end());
    c.clientsLeftOut = clientsLeftOut_;
    c.namesLeftOut = namesLeftOut_;
    return c;
}

bool isQuiet(const ClientActivity& client, SystemTime now) {
    return client.requests > 0 && now - client.lastSeen > kQuietAfter;
}

}  // namespace qms
