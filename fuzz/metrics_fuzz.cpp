// Any file or requested name in the Prometheus exposition: its label value is valid UTF-8, reads
// back (with the format's escapes) as the name with only what cannot be shown replaced and, past
// 128 bytes, cut with a hash, never longer than 128 bytes, and adds no line to the exposition.
#include <algorithm>

#include "fuzz_support.hpp"
#include "server/metrics.hpp"
#include "status/content_types.hpp"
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

// The name with what cannot be shown (not UTF-8, a control or format character) as U+FFFD.
std::string shown(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto [rune, length] = decodeUtf8(name, i);
        const bool control = rune < 0x20 || (rune >= 0x7F && rune <= 0x9F);
        if (!control && rune != 0xFFFD && !isFormatCharacter(rune)) out.append(name.substr(i, length));
        else appendUtf8(out, 0xFFFD);
        i += length;
    }
    return out;
}

// Whether `back` is `whole` as a label shows it: the same when it fits, else a prefix of it cut on
// a character boundary, then "…" and 8 lower-case hexadecimal digits.
bool showsAs(const std::string& back, const std::string& whole) {
    if (whole.size() <= kMaxLabelValueBytes) return back == whole;
    const std::string_view mark = "\u2026";
    if (back.size() < mark.size() + 8) return false;
    const std::string_view digits = std::string_view(back).substr(back.size() - 8);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) return false;
    const std::string_view kept = std::string_view(back).substr(0, back.size() - 8 - mark.size());
    return std::string_view(back).substr(kept.size(), mark.size()) == mark && std::string_view(whole).starts_with(kept) &&
           validUtf8(kept) == kept;
}

std::string exposition(const std::string& name) {
    StatusInfo s{.version = name, .dir = "/srv/videos"};
    auto report = std::make_shared<MediaReport>();
    report->playability.plays = Plays::no;
    s.files = {{name, 1, "", "", {}, report}};
    s.missingFiles = {{name, 2, {}, {}, "", true}};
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
    fuzz::require(back.size() <= kMaxLabelValueBytes, "a label value is at most 128 bytes");
    fuzz::require(showsAs(back, shown(name)), "a label value reads back as the name, only what cannot be shown replaced");
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const std::string alike = looksLikeMedia(name) ? "plain.mp4" : "plain.txt";  // a missing name listed alike
    fuzz::require(lines(exposition(name)) == lines(exposition(alike)), "no name adds a line to the exposition");
    return 0;
}
