// The status that staff need: the URL to enter in HMIS, each file's HMIS value, whether the address
// is pinned and healthy, whether the firewall lets the TVs in, whether each file will play. Built
// from its inputs for each page view on the status pool; views that arrive while a build runs
// share it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/probe_cache.hpp"
#include "pinning/address_health.hpp"
#include "server/activity.hpp"
#include "server/served_folder.hpp"
#include "server/status_sources.hpp"
#include "support/logger.hpp"
#include "support/rfc3339.hpp"

namespace qms {

struct MachineURL {
    std::string iface;
    std::string ip;
    std::string url;
    bool primary = false;
};

struct MediaFile {
    std::string name;     // as stored
    std::string size;     // humanSize of the byte count
    std::string fileVal;  // "file:" + name, not escaped: what staff type into HMIS
    std::string url;      // primaryUrl + "/" + the name escaped as a path segment
    std::optional<SystemTime> lastRequested;  // since the server started
    // What the media probe found, for every file (none only where the status is built without a probe).
    std::shared_ptr<const MediaReport> media;
};

// A plain file of the folder that the TVs are not served, with why and what staff can do.
struct FileNotServed {
    std::string name;    // as stored
    std::string size;    // humanSize of the byte count
    std::string reason;  // "a hard link", ...
    std::string fix;     // "copy the file instead", ...
};

// Below this much free room a drive is nearly full: 1 GiB, or 5% of the drive.
inline constexpr std::uint64_t kLowDiskBytes = std::uint64_t{1} << 30;
inline constexpr unsigned kLowDiskPercent = 5;

// The room left on a drive the server writes to or serves from.
struct DriveRoom {
    std::string drive;  // "videos" (the folder served) or "log"
    std::string path;   // the folder on that drive
    DiskSpace space;
    [[nodiscard]] bool low() const;
    // For staff, one line, when low(): how little is left and what to do; "" otherwise.
    [[nodiscard]] std::string warning() const;
};

struct StatusInfo {
    std::string version;
    std::string dir;
    std::int64_t port = 0;
    std::string pinned;
    std::string primaryUrl;
    std::vector<MachineURL> urls;
    std::optional<AddressState> healthState;  // none: not looked at
    std::string healthDetail;
    std::string firewallState;
    std::string firewallNote;
    // The network type the firewall was judged for, and whether it is the one of the adapter the
    // TVs reach this PC on (an addition); empty where the firewall's own answer was not had.
    std::string firewallProfile;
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
    std::optional<std::uint64_t> logBytes;  // the log's files together, when logging to a file
    // How often the lists above had to leave a client or a name out to make room (ActivityReport).
    ClientsLeftOut clientsLeftOut;
    NamesLeftOut missingFilesLeftOut;
    // Why the log is not in the usual log folder but in `logHint` (or on standard output); empty
    // when it is where it should be.
    std::string logNote;
};

// The JSON object, keys in the order above, empty strings and lists left out (but "port", each
// URL's "primary", and the "clients" and "missingFiles" arrays always written); times in RFC 3339.
// The files not served go under "filesNotServed" (name, size, reason, fix), after "files".
// The drives ("disks") and the log's size ("logBytes") come next, when known; then, always, what
// the activity lists left out ("clientsLeftOut", "missingFilesLeftOut"); last, when the log is not
// in the usual folder, why ("logProblem").
[[nodiscard]] nlohmann::ordered_json statusJSON(const StatusInfo& status);

// "%d B" below 1024, then "%.1f KB", "%.1f MB", "%.1f GB" with 1 KB = 1024 bytes.
[[nodiscard]] std::string humanSize(std::int64_t bytes);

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
};

// Never fails: what it cannot learn it leaves empty or marks "unknown". Learns the addresses,
// the firewall, the address health, the pinned address and the folder's files through `sources`
// on every call (the network's answers may take about 6 s). Safe from any thread.
[[nodiscard]] StatusInfo buildStatus(const StatusInputs& inputs, const StatusSources& sources);

}  // namespace qms
