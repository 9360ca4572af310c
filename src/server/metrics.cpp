// The Prometheus exposition of the status: one family after another, each with its HELP and TYPE.
#include "server/metrics.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <map>
#include <unordered_set>
#include <vector>

#include "status/content_types.hpp"
#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

// FNV-1a, 32 bits: enough to keep two long names that share their first bytes apart.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// What a label shows of a character: controls, format characters and broken UTF-8 as U+FFFD.
bool shownAsReplacement(char32_t rune) {
    return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F) || rune == 0xFFFD || isFormatCharacter(rune);
}

}  // namespace

std::string metricLabelValue(std::string_view value) {
    std::string shown;
    shown.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const auto [rune, length] = decodeUtf8(value, i);
        if (shownAsReplacement(rune)) appendUtf8(shown, 0xFFFD);
        else shown.append(value.substr(i, length));
        i += length;
    }
    if (shown.size() > kMaxLabelValueBytes) {
        const std::string tail = fmt::format("\u2026{:08x}", fnv1a(value));  // 11 bytes
        const std::size_t room = kMaxLabelValueBytes - tail.size();
        std::size_t cut = 0;
        while (cut < shown.size()) {
            const std::size_t next = cut + decodeUtf8(shown, cut).length;
            if (next > room) break;
            cut = next;
        }
        shown.resize(cut);
        shown += tail;
    }
    std::string out;
    out.reserve(shown.size());
    for (const char c : shown) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

