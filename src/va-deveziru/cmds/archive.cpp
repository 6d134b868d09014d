#include "va-deveziru/cmds/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/heap.hpp"
#include "cv-core/shared_library.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/file.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::workcopy {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

constexpr std::size_t read_buffer_bytes = 32768;

// libarchive's functions, looked up when the first archive is read: only the
// commands that fetch a revision load it and the compressors it brings.
struct LibArchive {
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_support_format_tar) support_format_tar;
    decltype(&::archive_read_header_position) header_position;
    decltype(&::archive_read_open_memory2) open_memory2;
    decltype(&::archive_read_next_header) next_header;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_read_data_skip) data_skip;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_entry_hardlink) entry_hardlink;
    decltype(&::archive_entry_symlink) entry_symlink;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8;
};

const LibArchive& lib() {
    static const LibArchive functions = [] {
        const cv_core::SharedLibrary so("libarchive.so.13");
        LibArchive f{};
        f.read_new = so.function<archive*()>("archive_read_new");
        f.read_free = so.function<int(archive*)>("archive_read_free");
        f.support_format_tar = so.function<int(archive*)>("archive_read_support_format_tar");
        f.header_position = so.function<la_int64_t(archive*)>("archive_read_header_position");
        f.open_memory2 = so.function<int(archive*, const void*, size_t, size_t)>("archive_read_open_memory2");
        f.next_header = so.function<int(archive*, archive_entry**)>("archive_read_next_header");
        f.read_data = so.function<la_ssize_t(archive*, void*, size_t)>("archive_read_data");
        f.data_skip = so.function<int(archive*)>("archive_read_data_skip");
        f.error_string = so.function<const char*(archive*)>("archive_error_string");
        f.entry_filetype = so.function<__LA_MODE_T(archive_entry*)>("archive_entry_filetype");
        f.entry_hardlink = so.function<const char*(archive_entry*)>("archive_entry_hardlink");
        f.entry_symlink = so.function<const char*(archive_entry*)>("archive_entry_symlink");
        f.entry_pathname = so.function<const char*(archive_entry*)>("archive_entry_pathname");
        f.entry_pathname_utf8 = so.function<const char*(archive_entry*)>("archive_entry_pathname_utf8");
        return f;
    }();
    return functions;
}

struct ArchiveCloser {
    void operator()(archive* a) const { lib().read_free(a); }
};
using Reader = std::unique_ptr<archive, ArchiveCloser>;

Reader new_reader() {
    Reader reader(lib().read_new());
    if (!reader) throw Error("archive reader could not be created");
    return reader;
}

Error reader_error(archive* a) {
    const char* message = lib().error_string(a);
    // A message may name an entry, whose name is the server's.
    return Error(message ? cv_core::text::excerpt(cv_core::text::lossy_utf8(message)) : "archive could not be read");
}

// The tar stream inside the gzip body, whole. Held in a block of huge pages:
// written first by the decompressor, a large text would otherwise cost one
// fault per four kilobyte page.
class Inflated {
public:
    std::string_view view() const { return {data(), size_}; }

    char* data() const { return block_ ? block_->data() : nullptr; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return block_ ? block_->size() : 0; }
    void set_size(std::size_t size) { size_ = size; }
    // Room for at least `capacity` bytes, keeping those held. Not filled:
    // every byte handed out is one the decompressor wrote.
    void reserve(std::size_t capacity) {
        cv_core::heap::Block grown(capacity);
        if (size_ > 0) std::memcpy(grown.data(), data(), size_);
        block_.reset();
        block_.emplace(std::move(grown));
    }

private:
    std::optional<cv_core::heap::Block> block_;
    std::size_t size_ = 0;
};

