// The foreground run.
#include "entry/foreground.hpp"

#include "support/format.hpp"
#include <thread>

#include "entry/flags.hpp"
#include "pinning/watcher_start.hpp"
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

// The clock of the TVs' activity. A test hook: when QMS_TEST_CLOCK_FILE names a file, the clock
// runs as many seconds ahead of the system's as that file says (read on every use), so a browser
// test can let an hour pass between two TVs' requests.
ActivityClock activityClock() {
    std::string file = sys::getEnv("QMS_TEST_CLOCK_FILE");
    if (file.empty()) return systemActivityClock();
    return [file = std::move(file)] {
        std::uint64_t ahead = 0;
        if (auto text = readSmallFile(file, 64)) ahead = parseDecimal(trimSpace(*text)).value_or(0);
        return std::chrono::system_clock::now() + std::chrono::seconds(ahead);
    };
}

}  // namespace

int serveForeground(const Settings& settings, bool asTask, const NetworkHooks& network) {
    const std::string& folder = settings.serveDir;
    if (folder.empty()) {
        usage();
        return 2;
    }
    ProcessLogger& logger = processLogger();
    sys::FilePtr logFile;  // stays open for the rest of the process
    // The log folder is shown to staff only when this process logs to a file.
    const std::string logFolder =
        !settings.logDir.empty() ? settings.logDir : (asTask ? settings.places.defaultLogDir : std::string());
    if (asTask) {
        if (auto opened = openLogFile(logFolder)) {
            logFile = std::move(*opened);
            logger.toFile(logFile.get());
        } else {
            logger.toStdout();
            logger.log(fmt::format("could not open a log file in {} ({}); logging to stdout only", logFolder,
                                   opened.error().message()));
        }
        startAddressWatcher(network, settings.stateDir, logger.fn());
    }
    auto served = runServer(folder, settings.port, settings.bind, logger.fn(), {settings.stateDir, logFolder},
                            systemStatusSources(network), activityClock());
    if (!served) logger.log(served.error().message());
    // The watcher may still be writing: leave the log file open for the system to close when the
    // process ends, rather than close it under that thread.
    (void)logFile.release();
    return served ? 0 : 1;
}

}  // namespace qms
