// Recording per loop, merging, and the words the setup page shows for it.
#include "server/activity.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "support/format.hpp"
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

namespace {

// One client seen by several loops: counts summed, the latest request's time and name.
void addInto(ClientActivity& into, const ClientActivity& tv) {
    if (tv.lastSeen > into.lastSeen) {
        into.lastSeen = tv.lastSeen;
        into.lastFile = tv.lastFile;
    }
    into.requests += tv.requests;
    into.bytes += tv.bytes;
    into.notFound += tv.notFound;
    into.unsatisfiable += tv.unsatisfiable;
    into.cutOff += tv.cutOff;
    into.found += tv.found;
}

// One name seen by several loops: the newer loop's TVs first, then the other's, each once.
void addInto(MissingName& into, const MissingName& m) {
    into.requests += m.requests;
    into.askedByTv = into.askedByTv || m.askedByTv;
    const bool newer = m.lastSeen > into.lastSeen;
    std::vector<ClientAddress> order = newer ? m.clients : into.clients;
    for (const ClientAddress& a : newer ? into.clients : m.clients) {
        if (std::find(order.begin(), order.end(), a) == order.end()) order.push_back(a);
    }
    if (order.size() > kMaxClientsPerName) order.resize(kMaxClientsPerName);
    into.clients = std::move(order);
    into.lastSeen = std::max(into.lastSeen, m.lastSeen);
}

// Keeps at most `limit` of `list` as a loop would have: those `kept` says to keep first, each kind
// newest first by `newer`; the kept stay in `newer` order. Gives how many of each kind went
// (first: of the kept kind).
template <class T, class Kept, class Newer>
std::pair<std::uint64_t, std::uint64_t> cutByPriority(std::vector<T>& list, std::size_t limit, Kept kept, Newer newer) {
    std::sort(list.begin(), list.end(), newer);
    if (list.size() <= limit) return {0, 0};
    std::stable_partition(list.begin(), list.end(), kept);
    std::pair<std::uint64_t, std::uint64_t> cut{0, 0};
    for (auto it = list.begin() + static_cast<std::ptrdiff_t>(limit); it != list.end(); ++it) ++(kept(*it) ? cut.first : cut.second);
    list.resize(limit);
    std::sort(list.begin(), list.end(), newer);
    return cut;
}

}  // namespace

ActivityReport mergeActivity(std::span<const LoopActivity::Copy> copies, SystemTime startedAt, SystemTime now) {
    ActivityReport r{startedAt, now, {}, {}, {}, {}, {}};
    std::unordered_map<std::string, MissingName> missing;
    std::unordered_map<ClientAddress, std::size_t, ClientAddressHash> clientAt;  // into r.clients
    for (const LoopActivity::Copy& c : copies) {
        for (const ClientActivity& tv : c.clients) {
            auto [at, added] = clientAt.try_emplace(tv.address, r.clients.size());
            if (added) r.clients.push_back(tv);
            else addInto(r.clients[at->second], tv);
        }
        for (const MissingName& m : c.missing) {
            auto [it, added] = missing.try_emplace(m.name, m);
            if (!added) addInto(it->second, m);
        }
        for (const auto& [name, when] : c.files) {
            auto [it, added] = r.lastRequested.try_emplace(name, when);
            if (!added) it->second = std::max(it->second, when);
        }
        r.clientsLeftOut.tvs += c.clientsLeftOut.tvs;
        r.clientsLeftOut.onlyFailed += c.clientsLeftOut.onlyFailed;
        r.namesLeftOut.askedOnce += c.namesLeftOut.askedOnce;
        r.namesLeftOut.repeated += c.namesLeftOut.repeated;
    }
    const auto [tvsCut, othersCut] = cutByPriority(
        r.clients, kMaxClients, [](const ClientActivity& tv) { return tv.found > 0; },
        [](const ClientActivity& a, const ClientActivity& b) {
            return a.lastSeen != b.lastSeen ? a.lastSeen > b.lastSeen : a.address.bytes < b.address.bytes;
        });
    r.clientsLeftOut.tvs += tvsCut;
    r.clientsLeftOut.onlyFailed += othersCut;
    for (auto& [name, m] : missing) r.missing.push_back(std::move(m));
    const auto [repeatedCut, onceCut] = cutByPriority(
        r.missing, kMaxMissingNames, [](const MissingName& m) { return isRepeated(m); },
        [](const MissingName& a, const MissingName& b) { return a.lastSeen != b.lastSeen ? a.lastSeen > b.lastSeen : a.name < b.name; });
    r.namesLeftOut.repeated += repeatedCut;
    r.namesLeftOut.askedOnce += onceCut;
    return r;
}

