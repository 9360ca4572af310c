// Opening a served file and reading its facts, shared by the requests of one turn of an I/O loop.
// Under load a turn carries many requests, and opening, examining and closing a small file costs
// more than sending it. Nothing is kept past the turn: a file replaced or removed is seen by the
// next turn's requests, and no handle outlives the requests that use it.
#pragma once

#include <functional>
#include <memory>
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

// While a thread holds one, the files it opens through openServedFile are kept for the rest of the
// turn. Only successes are kept, and only a few files at a time.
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
    struct Entry {
        const HeldFolder* folder;
        std::string name;
        OpenedFile opened;
    };
    [[nodiscard]] const OpenedFile* find(const HeldFolder* folder, std::string_view name) const;
    void keep(const HeldFolder* folder, std::string_view name, const OpenedFile& opened);

    std::function<void()> scheduleClear_;
    std::vector<Entry> entries_;
    TurnFileCache* outer_;
};

}  // namespace qms