namespace {

struct Label {
    std::string_view name, value;
};

// The exposition being written: a family's HELP and TYPE, then its samples, each name under the
// prefix (quorvela_, or none for the standard process_* families).
class Exposition {
public:
    void prefix(std::string_view prefix) { prefix_ = prefix; }
    void family(std::string_view name, std::string_view type, std::string_view help) {
        fmt::format_to(std::back_inserter(out_), "# HELP {}{} {}\n# TYPE {}{} {}\n", prefix_, name, help, prefix_, name, type);
    }
    template <class Number>
    void sample(std::string_view name, Number value) {
        fmt::format_to(std::back_inserter(out_), "{}{} {}\n", prefix_, name, value);
    }
    // A sample with labels; their values are bounded and escaped here. Two names that differ may
    // show the same once bounded (a control character and a zero-width space both become U+FFFD;
    // two long names may share their cut and hash): only the first such sample is written, since
    // a series may appear once in an exposition (Prometheus keeps one and counts the rest as errors).
    template <class Number>
    void sample(std::string_view name, std::initializer_list<Label> labels, Number value) {
        std::string series = fmt::format("{}{}{{", prefix_, name);
        const char* comma = "";
        for (const Label& label : labels) {
            fmt::format_to(std::back_inserter(series), "{}{}=\"{}\"", comma, label.name, metricLabelValue(label.value));
            comma = ",";
        }
        series += '}';
        if (!written_.insert(series).second) return;
        fmt::format_to(std::back_inserter(out_), "{} {}\n", series, value);
    }
    std::string text() && { return fmt::to_string(out_); }

private:
    std::string_view prefix_ = "quorvela_";
    fmt::memory_buffer out_;
    std::unordered_set<std::string> written_;  // the labelled series so far
};

std::int64_t unixSeconds(SystemTime when) { return static_cast<std::int64_t>(toTimeT(when)); }
std::int64_t unixSecondsOr0(const std::optional<SystemTime>& when) { return when ? unixSeconds(*when) : 0; }
double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// A client is a TV in these figures once it was sent a file of the folder: a laptop that only
// opened the page, a scraper and a client that only guessed names are not.
bool isTv(const ClientActivity& client) { return client.found > 0; }

void addServer(Exposition& e, const StatusInfo& s) {
    e.family("build_info", "gauge", "The server's version, as a label; always 1.");
    e.sample("build_info", {{"version", s.version}}, 1);
    e.family("start_time_seconds", "gauge", "When the server started, in seconds since the Unix epoch.");
    e.sample("start_time_seconds", unixSeconds(s.startedAt));
    e.family("folder_served", "gauge", "1 while the videos folder is served; 0 when it was moved, replaced or cannot be read.");
    e.sample("folder_served", s.folderNote.empty() ? 1 : 0);
}

void addTraffic(Exposition& e, const TrafficTotals& t) {
    e.family("http_requests_total", "counter",
             "Requests answered since the start, by method (GET, HEAD, other) and status class.");
    for (std::size_t m = 0; m < kMethodKinds; ++m) {
        for (std::size_t c = 0; c < kStatusClasses; ++c) {
            const std::string statusClass = fmt::format("{}xx", c + 1);
            e.sample("http_requests_total", {{"method", methodKindWord(static_cast<MethodKind>(m))}, {"code", statusClass}},
                     t.replies[m][c]);
        }
    }
    e.family("http_response_body_bytes_total", "counter",
             "Body bytes sent to clients since the start, the part of a reply cut off midway included.");
    e.sample("http_response_body_bytes_total", t.bodyBytes);
    e.family("http_connections_open", "gauge", "Client connections open now.");
    e.sample("http_connections_open", t.connectionsOpen);
    e.family("http_connections_total", "counter", "Client connections accepted since the start.");
    e.sample("http_connections_total", t.connectionsOpened);
    e.family("http_requests_refused_total", "counter",
             "Requests refused since the start: busy (503, the server is out of room for now) and bad_request (any 4xx).");
    e.sample("http_requests_refused_total", {{"reason", "busy"}}, t.refusedBusy);
    e.sample("http_requests_refused_total", {{"reason", "bad_request"}}, t.refusedBadInput);
    e.family("http_connections_closed_by_server_total", "counter",
             "Connections the server closed to keep within its limits: idle (no request within the idle "
             "limit) and room (idle, closing or still sending a header when a newcomer needed room).");
    e.sample("http_connections_closed_by_server_total", {{"reason", "idle"}}, t.closedIdle);
    e.sample("http_connections_closed_by_server_total", {{"reason", "room"}}, t.closedForRoom);
    e.family("http_connections_refused_total", "counter",
             "Connections turned away at once: their address had its share of connections, or no room was left.");
    e.sample("http_connections_refused_total", t.refusedConnections);
    e.family("http_replies_cut_off_total", "counter",
             "Replies whose connection failed or was closed before the whole body went out, since the start.");
    e.sample("http_replies_cut_off_total", t.repliesCutOff);
    e.family("file_open_failures_total", "counter",
             "Requests for a file that is in the folder but could not be opened to serve it (not readable by the "
             "server, a hard link, an input/output error, out of descriptors), since the start; not 404s.");
    e.sample("file_open_failures_total", t.fileOpenFailures);
}

void addReplyTimes(Exposition& e, const TrafficTotals& t) {
    e.family("http_request_duration_seconds", "histogram",
             "Time to first byte: from a request's header read to its reply's header handed to the connection, by "
             "kind (file, page: / and /status.json, metrics, other: /health, redirects, errors and refusals). "
             "A long video's whole body goes at the client's pace and is not counted.");
    for (std::size_t k = 0; k < kReplyKinds; ++k) {
        const std::string_view kind = replyKindWord(static_cast<ReplyKind>(k));
        const ReplyTimes& times = t.replyTimes[k];
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b < kReplyTimeBounds.size(); ++b) {
            cumulative += times.buckets[b];
            e.sample("http_request_duration_seconds_bucket", {{"kind", kind}, {"le", fmt::format("{}", seconds(kReplyTimeBounds[b]))}},
                     cumulative);
        }
        cumulative += times.buckets.back();
        e.sample("http_request_duration_seconds_bucket", {{"kind", kind}, {"le", "+Inf"}}, cumulative);
        e.sample("http_request_duration_seconds_sum", {{"kind", kind}}, seconds(times.sum));
        e.sample("http_request_duration_seconds_count", {{"kind", kind}}, cumulative);
    }
}

