// Building the status record: addresses, health, firewall, the folder listing, the TVs' activity
// and the drives.
#include "status/status.hpp"

#include <algorithm>
#include <unordered_map>

#include "http/url_path.hpp"
#include "status/content_types.hpp"
#include "status/file_name_key.hpp"
#include "status/name_suggestion.hpp"
#include "support/format.hpp"
#include "support/log_text.hpp"
#include "support/version.hpp"

namespace qms {

std::string_view driveWord(Drive drive) { return drive == Drive::videos ? "videos" : "log"; }

FirewallState firewallStateOf(const std::optional<FirewallFinding>& finding) {
    // Where another firewall or a Group Policy decides, Windows' firewall cannot say.
    if (!finding || !finding->decided()) return FirewallState::unknown;
    return finding->letsIn() ? FirewallState::open : FirewallState::closed;
}

bool DriveRoom::low() const {
    return space.freeBytes < kLowDiskBytes || space.freeBytes < space.sizeBytes / 100 * kLowDiskPercent;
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

// The address health and the firewall: asked now (and recorded as the last check), or the last
// check's answers with their times.
void addNetworkChecks(StatusInfo& s, const StatusInputs& server, const StatusSources& sources, NetworkLook look) {
    if (look == NetworkLook::lastCheck) {
        if (!server.checks) return;
        if (auto address = server.checks->lastAddressCheck()) {
            s.healthState = address->health.state;
            s.healthDetail = address->health.detail;
            s.healthCheckedAt = address->at;
        }
        if (auto firewall = server.checks->lastFirewallCheck()) {
            s.firewall = firewall->finding;
            s.firewallCheckedAt = firewall->at;
        }
        return;
    }
    const AddressHealth health = sources.addressHealth(server.stateDir);
    s.healthState = health.state;
    s.healthDetail = health.detail;
    if (auto finding = sources.firewall(s.port)) s.firewall = std::move(*finding);
    if (server.checks) {
        server.checks->addressChecked(health);
        server.checks->firewallChecked(s.firewall);
    }
}

// Whether the TVs would get a plain file of the folder, from how opening it went: only a hard link
// and a file this server may not read are kept from them; a file that is only busy is served.
std::optional<FileNotServed> notServed(const FolderEntry& entry, const Status& opened) {
    const FileRefusal refusal = opened ? FileRefusal::none : refusalOfOpen(opened.error().code());
    if (refusal != FileRefusal::hardLink && refusal != FileRefusal::unreadable) return std::nullopt;
    return FileNotServed{entry.name, entry.size, refusal};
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
        MediaFile& f = s.files.emplace_back(MediaFile{name, entry.size, "file:" + name,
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
    auto add = [&](Drive drive, const std::string& path) {
        if (path.empty()) return;
        if (auto space = sources.diskSpace(path)) s.disks.push_back({drive, path, *space});
        else s.unreadableDisks.push_back(drive);
    };
    add(Drive::videos, server.dir);
    add(Drive::log, server.logDir);
    if (server.logDir.empty()) return;
    const std::optional<std::uint64_t> logBytes = sources.logSize(server.logDir);
    s.logBytes = logBytes.value_or(0);
    s.logSizeUnreadable = !logBytes;
}

}  // namespace

StatusInfo buildStatus(const StatusInputs& server, const StatusSources& sources, NetworkLook look) {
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
    addNetworkChecks(s, server, sources, look);
    addFiles(s, server, sources);
    if (server.activity) {
        addActivity(s, server.activity->report());
    }  // without a board nothing is timed: the times stay at the epoch
    addDisks(s, server, sources);
    return s;
}

}  // namespace qms
