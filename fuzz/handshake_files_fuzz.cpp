// Whatever lies in the shared handshake folder: as the request file it is acted on only when
// fresh, local and on a real port; as the result file it answers only with its token, and the
// summary for staff never shows the time or token lines.
#include "fuzz_support.hpp"
#include "pinning/elevation.hpp"
#include "pinning/net_setup.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::TempDir pub;
    static const Places places = placesFrom("", pub.path(), "", sys::tempDir());
    static const std::string& folder = places.handshakeFolder;
    static const bool made = sys::makeDirs(folder).has_value();
    fuzz::require(made, "the handshake folder exists");
    const std::string_view input = fuzz::text(data, size);
    const SystemTime now = *parseRFC3339("2025-03-01T10:15:30Z");

    const NetSetupRequest parsed = parseNetSetupRequest(input);
    (void)isFreshNetSetupRequest(parsed, now);
    (void)writeWholeFile(joinPath({folder, "net-setup.request"}), input);
    if (auto request = readNetSetupRequest(places, now)) {
        fuzz::require(input.size() <= kNetSetupRequestLimit, "a request is never larger than the limit");
        fuzz::require(isFreshNetSetupRequest(*request, now), "a request acted on is fresh");
        fuzz::require(checkNetSetupRequest(*request).has_value(), "a request acted on names a local folder and a real port");
        fuzz::require(request->port >= 1 && request->port <= 65535, "its port is a real one");
    }

    const std::string result = netSetupResultPath(places);
    (void)writeWholeFile(result, input);
    bool hasLine = false;
    for (const std::string& line : split(input, '\n')) hasLine = hasLine || trimSpace(line, true) == "token=5eed";
    fuzz::require(resultCarriesToken(result, "5eed") == (hasLine && input.size() <= 64 * 1024),
                  "a result answers exactly when it carries the token");
    for (const std::string& line : split(summarizeNetSetup(result), '\n')) {
        fuzz::require(!line.starts_with("at=") && !line.starts_with("token="), "no time or token line reaches staff");
    }
    return 0;
}
