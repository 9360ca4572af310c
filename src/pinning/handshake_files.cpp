// The handshake files: the request, the result and its summary.
#include "pinning/handshake_files.hpp"

#include "pinning/pinned_address.hpp"
#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

std::string requestPath(const Places& places) { return places.handshakePath(kNetSetupRequestFile); }

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string formatNetSetupRequest(const NetSetupRequest& request) {
    return fmt::format("at={}\nstatedir={}\nport={}\nno-pin={}\n", request.at ? formatRFC3339(*request.at) : "",
                       request.stateDir, request.port, request.noPin ? 1 : 0);
}

Status writeNetSetupRequest(const Places& places, const NetSetupRequest& request) {
    const std::string path = requestPath(places);
    if (auto made = sys::makeDirs(parentFolder(path)); !made) return made;
    return writeFileAtomically(path, formatNetSetupRequest(request));
}

NetSetupRequest parseNetSetupRequest(std::string_view text) {
    NetSetupRequest request;
    for (const std::string& raw : split(text, '\n')) {
        const std::string_view line = trimSpace(raw, true);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "at") {
            if (auto at = parseRFC3339(value)) request.at = at;
        } else if (key == "port") {
            if (auto port = parseSignedDecimal(value)) request.port = *port;
        } else if (key == "no-pin") {
            request.noPin = value == "1";
        } else if (key == "statedir") {
            request.stateDir = std::string(value);
        }
    }
    return request;
}

bool isFreshNetSetupRequest(const NetSetupRequest& request, SystemTime now) {
    // Compared as moments, not as a difference: a stamp centuries away would overflow one.
    return request.at && *request.at >= now - kNetSetupRequestLifetime && *request.at <= now + kNetSetupClockSkew;
}

Status checkNetSetupRequest(const NetSetupRequest& request) {
    if (!isLocalAbsolutePath(request.stateDir)) {
        return std::unexpected(Error(fmt::format("its state folder {} is not an absolute folder on this machine",
                                                 quoteText(request.stateDir))));
    }
    if (request.port < 1 || request.port > 65535) {
        return std::unexpected(Error(fmt::format("its port {} is not one from 1 to 65535", request.port)));
    }
    return {};
}

std::optional<NetSetupRequest> acceptNetSetupRequest(const Result<std::string>& text, SystemTime now,
                                                     const LogFn& logf) {
    auto passOver = [&](std::string_view why) -> std::optional<NetSetupRequest> {
        if (logf) logf(fmt::format("net-setup: passing over the request file: {}", why));
        return std::nullopt;
    };
    if (!text) {
        if (text.error().code() == std::errc::file_too_large) return passOver(text.error().message());
        return std::nullopt;
    }
    NetSetupRequest request = parseNetSetupRequest(*text);
    if (!isFreshNetSetupRequest(request, now)) return std::nullopt;
    if (auto checked = checkNetSetupRequest(request); !checked) return passOver(checked.error().message());
    return request;
}

std::optional<NetSetupRequest> readNetSetupRequest(const Places& places, SystemTime now, const LogFn& logf) {
    return acceptNetSetupRequest(readSmallFile(requestPath(places), kNetSetupRequestLimit), now, logf);
}

void clearNetSetupRequest(const Places& places) { (void)removeEntry(requestPath(places)); }

std::string netSetupResultPath(const Places& places) { return places.handshakePath(kNetSetupResultFile); }

std::string netUndoResultPath(const Places& places) { return places.handshakePath(kNetUndoResultFile); }

std::string netSetupTokenLine(std::string_view token) { return fmt::format("token={}", token); }

std::string formatNetSetupResult(const NetSetupResult& result) {
    std::string text = fmt::format("at={}\nfirewall={}\npin={}\n", formatRFC3339(result.at), result.firewall, result.pin);
    if (!result.token.empty()) text += netSetupTokenLine(result.token) + "\n";
    return text;
}

namespace {
constexpr std::string_view kNoDetails = "(no details were written; see the setup page)";
constexpr std::size_t kResultLimit = 64 * 1024;  // a result is a few lines; a larger file is not one
}  // namespace

std::string summarizeNetSetup(std::string_view resultPath) {
    auto content = readWholeFile(resultPath);
    if (!content) return std::string(kNoDetails);
    return summarizeNetSetupText(*content);
}

std::string summarizeNetSetupText(std::string_view content) {
    std::string text;
    for (const std::string& line : split(trimSpace(content, true), '\n')) {
        if (!text.empty()) text += '\n';
        text += line.starts_with("address=") ? "Address: " + line.substr(8) : line;
    }
    replaceAll(text, "firewall=", "Firewall: ");
    replaceAll(text, "pin=", "Address: ");
    replaceAll(text, "ok ", "OK \u2014 ");
    std::vector<std::string> kept;
    for (const std::string& line : split(text, '\n')) {
        if (!line.starts_with("at=") && !line.starts_with("token=")) kept.push_back(line);
    }
    return join(kept, "\n");
}

bool outcomeDone(std::string_view value) { return value.starts_with("ok") || value == "skipped (-no-pin)"; }

bool resultReportsAllDone(std::string_view text) {
    std::optional<bool> firewall, pin, address;
    for (const std::string& raw : split(text, '\n')) {
        const std::string_view line = trimSpace(raw, true);
        for (auto [key, seen] : {std::pair{std::string_view("firewall="), &firewall}, std::pair{std::string_view("pin="), &pin},
                                 std::pair{std::string_view("address="), &address}}) {
            if (!seen->has_value() && line.starts_with(key)) *seen = outcomeDone(line.substr(key.size()));
        }
    }
    return firewall.value_or(false) && pin.value_or(true) && address.value_or(true);
}

bool resultTextCarriesToken(std::string_view text, std::string_view token) {
    if (token.empty()) return false;
    const std::string wanted = netSetupTokenLine(token);
    for (const std::string& line : split(text, '\n')) {
        if (trimSpace(line, true) == wanted) return true;
    }
    return false;
}

NetStepAnswer netStepAnswer(const Result<std::string>& text, std::string_view token) {
    if (!text || !resultTextCarriesToken(*text, token)) return {std::string(kNoDetails), false};
    return {summarizeNetSetupText(*text), resultReportsAllDone(*text)};
}

NetSetupHandshake systemNetSetupHandshake() {
    return {[](std::string_view stateDir) { return readPinnedAddress(stateDir).has_value(); }, writeNetSetupRequest,
            clearNetSetupRequest, [](std::string_view resultPath, std::string_view token) {
                return netStepAnswer(readSmallFile(resultPath, kResultLimit), token);
            }};
}

}  // namespace qms