// The tar stream inside the gzip body, whole, so that its headers can be read
// by offset. Bounded while it inflates: a small body that inflates into a
// huge stream fails early instead of exhausting memory. zlib inflates it
// straight into one buffer sized from the body's trailer (libarchive's own
// gzip reader copied every block twice, which cost more than the inflating).
// Members follow one another as one stream; bytes after the last member
// that start no member are ignored, as gzip and libarchive ignore them.
Inflated inflate(std::string_view bytes, const ArchiveLimits& limits) {
    // The trailer's size is the last member's, modulo 4 GiB, and anyone's to
    // write: a first guess only, bounded by what deflate can expand to.
    std::uint64_t hint = 0;
    for (std::size_t i = 1; i <= 4 && i <= bytes.size(); ++i) {
        hint = hint << 8 | static_cast<unsigned char>(bytes[bytes.size() - i]);
    }
    const std::uint64_t most = std::min<std::uint64_t>(limits.bytes, std::uint64_t{1032} * bytes.size() + 65536);
    Inflated out;
    out.reserve(static_cast<std::size_t>(std::clamp<std::uint64_t>(hint, 4096, most) + 1));

    z_stream z{};
    // 16 on top of the window bits: gzip members only, their check sums verified.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw Error("gzip decompressor could not be created");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    for (;;) {
        if (out.size() == out.capacity()) {
            if (out.size() > limits.bytes) break;
            out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{out.capacity()} * 2, limits.bytes + 1)));
        }
        // zlib counts in 32 bits.
        const uInt in_now = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
        const uInt out_now = static_cast<uInt>(std::min<std::size_t>(out.capacity() - out.size(), 1u << 30));
        z.avail_in = in_now;
        z.next_out = reinterpret_cast<Bytef*>(out.data() + out.size());
        z.avail_out = out_now;
        const int status = ::inflate(&z, Z_NO_FLUSH);
        in_left -= in_now - z.avail_in;
        out.set_size(out.size() + (out_now - z.avail_out));
        if (status == Z_STREAM_END) {
            // Another member, or the end of what counts.
            if (in_left < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b) break;
            if (inflateReset(&z) != Z_OK) throw Error("gzip decompressor could not be reset");
            continue;
        }
        if (status == Z_OK) continue;
        if (status == Z_BUF_ERROR && in_left == 0) throw Error("truncated gzip input");
        if (status == Z_BUF_ERROR && z.avail_out == 0) continue;
        throw Error(z.msg != nullptr ? fill("gzip data is damaged: {}", {z.msg}) : std::string("gzip data is damaged"));
    }
    if (out.size() > limits.bytes) {
        throw Error(fill("archive unpacks to more than {} bytes", {std::to_string(limits.bytes)}));
    }
    // The tar reader would take a gzip stream inside as readily.
    if (out.view().starts_with("\x1f\x8b")) throw Error("archive is compressed more than once");
    return out;
}

constexpr std::size_t block_bytes = 512;
// The tar reader gives up on an entry behind more extension headers.
constexpr int max_extension_headers = 32;

Error damaged_header() { return Error("archive contains a damaged tar header"); }

// A numeric header field: octal digits after optional spaces, or GNU's
// big-endian base-256 form, flagged by the high bit of its first byte.
std::uint64_t header_number(std::string_view field) {
    std::uint64_t value = 0;
    if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80) != 0) {
        if ((static_cast<unsigned char>(field[0]) & 0x40) != 0) throw damaged_header();
        for (std::size_t i = 0; i < field.size(); ++i) {
            const unsigned byte = static_cast<unsigned char>(field[i]) & (i == 0 ? 0x3f : 0xff);
            if (value >> 56 != 0) throw damaged_header();
            value = value << 8 | byte;
        }
        return value;
    }
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) value = value << 3 | (field[i] - '0');
    return value;
}

// Writers disagree on whether the header's bytes are summed signed or
// unsigned; readers accept either.
bool checksum_matches(std::string_view header) {
    const std::uint64_t stored = header_number(header.substr(148, 8));
    std::int64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < block_bytes; ++i) {
        const bool in_field = i >= 148 && i < 156;
        unsigned_sum += in_field ? ' ' : static_cast<unsigned char>(header[i]);
        signed_sum += in_field ? ' ' : static_cast<signed char>(header[i]);
    }
    return std::cmp_equal(stored, unsigned_sum) || std::cmp_equal(stored, signed_sum);
}

// GNU long names and links, pax records, Solaris ACLs and volume labels
// describe the entry whose header follows them, and are no entries of their
// own.
bool is_extension(char type_flag) { return std::string_view("AgKLVxX").find(type_flag) != std::string_view::npos; }

