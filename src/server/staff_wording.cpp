// The words staff read, each from the facts it describes.
#include "server/staff_wording.hpp"

#include <cstdio>

#include "support/format.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

std::string humanSize(std::uint64_t n) {
    char buf[32];
    if (n < 1024) return fmt::format("{} B", n);
    if (n < 1048576) std::snprintf(buf, sizeof buf, "%.1f KB", double(n) / 1024);
    else if (n < 1073741824) std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1048576);
    else std::snprintf(buf, sizeof buf, "%.1f GB", double(n) / 1073741824);
    return buf;
}

std::string timeAgo(SystemTime then, SystemTime now) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(now - then).count();
    auto ago = [](long long n, std::string_view unit) { return fmt::format("{} {}{} ago", n, unit, n == 1 ? "" : "s"); };
    if (seconds < 60) return "just now";
    if (seconds < 3600) return ago(seconds / 60, "minute");
    if (seconds < 86400) return ago(seconds / 3600, "hour");
    return ago(seconds / 86400, "day");
}

std::string localMinute(SystemTime when) {
    const std::tm t = sys::localTime(toTimeT(when));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
}

std::string_view driveName(Drive drive) { return drive == Drive::videos ? "Videos folder" : "Log"; }

std::string diskWarning(const DriveRoom& room) {
    if (!room.low()) return {};
    const DiskSpace& space = room.space;
    const bool videos = room.drive == Drive::videos;
    const auto percent = space.sizeBytes ? double(space.freeBytes) * 100 / double(space.sizeBytes) : 0.0;
    return fmt::format("only {} free on the drive of the {} ({:.0f}% of {}); {}", humanSize(space.freeBytes),
                       videos ? "videos folder" : "log", percent, humanSize(space.sizeBytes),
                       videos ? "delete videos the TVs no longer show, or free space on that drive, before a copy fails"
                              : "free space on that drive before the server's log can no longer be written");
}

namespace {

// "the Private network", "the Domain, Private networks".
std::string networksWord(std::uint32_t profiles) {
    const std::string names = profileNames(profiles);
    return "the " + names + (names.find(',') == std::string::npos ? " network" : " networks");
}

}  // namespace

std::string firewallJudgedFor(const std::optional<FirewallFinding>& found) {
    if (!found) return {};
    const FirewallFinding& finding = *found;
    if (!finding.decided() || finding.profiles == 0) return {};
    if (finding.clinicAdapter) {
        return fmt::format("judged for {}, the one of the adapter the TVs reach this PC on", networksWord(finding.profiles));
    }
    return fmt::format("judged for every network this PC is on ({}): which one the TVs reach it on could not be learnt",
                       profileNames(finding.profiles));
}

std::string firewallNote(const std::optional<FirewallFinding>& found, std::int64_t port) {
    if (!found) return {};
    const FirewallFinding& finding = *found;
    const std::string askAgain = "run the downloaded file again and choose the network setup";
    // Where another firewall or a Group Policy decides, the note says who decides and what to ask
    // for.
    switch (finding.verdict) {
        case FirewallVerdict::open: return {};
        case FirewallVerdict::firewallOff:
            return "the Windows firewall is off for the network this PC is on, so it stands in no TV's way";
        case FirewallVerdict::noRule:
            return fmt::format("the inbound rule for TCP {} is missing; {}, or ask an administrator to allow it",
                               port, askAgain);
        case FirewallVerdict::blockedForProgram:
            return fmt::format("the firewall rule {} blocks this program (Windows makes one when its security "
                               "question is answered No or Cancel), and a block beats every allow; {}, which "
                               "removes it, or ask an administrator to",
                               quoteText(finding.rule), askAgain);
        case FirewallVerdict::blockedByRule:
            return fmt::format("the firewall rule {} blocks TCP {}, and a block beats every allow; ask an "
                               "administrator to remove or narrow it",
                               quoteText(finding.rule), port);
        case FirewallVerdict::ruleNotInForce:
            return fmt::format("the inbound rule {} is turned off, or not for the kind of network this PC is on "
                               "now; {}, or ask an administrator to enable it for this network",
                               quoteText(finding.rule), askAgain);
        case FirewallVerdict::takenOver:
            return fmt::format("another firewall{} has taken over from the Windows firewall, and its rules decide "
                               "whether the TVs get through; ask an administrator to allow TCP {} for this "
                               "program in it",
                               finding.product.empty() ? "" : ", " + quoteText(finding.product) + ",", port);
        case FirewallVerdict::blockAllInbound:
            return fmt::format("the Windows firewall blocks all incoming connections on {}, so every allow rule, "
                               "the network setup's too, is ignored; ask an administrator to turn off \"Block "
                               "all incoming connections\" for that network (Windows Security, Firewall & "
                               "network protection)",
                               networksWord(finding.profiles));
        case FirewallVerdict::groupPolicy:
            return fmt::format("this PC's firewall follows a Group Policy that ignores rules made on the PC, so "
                               "the network setup's rule has no effect here; ask the IT department to allow "
                               "TCP {} for this program in that Group Policy",
                               port);
        case FirewallVerdict::allowedByDefault:
            return fmt::format("the Windows firewall lets in whatever no rule blocks on {} (its default for "
                               "incoming connections is allow), so no rule is needed",
                               networksWord(finding.profiles));
    }
    return {};
}

std::string_view notServedReason(FileRefusal refusal) {
    switch (refusal) {
        case FileRefusal::hardLink: return "a hard link";
        // On Windows a file moved within a drive keeps the permissions it had, not the folder's.
        case FileRefusal::unreadable:
            return "this server may not read it (a file moved in from another account's folder keeps that folder's "
                   "permissions)";
        case FileRefusal::none:
        case FileRefusal::link:
        case FileRefusal::notPlain: break;
    }
    return {};
}

std::string_view notServedFix(FileRefusal refusal) {
    switch (refusal) {
        case FileRefusal::hardLink: return "copy the file instead";
        case FileRefusal::unreadable: return "copy it into the folder rather than moving it";
        case FileRefusal::none:
        case FileRefusal::link:
        case FileRefusal::notPlain: break;
    }
    return {};
}

std::string failureLine(const ClientActivity& tv) {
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

}  // namespace qms
