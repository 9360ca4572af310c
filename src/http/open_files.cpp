// The turn's shared opens: a short list searched in order, since a turn names few files.
#include "http/open_files.hpp"

namespace qms {

namespace {

thread_local TurnFileCache* currentCache = nullptr;
constexpr std::size_t kKeptFiles = 16;

Result<OpenedFile> openAndExamine(const HeldFolder& folder, std::string_view name) {
    auto file = ServedFile::open(folder, name);
    if (!file) return std::unexpected(file.error());
    auto facts = (*file)->facts();
    if (!facts) return std::unexpected(facts.error());
    return OpenedFile{std::move(*file), *facts};
}

}  // namespace

Result<OpenedFile> openServedFile(const HeldFolder& folder, std::string_view name) {
    TurnFileCache* cache = currentCache;
    if (cache == nullptr || !ServedFile::kShareable) return openAndExamine(folder, name);
    // Within a turn the folder held is the same object; the caller keeps it alive for the turn.
    if (const OpenedFile* kept = cache->find(&folder, name)) return *kept;
    auto opened = openAndExamine(folder, name);
    if (opened) cache->keep(&folder, name, *opened);
    return opened;
}

TurnFileCache::TurnFileCache(std::function<void()> scheduleClear)
    : scheduleClear_(std::move(scheduleClear)), outer_(currentCache) {
    entries_.reserve(kKeptFiles);
    currentCache = this;
}

TurnFileCache::~TurnFileCache() {
    clear();
    currentCache = outer_;
}

void TurnFileCache::clear() { entries_.clear(); }

const OpenedFile* TurnFileCache::find(const HeldFolder* folder, std::string_view name) const {
    for (const Entry& e : entries_) {
        if (e.name == name && e.folder == folder) return &e.opened;
    }
    return nullptr;
}

void TurnFileCache::keep(const HeldFolder* folder, std::string_view name, const OpenedFile& opened) {
    if (entries_.size() == kKeptFiles) return;
    if (entries_.empty()) scheduleClear_();
    entries_.push_back({folder, std::string(name), opened});
}

}  // namespace qms
