#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru::api {
class ApiClient;
}

// Revisions as the server hands them out: the number of the latest one, and
// the files of one as a gzip-compressed tar archive unpacked in memory. The
// archive never touches the disk here; callers decide what to write.
namespace va_deveziru::workcopy {

// Bounds on what one archive may unpack to (entries of every type; bytes of
// the tar stream inside the gzip body). The defaults are far above any real
// spec tree and low enough that a small hostile body cannot exhaust memory
// or time: the stream and the files read out of it are held together, so
// it is bounded as a reply is (256 MiB), which keeps a pull or a rebase
// well under a gigabyte.
struct ArchiveLimits {
    std::size_t entries = 1'000'000;
    std::uint64_t bytes = std::uint64_t{256} << 20;
};

// The "revision" of GET "/api/v1/spec/revisions/latest". Throws "no revision
// in {reply}" when the reply holds no signed 64-bit integer there, and API
// errors as they come.
std::int64_t latest_revision(const api::ApiClient& client);

// The files of `revision`, from GET "/api/v1/spec/revisions/{}/archive".
FileMap fetch_revision(const api::ApiClient& client, std::int64_t revision);

// The regular files of a gzip-compressed tar archive, keyed by their path as
// stored; a later entry of the same path wins. Only entries whose header's
// type flag is '0' or a zero byte are files: directories, links and every
// other entry type, known or not, are skipped. Throws "archive contains an
// invalid path {}" for a file whose path is no spec path, "stream did not
// contain valid UTF-8" for content that is not text, "archive is not gzip
// data", "archive is compressed more than once" for gzip data inside the
// gzip body, "archive contains a damaged tar header", the messages of the
// decompressor and tar reader, and "archive holds more than {} entries" /
// "archive unpacks to more than {} bytes" past `limits`.
FileMap unpack_archive(std::string_view bytes, const ArchiveLimits& limits = {});

}  // namespace va_deveziru::workcopy
