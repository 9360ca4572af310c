// Merging the loops' copies: sums per client and name, then the cut by the loops' priority.
#include "status/activity_merge.hpp"

#include <algorithm>

namespace qms {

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
    // A TV's requests may land on several loops: a name one loop saw asked once is a TV's when
    // another loop sent that client a file.
    for (auto& [name, m] : missing) {
        m.askedByTv = m.askedByTv || std::any_of(m.clients.begin(), m.clients.end(), [&](const ClientAddress& a) {
            const auto at = clientAt.find(a);
            return at != clientAt.end() && r.clients[at->second].found > 0;
        });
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

}  // namespace qms
