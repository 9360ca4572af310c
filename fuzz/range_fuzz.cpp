// Range headers against any file size: what is served lies inside the file, and the parts'
// total can neither wrap around nor exceed the file.
#include <cstring>

#include "fuzz_support.hpp"
#include "http/content_serving.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t fileSize = 0;
    std::memcpy(&fileSize, data, 8);
    // Small sizes, where the edges are, most of the time; any size now and then.
    if ((fileSize >> 63) == 0) fileSize %= 4096;
    const std::string_view header = fuzz::text(data + 8, size - 8);

    const RangeParse parsed = parseRange(header, fileSize);
    for (const ByteRange& r : parsed.ranges) {
        fuzz::require(r.length > 0, "a range is never empty");
        fuzz::require(r.start < fileSize && r.length <= fileSize - r.start, "a range lies inside the file");
    }

    Request request;
    request.method = "GET";
    request.headers.set("Range", header);
    Reply reply;
    reply.headers.set("Content-Type", "video/mp4");
    serveContent(request, ContentSource{nullptr, fileSize, 1700000000}, reply, [] { return std::string(60, 'b'); });
    unsigned __int128 total = 0;
    const FileBody* file = std::get_if<FileBody>(&reply.body);
    for (const BodyPart& part : file ? file->parts : std::vector<BodyPart>{}) {
        fuzz::require(part.offset <= fileSize && part.length <= fileSize - part.offset, "a served part lies inside the file");
        total += part.length;
    }
    fuzz::require(total <= fileSize, "the parts add up to no more than the file");
    if (reply.status == 416) fuzz::require(file == nullptr, "an unsatisfiable range serves nothing of the file");
    if (reply.status == 200) fuzz::require(total == fileSize, "a whole reply is the whole file");
    return 0;
}
