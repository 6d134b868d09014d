#include "va-deveziru/cmds/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/shared_library.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/file.hpp"
#include "va-deveziru/api.hpp"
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
    decltype(&::archive_read_support_filter_gzip) support_filter_gzip;
    decltype(&::archive_read_support_format_tar) support_format_tar;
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
        f.support_filter_gzip = so.function<int(archive*)>("archive_read_support_filter_gzip");
        f.support_format_tar = so.function<int(archive*)>("archive_read_support_format_tar");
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

Error reader_error(archive* a) {
    const char* message = lib().error_string(a);
    return Error(message ? cv_core::text::lossy_utf8(message) : "archive could not be read");
}

// Counts what the archive unpacks to, so a small body that inflates into a
// huge tree fails early instead of exhausting memory.
class Budget {
public:
    explicit Budget(const ArchiveLimits& limits) : limits_(limits) {}

    void entry() {
        if (++entries_ > limits_.entries) {
            throw Error(fill("archive holds more than {} entries", {std::to_string(limits_.entries)}));
        }
    }
    void bytes(std::size_t n) {
        bytes_ += n;
        if (bytes_ > limits_.bytes) {
            throw Error(fill("archive unpacks to more than {} bytes", {std::to_string(limits_.bytes)}));
        }
    }

private:
    ArchiveLimits limits_;
    std::size_t entries_ = 0;
    std::uint64_t bytes_ = 0;
};

std::string read_content(archive* a, Budget& budget) {
    std::string content;
    char buffer[read_buffer_bytes];
    for (;;) {
        const la_ssize_t n = lib().read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) throw reader_error(a);
        budget.bytes(static_cast<std::size_t>(n));
        content.append(buffer, static_cast<std::size_t>(n));
    }
    if (!cv_core::text::is_valid_utf8(content)) throw Error("stream did not contain valid UTF-8");
    return content;
}

// Only plain files become spec files; a hard link shows up as a regular file
// that carries a link target and is skipped like every other link.
bool is_plain_file(archive_entry* entry) {
    return lib().entry_filetype(entry) == AE_IFREG && lib().entry_hardlink(entry) == nullptr &&
           lib().entry_symlink(entry) == nullptr;
}

}  // namespace

std::int64_t latest_revision(const api::ApiClient& client) {
    const json reply = api::get(client, "/api/v1/spec/revisions/latest");
    const json& revision = output::member(reply, "revision");
    if (reply.is_object() && revision.is_number_integer() &&
        !(revision.is_number_unsigned() && revision.get<std::uint64_t>() > INT64_MAX)) {
        return revision.get<std::int64_t>();
    }
    throw Error("no revision in " + output::json_text(reply));
}

FileMap fetch_revision(const api::ApiClient& client, std::int64_t revision) {
    const std::string path = fill("/api/v1/spec/revisions/{}/archive", {std::to_string(revision)});
    return unpack_archive(api::get_bytes(client, path));
}

FileMap unpack_archive(std::string_view bytes, const ArchiveLimits& limits) {
    // The reader takes uncompressed input as readily as gzip; the body must
    // be gzip, so its magic bytes decide before anything is read.
    if (!bytes.starts_with("\x1f\x8b")) throw Error("archive is not gzip data");
    Reader reader(lib().read_new());
    if (!reader) throw Error("archive reader could not be created");
    archive* a = reader.get();
    if (lib().support_filter_gzip(a) != ARCHIVE_OK || lib().support_format_tar(a) != ARCHIVE_OK) {
        throw reader_error(a);
    }
    // libarchive reads through the buffer it is given, one block at a time.
    if (lib().open_memory2(a, bytes.data(), bytes.size(), read_buffer_bytes) != ARCHIVE_OK) {
        throw reader_error(a);
    }

    FileMap files;
    Budget budget(limits);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = lib().next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw reader_error(a);
        budget.entry();
        if (!is_plain_file(entry)) {
            if (lib().data_skip(a) < ARCHIVE_WARN) throw reader_error(a);
            continue;
        }
        // The stored bytes; the UTF-8 form only when they cannot be had.
        const char* raw = lib().entry_pathname(entry);
        if (!raw) raw = lib().entry_pathname_utf8(entry);
        if (!raw) throw Error("archive contains an entry without a readable path");
        std::string path = cv_core::text::lossy_utf8(raw);
        if (!cv_spec::file::is_spec_path(path)) throw Error("archive contains an invalid path " + path);
        budget.bytes(path.size());
        std::string content = read_content(a, budget);
        files.insert_or_assign(std::move(path), std::move(content));
    }
    return files;
}

}  // namespace va_deveziru::workcopy
