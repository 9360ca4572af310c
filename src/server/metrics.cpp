// The Prometheus exposition of the status: one family after another, each with its HELP and TYPE.
#include "server/metrics.hpp"

#include <array>
#include <initializer_list>
#include <iterator>

#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

std::string metricLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const auto [rune, length] = decodeUtf8(value, i);
        if (rune == '\\') out += "\\\\";
        else if (rune == '"') out += "\\\"";
        else if (rune == '\n') out += "\\n";
        else if (rune < 0x20 || rune == 0x7F || rune == 0xFFFD) appendUtf8(out, 0xFFFD);
        else out.append(value.substr(i, length));
        i += length;
    }
    return out;
}

namespace {

struct Label {
    std::string_view name, value;
};

// The exposition being written: a family's HELP and TYPE, then its samples.
class Exposition {
public:
    void family(std::string_view name, std::string_view type, std::string_view help) {
        fmt::format_to(std::back_inserter(out_), "# HELP quorvela_{} {}\n# TYPE quorvela_{} {}\n", name, help, name, type);
    }
    template <class Number>
    void sample(std::string_view name, Number value) {
        fmt::format_to(std::back_inserter(out_), "quorvela_{} {}\n", name, value);
    }
    // A sample with labels; their values are escaped here.
    template <class Number>
    void sample(std::string_view name, std::initializer_list<Label> labels, Number value) {
        fmt::format_to(std::back_inserter(out_), "quorvela_{}{{", name);
        const char* comma = "";
        for (const Label& label : labels) {
            fmt::format_to(std::back_inserter(out_), "{}{}=\"{}\"", comma, label.name, metricLabelValue(label.value));
            comma = ",";
        }
        fmt::format_to(std::back_inserter(out_), "}} {}\n", value);
    }
    std::string text() && { return fmt::to_string(out_); }

private:
    fmt::memory_buffer out_;
};

std::int64_t unixSeconds(SystemTime when) { return static_cast<std::int64_t>(toTimeT(when)); }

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
}

void addTvs(Exposition& e, const StatusInfo& s) {
    std::uint64_t quiet = 0;
    for (const ClientActivity& tv : s.clients) quiet += isQuiet(tv, s.now) ? 1 : 0;
    e.family("tvs", "gauge", "TVs (clients) that asked for a file since the start: active, or quiet for more than an hour.");
    e.sample("tvs", {{"state", "active"}}, s.clients.size() - quiet);
    e.sample("tvs", {{"state", "quiet"}}, quiet);
    e.family("tv_last_seen_timestamp_seconds", "gauge", "When each TV last asked for a file, in seconds since the Unix epoch.");
    for (const ClientActivity& tv : s.clients) {
        e.sample("tv_last_seen_timestamp_seconds", {{"address", tv.address.text()}}, unixSeconds(tv.lastSeen));
    }
    e.family("tv_requests_total", "counter", "File requests of each TV since the start.");
    for (const ClientActivity& tv : s.clients) e.sample("tv_requests_total", {{"address", tv.address.text()}}, tv.requests);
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

void addMissing(Exposition& e, const StatusInfo& s) {
    e.family("missing_names", "gauge", "Names TVs asked for that are not in the folder now.");
    e.sample("missing_names", s.missingFiles.size());
    e.family("missing_name_requests_total", "counter", "Requests for each name that is not in the folder, since the start.");
    for (const MissingName& m : s.missingFiles) e.sample("missing_name_requests_total", {{"name", m.name}}, m.requests);
    e.family("missing_name_last_requested_timestamp_seconds", "gauge",
             "When a TV last asked for each name that is not in the folder, in seconds since the Unix epoch.");
    for (const MissingName& m : s.missingFiles) {
        e.sample("missing_name_last_requested_timestamp_seconds", {{"name", m.name}}, unixSeconds(m.lastSeen));
    }
    e.family("missing_names_left_out_total", "counter",
             "Missing names left out of the list to make room since the start: asked once, or repeatedly (more than "
             "once, or by a TV that had been sent files); one left out again counts again.");
    e.sample("missing_names_left_out_total", {{"asked", "once"}}, s.missingFilesLeftOut.askedOnce);
    e.sample("missing_names_left_out_total", {{"asked", "repeatedly"}}, s.missingFilesLeftOut.repeated);
}

void addNetwork(Exposition& e, const StatusInfo& s) {
    if (s.healthState) {
        e.family("address_health", "gauge", "The LAN address's health as a state set: 1 for the state it is in, 0 for the others.");
        for (AddressState state : {AddressState::ok, AddressState::conflict, AddressState::ipChanged,
                                   AddressState::gatewayUnreachable, AddressState::unpinned, AddressState::unknown}) {
            e.sample("address_health", {{"state", addressStateWord(state)}}, state == *s.healthState ? 1 : 0);
        }
    }
    e.family("address_pinned", "gauge", "1 when the PC's LAN address is pinned (fixed) for the TVs' links.");
    e.sample("address_pinned", s.pinned.empty() ? 0 : 1);
    if (const FirewallState firewall = firewallStateOf(s.firewall); firewall != FirewallState::unknown) {
        e.family("firewall_open", "gauge", "1 when the firewall lets the TVs reach the server's port; left out where it cannot be asked.");
        e.sample("firewall_open", firewall == FirewallState::open ? 1 : 0);
    }
}

void addDisks(Exposition& e, const StatusInfo& s) {
    if (s.logBytes) {
        e.family("log_size_bytes", "gauge", "What the server's log files take.");
        e.sample("log_size_bytes", *s.logBytes);
    }
    if (s.disks.empty()) return;
    e.family("disk_free_bytes", "gauge", "Free bytes this user may write on the drive of the videos folder and of the log.");
    for (const DriveRoom& d : s.disks) e.sample("disk_free_bytes", {{"drive", driveWord(d.drive)}}, d.space.freeBytes);
    e.family("disk_size_bytes", "gauge", "The whole size of the drive of the videos folder and of the log.");
    for (const DriveRoom& d : s.disks) e.sample("disk_size_bytes", {{"drive", driveWord(d.drive)}}, d.space.sizeBytes);
    e.family("disk_low", "gauge", "1 when the drive is nearly full (under 1 GiB or 5% free), as the setup page warns.");
    for (const DriveRoom& d : s.disks) e.sample("disk_low", {{"drive", driveWord(d.drive)}}, d.low() ? 1 : 0);
}

}  // namespace

std::string renderMetrics(const StatusInfo& status, const TrafficTotals& traffic) {
    Exposition e;
    addServer(e, status);
    addTraffic(e, traffic);
    addTvs(e, status);
    addFiles(e, status);
    addMissing(e, status);
    addNetwork(e, status);
    addDisks(e, status);
    return std::move(e).text();
}

}  // namespace qms
