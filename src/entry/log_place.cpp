// The log's places and what is said when it is not in the usual one.
#include "entry/log_place.hpp"

#include "support/folder_trust.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"

namespace qms {

LogPlaces logPlaces(const Settings& settings, std::string_view accountSid) {
    const Places& places = settings.places;
    LogPlaces p;
    p.named = !settings.logDir.empty();
    p.usual.path = settings.runLogDir;
    if (p.named) {
        p.usual.fix = "give -logdir the folder itself, not a way through a link";
    } else {
        p.usual.judgedLevels = places.defaultLogLevels;
        p.usual.windowsSecurity = madeFolderSecurity(accountSid);
        p.usual.fix = places.defaultLogLevels > 1
                          ? "an administrator can delete it; the server then makes the log folder with permissions of "
                            "its own when it next starts"
                          : "give -logdir a folder that only this account can change";
    }
    p.fallback.path = settings.stateDir;
    if (settings.stateDir == places.userStateDir) {
        p.fallback.judgedLevels = 1;
        p.fallback.fix = "give -statedir a folder that only this account can change";
    } else {
        p.fallback.fix = "give -statedir the folder itself, not a way through a link";
    }
    return p;
}

bool tryFallback(const LogPlaces& places, const LogTry& usual) {
    if (usual.opened || (!usual.refused && places.named)) return false;
    return cleanPath(places.fallback.path) != cleanPath(places.usual.path);
}

LogStory logStory(const LogPlaces& places, const LogTry& usual, const std::optional<LogTry>& fallback) {
    const std::string& first = places.usual.path;
    const std::string& state = places.fallback.path;
    if (usual.opened) return {first, {}, {}};
    std::string told;
    std::string dir;
    if (!usual.refused && places.named) {
        told = fmt::format("could not open a log file in {} ({}); logging to stdout only", first, usual.problem);
        return {{}, told, told};
    }
    told = fmt::format("not logging into {}: {}", first, usual.problem);
    if (fallback && fallback->opened) {
        told += fmt::format("; logging into {} instead", state);
        dir = state;
    } else if (fallback) {
        told += fmt::format("; nor into {}: {}; logging to stdout only", state, fallback->problem);
    } else {
        told += "; logging to stdout only";
    }
    return {dir, "log: " + told, told};
}

}  // namespace qms
