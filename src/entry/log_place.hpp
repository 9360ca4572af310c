// Where the -run server logs. The boot task runs as the system account, and every account may
// make folders in %ProgramData%: the log folder is written into only when no level of it is a link
// and, for the default one, when its own levels belong to the system, the administrators or the
// server's account and no other account may change them. Otherwise the log goes next to the
// server's state (a folder its account alone controls), else to standard output, and the server
// says so in its log, on the setup page and in /status.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/folder_way.hpp"
#include "support/settings.hpp"

namespace qms {

struct LogPlaces {
    FolderWay usual;     // -logdir, or the default log folder
    FolderWay fallback;  // the state folder
    bool named = false;  // -logdir was given: staff's own choice, where only links are refused
};

// The ways for these settings. The default log folder's own levels (Places::defaultLogLevels)
// are judged, and made with madeFolderSecurity(accountSid); a -logdir is only walked without
// following links. The state folder's own level is judged when it is the default one; a -statedir
// is only walked. Each way carries what staff can do about a refusal.
[[nodiscard]] LogPlaces logPlaces(const Settings& settings, std::string_view accountSid);

// How one try at a log folder went: the folder held and the log file opened in it, or why not.
struct LogTry {
    bool opened = false;
    bool refused = false;  // the folder was not to be written into (HeldWay::refused)
    std::string problem;
};

// True when the state folder is to be tried after `usual` did not open: after a refusal, or any
// failure of the default folder; not after a -logdir that could not be opened (standard output,
// as ever), nor when the state folder is that same folder.
[[nodiscard]] bool tryFallback(const LogPlaces& places, const LogTry& usual);

// What became of the log, and what is said about it.
struct LogStory {
    std::string dir;   // the folder the log is in; "" for standard output
    std::string line;  // logged first; "" when the usual folder is in use
    std::string note;  // for the setup page and /status.json; "" when the usual folder is in use
};
// From the tries: the usual folder when it opened; else "log: not logging into <usual>: <why>;
// logging into <state> instead", or "...; nor into <state>: <why>; logging to stdout only", or
// for a -logdir that could not be opened "could not open a log file in <folder> (<why>); logging
// to stdout only". The note says the same without the clause.
[[nodiscard]] LogStory logStory(const LogPlaces& places, const LogTry& usual, const std::optional<LogTry>& fallback);

}  // namespace qms
