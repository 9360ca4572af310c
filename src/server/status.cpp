// Building the status record: addresses, health, firewall and the folder listing.
#include "server/status.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "server/activity.hpp"
#include "server/content_types.hpp"
#include "server/file_name_key.hpp"
#include "http/url_path.hpp"
#include "support/file_refusal.hpp"
#include "support/format.hpp"
#include "support/log_text.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "support/version.hpp"

namespace qms {

std::string humanSize(std::int64_t n) {
    char buf[32];
    if (n < 1024) return fmt::format("{} B", n);
    if (n < 1048576) std::snprintf(buf, sizeof buf, "%.1f KB", double(n) / 1024);
    else if (n < 1073741824) std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1048576);
    else std::snprintf(buf, sizeof buf, "%.1f GB", double(n) / 1073741824);
    return buf;
}

bool DriveRoom::low() const {
    return space.freeBytes < kLowDiskBytes || space.freeBytes < space.sizeBytes / 100 * kLowDiskPercent;
}

std::string DriveRoom::warning() const {
    if (!low()) return {};
    const bool videos = drive == "videos";
    const auto percent = space.sizeBytes ? double(space.freeBytes) * 100 / double(space.sizeBytes) : 0.0;
    return fmt::format("only {} free on the drive of the {} ({:.0f}% of {}); {}", humanSize(static_cast<std::int64_t>(space.freeBytes)),
                       videos ? "videos folder" : "log", percent, humanSize(static_cast<std::int64_t>(space.sizeBytes)),
                       videos ? "delete videos the TVs no longer show, or free space on that drive, before a copy fails"
                              : "free space on that drive before the server's log can no longer be written");
}

namespace {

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
    text("firewall", s.firewallState);
    text("firewallNote", s.firewallNote);
    text("firewallProfile", s.firewallProfile);
    if (!s.files.empty()) {
        auto& files = j["files"] = nlohmann::ordered_json::array();
        for (const MediaFile& f : s.files) {
            nlohmann::ordered_json file{{"name", f.name}, {"size", f.size}, {"fileValue", f.fileVal}, {"url", f.url}};
            if (f.lastRequested) file["lastRequested"] = formatRFC3339(*f.lastRequested);
            if (f.media) addMediaJSON(file, *f.media);
            files.push_back(std::move(file));
        }
    }
    if (!s.notServed.empty()) {
        auto& notServed = j["filesNotServed"] = nlohmann::ordered_json::array();
        for (const FileNotServed& f : s.notServed) {
            notServed.push_back({{"name", f.name}, {"size", f.size}, {"reason", f.reason}, {"fix", f.fix}});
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
            nlohmann::ordered_json disk{{"drive", d.drive},
                                        {"path", d.path},
                                        {"freeBytes", d.space.freeBytes},
                                        {"sizeBytes", d.space.sizeBytes},
                                        {"free", humanSize(static_cast<std::int64_t>(d.space.freeBytes))},
                                        {"low", d.low()}};
            if (d.low()) disk["warning"] = d.warning();
            disks.push_back(std::move(disk));
        }
    }
    if (s.logBytes) j["logBytes"] = *s.logBytes;
    j["clientsLeftOut"] = {{"tvs", s.clientsLeftOut.tvs}, {"onlyFailed", s.clientsLeftOut.onlyFailed}};
    j["missingFilesLeftOut"] = {{"askedOnce", s.missingFilesLeftOut.askedOnce}, {"repeated", s.missingFilesLeftOut.repeated}};
    text("logProblem", s.logNote);
    return j;
}

