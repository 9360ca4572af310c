// Any request target through the real router and file handler, over a folder with a file beside
// it: whatever the target decodes to, nothing outside the folder is served. The URL path helpers
// keep their own laws: cleaning twice changes nothing, and escaping decodes back.
#include <filesystem>
#include <memory>

#include "fuzz_support.hpp"
#include "server/media_server.hpp"
#include "http/url_path.hpp"
#include "http/windows_names.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

using namespace qms;

namespace {
struct Folder {
    test::TempDir top;
    std::string served = joinPath({top.path(), "served"});
    std::unique_ptr<MediaServer> server;
    Handler handler;
    Folder() {
        top.write("served/inside.mp4", "INSIDE");
        top.write("served/sub/deeper.mp4", "DEEPER");
        top.write("secret.mp4", "OUTSIDE");
        server = std::make_unique<MediaServer>(MediaServer{served, top.path(), 0, "", [](std::string_view) {}});
        handler = server->routes();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    const std::string_view target = fuzz::text(data, size);
    const std::string cleaned = cleanUrlPath(target);
    fuzz::require(cleanUrlPath(cleaned) == cleaned, "cleaning a clean path changes nothing");
    (void)isPlainWindowsFileName(target);

    auto decoded = decodePath(target);
    if (!decoded) return 0;
    auto again = decodePath(escapePath(*decoded));
    fuzz::require(again && *again == *decoded, "an escaped path decodes back to itself");
    if (decoded->empty() || (*decoded)[0] != '/') return 0;

    Request request;
    request.method = "GET";
    request.path = *decoded;
    const Reply reply = folder.handler(request);
    if (const FileBody* file = std::get_if<FileBody>(&reply.body); file && file->file) {
        char first[8] = {};
        auto read = file->file->readAt(0, std::span<char>(first, 6));
        fuzz::require(read && std::string_view(first, *read) == "INSIDE", "only the folder's own file is served");
    }
    return 0;
}