void addTvs(Exposition& e, const StatusInfo& s) {
    std::uint64_t tvs = 0, quiet = 0;
    for (const ClientActivity& tv : s.clients) {
        if (!isTv(tv)) continue;
        ++tvs;
        quiet += isQuiet(tv, s.now) ? 1 : 0;
    }
    e.family("tvs", "gauge", "TVs (clients that were sent a file of the folder) since the start: active, or quiet for more than an hour.");
    e.sample("tvs", {{"state", "active"}}, tvs - quiet);
    e.sample("tvs", {{"state", "quiet"}}, quiet);
    e.family("tv_last_seen_timestamp_seconds", "gauge", "When each TV last asked for a file, in seconds since the Unix epoch.");
    for (const ClientActivity& tv : s.clients) {
        if (isTv(tv)) e.sample("tv_last_seen_timestamp_seconds", {{"address", tv.address.text()}}, unixSeconds(tv.lastSeen));
    }
    e.family("tv_requests_total", "counter", "File requests of each TV since the start.");
    for (const ClientActivity& tv : s.clients) {
        if (isTv(tv)) e.sample("tv_requests_total", {{"address", tv.address.text()}}, tv.requests);
    }
    e.family("tvs_left_out_total", "counter",
             "Clients left out of the TVs' list to make room since the start: tv (had been sent files) or only_failed "
             "(never got a file); one left out again counts again.");
    e.sample("tvs_left_out_total", {{"kind", "tv"}}, s.clientsLeftOut.tvs);
    e.sample("tvs_left_out_total", {{"kind", "only_failed"}}, s.clientsLeftOut.onlyFailed);
}

void addFiles(Exposition& e, const StatusInfo& s) {
    std::array<std::uint64_t, 3> byVerdict{};  // plays, check, won't play
    for (const MediaFile& f : s.files) {
        if (f.media) ++byVerdict[static_cast<std::size_t>(f.media->playability.plays)];
    }
    e.family("folder_files", "gauge", "Files in the videos folder.");
    e.sample("folder_files", s.files.size());
    e.family("files", "gauge", "Files in the folder by what the TVs will do with them (every file, whatever its name).");
    e.sample("files", {{"verdict", "plays"}}, byVerdict[0]);
    e.sample("files", {{"verdict", "check"}}, byVerdict[1]);
    e.sample("files", {{"verdict", "wont_play"}}, byVerdict[2]);
    e.family("file_wont_play", "gauge", fmt::format("Each file the TVs will not play, by name (the first {} by name); always 1.", kMaxListedUnplayable));
    std::size_t listed = 0;
    for (const MediaFile& f : s.files) {
        if (!f.media || f.media->playability.plays != Plays::no) continue;
        if (listed++ == kMaxListedUnplayable) break;
        e.sample("file_wont_play", {{"file", f.name}}, 1);
    }
}

// A missing name gets series of its own only when it names media and a TV wants it (asked again,
// or by a TV that plays from here): a guessed /wp-login.php or a flood of made-up names adds none.
bool listedMissing(const MissingName& m) { return isRepeated(m) && looksLikeMedia(m.name); }

// The listed missing names by the label they show: names a client made differ only in what a label
// cannot show (a control character, a zero-width space, bytes past the cut) are counted together,
// under the first one's label, rather than one of them going uncounted.
struct ShownName {
    std::string_view name;
    std::uint64_t requests = 0;
    SystemTime lastSeen{};
};
std::vector<ShownName> missingByLabel(const std::vector<MissingName>& missing) {
    std::vector<ShownName> shown;
    std::map<std::string, std::size_t> byLabel;
    for (const MissingName& m : missing) {
        if (!listedMissing(m)) continue;
        const auto [at, added] = byLabel.try_emplace(metricLabelValue(m.name), shown.size());
        if (added) shown.push_back({m.name});
        ShownName& into = shown[at->second];
        into.requests += m.requests;
        into.lastSeen = std::max(into.lastSeen, m.lastSeen);
    }
    return shown;
}

