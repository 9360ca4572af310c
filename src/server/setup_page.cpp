// The setup page's data, made from the status record's facts in staff's words, and its rendering
// through the template (setup_page.html, built in).
#include "server/setup_page.hpp"

#include <cctype>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include <kainjow/mustache.hpp>

#include "http/url_path.hpp"
#include "server/app_icon.hpp"
#include "server/qr_library.hpp"
#include "server/setup_page_html.hpp"
#include "server/staff_wording.hpp"
#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

// The template is checked once at start. kainjow's render is not const, so each render takes a
// parsed template of its own from a small pool and gives it back, instead of rendering behind one
// lock. Not a thread_local copy: MinGW's emulated TLS frees a thread's thread_local storage
// before it runs their destructors (std::thread and Asio's pool threads alike), so each is
// destroyed in freed memory; this one crashed pool threads as they ended under Wine. No
// thread_local in this program has a destructor.
const mustache& parsedTemplate() {
    static const mustache parsed{std::string(kSetupPageHtml)};
    return parsed;
}

class TemplatePool {
public:
    std::unique_ptr<mustache> take() {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<mustache> ready = std::move(free_.back());
                free_.pop_back();
                return ready;
            }
        }
        return std::make_unique<mustache>(std::string(kSetupPageHtml));
    }
    void give(std::unique_ptr<mustache> done) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(done));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<mustache>> free_;  // as many as renders ever ran at once
};

TemplatePool& templatePool() {
    static TemplatePool pool;
    return pool;
}

}  // namespace

std::string visibleRequestedName(std::string_view name) {
    const std::string text = validUtf8(name);
    std::string html;
    std::size_t plainFrom = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [rune, length] = decodeUtf8(text, pos);
        if (actsRatherThanShows(rune)) {
            html += escapeXML(std::string_view(text).substr(plainFrom, pos - plainFrom));
            html += fmt::format("<span class=\"ctl\">&lt;U+{:04X}&gt;</span>", static_cast<std::uint32_t>(rune));
            plainFrom = pos + length;
        }
        pos += length;
    }
    html += escapeXML(std::string_view(text).substr(plainFrom));
    return html;
}