bool isQuiet(const ClientActivity& client, SystemTime now) {
    return client.requests > 0 && now - client.lastSeen > kQuietAfter;
}

namespace {

// Letter case and the blank, dash and underscore told apart by nobody reading a name aloud.
std::string looseForm(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ' || c == '_') c = '-';
    }
    return out;
}

std::string_view stem(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Levenshtein distance, giving up (returning limit + 1) once it must exceed `limit`.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        std::size_t best = row[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

}  // namespace

std::string suggestName(std::string_view missing, std::span<const std::string> names) {
    const std::string wanted = looseForm(missing);
    const std::string_view wantedStem = stem(wanted);
    for (const std::string& name : names) {
        if (looseForm(name) == wanted) return name;
    }
    for (const std::string& name : names) {
        if (stem(looseForm(name)) == wantedStem) return name;
    }
    // A typo or a changed number: a few edits, fewer for a short name, none past a sensible length.
    constexpr std::size_t kLongestCompared = 255;
    if (wantedStem.size() > kLongestCompared) return {};
    const std::size_t limit = std::clamp<std::size_t>(wantedStem.size() / 4, 1, 3);
    std::size_t bestDistance = limit + 1;
    std::string best;
    for (const std::string& name : names) {
        const std::string loose = looseForm(name);
        const std::size_t d = editDistance(wantedStem, stem(loose), limit);
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

std::string timeAgo(SystemTime then, SystemTime now) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(now - then).count();
    auto ago = [](long long n, std::string_view unit) {
        return fmt::format("{} {}{} ago", n, unit, n == 1 ? "" : "s");
    };
    if (seconds < 60) return "just now";
    if (seconds < 3600) return ago(seconds / 60, "minute");
    if (seconds < 86400) return ago(seconds / 3600, "hour");
    return ago(seconds / 86400, "day");
}

ActivityBoard::ActivityBoard(WallClock clock) : clock_(std::move(clock)), startedAt_(clock_()) {}

namespace {

// The listener's side of one loop's record: a connection is its client's address and its slot.
class LoopRecorder final : public RequestRecorder {
public:
    LoopRecorder(std::shared_ptr<LoopActivity> record, WallClock clock) : record_(std::move(record)), clock_(std::move(clock)) {}

    std::unique_ptr<Connection> open(const boost::asio::ip::address& peer) override {
        auto tv = std::make_unique<Tv>();
        if (peer.is_v4()) tv->address = ClientAddress::fromV4(peer.to_v4().to_uint());
        else if (peer.is_v6()) tv->address = ClientAddress::fromV6(peer.to_v6().to_bytes());
        return tv;
    }
    void answered(Connection& connection, std::string_view name, unsigned status) override {
        Tv& tv = static_cast<Tv&>(connection);
        record_->recordRequest(tv.address, name, status, clock_(), &tv.slot);
    }
    void sent(Connection& connection, std::uint64_t bytes) override {
        Tv& tv = static_cast<Tv&>(connection);
        record_->recordBytes(tv.address, bytes, &tv.slot);
    }
    void cutOff(Connection& connection) override {
        Tv& tv = static_cast<Tv&>(connection);
        record_->recordCutOff(tv.address, &tv.slot);
    }

private:
    struct Tv final : Connection {
        ClientAddress address;
        ClientSlot slot;  // the client's record in the loop's activity, while it lasts
    };
    std::shared_ptr<LoopActivity> record_;
    WallClock clock_;  // the board's
};

}  // namespace

std::shared_ptr<RequestRecorder> ActivityBoard::recorderFor(Post post) {
    auto record = std::make_shared<LoopActivity>();
    const std::lock_guard lock(mutex_);
    loops_.push_back({record, std::move(post)});
    return std::make_shared<LoopRecorder>(record, clock_);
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

}  // namespace qms