void addMissing(Exposition& e, const StatusInfo& s) {
    std::uint64_t unlisted = 0;
    for (const MissingName& m : s.missingFiles) unlisted += listedMissing(m) ? 0 : 1;
    e.family("missing_names", "gauge", "Names clients asked for that are not in the folder now (as far as the list keeps them).");
    e.sample("missing_names", s.missingFiles.size());
    e.family("missing_names_unlisted", "gauge",
             "Of those, the names given no series: not a video, picture or sound, or asked only once by a client that "
             "was never sent a file.");
    e.sample("missing_names_unlisted", unlisted);
    const std::vector<ShownName> shown = missingByLabel(s.missingFiles);
    e.family("missing_name_requests_total", "counter",
             "Requests for each missing media name that was asked for again or by a TV, since the start.");
    for (const ShownName& m : shown) e.sample("missing_name_requests_total", {{"name", m.name}}, m.requests);
    e.family("missing_name_last_requested_timestamp_seconds", "gauge",
             "When each such missing name was last asked for, in seconds since the Unix epoch.");
    for (const ShownName& m : shown) {
        e.sample("missing_name_last_requested_timestamp_seconds", {{"name", m.name}}, unixSeconds(m.lastSeen));
    }
    e.family("missing_names_left_out_total", "counter",
             "Missing names left out of the list to make room since the start: asked once, or repeatedly (more than "
             "once, or by a TV that had been sent files); one left out again counts again.");
    e.sample("missing_names_left_out_total", {{"asked", "once"}}, s.missingFilesLeftOut.askedOnce);
    e.sample("missing_names_left_out_total", {{"asked", "repeatedly"}}, s.missingFilesLeftOut.repeated);
}

void addNetwork(Exposition& e, const StatusInfo& s) {
    e.family("address_health", "gauge",
             "The LAN address's health as the last check found it (the address watcher's, every 10 minutes, or a "
             "page's), a state set: 1 for its state, 0 for the others; not-checked before the first check.");
    for (AddressState state : {AddressState::ok, AddressState::conflict, AddressState::ipChanged,
                               AddressState::gatewayUnreachable, AddressState::unpinned, AddressState::unknown}) {
        e.sample("address_health", {{"state", addressStateWord(state)}}, s.healthState == state ? 1 : 0);
    }
    e.sample("address_health", {{"state", "not-checked"}}, s.healthState ? 0 : 1);
    e.family("address_checked_timestamp_seconds", "gauge",
             "When the address health reported was checked, in seconds since the Unix epoch; 0 when never.");
    e.sample("address_checked_timestamp_seconds", unixSecondsOr0(s.healthCheckedAt));
    e.family("address_pinned", "gauge", "1 when the PC's LAN address is pinned (fixed) for the TVs' links.");
    e.sample("address_pinned", s.pinned.empty() ? 0 : 1);

    const FirewallState firewall = firewallStateOf(s.firewall);
    e.family("firewall_state", "gauge",
             "Whether the firewall lets the TVs reach the server's port, as last asked (once a minute): open, closed, "
             "or unknown where it could not be asked or another firewall or a policy decides; a state set.");
    e.sample("firewall_state", {{"state", "open"}}, firewall == FirewallState::open ? 1 : 0);
    e.sample("firewall_state", {{"state", "closed"}}, firewall == FirewallState::closed ? 1 : 0);
    e.sample("firewall_state", {{"state", "unknown"}}, firewall == FirewallState::unknown ? 1 : 0);
    e.family("firewall_checked_timestamp_seconds", "gauge",
             "When the firewall was last asked, in seconds since the Unix epoch; 0 when never.");
    e.sample("firewall_checked_timestamp_seconds", unixSecondsOr0(s.firewallCheckedAt));
    if (firewall != FirewallState::unknown) {
        e.family("firewall_open", "gauge",
                 "1 when the firewall lets the TVs reach the server's port; left out while its state is unknown "
                 "(see firewall_state).");
        e.sample("firewall_open", firewall == FirewallState::open ? 1 : 0);
    }
}

// What is known of a drive: its room, that it could not be read, or nothing (the log's drive
// while there is no log file).
enum class DriveLook { room, unreadable, notAsked };

