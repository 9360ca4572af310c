// The fallback rules: a flag's value when the command line gave it, else the default.
#include "entry/resolve.hpp"

namespace qms {

Settings resolveSettings(const Flags& f, const Places& places) {
    Settings s;
    s.places = places;
    s.serveDir = f.dir.empty() ? places.defaultVideosDir : f.dir;
    if (f.wasGiven("port")) s.port = f.port;
    if (f.wasGiven("bind")) s.bind = f.bind;
    s.stateDir = f.statedir.empty() ? places.userStateDir : f.statedir;
    s.logDir = f.logdir;
    s.runLogDir = f.logdir.empty() ? places.defaultLogDir : f.logdir;
    s.noPin = f.noPin;
    return s;
}

NetSetupCommand netSetupCommand(const Flags& f) {
    NetSetupCommand c;
    if (f.wasGiven("statedir")) c.stateDir = f.statedir;
    if (f.wasGiven("port")) c.port = f.port;
    if (f.wasGiven("logdir")) c.logDir = f.logdir;
    if (f.wasGiven("no-pin")) c.noPin = f.noPin;
    if (f.wasGiven("net-setup-token")) c.token = f.netSetupToken;
    return c;
}

}  // namespace qms
