// Opening a served file, reading its facts and, for a small file, its bytes, shared by the requests
// of one turn of an I/O loop. Under load a turn carries many requests, and opening, examining,
// reading and closing a small file costs more than sending it. The requests of a turn see the file
// as the first of them found it; nothing is kept past the turn: a file replaced, rewritten, cut
// short, grown, removed or made unreadable is seen as it is by the next turn's requests, and no
// handle or byte outlives the requests that use it.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/served_file.hpp"
#include "support/error.hpp"

namespace qms {

struct OpenedFile {
    std::shared_ptr<ServedFile> file;
    FileFacts facts;
};

// Opens `name` in `folder` (see ServedFile::open) and reads its facts, through this thread's
// TurnFileCache when it has one and the platform lets requests share a file.
[[nodiscard]] Result<OpenedFile> openServedFile(const HeldFolder& folder, std::string_view name);

// Reads up to out.size() bytes of `file` from `offset`, as ServedFile::readAt does (short only at
// the end of the file). A file of at most kTurnKeptBytes that this thread's turn keeps is read whole
// once, by the turn's first request to read it, and copied for the others; a failed read is not
// kept. Call on the thread whose turn opened the file.
[[nodiscard]] Result<std::size_t> readServedFile(const ServedFile& file, std::uint64_t offset, std::span<char> out);

// The largest file whose bytes a turn keeps: what goes out in one write with a reply's head.
inline constexpr std::uint64_t kTurnKeptBytes = 32 * 1024;

// While a thread holds one, the files it opens through openServedFile are kept for the rest of the
// turn, with the bytes readServedFile read of the small ones. Only successes are kept, and only a
// few files at a time.
class TurnFileCache {
public:
    // `scheduleClear` runs when a turn keeps its first file; it must see that clear() is called
    // when the turn ends.
    explicit TurnFileCache(std::function<void()> scheduleClear);
    TurnFileCache(const TurnFileCache&) = delete;
    TurnFileCache& operator=(const TurnFileCache&) = delete;
    ~TurnFileCache();

    // Lets go of the turn's files; those still serving a reply close when it ends.
    void clear();

private:
    friend Result<OpenedFile> openServedFile(const HeldFolder& folder, std::string_view name);
    friend Result<std::size_t> readServedFile(const ServedFile& file, std::uint64_t offset, std::span<char> out);
    struct Entry {
        const HeldFolder* folder;
        std::string name;
        OpenedFile opened;
        bool read = false;  // `bytes` holds the whole file as the turn read it
        std::string bytes;
    };
    [[nodiscard]] const OpenedFile* find(const HeldFolder* folder, std::string_view name) const;
    [[nodiscard]] Entry* find(const ServedFile* file);
    void keep(const HeldFolder* folder, std::string_view name, const OpenedFile& opened);

    std::function<void()> scheduleClear_;
    std::vector<Entry> entries_;
    TurnFileCache* outer_;
};

}  // namespace qms
