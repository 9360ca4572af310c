// The foreground run.
#include "entry/foreground.hpp"

#include <optional>
#include <thread>

#include "support/format.hpp"

#include "entry/flags.hpp"
#include "pinning/watcher.hpp"
#include "server/media_server.hpp"
#include "support/files.hpp"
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

// Where this run logs: the log file in the -run mode, kept to a bounded size (standard output,
// after a line that says why, when it cannot be opened), standard error otherwise.
void openRunLog(std::optional<Logger>& log, bool asTask, const std::string& folder) {
    if (!asTask) {
        log.emplace(Logger::Stream::standardError);
        return;
    }
    auto opened = RotatingLogFile::open(folder);
    if (opened) {
        log.emplace(std::move(*opened));
        return;
    }
    log.emplace(Logger::Stream::standardOutput);
    log->log(fmt::format("could not open a log file in {} ({}); logging to stdout only", folder,
                         opened.error().message()));
}

}  // namespace

int serveForeground(const Settings& settings, bool asTask, const NetworkHooks& network) {
    if (settings.serveDir.empty()) {
        usage();
        return 2;
    }
    std::optional<Logger> log;
    openRunLog(log, asTask, settings.runLogDir);
    const LogFn logf = log->fn();
    // Stopped and joined before the log it writes to goes.
    std::jthread watcher;
    if (asTask) watcher = startAddressWatcher(network, settings.stateDir, logf);

    MediaServer server{.stateDir = settings.stateDir,
                       .port = settings.port,
                       // Shown to staff only when this process logs to a file.
                       .logDir = asTask ? settings.runLogDir : std::string(),
                       .logf = logf,
                       .activity = std::make_shared<ActivityBoard>(activityClock(settings.places.testClockFile)),
                       .statusSources = systemStatusSources(network)};
    auto served = runServer(server, settings.serveDir, settings.bind);
    if (!served) logf(served.error().message());
    return served ? 0 : 1;
}

}  // namespace qms
