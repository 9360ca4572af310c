// Name suggestion: loose comparison first, then a bounded edit distance.
#include "status/name_suggestion.hpp"

#include <algorithm>
#include <vector>

namespace qms {

namespace {

// Letter case and the blank, dash and underscore told apart by nobody reading a name aloud.
std::string looseForm(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ' || c == '_') c = '-';
    }
    return out;
}

std::string_view stem(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Levenshtein distance, giving up (returning limit + 1) once it must exceed `limit`.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        std::size_t best = row[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

}  // namespace

std::string suggestName(std::string_view missing, std::span<const std::string> names) {
    const std::string wanted = looseForm(missing);
    const std::string_view wantedStem = stem(wanted);
    for (const std::string& name : names) {
        if (looseForm(name) == wanted) return name;
    }
    for (const std::string& name : names) {
        if (stem(looseForm(name)) == wantedStem) return name;
    }
    // A typo or a changed number: a few edits, fewer for a short name, none past a sensible length.
    constexpr std::size_t kLongestCompared = 255;
    if (wantedStem.size() > kLongestCompared) return {};
    const std::size_t limit = std::clamp<std::size_t>(wantedStem.size() / 4, 1, 3);
    std::size_t bestDistance = limit + 1;
    std::string best;
    for (const std::string& name : names) {
        const std::string loose = looseForm(name);
        const std::size_t d = editDistance(wantedStem, stem(loose), limit);
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

}  // namespace qms
