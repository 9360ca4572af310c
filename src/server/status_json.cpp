// The status record as /status.json: the facts as numbers and words, each key as the clients read it.
#include "server/status_json.hpp"

#include <cmath>

#include "server/staff_wording.hpp"
#include "support/rfc3339.hpp"

namespace qms {

namespace {

std::string_view firewallStateWord(FirewallState state) {
    switch (state) {
        case FirewallState::open: return "open";
        case FirewallState::closed: return "closed";
        case FirewallState::unknown: break;
    }
    return "unknown";
}

void addMediaJSON(nlohmann::ordered_json& file, const MediaReport& report) {
    const MediaFacts& m = report.facts;
    nlohmann::ordered_json media = nlohmann::ordered_json::object();
    if (!m.container.empty()) media["container"] = m.container;
    if (m.video) {
        nlohmann::ordered_json v{{"codec", m.video->codec}};
        if (!m.video->profile.empty()) v["profile"] = m.video->profile;
        if (m.video->bitDepth > 0) v["bitDepth"] = m.video->bitDepth;
        if (!m.video->chroma.empty()) v["chroma"] = m.video->chroma;
        if (m.video->width > 0 && m.video->height > 0) {
            v["width"] = m.video->width;
            v["height"] = m.video->height;
        }
        media["video"] = std::move(v);
    }
    if (m.audio) {
        nlohmann::ordered_json a{{"codec", m.audio->codec}};
        if (!m.audio->profile.empty()) a["profile"] = m.audio->profile;
        media["audio"] = std::move(a);
    }
    if (m.durationSeconds) media["durationSeconds"] = std::round(*m.durationSeconds * 1000) / 1000;
    if (m.indexFirst) media["indexFirst"] = *m.indexFirst;
    file["media"] = std::move(media);
    file["plays"] = playsWord(report.playability.plays);
    auto& notes = file["playNotes"] = nlohmann::ordered_json::array();
    for (const PlayNote& n : report.playability.notes) notes.push_back({{"reason", n.reason}, {"fix", n.fix}});
}

}  // namespace

nlohmann::ordered_json statusJSON(const StatusInfo& s) {
    nlohmann::ordered_json j;
    auto text = [&](const char* key, const std::string& value) {
        if (!value.empty()) j[key] = value;
    };
    j["version"] = s.version;
    j["dir"] = s.dir;
    j["port"] = s.port;
    text("pinned", s.pinned);
    text("primaryUrl", s.primaryUrl);
    if (!s.urls.empty()) {
        auto& urls = j["urls"] = nlohmann::ordered_json::array();
        for (const MachineURL& u : s.urls) {
            urls.push_back({{"iface", u.iface}, {"ip", u.ip}, {"url", u.url}, {"primary", u.primary}});
        }
    }
    if (s.healthState) j["addressHealth"] = addressStateWord(*s.healthState);
    text("addressDetail", s.healthDetail);
    j["firewall"] = firewallStateWord(firewallStateOf(s.firewall));
    text("firewallNote", firewallNote(s.firewall, s.port));
    text("firewallProfile", firewallJudgedFor(s.firewall));
    if (!s.files.empty()) {
        auto& files = j["files"] = nlohmann::ordered_json::array();
        for (const MediaFile& f : s.files) {
            nlohmann::ordered_json file{{"name", f.name}, {"size", humanSize(f.sizeBytes)}, {"fileValue", f.fileVal}, {"url", f.url}};
            if (f.lastRequested) file["lastRequested"] = formatRFC3339(*f.lastRequested);
            if (f.media) addMediaJSON(file, *f.media);
            files.push_back(std::move(file));
        }
    }
    if (!s.notServed.empty()) {
        auto& notServed = j["filesNotServed"] = nlohmann::ordered_json::array();
        for (const FileNotServed& f : s.notServed) {
            notServed.push_back({{"name", f.name},
                                 {"size", humanSize(f.sizeBytes)},
                                 {"reason", notServedReason(f.refusal)},
                                 {"fix", notServedFix(f.refusal)}});
        }
    }
    text("logHint", s.logHint);
    text("folderProblem", s.folderNote);
    j["startedAt"] = formatRFC3339(s.startedAt);
    auto& clients = j["clients"] = nlohmann::ordered_json::array();
    for (const ClientActivity& tv : s.clients) {
        clients.push_back({{"address", tv.address.text()},
                           {"lastSeen", formatRFC3339(tv.lastSeen)},
                           {"lastFile", tv.lastFile},
                           {"requests", tv.requests},
                           {"bytes", tv.bytes},
                           {"failures", {{"notFound", tv.notFound}, {"unsatisfiable", tv.unsatisfiable}, {"cutOff", tv.cutOff}}},
                           {"quiet", isQuiet(tv, s.now)}});
    }
    auto& missing = j["missingFiles"] = nlohmann::ordered_json::array();
    for (const MissingName& m : s.missingFiles) {
        auto clientTexts = nlohmann::ordered_json::array();
        for (const ClientAddress& a : m.clients) clientTexts.push_back(a.text());
        nlohmann::ordered_json entry{{"name", m.name},
                                     {"requests", m.requests},
                                     {"lastRequested", formatRFC3339(m.lastSeen)},
                                     {"clients", std::move(clientTexts)}};
        if (!m.suggestion.empty()) entry["suggestion"] = m.suggestion;
        missing.push_back(std::move(entry));
    }
    if (!s.disks.empty()) {
        auto& disks = j["disks"] = nlohmann::ordered_json::array();
        for (const DriveRoom& d : s.disks) {
            nlohmann::ordered_json disk{{"drive", driveWord(d.drive)},
                                        {"path", d.path},
                                        {"freeBytes", d.space.freeBytes},
                                        {"sizeBytes", d.space.sizeBytes},
                                        {"free", humanSize(d.space.freeBytes)},
                                        {"low", d.low()}};
            if (d.low()) disk["warning"] = diskWarning(d);
            disks.push_back(std::move(disk));
        }
    }
    if (s.logBytes) j["logBytes"] = *s.logBytes;
    j["clientsLeftOut"] = {{"tvs", s.clientsLeftOut.tvs}, {"onlyFailed", s.clientsLeftOut.onlyFailed}};
    j["missingFilesLeftOut"] = {{"askedOnce", s.missingFilesLeftOut.askedOnce}, {"repeated", s.missingFilesLeftOut.repeated}};
    text("logProblem", s.logNote);
    return j;
}

}  // namespace qms
