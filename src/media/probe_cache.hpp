// What the probe found for each file of the served folder, kept by name, size and modification
// time: a page view of an unchanged folder reads no file, a changed file is probed again, and a
// file that is gone is dropped, so the cache is as large as the folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_facts.hpp"
#include "support/held_folder.hpp"

namespace qms {

struct MediaReport {
    MediaFacts facts;
    Playability playability;
    std::string summary;  // mediaSummary of the facts
};

class MediaProbeCache {
public:
    // The report of `name` in `folder`, served with `extension` (lower case, with its dot): the
    // kept one when the size and the modification time are those it was made for, else a new probe
    // of the file opened through the held folder (a link at the name is not followed).
    // Thread-safe; a probe runs outside the lock.
    [[nodiscard]] std::shared_ptr<const MediaReport> report(const HeldFolder& folder, std::string_view name,
                                                            std::string_view extension, std::uint64_t size,
                                                            std::int64_t modified);
    // Drops the reports of every name not in `names`.
    void keepOnly(const std::vector<std::string>& names);
    // How many probes ran since the start (for tests and the benchmark).
    [[nodiscard]] std::uint64_t probes() const;

private:
    struct Entry {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        std::shared_ptr<const MediaReport> report;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::uint64_t probes_ = 0;
};

}  // namespace qms
