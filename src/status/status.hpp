// The status that staff need, as facts: the URL to enter in HMIS, each file's HMIS value, whether
// the address is pinned and healthy, what the firewall answered, whether each file will play, the
// TVs' activity, the room on the drives and the log's size. Sizes are bytes, times are time points
// and states are enums: each view (the JSON, the setup page, /metrics) words them its own way.
// Built from its inputs for each page view on the status pool; views that arrive while a build
// runs share it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/probe_cache.hpp"
#include "network/firewall.hpp"
#include "pinning/address_health.hpp"
#include "status/activity_board.hpp"
#include "status/network_checks.hpp"
#include "status/served_folder.hpp"
#include "status/status_sources.hpp"
#include "support/file_refusal.hpp"
#include "support/logger.hpp"

namespace qms {

struct MachineURL {
    std::string iface;
    std::string ip;
    std::string url;
    bool primary = false;
};

struct MediaFile {
    std::string name;  // as stored
    std::uint64_t sizeBytes = 0;
    std::string fileVal;  // "file:" + name, not escaped: what staff type into HMIS
    std::string url;      // primaryUrl + "/" + the name escaped as a path segment
    std::optional<SystemTime> lastRequested;  // since the server started
    // What the media probe found, for every file (none only where the status is built without a probe).
    std::shared_ptr<const MediaReport> media;
};

// A plain file of the folder that the TVs are not served, and why.
struct FileNotServed {
    std::string name;  // as stored
    std::uint64_t sizeBytes = 0;
    FileRefusal refusal = FileRefusal::hardLink;  // hardLink or unreadable: the kinds a plain file can meet
};

// Below this much free room a drive is nearly full: 1 GiB, or 5% of the drive.
inline constexpr std::uint64_t kLowDiskBytes = std::uint64_t{1} << 30;
inline constexpr unsigned kLowDiskPercent = 5;

// The drives the server needs room on: the videos folder's (a copy into it fails when it is full)
// and the log's.
enum class Drive { videos, log };
// "videos", "log": the drive's name in /status.json and /metrics.
[[nodiscard]] std::string_view driveWord(Drive drive);

// The room left on a drive the server writes to or serves from.
struct DriveRoom {
    Drive drive = Drive::videos;
    std::string path;  // the folder on that drive
    DiskSpace space;
    [[nodiscard]] bool low() const;
};

// Whether the firewall lets the TVs in: unknown where it could not be asked, or where Windows'
// firewall does not decide (another firewall, a Group Policy).
enum class FirewallState { unknown, open, closed };
[[nodiscard]] FirewallState firewallStateOf(const std::optional<FirewallFinding>& finding);

struct StatusInfo {
    std::string version;
    std::string dir;
    std::int64_t port = 0;
    std::string pinned;
    std::string primaryUrl;
    std::vector<MachineURL> urls;
    std::optional<AddressState> healthState;  // none: not looked at
    std::string healthDetail;
    // When the health and the firewall were last looked at, for a status built from the last
    // checks (NetworkLook::lastCheck); none when never, or when this build looked itself.
    std::optional<SystemTime> healthCheckedAt;
    std::optional<SystemTime> firewallCheckedAt;
    // What the firewall answered for the port (its own verdict, or the rule query's open or
    // noRule); none where neither could be asked. firewallStateOf says what it means for the TVs.
    std::optional<FirewallFinding> firewall;
    std::vector<MediaFile> files;
    // The folder's plain files that are not served (a hard link on Windows, a file this server may
    // not read), by name; none of them is in `files`.
    std::vector<FileNotServed> notServed;
    std::string logHint;
    // Why nothing is served from the folder now (it was moved or replaced); empty while it is.
    std::string folderNote;
    // What the TVs did since the server started (newest first), as of `now`.
    SystemTime startedAt{};
    SystemTime now{};
    std::vector<ClientActivity> clients;
    // Names not in the folder as it is now, each with the closest existing name as suggestion.
    std::vector<MissingName> missingFiles;
    // The videos folder's drive and, when logging to a file, the log's; a drive that cannot be
    // asked is left out.
    std::vector<DriveRoom> disks;
    std::vector<Drive> unreadableDisks;  // asked, and the room on them could not be learnt
    std::optional<std::uint64_t> logBytes;  // the log's files together, when logging to a file
    bool logSizeUnreadable = false;  // logBytes is 0 because the log's folder could not be read
    // How often the lists above had to leave a client or a name out to make room (ActivityReport).
    ClientsLeftOut clientsLeftOut;
    NamesLeftOut missingFilesLeftOut;
    // Why the log is not in the usual log folder but in `logHint` (or on standard output); empty
    // when it is where it should be.
    std::string logNote;
};

// What a status build reads of the running server: its settings, the folder it holds, the probe
// reports it keeps, and the TVs' activity (none: nothing is timed).
struct StatusInputs {
    std::string dir;
    std::string stateDir;
    std::int64_t port = 0;
    std::string logDir;
    LogFn logf;
    std::shared_ptr<ServedFolder> folder;
    std::shared_ptr<MediaProbeCache> probes;
    std::shared_ptr<const ActivityBoard> activity;
    std::string logProblem;  // why the log is not in the usual folder; "" when it is
    // The last address and firewall checks: a probing build records its answers here, a build
    // from the last checks reads them. None: nothing is recorded or read.
    std::shared_ptr<NetworkChecks> checks;
};

// How a status build learns the address health and the firewall: by asking now (what staff see
// on the page and in /status.json, up to about 6 s when the network is silent), or from the last
// checks the watcher, the firewall refresher and the pages made (what /metrics reports, at once).
enum class NetworkLook { probe, lastCheck };

// Never fails: what it cannot learn it leaves empty or unknown. Learns the addresses, the pinned
// address, the folder's files, the drives' room and the log's size through `sources` on every
// call, the TVs' activity from the board, and the firewall and the address health as `look` says
// (probing, the answers are recorded in inputs.checks). Safe from any thread.
[[nodiscard]] StatusInfo buildStatus(const StatusInputs& inputs, const StatusSources& sources,
                                     NetworkLook look = NetworkLook::probe);

}  // namespace qms