void addDisks(Exposition& e, const StatusInfo& s) {
    struct Seen {
        Drive drive;
        const DriveRoom* room = nullptr;
        DriveLook look = DriveLook::notAsked;
    };
    std::array<Seen, 2> drives{{{Drive::videos}, {Drive::log}}};
    for (Seen& d : drives) {
        for (const DriveRoom& room : s.disks) {
            if (room.drive == d.drive) d = {d.drive, &room, DriveLook::room};
        }
        for (Drive unreadable : s.unreadableDisks) {
            if (unreadable == d.drive && !d.room) d.look = DriveLook::unreadable;
        }
    }
    e.family("log_size_bytes", "gauge", "What the server's log files take; 0 when there is no log file or it could not be read.");
    e.sample("log_size_bytes", s.logBytes.value_or(0));
    e.family("log_size_readable", "gauge", "0 when the log's folder or one of its files could not be read to size it, else 1.");
    e.sample("log_size_readable", s.logSizeUnreadable ? 0 : 1);
    e.family("disk_low", "gauge",
             "1 when the drive of the videos folder or of the log is nearly full (under 1 GiB or 5% free), as the setup "
             "page warns; 0 otherwise, also while it cannot be read (see disk_state).");
    for (const Seen& d : drives) e.sample("disk_low", {{"drive", driveWord(d.drive)}}, d.room && d.room->low() ? 1 : 0);
    e.family("disk_state", "gauge",
             "The drive of the videos folder and of the log as a state set: ok, low or unreadable (its room could "
             "not be learnt); every state 0 for the log's drive while there is no log file.");
    for (const Seen& d : drives) {
        const bool low = d.room && d.room->low();
        e.sample("disk_state", {{"drive", driveWord(d.drive)}, {"state", "ok"}}, d.room && !low ? 1 : 0);
        e.sample("disk_state", {{"drive", driveWord(d.drive)}, {"state", "low"}}, low ? 1 : 0);
        e.sample("disk_state", {{"drive", driveWord(d.drive)}, {"state", "unreadable"}}, d.look == DriveLook::unreadable ? 1 : 0);
    }
    if (s.disks.empty()) return;
    e.family("disk_free_bytes", "gauge", "Free bytes this user may write on the drive of the videos folder and of the log.");
    for (const DriveRoom& d : s.disks) e.sample("disk_free_bytes", {{"drive", driveWord(d.drive)}}, d.space.freeBytes);
    e.family("disk_size_bytes", "gauge", "The whole size of the drive of the videos folder and of the log.");
    for (const DriveRoom& d : s.disks) e.sample("disk_size_bytes", {{"drive", driveWord(d.drive)}}, d.space.sizeBytes);
}

// The standard process families, named as every Prometheus client library names them.
void addProcess(Exposition& e, const ProcessStats& p) {
    e.prefix("");
    // A figure this platform could not read is left out, as the client libraries leave it out.
    const auto figure = [&e](std::string_view name, std::string_view type, std::string_view help, const auto& value) {
        if (!value) return;
        e.family(name, type, help);
        e.sample(name, *value);
    };
    figure("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.", p.cpuSeconds);
    figure("process_resident_memory_bytes", "gauge", "Resident memory size in bytes (the working set on Windows).",
           p.residentBytes);
    figure("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes (the private bytes on Windows).",
           p.virtualBytes);
    figure("process_open_fds", "gauge", "Number of open file descriptors (handles on Windows).", p.openFds);
    figure("process_max_fds", "gauge", "Maximum number of open file descriptors.", p.maxFds);
    figure("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.",
           p.startTimeSeconds);
    e.prefix("quorvela_");
}

}  // namespace

std::string renderMetrics(const StatusInfo& status, const TrafficTotals& traffic, const ProcessStats& process) {
    Exposition e;
    addServer(e, status);
    addTraffic(e, traffic);
    addReplyTimes(e, traffic);
    addTvs(e, status);
    addFiles(e, status);
    addMissing(e, status);
    addNetwork(e, status);
    addDisks(e, status);
    addProcess(e, process);
    return std::move(e).text();
}

}  // namespace qms
