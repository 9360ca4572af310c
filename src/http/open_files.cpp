// The turn's shared opens: a short list searched in order, since a turn names few files.
#include "http/open_files.hpp"

#include <algorithm>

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

Result<std::size_t> readServedFile(const ServedFile& file, std::uint64_t offset, std::span<char> out) {
    TurnFileCache* cache = currentCache;
    TurnFileCache::Entry* kept = cache == nullptr ? nullptr : cache->find(&file);
    if (kept == nullptr || kept->opened.facts.size > kTurnKeptBytes) return file.readAt(offset, out);
    if (!kept->read) {
        // The size examined when the turn opened it; a file cut short since reads short, as a read
        // of its own would.
        const auto size = static_cast<std::size_t>(kept->opened.facts.size);
        // The size asked for, not the `n` handed in: g++ 12's library hands in the grown capacity.
        kept->bytes.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
        auto got = file.readAt(0, std::span<char>(kept->bytes.data(), size));
        if (!got) {
            kept->bytes.clear();
            return got;
        }
        kept->bytes.resize(*got);
        kept->read = true;
    }
    const std::string& bytes = kept->bytes;
    if (offset >= bytes.size()) return 0;
    const std::size_t count = std::min<std::size_t>(out.size(), bytes.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes.data() + offset, count, out.data());
    return count;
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

TurnFileCache::Entry* TurnFileCache::find(const ServedFile* file) {
    for (Entry& e : entries_) {
        if (e.opened.file.get() == file) return &e;
    }
    return nullptr;
}

void TurnFileCache::keep(const HeldFolder* folder, std::string_view name, const OpenedFile& opened) {
    if (entries_.size() == kKeptFiles) return;
    if (entries_.empty()) scheduleClear_();
    entries_.push_back({folder, std::string(name), opened});
}

}  // namespace qms