namespace {

// "Once since the server started" or "12 times since the server started".
std::string timesSinceStart(std::uint64_t n) {
    return n == 1 ? std::string("Once since the server started") : fmt::format("{} times since the server started", n);
}

// A line for each kind that the list had to leave out, worst news first; none when nothing was.
data leftOutLines(std::initializer_list<std::pair<std::uint64_t, std::string_view>> kinds) {
    data lines{data::type::list};
    for (const auto& [count, what] : kinds) {
        if (count == 0) continue;
        data line;
        line.set("text", fmt::format("{}, {}.", timesSinceStart(count), what));
        lines << line;
    }
    return lines;
}

void addActivity(data& d, const StatusInfo& s) {
    d.set("startedAt", localMinute(s.startedAt));
    d.set("clientCount", std::to_string(s.clients.size()));
    d.set("hasClients", !s.clients.empty());
    data clients{data::type::list};
    for (const ClientActivity& tv : s.clients) {
        data row;
        row.set("address", tv.address.text());
        row.set("ago", timeAgo(tv.lastSeen, s.now));
        row.set("quiet", isQuiet(tv, s.now));
        row.set("lastFile", visibleRequestedName(tv.lastFile));
        row.set("requests", std::to_string(tv.requests));
        row.set("sent", humanSize(tv.bytes));
        row.set("failed", failureLine(tv));
        clients << row;
    }
    d.set("clients", clients);
    d.set("clientsLeftOut",
          leftOutLines({{s.clientsLeftOut.tvs, "a TV that had been sent files was left out of this list to make room for "
                                               "TVs seen more recently"},
                        {s.clientsLeftOut.onlyFailed, "an address that never got a file was left out of this list to make "
                                                      "room; TVs that are sent files are kept first"}}));
    d.set("hasMissing", !s.missingFiles.empty());
    d.set("missingCount", std::to_string(s.missingFiles.size()));
    data missing{data::type::list};
    for (const MissingName& m : s.missingFiles) {
        data row;
        row.set("name", visibleRequestedName(m.name));
        row.set("requests", std::to_string(m.requests));
        std::string by;
        for (const ClientAddress& a : m.clients) by += (by.empty() ? "" : ", ") + a.text();
        row.set("clients", by);
        row.set("ago", timeAgo(m.lastSeen, s.now));
        row.set("hasSuggestion", !m.suggestion.empty());
        row.set("suggestion", validUtf8(m.suggestion));
        row.set("suggestionHref", "/" + escapePathSegment(m.suggestion));
        missing << row;
    }
    d.set("missing", missing);
    d.set("namesLeftOut",
          leftOutLines({{s.missingFilesLeftOut.repeated, "a name asked for more than once (or by a TV) was left out of "
                                                         "this list to make room for names asked for more recently"},
                        {s.missingFilesLeftOut.askedOnce, "a name asked for only once was left out of this list to make "
                                                          "room; names asked for again are kept first"}}));
}

// The file's facts in a line under its name, and its cell on the TVs ("✔ plays", "⚠ starts
// slowly: …", "✘ won't play: …") with each finding and its fix: written as HTML here, every text
// escaped, since a folder of thousands of files would cost the template far more as sections.
std::string factsLine(const MediaFile& f) {
    if (!f.media || f.media->summary.empty()) return {};
    return "<div class=\"facts\">" + escapeXML(f.media->summary) + "</div>";
}

std::string playsCell(const MediaFile& f) {
    if (!f.media) return "<td class=\"plays none\">\u2014</td>";
    const Playability& p = f.media->playability;
    std::string html = fmt::format("<td class=\"plays {}\">", playsWord(p.plays));
    const std::string first = p.notes.empty() ? std::string() : escapeXML(p.notes.front().reason);
    switch (p.plays) {
        case Plays::yes: html += "\u2714 plays"; break;
        case Plays::check: html += "\u26a0 " + first; break;
        case Plays::no: html += "\u2718 won&#39;t play: " + first; break;
    }
    if (!p.notes.empty()) {
        html += "<details><summary>How to fix</summary><ul>";
        for (const PlayNote& n : p.notes) html += "<li>" + escapeXML(n.reason) + ": <code>" + escapeXML(n.fix) + "</code></li>";
        html += "</ul></details>";
    }
    return html + "</td>";
}

// Each drive's room, and a warning for each that is nearly full.
void addDisks(data& d, const StatusInfo& s) {
    data disks{data::type::list};
    data warnings{data::type::list};
    bool anyLow = false;
    for (const DriveRoom& room : s.disks) {
        data row;
        row.set("what", std::string(driveName(room.drive)));
        row.set("free", humanSize(room.space.freeBytes));
        row.set("size", humanSize(room.space.sizeBytes));
        row.set("low", room.low());
        disks << row;
        if (!room.low()) continue;
        anyLow = true;
        std::string text = validUtf8(diskWarning(room));
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        data warning;
        warning.set("text", text);
        warnings << warning;
    }
    d.set("hasDisks", !s.disks.empty());
    d.set("disks", disks);
    d.set("hasDiskWarnings", anyLow);
    d.set("diskWarnings", warnings);
}

data pageData(const StatusInfo& s) {
    // Names and paths come from the file system as bytes; the page shows what is not UTF-8 as U+FFFD.
    auto text = [](const std::string& value) { return data(validUtf8(value)); };
    data d;
    static const std::string iconUrl = appIconDataUrl();
    d.set("iconUrl", iconUrl);
    d.set("version", s.version);
    d.set("dir", text(s.dir));
    d.set("primaryUrl", text(s.primaryUrl));
    d.set("pinned", s.pinned.empty() ? data(data::type::bool_false) : text(s.pinned));
    d.set("conflict", s.healthState == AddressState::conflict);
    d.set("ipChanged", s.healthState == AddressState::ipChanged);
    const FirewallState firewall = firewallStateOf(s.firewall);
    const std::string firewallWords = firewallNote(s.firewall, s.port);
    const std::string judgedFor = firewallJudgedFor(s.firewall);
    d.set("firewallOpen", firewall == FirewallState::open);
    d.set("firewallClosed", firewall == FirewallState::closed);
    // Unknown with a note: Windows' firewall is not what decides, and the note says what does.
    d.set("firewallUndecided", firewall == FirewallState::unknown && !firewallWords.empty());
    d.set("firewallUnknown", firewall == FirewallState::unknown && firewallWords.empty());
    d.set("firewallNote", text(firewallWords));
    d.set("firewallProfile", judgedFor.empty() ? data(data::type::bool_false) : text(judgedFor));
    d.set("logHint", s.logHint.empty() ? data(data::type::bool_false) : text(s.logHint));
    d.set("folderNote", s.folderNote.empty() ? data(data::type::bool_false) : text(s.folderNote));
    d.set("logNote", s.logNote.empty() ? data(data::type::bool_false) : text(s.logNote));
    d.set("fileCount", std::to_string(s.files.size()));
    d.set("hasFiles", !s.files.empty());
    data files{data::type::list};
    std::size_t mayNotPlay = 0;
    for (const MediaFile& f : s.files) {
        data row;
        row.set("name", text(f.name));
        row.set("size", humanSize(f.sizeBytes));
        row.set("fileValue", text(f.fileVal));
        row.set("url", text(f.url));
        // Relative, so the link works from whichever address staff opened this page on.
        row.set("href", "/" + escapePathSegment(f.name));
        row.set("lastAsked", f.lastRequested ? timeAgo(*f.lastRequested, s.now) : "not yet");
        row.set("factsLine", factsLine(f));
        row.set("playsCell", playsCell(f));
        if (f.media && f.media->playability.plays != Plays::yes) ++mayNotPlay;
        files << row;
    }
    d.set("files", files);
    data notServed{data::type::list};
    for (const FileNotServed& f : s.notServed) {
        data row;
        row.set("name", text(f.name));
        row.set("size", humanSize(f.sizeBytes));
        row.set("reason", std::string(notServedReason(f.refusal)));
        row.set("fix", std::string(notServedFix(f.refusal)));
        notServed << row;
    }
    d.set("notServed", notServed);
    d.set("hasNotServed", !s.notServed.empty());
    d.set("notServedCount", std::to_string(s.notServed.size()));
    d.set("hasPlayWarnings", mayNotPlay > 0);
    d.set("playWarnings", mayNotPlay == 1 ? std::string("1 file may not play on the TVs")
                                          : fmt::format("{} files may not play on the TVs", mayNotPlay));
    data urls{data::type::list};
    for (const MachineURL& u : s.urls) {
        data row;
        row.set("url", text(u.url));
        urls << row;
    }
    d.set("urls", urls);
    d.set("hasUrls", !s.urls.empty());
    // With no LAN address the Serving URL is a placeholder: a code for it would only mislead.
    d.set("hasLanAddress", !s.urls.empty());
    static const std::string qr(kQrLibrary);
    d.set("qrLibrary", qr);
    addActivity(d, s);
    addDisks(d, s);
    return d;
}

}  // namespace

Status prepareSetupPage() {
    const mustache& parsed = parsedTemplate();
    if (!parsed.is_valid()) return std::unexpected(Error("parse setup page: " + parsed.error_message()));
    return {};
}

Result<std::string> renderSetupPage(const StatusInfo& status) {
    const data d = pageData(status);
    std::unique_ptr<mustache> tmpl = templatePool().take();
    if (!tmpl->is_valid()) return std::unexpected(Error(tmpl->error_message()));
    std::string page = tmpl->render(d);
    if (!tmpl->is_valid()) return std::unexpected(Error(tmpl->error_message()));
    templatePool().give(std::move(tmpl));
    return page;
}

}  // namespace qms
