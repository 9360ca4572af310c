// The foreground run.
#include "entry/foreground.hpp"

#include <optional>
#include <thread>

#include "support/format.hpp"

#include "entry/exit_status.hpp"
#include "entry/flags.hpp"
#include "entry/log_place.hpp"
#include "pinning/watcher.hpp"
#include "server/media_server.hpp"
#include "status/firewall_refresh.hpp"
#include "support/files.hpp"
#include "support/folder_way.hpp"
#include "support/text.hpp"
#include "support/logger.hpp"
#include "support/system.hpp"
#include "support/version.hpp"

namespace qms {

std::string usageText() {
    return fmt::format("Quorvela Clinic Media Server {}\n"
                       "\n"
                       "usage: quorvela-media-server [flags]\n"
                       "\n"
                       "Double-click it to install (Windows); the setup page it opens shows the URL\n"
                       "and the per-file values to put in HMIS. The TVs address files by their plain\n"
                       "filename:\n"
                       "\n"
                       "  http://<this-machine-ip>:9111/clinic-advert.mp4\n"
                       "\n"
                       "Flags:\n",
                       kVersion) +
           flagListing();
}

void usage() { sys::writeStderr(usageText()); }

namespace {

// The clock of the TVs' activity. A test hook: when `file` (QMS_TEST_CLOCK_FILE) names a file, the clock
// runs as many seconds ahead of the system's as that file says (read on every use), so a browser
// test can let an hour pass between two TVs' requests.
WallClock activityClock(std::string file) {
    WallClock system = systemWallClock();
    if (file.empty()) return system;
    return [file = std::move(file), system = std::move(system)] {
        std::uint64_t ahead = 0;
        if (auto text = readSmallFile(file, 64)) ahead = parseDecimal(trimSpace(*text)).value_or(0);
        return system() + std::chrono::seconds(ahead);
    };
}

// Where this run's log went, for the page.
struct RunLog {
    std::string dir;   // "" when not logging to a file
    std::string note;  // why the log is not in the usual folder
};

// Where this run logs: in the -run mode the log file, kept to a bounded size, in the log folder
// when it is safe to write into, else next to the state (logPlaces); standard output, after a line
// that says why, when neither opens. Standard error otherwise.
RunLog openRunLog(std::optional<Logger>& log, bool asTask, const Settings& settings) {
    RunLog run;
    if (!asTask) {
        log.emplace(Logger::Stream::standardError);
        return run;
    }
    const LogPlaces places = logPlaces(settings, unprivilegedAccountSid());
    std::unique_ptr<RotatingLogFile> file;
    const auto attempt = [&](const FolderWay& way) -> LogTry {
        HeldWay held = holdWay(way);
        if (!held.folder) return {false, held.refused, held.problem};
        // Every file of the log is opened, renamed and deleted through the folder checked here.
        auto opened = RotatingLogFile::open(std::move(*held.folder));
        if (!opened) return {false, false, opened.error().message()};
        file = std::move(*opened);
        return {true, false, {}};
    };
    const LogTry usual = attempt(places.usual);
    std::optional<LogTry> fallback;
    if (tryFallback(places, usual)) fallback = attempt(places.fallback);
    const LogStory story = logStory(places, usual, fallback);
    if (file) log.emplace(std::move(file));
    else log.emplace(Logger::Stream::standardOutput);
    if (!story.line.empty()) log->log(story.line);
    run.dir = story.dir;
    run.note = story.note;
    return run;
}

}  // namespace

int serveForeground(const Settings& settings, bool asTask, const NetworkHooks& network) {
    if (settings.serveDir.empty()) {
        usage();
        return exitStatus(Ending::badCommandLine);
    }
    std::optional<Logger> log;
    const RunLog runLog = openRunLog(log, asTask, settings);
    const LogFn logf = log->fn();
    // What the watcher, the firewall refresher and the pages last found, for /metrics.
    const auto checks = std::make_shared<NetworkChecks>(systemWallClock());
    // Stopped and joined before the log it writes to goes.
    std::jthread watcher;
    if (asTask) {
        watcher = startAddressWatcher(network, settings.stateDir, logf,
                                      [checks](const AddressHealth& health) { checks->addressChecked(health); });
    }
    const StatusSources sources = systemStatusSources(network);
    const std::jthread firewallRefresh = startFirewallRefresh(
        [sources, port = settings.port]() -> std::optional<FirewallFinding> {
            auto finding = sources.firewall(port);
            if (!finding) return std::nullopt;
            return std::move(*finding);
        },
        checks);

    MediaServer server{.stateDir = settings.stateDir,
                       .port = settings.port,
                       // Shown to staff only when this process logs to a file.
                       .logDir = runLog.dir,
                       .logf = logf,
                       .activity = std::make_shared<ActivityBoard>(activityClock(settings.places.testClockFile)),
                       .networkChecks = checks,
                       .statusSources = sources,
                       .logProblem = runLog.note};
    auto served = runServer(server, settings.serveDir, settings.bind);
    if (!served) logf(served.error().message());
    return exitStatus(served ? Ending::done : Ending::failed);
}

}  // namespace qms
