// Any file or requested name in the Prometheus exposition: its label value is valid UTF-8, reads
// back (with the format's three escapes) as the name with only what cannot be shown replaced, and
// adds no line to the exposition.
#include <algorithm>

#include "fuzz_support.hpp"
#include "server/metrics.hpp"
#include "support/text.hpp"

using namespace qms;

namespace {

// The label value as Prometheus reads it: \\, \" and \n are the escapes; an unescaped quote
// would end the value early, so there must be none.
bool readBack(std::string_view escaped, std::string& out) {
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == escaped.size()) return false;
        if (escaped[i] == 'n') out += '\n';
        else if (escaped[i] == '\\' || escaped[i] == '"') out += escaped[i];
        else return false;
    }
    return true;
}

// The name with what cannot be shown (not UTF-8, a control character other than a line feed)
// as U+FFFD.
std::string shown(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto [rune, length] = decodeUtf8(name, i);
        if (rune == '\n' || (rune >= 0x20 && rune != 0x7F && rune != 0xFFFD)) out.append(name.substr(i, length));
        else appendUtf8(out, 0xFFFD);
        i += length;
    }
    return out;
}

std::string exposition(const std::string& name) {
    StatusInfo s{.version = name, .dir = "/srv/videos"};
    auto report = std::make_shared<MediaReport>();
    report->playability.plays = Plays::no;
    s.files = {{name, 1, "", "", {}, report}};
    s.missingFiles = {{name, 1, {}, {}, ""}};
    return renderMetrics(s, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(fuzz::text(data, size));
    const std::string escaped = metricLabelValue(name);
    fuzz::require(validUtf8(escaped) == escaped, "a label value is valid UTF-8");
    fuzz::require(std::none_of(escaped.begin(), escaped.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }),
                  "a label value holds no control character");
    std::string back;
    fuzz::require(readBack(escaped, back), "a label value has no unescaped quote and no unknown escape");
    fuzz::require(back == shown(name), "a label value reads back as the name, only what cannot be shown replaced");
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    fuzz::require(lines(exposition(name)) == lines(exposition("plain.mp4")), "no name adds a line to the exposition");
    return 0;
}