namespace {

void addAddresses(StatusInfo& s, const std::string& preferred, const StatusSources& sources) {
    for (const InterfaceIP& pair : sources.privateIPv4s()) {
        MachineURL u{pair.iface, pair.ip, fmt::format("http://{}:{}", pair.ip, s.port), pair.ip == preferred};
        if (u.primary) s.primaryUrl = u.url;
        s.urls.push_back(std::move(u));
    }
    // The pinned address may have left every interface: fall back to the first one there is.
    if (s.primaryUrl.empty() && !s.urls.empty()) {
        s.urls.front().primary = true;
        s.primaryUrl = s.urls.front().url;
    }
    if (s.primaryUrl.empty()) s.primaryUrl = fmt::format("http://<this-machine-ip>:{}", s.port);
}

// "the Private network", "the Domain, Private networks".
std::string networksWord(std::uint32_t profiles) {
    const std::string names = profileNames(profiles);
    return "the " + names + (names.find(',') == std::string::npos ? " network" : " networks");
}

// Which network the verdict is for, when Windows' firewall itself decided it.
std::string judgedFor(const FirewallFinding& finding) {
    if (!finding.decided() || finding.profiles == 0) return {};
    if (finding.clinicAdapter) {
        return fmt::format("judged for {}, the one of the adapter the TVs reach this PC on", networksWord(finding.profiles));
    }
    return fmt::format("judged for every network this PC is on ({}): which one the TVs reach it on could not be learnt",
                       profileNames(finding.profiles));
}

// What the firewall's own answer means for the TVs, in staff's words.
void addFirewallFinding(StatusInfo& s, const FirewallFinding& finding) {
    const std::string askAgain = "run the downloaded file again and choose the network setup";
    // Where another firewall or a Group Policy decides, Windows' firewall cannot say: the state is
    // unknown, and the note says who decides and what to ask for.
    s.firewallState = !finding.decided() ? "unknown" : finding.letsIn() ? "open" : "closed";
    s.firewallProfile = judgedFor(finding);
    switch (finding.verdict) {
        case FirewallVerdict::open: break;
        case FirewallVerdict::firewallOff:
            s.firewallNote = "the Windows firewall is off for the network this PC is on, so it stands in no TV's way";
            break;
        case FirewallVerdict::noRule:
            s.firewallNote = fmt::format("the inbound rule for TCP {} is missing; {}, or ask an administrator to allow it",
                                         s.port, askAgain);
            break;
        case FirewallVerdict::blockedForProgram:
            s.firewallNote = fmt::format("the firewall rule {} blocks this program (Windows makes one when its security "
                                         "question is answered No or Cancel), and a block beats every allow; {}, which "
                                         "removes it, or ask an administrator to",
                                         quoteText(finding.rule), askAgain);
            break;
        case FirewallVerdict::blockedByRule:
            s.firewallNote = fmt::format("the firewall rule {} blocks TCP {}, and a block beats every allow; ask an "
                                         "administrator to remove or narrow it",
                                         quoteText(finding.rule), s.port);
            break;
        case FirewallVerdict::ruleNotInForce:
            s.firewallNote = fmt::format("the inbound rule {} is turned off, or not for the kind of network this PC is on "
                                         "now; {}, or ask an administrator to enable it for this network",
                                         quoteText(finding.rule), askAgain);
            break;
        case FirewallVerdict::takenOver:
            s.firewallNote = fmt::format("another firewall{} has taken over from the Windows firewall, and its rules decide "
                                         "whether the TVs get through; ask an administrator to allow TCP {} for this "
                                         "program in it",
                                         finding.product.empty() ? "" : ", " + quoteText(finding.product) + ",", s.port);
            break;
        case FirewallVerdict::blockAllInbound:
            s.firewallNote = fmt::format("the Windows firewall blocks all incoming connections on {}, so every allow rule, "
                                         "the network setup's too, is ignored; ask an administrator to turn off \"Block "
                                         "all incoming connections\" for that network (Windows Security, Firewall & "
                                         "network protection)",
                                         networksWord(finding.profiles));
            break;
        case FirewallVerdict::groupPolicy:
            s.firewallNote = fmt::format("this PC's firewall follows a Group Policy that ignores rules made on the PC, so "
                                         "the network setup's rule has no effect here; ask the IT department to allow "
                                         "TCP {} for this program in that Group Policy",
                                         s.port);
            break;
        case FirewallVerdict::allowedByDefault:
            s.firewallNote = fmt::format("the Windows firewall lets in whatever no rule blocks on {} (its default for "
                                         "incoming connections is allow), so no rule is needed",
                                         networksWord(finding.profiles));
            break;
    }
}

void addFirewall(StatusInfo& s, const StatusSources& sources) {
    if (sources.firewallCheck) {
        if (auto finding = sources.firewallCheck(s.port)) return addFirewallFinding(s, *finding);
    }
    // Only the rule's presence is known: present is open, absent the missing rule's case.
    auto present = sources.firewallRulePresent(s.port);
    if (!present) {
        s.firewallState = "unknown";
    } else {
        addFirewallFinding(s, FirewallFinding{*present ? FirewallVerdict::open : FirewallVerdict::noRule, ""});
    }
}

// Why a plain file of the folder is not served, in staff's words; nothing when it is.
std::optional<FileNotServed> notServed(const FolderEntry& entry, const Status& opened) {
    const FileRefusal refusal = opened ? FileRefusal::none : refusalOfOpen(opened.error().code());
    const std::string size = humanSize(static_cast<std::int64_t>(entry.size));
    switch (refusal) {
        case FileRefusal::hardLink:
            return FileNotServed{entry.name, size, "a hard link", "copy the file instead"};
        case FileRefusal::unreadable:
            // On Windows a file moved within a drive keeps the permissions it had, not the folder's.
            return FileNotServed{entry.name, size,
                                 "this server may not read it (a file moved in from another account's folder keeps "
                                 "that folder's permissions)",
                                 "copy it into the folder rather than moving it"};
        case FileRefusal::none:
        case FileRefusal::link:
        case FileRefusal::notPlain:
            break;
    }
    return std::nullopt;
}

// Regular files of the folder, not links, folders or dot-files, listed through the folder held
// (nothing while its path names no plain folder); a read error is logged and nothing is listed.
// Each is opened as a request would open it (the first openLimit of them): one the TVs would not
// get is listed apart, with why.
void addFiles(StatusInfo& s, const StatusInputs& server, const StatusSources& sources) {
    if (!server.folder) return;
    const std::shared_ptr<const HeldFolder> held = server.folder->checkedNow(server.dir, server.logf);
    if (!held) {
        s.folderNote = server.folder->problem();
        return;
    }
    auto entries = sources.listFolder(*held);
    if (!entries) {
        // The cause may name an entry of the folder, which anyone who may write there names.
        server.logf(fmt::format("setup page: cannot read {}: {}", LogText{server.dir}, LogText{entries.error().message()}));
        return;
    }
    std::size_t opened = 0;
    for (const FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        if (name.empty() || name[0] == '.' || !entry.regular) continue;
        if (sources.openToServe && opened++ < sources.openLimit) {
            if (auto refused = notServed(entry, sources.openToServe(*held, name))) {
                s.notServed.push_back(std::move(*refused));
                continue;
            }
        }
        MediaFile& f = s.files.emplace_back(MediaFile{name, humanSize(static_cast<std::int64_t>(entry.size)), "file:" + name,
                                                      s.primaryUrl + "/" + escapePathSegment(name)});
        // Every file, whatever its name: what its bytes are decides, and a name that says otherwise
        // is one of the findings.
        if (server.probes) f.media = server.probes->report(*held, name, fileExtension(name), entry.size, entry.modifiedUnix);
    }
    std::sort(s.files.begin(), s.files.end(), [](const MediaFile& a, const MediaFile& b) { return a.name < b.name; });
    std::sort(s.notServed.begin(), s.notServed.end(),
              [](const FileNotServed& a, const FileNotServed& b) { return a.name < b.name; });
    // Reports of files that are gone go with them.
    if (server.probes) {
        std::vector<std::string> names;
        names.reserve(s.files.size());
        for (const MediaFile& f : s.files) names.push_back(f.name);
        server.probes->keepOnly(names);
    }
}

// The TVs' activity against the folder as it is now: a missing name that has since appeared is no
// longer missing, and the others get the closest existing name.
void addActivity(StatusInfo& s, const ActivityReport& report) {
    s.startedAt = report.startedAt;
    s.now = report.now;
    s.clients = report.clients;
    s.clientsLeftOut = report.clientsLeftOut;
    s.missingFilesLeftOut = report.namesLeftOut;
    // A TV served under another spelling of a name (other letter case, on Windows) was served
    // that file: each spelling's latest time counts for it.
    std::unordered_map<std::string, SystemTime> lastByFile;
    for (const auto& [name, when] : report.lastRequested) {
        auto [it, added] = lastByFile.try_emplace(fileNameKey(name), when);
        if (!added) it->second = std::max(it->second, when);
    }
    std::vector<std::string> names;
    names.reserve(s.files.size());
    for (MediaFile& f : s.files) {
        names.push_back(f.name);
        if (auto at = lastByFile.find(fileNameKey(f.name)); at != lastByFile.end()) f.lastRequested = at->second;
    }
    for (const MissingName& m : report.missing) {
        if (std::binary_search(names.begin(), names.end(), m.name)) continue;
        s.missingFiles.push_back(m);
        s.missingFiles.back().suggestion = suggestName(m.name, names);
    }
}

// The room on the drives the server needs: the videos' (a copy into the folder fails when it is
// full) and the log's.
void addDisks(StatusInfo& s, const StatusInputs& server, const StatusSources& sources) {
    auto add = [&](std::string_view drive, const std::string& path) {
        if (path.empty()) return;
        if (auto space = sources.diskSpace(path)) s.disks.push_back({std::string(drive), path, *space});
    };
    add("videos", server.dir);
    add("log", server.logDir);
    if (!server.logDir.empty()) s.logBytes = sources.logSize(server.logDir);
}

}  // namespace

StatusInfo buildStatus(const StatusInputs& server, const StatusSources& sources) {
    StatusInfo s;
    s.version = std::string(kVersion);
    s.dir = server.dir;
    s.port = server.port;
    s.logHint = server.logDir;
    s.logNote = server.logProblem;
    s.pinned = sources.pinnedAddress(server.stateDir);
    std::string preferred = s.pinned;
    if (preferred.empty()) {
        auto lan = sources.lanIPv4();
        if (lan) preferred = *lan;
    }
    addAddresses(s, preferred, sources);
    const AddressHealth health = sources.addressHealth(server.stateDir);
    s.healthState = health.state;
    s.healthDetail = health.detail;
    addFirewall(s, sources);
    addFiles(s, server, sources);
    if (server.activity) {
        addActivity(s, server.activity->report());
    }  // without a board nothing is timed: the times stay at the epoch
    addDisks(s, server, sources);
    return s;
}

}  // namespace qms
