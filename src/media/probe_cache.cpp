// The probe cache: a map from file name to the report and what it was made for.
#include "media/probe_cache.hpp"

#include <algorithm>
#include <set>

#include "media/judgement.hpp"
#include "media/probe.hpp"
#include "support/paths.hpp"

namespace qms {

std::shared_ptr<const MediaReport> MediaProbeCache::report(const HeldFolder& folder, std::string_view name,
                                                           std::string_view extension, std::uint64_t size,
                                                           std::int64_t modified) {
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(name);
        if (it != entries_.end() && it->second.size == size && it->second.modified == modified) return it->second.report;
        ++probes_;
    }
    auto made = std::make_shared<MediaReport>();
    made->facts = probeHeldFile(folder, name);
    made->playability = judgeMedia(made->facts, extension);
    made->summary = mediaSummary(made->facts);
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::string(name), Entry{size, modified, made});
    return made;
}

void MediaProbeCache::keepOnly(const std::vector<std::string>& names) {
    const std::set<std::string_view> kept(names.begin(), names.end());
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return !kept.contains(entry.first); });
}

std::uint64_t MediaProbeCache::probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

}  // namespace qms
