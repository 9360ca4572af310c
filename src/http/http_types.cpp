// Header list and reply helpers.
#include "http/http_types.hpp"

#include "support/text.hpp"

namespace qms {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    }
    return true;
}
}  // namespace

void HeaderList::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void HeaderList::add(std::string_view name, std::string_view value) {
    if (fields_.capacity() == 0) fields_.reserve(8);  // a reply's usual fields, in one allocation
    fields_.push_back({std::string(name), std::string(value)});
}

void HeaderList::remove(std::string_view name) {
    std::erase_if(fields_, [&](const HeaderField& f) { return sameName(f.name, name); });
}

const std::string* HeaderList::find(std::string_view name) const {
    for (const HeaderField& f : fields_) {
        if (sameName(f.name, name)) return &f.value;
    }
    return nullptr;
}

std::string HeaderList::get(std::string_view name) const {
    const std::string* v = find(name);
    return v ? *v : std::string();
}

std::uint64_t Reply::bodySize() const {
    struct Size {
        std::uint64_t operator()(const std::string& text) const { return text.size(); }
        std::uint64_t operator()(const SharedText& text) const { return text ? text->size() : 0; }
        std::uint64_t operator()(const FileBody& file) const {
            std::uint64_t total = 0;
            for (const BodyPart& p : file.parts) total += p.text.size() + p.length;
            return total;
        }
    };
    return std::visit(Size{}, body);
}

void replyError(Reply& reply, unsigned status, std::string_view message) {
    reply.status = status;
    reply.headers.remove("Content-Length");
    reply.headers.set("Content-Type", "text/plain; charset=utf-8");
    reply.headers.set("X-Content-Type-Options", "nosniff");
    reply.body = std::string(message) + "\n";
}

}  // namespace qms
