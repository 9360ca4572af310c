// The setup page's template and its data.
#include "server/setup_page.hpp"

#include "server/activity.hpp"
#include "server/app_icon.hpp"
#include "server/qr_library.hpp"
#include "http/url_path.hpp"
#include "support/format.hpp"
#include "support/system.hpp"
#include "support/text.hpp"


#include <cctype>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include <kainjow/mustache.hpp>

namespace qms {

namespace {

constexpr const char* kTemplate = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorvela Media Server</title>
<link rel="icon" href="{{iconUrl}}">
<style>
  /* Every pair of text and background colour here reads at 4.5:1 or more, light and dark alike. */
  :root { color-scheme: light dark;
          --page: #f4f6f9; --text: #17223b; --muted: #5a6b8c; --card: #fff; --line: #dde4ee; --rule: #eef2f8;
          --code: #eef2f8; --link: #1f5fbf; --focus: #1f5fbf; --details: #33415c;
          --ok-bg: #e3f6e8; --ok: #17663a; --warn-bg: #fdeeda; --warn: #8a5200; --bad-bg: #fde3e3; --bad: #8f1f1f;
          --yes: #1e6b3a; --warn-card: #fff8ef; --warn-line: #f3c98b; --button-line: #c6d3e6; --said-line: #9fd4b0; }
  @media (prefers-color-scheme: dark) {
    :root { --page: #0f1524; --text: #e6ebf5; --muted: #a3b1cc; --card: #182033; --line: #2c3852; --rule: #222c42;
            --code: #222c42; --link: #8ab4ff; --focus: #8ab4ff; --details: #c5cde0;
            --ok-bg: #153a25; --ok: #8fe0aa; --warn-bg: #3d2a0c; --warn: #f3c27a; --bad-bg: #451a1a; --bad: #ffaaaa;
            --yes: #7fd69b; --warn-card: #2a2110; --warn-line: #6b4f1e; --button-line: #3a4a6b; --said-line: #2f6b45; }
  }
  * { box-sizing: border-box; }
  body { margin: 0; padding: 24px 16px; background: var(--page); color: var(--text);
         font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
  /* Wide enough at a desktop for a direct URL on one line beside every other column. */
  main { max-width: 1400px; margin: 0 auto; }
  h1 { font-size: 26px; margin: 0 0 4px; }
  h2 { font-size: 17px; margin: 0 0 12px; }
  .sub { color: var(--muted); margin: 0 0 20px; }
  .card { background: var(--card); border: 1px solid var(--line); border-radius: 10px; padding: 18px 20px; margin: 0 0 18px; }
  .grid { display: grid; grid-template-columns: 190px 1fr; gap: 10px 16px; align-items: baseline; }
  .grid .label { color: var(--muted); }
  .pill { display: inline-block; padding: 1px 10px; border-radius: 999px; font-size: 13px; font-weight: 600; }
  .pill.ok { background: var(--ok-bg); color: var(--ok); }
  .pill.warn { background: var(--warn-bg); color: var(--warn); }
  .pill.bad { background: var(--bad-bg); color: var(--bad); }
  code { background: var(--code); padding: 1px 6px; border-radius: 5px; overflow-wrap: anywhere;
         font: 13px/1.5 ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; }
  table { width: 100%; border-collapse: collapse; }
  th { text-align: left; text-transform: uppercase; font-size: 12px; letter-spacing: .04em; color: var(--muted);
       font-weight: 600; padding: 6px 8px; border-bottom: 1px solid var(--line); }
  td { padding: 8px; border-bottom: 1px solid var(--rule); vertical-align: top; }
  ol { margin: 0; padding-left: 22px; }
  li { margin: 0 0 6px; }
  .muted { color: var(--muted); font-size: 13px; }
  .ctl { color: var(--muted); font-size: 11px; }
  .facts { color: var(--muted); font-size: 12px; margin-top: 2px; }
  /* Read by screen readers, not drawn: table captions that repeat the card's heading, the answer of a Copy button. */
  .visually-hidden { position: absolute; width: 1px; height: 1px; margin: -1px; padding: 0; overflow: hidden;
                     clip: rect(0 0 0 0); white-space: nowrap; border: 0; }
  :focus-visible { outline: 3px solid var(--focus); outline-offset: 2px; }
  #files table { table-layout: fixed; }
  #files col.file { width: 17%; } #files col.size { width: 7%; } #files col.value { width: 20%; }
  #files col.url { width: 30%; } #files col.last { width: 9%; } #files col.plays { width: 17%; }
  #files td.name a { overflow-wrap: anywhere; }
  #files code { font-size: 12px; }
  #files td.value button.copy, #files td.url button.copy { display: block; margin-left: 0; }
  /* The label is drawn, not written: a cell's text stays exactly the value to copy. Screen readers
     take the button's name from its aria-label instead. */
  button.copy { margin: 3px 0 0 6px; padding: 0 8px; font: 12px/1.6 inherit; color: var(--link); background: var(--card);
                border: 1px solid var(--button-line); border-radius: 5px; cursor: pointer; }
  button.copy::after { content: "Copy"; }
  button.copy[data-said]::after { content: attr(data-said); }
  button.copy[data-said] { color: var(--ok); border-color: var(--said-line); }
  td.plays.yes { color: var(--yes); }
  td.plays.check { color: var(--warn); }
  td.plays.no { color: var(--bad); }
  td.plays details { color: var(--details); font-size: 12px; margin-top: 4px; }
  td.plays ul { margin: 4px 0 0; padding-left: 16px; }
  .playwarn { background: var(--warn-card); border: 1px solid var(--warn-line); color: var(--warn); border-radius: 8px; padding: 8px 12px; }
  .card.warn { background: var(--warn-card); border-color: var(--warn-line); }
  .card.warn h2 { color: var(--warn); }
  .serving { display: flex; flex-wrap: wrap; gap: 12px 20px; align-items: flex-start; }
  .qr { width: 180px; flex: none; }
  .qr svg { display: block; width: 148px; height: 148px; }
  .qr p { margin: 4px 0 0; }
  .scroll { overflow-x: auto; }
  tr.quiet td { color: var(--warn); }
  code.address { white-space: nowrap; word-break: normal; }
  a { color: var(--link); }
  @media (max-width: 600px) { .grid { grid-template-columns: 1fr; gap: 2px 0; } .grid .label { margin-top: 8px; } }
  /* On a phone each file is a block: its name and facts, the verdict, the HMIS value, the URL. */
  @media (max-width: 700px) {
    #files table, #files tbody, #files td { display: block; width: auto; }
    #files thead, #files colgroup { display: none; }
    #files tr { display: flex; flex-direction: column; padding: 10px 0; border-bottom: 1px solid var(--line); }
    #files td { border: 0; padding: 2px 0; }
    #files td.value button.copy, #files td.url button.copy { display: inline-block; margin-left: 6px; }
    #files td.name { order: 0; } #files td.name a { font-weight: 600; } #files td.plays { order: 1; } #files td.value { order: 2; }
    #files td.url { order: 3; } #files td.last { order: 4; } #files td.size { order: 5; }
    #files td.size::before, #files td.value::before, #files td.url::before, #files td.last::before,
    #files td.plays::before { display: block; color: var(--muted); font-size: 11px; font-weight: 600;
                              text-transform: uppercase; letter-spacing: .04em; }
    #files td.size::before { content: "Size"; } #files td.value::before { content: "HMIS media value"; }
    #files td.url::before { content: "Direct URL"; } #files td.last::before { content: "Last asked for"; }
    #files td.plays::before { content: "On the TVs"; }
  }
  /* Nothing on the page moves now; whatever is added later stays still for those who ask. */
  @media (prefers-reduced-motion: reduce) {
    *, ::before, ::after { animation: none !important; transition: none !important; scroll-behavior: auto !important; }
  }
</style>
</head>
<body>
<main>
<h1>Quorvela Media Server <span class="muted">v{{version}}</span></h1>
<p class="sub">Serves the videos and images the waiting-room TVs play. Keep this window open or bookmark it.</p>

<section class="card">
<div class="grid">
  <div class="label">Status</div><div><span class="pill ok">running</span></div>
  <div class="label">Videos folder</div><div><code>{{dir}}</code>{{#folderNote}} <span class="pill bad">not served</span> — {{folderNote}}{{/folderNote}}</div>
  <div class="label">Serving URL</div><div class="serving"><div><code id="serving-url">{{primaryUrl}}</code><button class="copy" aria-label="Copy the serving URL"></button>{{^hasLanAddress}}<p class="muted">No QR code yet: this PC has no network address the TVs could reach. Connect it to the clinic network, then refresh this page.</p>{{/hasLanAddress}}</div>{{#hasLanAddress}}<div class="qr"><div id="qr" data-url="{{primaryUrl}}" role="img" aria-label="QR code of the serving URL"></div><p class="muted">Scan with a phone on the clinic Wi-Fi: if this page opens, the TVs' network reaches this PC.</p></div>{{/hasLanAddress}}</div>
  <div class="label">Address</div><div>{{#pinned}}fixed at <code>{{pinned}}</code> <span class="pill ok">stable</span>{{/pinned}}{{^pinned}}dynamic — run the install again and choose the network setup to make it stable{{/pinned}}{{#conflict}} <span class="pill bad">conflict detected</span>{{/conflict}}{{#ipChanged}} <span class="pill warn">address changed</span>{{/ipChanged}}</div>
  <div class="label">Firewall</div><div>{{#firewallOpen}}<span class="pill ok">open for the TVs</span>{{/firewallOpen}}{{#firewallClosed}}<span class="pill warn">not open yet</span> — {{firewallNote}}{{/firewallClosed}}{{#firewallUndecided}}<span class="pill warn">decided elsewhere</span> — {{firewallNote}}{{/firewallUndecided}}{{#firewallUnknown}}<span class="muted">checked on Windows hosts</span>{{/firewallUnknown}}{{#firewallProfile}} <span class="muted">({{firewallProfile}})</span>{{/firewallProfile}}</div>
{{#logHint}}
  <div class="label">Log</div><div><code>{{logHint}}</code>{{#logNote}} <span class="pill warn">not the usual folder</span> — {{logNote}}{{/logNote}}</div>
{{/logHint}}
{{^logHint}}{{#logNote}}
  <div class="label">Log</div><div>standard output <span class="pill warn">no log file</span> — {{logNote}}</div>
{{/logNote}}{{/logHint}}
{{#hasDisks}}
  <div class="label">Free disk space</div><div>{{#disks}}<div>{{what}}: {{free}} free of {{size}}{{#low}} <span class="pill warn">nearly full</span>{{/low}}</div>{{/disks}}</div>
{{/hasDisks}}
</div>
</section>

{{#hasDiskWarnings}}
<section class="card warn" id="disk-space">
<h2>Disk nearly full</h2>
{{#diskWarnings}}
<p>&#9888; {{text}}.</p>
{{/diskWarnings}}
</section>
{{/hasDiskWarnings}}

<section class="card">
<h2>In HMIS (once per display)</h2>
<ol>
  <li>QMS → Media: add each file below as a local file item with value like <code>file:myvideo.mp4</code>.</li>
  <li>QMS → TV Displays: set the display's serving machine to <code>{{primaryUrl}}</code>.</li>
  <li>Drop or replace files in the videos folder any time — the TVs pick them up as the playlist refreshes.</li>
</ol>
</section>

<section class="card" id="tvs">
<h2>TVs ({{clientCount}})</h2>
<p class="muted">What each TV asked for since the server started at {{startedAt}}.</p>
{{#hasClients}}
<div class="scroll" role="region" tabindex="0" aria-labelledby="tvs-caption">
<table>
<caption class="visually-hidden" id="tvs-caption">TVs, newest first</caption>
<thead><tr><th scope="col">TV</th><th scope="col">Last seen</th><th scope="col">Last asked for</th><th scope="col">Requests</th><th scope="col">Sent</th><th scope="col">Failed</th></tr></thead>
<tbody>
{{#clients}}
<tr{{#quiet}} class="quiet"{{/quiet}}><td><code class="address">{{address}}</code></td><td>{{ago}}{{#quiet}} <span class="pill warn">quiet</span>{{/quiet}}</td><td>{{{lastFile}}}</td><td>{{requests}}</td><td>{{sent}}</td><td>{{failed}}</td></tr>
{{/clients}}
</tbody>
</table>
</div>
{{#clientsLeftOut}}
<p class="muted left-out">{{text}}</p>
{{/clientsLeftOut}}
{{/hasClients}}
{{^hasClients}}
<p>No TV has asked for a file yet.</p>
{{/hasClients}}
</section>

{{#hasMissing}}
<section class="card warn" id="missing">
<h2>Asked for but not in the folder ({{missingCount}})</h2>
<p>The TVs get nothing for these names: put the file back under that name, or correct the name in HMIS.</p>
<div class="scroll" role="region" tabindex="0" aria-labelledby="missing-caption">
<table>
<caption class="visually-hidden" id="missing-caption">Names asked for but not in the folder</caption>
<thead><tr><th scope="col">Name asked for</th><th scope="col">Times</th><th scope="col">By</th><th scope="col">Last</th></tr></thead>
<tbody>
{{#missing}}
<tr><td><code>{{{name}}}</code>{{#hasSuggestion}}<br>did you mean <a href="{{suggestionHref}}">{{suggestion}}</a>?{{/hasSuggestion}}</td><td>{{requests}}</td><td>{{clients}}</td><td>{{ago}}</td></tr>
{{/missing}}
</tbody>
</table>
</div>
{{#namesLeftOut}}
<p class="muted left-out">{{text}}</p>
{{/namesLeftOut}}
</section>
{{/hasMissing}}

{{#hasNotServed}}
<section class="card warn" id="not-served">
<h2>In the folder but not served ({{notServedCount}})</h2>
<p>The TVs get nothing for these files:</p>
<ul>
{{#notServed}}
<li><code>{{name}}</code> ({{size}}): {{reason}}: {{fix}}.</li>
{{/notServed}}
</ul>
</section>
{{/hasNotServed}}

<section class="card" id="files">
<h2>Files ({{fileCount}})</h2>
{{#hasPlayWarnings}}
<p class="playwarn" id="play-summary">{{playWarnings}}</p>
{{/hasPlayWarnings}}
{{#hasFiles}}
<div class="scroll" role="region" tabindex="0" aria-labelledby="files-caption">
<table>
<caption class="visually-hidden" id="files-caption">Files in the videos folder</caption>
<colgroup><col class="file"><col class="size"><col class="value"><col class="url"><col class="last"><col class="plays"></colgroup>
<thead><tr><th scope="col">File</th><th scope="col">Size</th><th scope="col">HMIS media value</th><th scope="col">Direct URL</th><th scope="col">Last asked for</th><th scope="col">On the TVs</th></tr></thead>
<tbody>
{{#files}}
<tr><td class="name"><a href="{{href}}">{{name}}</a>{{{factsLine}}}</td><td class="size">{{size}}</td><td class="value"><code>{{fileValue}}</code><button class="copy" aria-label="Copy the HMIS value of {{name}}"></button></td><td class="url"><code>{{url}}</code><button class="copy" aria-label="Copy the direct URL of {{name}}"></button></td><td class="last">{{lastAsked}}</td>{{{playsCell}}}</tr>
{{/files}}
</tbody>
</table>
</div>
{{/hasFiles}}
{{^hasFiles}}
<p>Nothing here yet — copy videos into <code>{{dir}}</code> and refresh this page.</p>
{{/hasFiles}}
</section>

{{#hasUrls}}
<p class="sub">Addresses this machine answers on: {{#urls}}<code>{{url}}</code> {{/urls}}</p>
{{/hasUrls}}
<p class="visually-hidden" id="copy-answer" role="status"></p>
</main>
<script>
// Copy buttons: the value beside each one goes to the clipboard where the page may use it (a
// secure context); over plain HTTP on the clinic network the value is selected for Ctrl+C.
// The button shows what happened; the status line says it to a screen reader, with what was
// copied, taken from the button's name ("Copy the HMIS value of clinic-advert.mp4").
document.addEventListener('click', function (event) {
  var button = event.target.closest && event.target.closest('button.copy');
  if (!button) return;
  var code = button.previousElementSibling;
  var text = code.textContent;
  var what = button.getAttribute('aria-label').replace(/^Copy /, '');
  function said(label) {
    button.setAttribute('data-said', label);
    var answer = document.getElementById('copy-answer');
    // Emptied first, so that the same answer twice in a row is said twice.
    answer.textContent = '';
    answer.textContent = label === 'Copied' ? 'Copied ' + what : 'Selected ' + what + ': press Ctrl+C';
  }
  if (window.isSecureContext && navigator.clipboard) {
    navigator.clipboard.writeText(text).then(function () { said('Copied'); }, function () { select(); });
  } else {
    select();
  }
  function select() {
    var range = document.createRange();
    range.selectNodeContents(code);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    var copied = false;
    try { copied = document.execCommand('copy'); } catch (e) {}
    said(copied ? 'Copied' : 'Selected: press Ctrl+C');
  }
});
</script>
{{#hasLanAddress}}
<script>{{{qrLibrary}}}</script>
<script>
(function () {
  var box = document.getElementById('qr');
  var code = qrcode(0, 'M');
  code.addData(box.getAttribute('data-url'));
  code.make();
  box.innerHTML = code.createSvgTag({ cellSize: 4, margin: 16, scalable: true });
})();
</script>
{{/hasLanAddress}}
</body>
</html>
)HTML";

using kainjow::mustache::data;
using kainjow::mustache::mustache;

// The template is checked once at start. kainjow's render is not const, so each render takes a
// parsed template of its own from a small pool and gives it back, instead of rendering behind one
// lock. Not a thread_local copy: MinGW's emulated TLS frees a thread's thread_local storage
// before it runs their destructors (std::thread and Asio's pool threads alike), so each is
// destroyed in freed memory; this one crashed pool threads as they ended under Wine. No
// thread_local in this program has a destructor.
const mustache& parsedTemplate() {
    static const mustache parsed{std::string(kTemplate)};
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
        return std::make_unique<mustache>(std::string(kTemplate));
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

// Characters that would act on the page rather than show: C0 and C1 controls, and the marks and
// embeddings that turn the direction of the text (a name could then read backwards, or move the
// text around it).
bool actsRatherThanShows(char32_t rune) {
    return rune < 0x20 || (rune >= 0x7f && rune <= 0x9f) || rune == 0x061c || rune == 0x200e || rune == 0x200f ||
           (rune >= 0x202a && rune <= 0x202e) || (rune >= 0x2066 && rune <= 0x2069);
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

// "none", or each kind of failure with its count.
std::string failures(const ClientActivity& tv) {
    std::string out;
    auto add = [&](std::uint64_t n, std::string_view what) {
        if (n == 0) return;
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {}", n, what);
    };
    add(tv.notFound, "not found");
    add(tv.unsatisfiable, "bad range");
    add(tv.cutOff, "cut off");
    return out.empty() ? "none" : out;
}

// The server's own clock, as staff read it: "2025-03-01 10:15".
std::string localMinute(SystemTime when) {
    const std::tm t = sys::localTime(toTimeT(when));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
}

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
        row.set("sent", humanSize(static_cast<std::int64_t>(tv.bytes)));
        row.set("failed", failures(tv));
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
        row.set("what", room.drive == "videos" ? "Videos folder" : "Log");
        row.set("free", humanSize(static_cast<std::int64_t>(room.space.freeBytes)));
        row.set("size", humanSize(static_cast<std::int64_t>(room.space.sizeBytes)));
        row.set("low", room.low());
        disks << row;
        if (!room.low()) continue;
        anyLow = true;
        std::string text = validUtf8(room.warning());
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
    d.set("firewallOpen", s.firewallState == "open");
    d.set("firewallClosed", s.firewallState == "closed");
    const bool firewallUnknown = s.firewallState != "open" && s.firewallState != "closed";
    // Unknown with a note: Windows' firewall is not what decides, and the note says what does.
    d.set("firewallUndecided", firewallUnknown && !s.firewallNote.empty());
    d.set("firewallUnknown", firewallUnknown && s.firewallNote.empty());
    d.set("firewallNote", text(s.firewallNote));
    d.set("firewallProfile", s.firewallProfile.empty() ? data(data::type::bool_false) : text(s.firewallProfile));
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
        row.set("size", text(f.size));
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
        row.set("size", text(f.size));
        row.set("reason", text(f.reason));
        row.set("fix", text(f.fix));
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