// The type flag of the entry that starts at `position` in `tar`: the tar
// reader reports the position of an entry's first extension header, so the
// walk skips extensions and their data up to the entry's own header.
// libarchive turns flags it does not know into regular files; this flag is
// what the archive says.
char entry_type_flag(std::string_view tar, std::uint64_t position) {
    for (int extensions = 0; extensions <= max_extension_headers; ++extensions) {
        if (position > tar.size() || tar.size() - position < block_bytes) throw damaged_header();
        const std::string_view header = tar.substr(position, block_bytes);
        if (!checksum_matches(header)) throw damaged_header();
        const char flag = header[156];
        if (!is_extension(flag)) return flag;
        position += block_bytes;
        // A volume label's size is that of the volume, not of data here.
        if (flag == 'V') continue;
        const std::uint64_t size = header_number(header.substr(124, 12));
        if (size > tar.size()) throw damaged_header();
        position += (size + block_bytes - 1) / block_bytes * block_bytes;
    }
    throw damaged_header();
}

std::string read_content(archive* a) {
    std::string content;
    char buffer[read_buffer_bytes];
    for (;;) {
        const la_ssize_t n = lib().read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) throw reader_error(a);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    if (!cv_core::text::is_valid_utf8(content)) throw Error("stream did not contain valid UTF-8");
    return content;
}

// Only entries flagged '0' or with a zero byte are files. libarchive may
// still hand such an entry out as a directory (an old-style name ending in
// '/') or with a link target from its extension headers; links never become
// files either.
bool is_plain_file(char type_flag, archive_entry* entry) {
    return (type_flag == '0' || type_flag == '\0') && lib().entry_filetype(entry) == AE_IFREG &&
           lib().entry_hardlink(entry) == nullptr && lib().entry_symlink(entry) == nullptr;
}

}  // namespace

std::int64_t latest_revision(const api::ApiClient& client) {
    // Of the reply its revision alone, a scalar at most.
    static constexpr std::array<std::string_view, 1> revision_member{"revision"};
    static constexpr render::RecordReads revision_reads{revision_member, {.cells = 0, .parts = 1, .within = {}}};
    const auto [reply, body] = cmds::read_record_and_body(client, "/api/v1/spec/revisions/latest", {}, revision_reads);
    const json& revision = output::member(reply, "revision");
    if (revision.is_number_integer() && !(revision.is_number_unsigned() && revision.get<std::uint64_t>() > INT64_MAX))
        return revision.get<std::int64_t>();
    throw Error("no revision in " + cmds::body_excerpt(body));
}

FileMap fetch_revision(const api::ApiClient& client, std::int64_t revision) {
    const std::string path = fill("/api/v1/spec/revisions/{}/archive", {std::to_string(revision)});
    return unpack_archive(api::get_bytes(client, path));
}

FileMap unpack_archive(std::string_view bytes, const ArchiveLimits& limits) {
    // The reader takes uncompressed input as readily as gzip; the body must
    // be gzip, so its magic bytes decide before anything is read.
    if (!bytes.starts_with("\x1f\x8b")) throw Error("archive is not gzip data");
    const Inflated inflated = inflate(bytes, limits);
    const std::string_view tar = inflated.view();
    Reader reader = new_reader();
    archive* a = reader.get();
    if (lib().support_format_tar(a) != ARCHIVE_OK) throw reader_error(a);
    if (lib().open_memory2(a, tar.data(), tar.size(), read_buffer_bytes) != ARCHIVE_OK) throw reader_error(a);

    FileMap files;
    std::size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = lib().next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        // ARCHIVE_RETRY marks a header whose checksum does not match.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) throw reader_error(a);
        if (++entries > limits.entries) {
            throw Error(fill("archive holds more than {} entries", {std::to_string(limits.entries)}));
        }
        const std::int64_t position = lib().header_position(a);
        if (position < 0) throw reader_error(a);
        if (!is_plain_file(entry_type_flag(tar, static_cast<std::uint64_t>(position)), entry)) {
            if (lib().data_skip(a) < ARCHIVE_WARN) throw reader_error(a);
            continue;
        }
        // The stored bytes; the UTF-8 form only when they cannot be had.
        const char* raw = lib().entry_pathname(entry);
        if (!raw) raw = lib().entry_pathname_utf8(entry);
        if (!raw) throw Error("archive contains an entry without a readable path");
        std::string path = cv_core::text::lossy_utf8(raw);
        if (!cv_spec::file::is_spec_path(path))
            throw Error("archive contains an invalid path " + cv_core::text::excerpt(path));
        std::string content = read_content(a);
        files.insert_or_assign(std::move(path), std::move(content));
    }
    return files;
}

}  // namespace va_deveziru::workcopy
