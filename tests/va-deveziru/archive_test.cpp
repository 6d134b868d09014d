// Revision archives: unpacking a gzip-compressed tar in memory, and the two
// requests that find the latest revision and fetch one.

#include "va-deveziru/cmds/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmds_testing.hpp"
#include "cv-core/error.hpp"
#include "../support/errors.hpp"

namespace va_deveziru {
namespace {

using cv_test::error_of;

// One entry of a test archive.
struct Entry {
    std::string path;
    // Written for regular files alone; an entry of another type gets size 0 whatever stands here.
    std::string content;
    unsigned type = AE_IFREG;
    std::string link;  // symbolic link target, or hard link target for a file
};
Entry file(std::string path, std::string content) { return {std::move(path), std::move(content), AE_IFREG, ""}; }
Entry dir(std::string path) { return {std::move(path), "", AE_IFDIR, ""}; }

// The write callback for libarchive. The second argument is the pointer given to
// archive_write_open, here the output string, and returning the full size reports the whole block
// as taken.
la_ssize_t append_to(struct archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// A pax tar of `entries`, gzip-compressed unless `gzip` is false.
std::string make_archive(const std::vector<Entry>& entries, bool gzip = true) {
    std::string out;
    struct archive* a = archive_write_new();
    // Filter and format have to be chosen before the archive is opened. Without the filter the
    // result is a bare tar, which the tests use as a body that is not gzip.
    if (gzip) archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // No zero padding after the gzip stream, so cutting the body cuts data.
    archive_write_set_bytes_in_last_block(a, 1);
    // The writer keeps the address of the output string and goes on appending until it is closed,
    // so the string has to outlive it.
    archive_write_open(a, &out, nullptr, append_to, nullptr);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        // A hard link is a regular file with a link target, unlike a symbolic link, which has a
        // type of its own.
        if (e.type == AE_IFREG && !e.link.empty()) archive_entry_set_hardlink(entry, e.link.c_str());
        // Has to be set before the header is written, since a tar header states how many bytes of
        // data follow it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.type == AE_IFREG ? e.content.size() : 0));
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the end of the tar and of the gzip stream into the string; before this call
    // the result would be incomplete.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Hand-written tar streams, for the type flags and extension headers that
// libarchive's writer never produces.
namespace tar {

// One ustar header with a correct checksum.
std::string header(std::string_view name, char type, std::size_t size) {
    // Zero-filled, so fields that are not set stay empty and shorter texts end with a NUL.
    std::string h(512, '\0');
    auto put = [&](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), h.begin() + at); };
    // The name field holds 100 bytes. A longer name is cut here and has to travel in an extension
    // member placed before this one.
    put(0, name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    char number[16];
    // Sizes are octal, eleven digits and a NUL: 100 bytes are written as 00000000144.
    std::snprintf(number, sizeof number, "%011zo", size);
    put(124, number);
    put(136, "00000000000");
    // The checksum is defined over the header with its own field read as eight spaces, so they
    // must be in place before the sum is taken.
    put(148, "        ");
    h[156] = type;
    // The literal is split so that the NUL and the version digits don't run together into one
    // octal escape. The explicit length of 8 keeps the NUL, at which a plain conversion would
    // stop.
    put(257, std::string_view("ustar\0" "00", 8));
    unsigned sum = 0;
    // Summed as unsigned char, because a plain char may be signed and a byte of a non-ASCII name
    // would then count as negative.
    for (unsigned char c : h) sum += c;
    std::snprintf(number, sizeof number, "%06o", sum);
    // Six digits and their NUL fill seven of the eight bytes; the last keeps its space.
    put(148, std::string_view(number, 7));
    return h;
}

// A header and its data, padded to whole blocks.
std::string member(std::string_view name, char type, std::string_view data = "") {
    std::string out = header(name, type, data.size());
    out += data;
    // Rounds up to whole blocks of 512 bytes: a header with one byte of data is 513 long and grows
    // to 1024, while a header alone stays at 512.
    out.resize((out.size() + 511) / 512 * 512, '\0');
    return out;
}

// One pax extended record, its length counting itself.
std::string pax(std::string_view key, std::string_view value) {
    // The 3 counts the space, the equals sign and the newline. For comment=r17 that makes 7 + 3 +
    // 3 = 13, and two digits bring the record to 15.
    const std::size_t body = key.size() + value.size() + 3;
    std::size_t length = body + std::to_string(body).size();
    // Taken a second time because adding the digits may itself add a digit: a body of 98 gives 98
    // + 2 = 100 at first, which has three digits, so the length is 101.
    length = body + std::to_string(length).size();
    return std::to_string(length) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

// Two blocks of zeros mark the end of a tar archive.
std::string end() { return std::string(1024, '\0'); }

// `stream` compressed as one gzip member.
std::string gzip(const std::string& stream) {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // The raw format writes the data as it is, without headers, so the reader meets exactly the
    // handmade bytes once they are decompressed. It still needs one entry, of regular file type,
    // to hold them.
    archive_write_set_format_raw(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, append_to, nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(a, entry);
    archive_write_data(a, stream.data(), stream.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace tar

TEST(UnpackArchive, KeepsRegularFilesInPathOrder) {
    const std::string bytes = make_archive({
        dir("routes"),
        file("routes/b.toml", "b = 1\n"),
        file("layers/a.toml", "a = \"é\"\n"),
        file("layers/a.toml", "a = 2\n"),
        {"layers/link.toml", "", AE_IFLNK, "a.toml"},
        {"layers/hard.toml", "", AE_IFREG, "layers/a.toml"},
        {"dev.toml", "", AE_IFIFO, ""},
        file(std::string(150, 'n') + ".toml", "long"),
        file("Layers/Straße/été.toml", "u"),
    });
    // Of the two entries for layers/a.toml the later one wins. The directory, both links and the
    // FIFO are gone, and the name of 155 bytes, too long for the plain name field, comes back
    // whole. Capitals sort before small letters, as bytes do.
    EXPECT_EQ(workcopy::unpack_archive(bytes), (FileMap{{"Layers/Straße/été.toml", "u"},
                                                        {"layers/a.toml", "a = 2\n"},
                                                        {std::string(150, 'n') + ".toml", "long"},
                                                        {"routes/b.toml", "b = 1\n"}}));
    // An archive without entries is a valid, empty result and no error.
    EXPECT_TRUE(workcopy::unpack_archive(make_archive({})).empty());
    // The path rule is not applied to entries that are dropped: a directory named ../x.toml and a
    // link to a place outside give an empty result instead of a refusal.
    EXPECT_TRUE(workcopy::unpack_archive(make_archive({dir("layers"),
                                                       dir("../x.toml"),
                                                       {"x.toml", "", AE_IFLNK, "/etc/passwd"}}))
                    .empty());
}

TEST(UnpackArchive, KeepsOnlyEntriesFlaggedAsRegularFiles) {
    // 132 bytes, more than the 100 of the name field, so the case with it has to pass the name in
    // a GNU long-name member.
    const std::string long_name = "layers/" + std::string(120, 'l') + ".toml";
    const std::string pax_path = "layers/" + std::string(300, 'p') + "/é.toml";
    struct Case {
        const char* what;
        std::string stream;
        FileMap files;
    };
    // Types '0' and NUL are regular files in tar, and these are kept; every other flag must be
    // skipped along with its data and its extension members. In the last case the header of the
    // 'Z' entry says size 0 but the pax record says 1024. The reader has to step over those 1024
    // bytes to find after.toml, or it would take the x bytes for a header.
    const Case cases[] = {
        {"contiguous file beside a file",
         tar::member("layers/c.toml", '7', "c") + tar::member("layers/a.toml", '0', "a") + tar::end(),
         {{"layers/a.toml", "a"}}},
        {"unknown type letters and an old-style zero flag",
         tar::member("layers/q.toml", 'Q', "q") + tar::member("layers/z.toml", 'z', "z") +
             tar::member("layers/old.toml", '\0', "old") + tar::end(),
         {{"layers/old.toml", "old"}}},
        {"GNU long names",
         tar::member("././@LongLink", 'L', long_name + '\0') + tar::member(long_name.substr(0, 100), '0', "long") +
             tar::member("././@LongLink", 'L', "layers/" + std::string(200, 'c') + ".toml") +
             tar::member("layers/cccc", '7', "contiguous") + tar::end(),
         {{long_name, "long"}}},
        {"GNU long link targets",
         tar::member("././@LongLink", 'K', "layers/" + std::string(120, 't') + ".toml") +
             tar::member("layers/s.toml", '2') +
             tar::member("././@LongLink", 'K', "layers/" + std::string(120, 'h') + ".toml") +
             tar::member("layers/h.toml", '1') + tar::member("layers/f.toml", '0', "f") + tar::end(),
         {{"layers/f.toml", "f"}}},
        {"pax paths and global headers",
         tar::member("pax_global_header", 'g', tar::pax("comment", "r17")) +
             tar::member("PaxHeaders/x", 'x', tar::pax("path", pax_path)) + tar::member("short", '0', "pax") +
             tar::member("PaxHeaders/y", 'x', tar::pax("path", "layers/y.toml")) +
             tar::member("layers/y", 'S', "sparse") + tar::member("layers/d", '5') + tar::end(),
         {{pax_path, "pax"}}},
        {"a pax size on a skipped entry",
         tar::member("PaxHeaders/s", 'x', tar::pax("size", "1024")) + tar::member("layers/s.toml", 'Z') +
             std::string(1024, 'x') + tar::member("layers/after.toml", '0', "after") + tar::end(),
         {{"layers/after.toml", "after"}}},
    };
    for (const Case& c : cases) {
        // The description goes into the failure message, as the stream itself would not be
        // readable there.
        EXPECT_EQ(workcopy::unpack_archive(tar::gzip(c.stream)), c.files) << c.what;
    }
    // Several gzip members make one tar stream; a header may span two.
    const std::string stream = tar::member("layers/a.toml", '0', "a") + tar::member("layers/b.toml", '7') + tar::end();
    // The first tar member takes bytes 0 to 1023, so the cut at 700 lands in its data block. The
    // reader has to carry on across the join in the middle of a block, and still drop b.toml for
    // its flag, which arrives in the second gzip member.
    EXPECT_EQ(workcopy::unpack_archive(tar::gzip(stream.substr(0, 700)) + tar::gzip(stream.substr(700))),
              (FileMap{{"layers/a.toml", "a"}}));
}

TEST(UnpackArchive, RefusesDamagedHeaders) {
    std::string stream = tar::member("layers/a.toml", '0', "a") + tar::member("layers/b.toml", '0', "b") + tar::end();
    // The first member is 1024 bytes long, so this is the fourth byte of the second header's name.
    // Flipping its lowest bit turns the e of "layers" into d, and the sum is off by one from the
    // stored checksum.
    stream[1024 + 3] ^= 1;
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(tar::gzip(stream)); }), "Damaged tar archive");
    // The header promises 2000 bytes, which take 2048 in blocks, but the cut leaves 512 of them.
    // The entry has type '7' and would be skipped, yet missing data is an error even there.
    const std::string cut = tar::member("layers/a.toml", '7', std::string(2000, 'a')).substr(0, 1024);
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(tar::gzip(cut)); }),
              "Truncated input file (needed 2048 bytes, only 512 available)");
}

TEST(UnpackArchive, RefusesFilesOutsideTheSpecTree) {
    for (const char* path : {"./layers/a.toml", "/layers/a.toml", "layers/../a.toml", "README.md",
                             "layers\\a.toml", ".corvane/base.json"}) {
        // The bad file follows a good one, so the test shows that a single invalid path fails the
        // whole archive instead of being left out.
        EXPECT_EQ(error_of([&] { workcopy::unpack_archive(make_archive({file("ok.toml", "x"), file(path, "x")})); }),
                  std::string("archive contains an invalid path ") + path);
    }
    // One of 100 KB, named by a pax record, is quoted in part.
    const std::string stream =
        tar::member("PaxHeader", 'x', tar::pax("path", std::string(100'000, 'a'))) + tar::member("a", '0') + tar::end();
    // The quoted path ends after 256 characters with an ellipsis, which keeps a huge name from
    // flooding the message.
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(tar::gzip(stream)); }),
              "archive contains an invalid path " + std::string(256, 'a') + "\u2026");
}

TEST(UnpackArchive, RefusesContentThatIsNotText) {
    // The byte fe does not occur in valid UTF-8. File content is refused for it, unlike the path
    // of an entry that is dropped, which is not looked at.
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(make_archive({file("a.toml", "bad \xfe")})); }),
              "stream did not contain valid UTF-8");
}

TEST(UnpackArchive, RefusesBodiesThatAreNoGzippedTar) {
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive("plain text"); }), "archive is not gzip data");
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(""); }), "archive is not gzip data");
    // A tar that was not compressed is refused too, although its content would be valid.
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(make_archive({file("a.toml", "a")}, false)); }),
              "archive is not gzip data");
    // The reader would unpack gzip inside gzip as readily.
    const std::string twice = tar::gzip(make_archive({file("a.toml", "a")}));
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(twice); }), "archive is compressed more than once");
    // Three layers of gzip give the same message as two.
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(tar::gzip(twice)); }), "archive is compressed more than once");

    const std::string whole = make_archive({file("a.toml", std::string(100000, 'a'))});
    // Which message a cut stream gives depends on where the cut falls, so the check asks for an
    // error and not for its text.
    EXPECT_NE(error_of([&] { workcopy::unpack_archive(whole.substr(0, whole.size() / 2)); }), "no error");
    std::string corrupt = whole;
    // Flips four bits of one byte in the middle of the compressed data; the length stays right, so
    // the damage has to be noticed from the content.
    corrupt[corrupt.size() / 2] ^= 0x55;
    EXPECT_NE(error_of([&] { workcopy::unpack_archive(corrupt); }), "no error");
}

TEST(UnpackArchive, StopsAtItsBounds) {
    // The bound on bytes holds the whole tar stream, headers included.
    const std::string stream = tar::member("layers/d", '5') + tar::member("a.toml", '0', std::string(100, 'a')) +
                               tar::member("b.toml", '7', std::string(100, 'b')) + tar::end();
    const std::string bytes = tar::gzip(stream);
    // The stream is 512 bytes for the directory, 1024 for each of the two files and 1024 for the
    // end, 3584 in all. Both limits are inclusive, and 3 entries are needed though a single file
    // is kept, because skipped ones count as well.
    EXPECT_EQ(workcopy::unpack_archive(bytes, {3, stream.size()}).size(), 1u);
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(bytes, {2, stream.size()}); }),
              "archive holds more than 2 entries");
    // One byte less than the stream needs is already too little, even though the kept content is
    // just 100 bytes.
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(bytes, {3, stream.size() - 1}); }),
              "archive unpacks to more than 3583 bytes");
    // The default for bytes is 256 MiB.
    EXPECT_EQ(workcopy::ArchiveLimits{}.bytes, 256u << 20);
    EXPECT_EQ(workcopy::ArchiveLimits{}.entries, 1'000'000u);
}

// Combines the gtest fixture with the command fixture, whose routes answer the client's calls and
// whose requests() lists the paths that were asked for.
class RevisionRequests : public ::testing::Test, public testing::CommandFixture {};

TEST_F(RevisionRequests, ReadTheLatestRevisionNumber) {
    std::string reply;
    // The handler captures the reply by reference, so one route serves every case: each loop below
    // changes the string before it makes the call.
    routes.on(api::Method::Get, "/api/v1/spec/revisions/latest",
              [&](const cv_test::Call&) { return cv_test::reply(200, reply); });
    const auto& client = env().client();

    // Any signed 64-bit integer is accepted, negative ones included; INT64_MAX is the upper edge.
    const std::pair<std::string, std::int64_t> good[] = {
        {R"({"revision": 17, "at": "x"})", 17}, {R"({"revision": -4})", -4},
        {R"({"revision": 9223372036854775807})", INT64_MAX}};
    for (const auto& [body, want] : good) {
        reply = body;
        EXPECT_EQ(workcopy::latest_revision(client), want) << body;
    }
    // No value is converted: a number in quotes, a fraction and 9223372036854775808, one past
    // INT64_MAX, are refused and not rounded or wrapped. The reply is quoted without its spaces,
    // as it is written anew. In the long case 23 characters come before the x run, so 233 of them
    // fill the quote to 256 before the ellipsis.
    const std::pair<std::string, std::string> bad[] = {
        {R"({"revision": "17"})", R"(no revision in {"revision":"17"})"},
        {R"({"rev": 1})", R"(no revision in {"rev":1})"},
        {R"({"revision": null})", R"(no revision in {"revision":null})"},
        {R"({"revision": 1.5})", R"(no revision in {"revision":1.5})"},
        {R"({"revision": 9223372036854775808})", R"(no revision in {"revision":9223372036854775808})"},
        {"[17]", "GET https://api.test/api/v1/spec/revisions/latest: the reply is not a JSON object; check the "
                 "server URL and any proxy on the way"},
        // A long reply is quoted in part, a list or object in it whole.
        {R"({"revision": [1, 2], "z": ")" + std::string(10000, 'x') + R"("})",
         R"(no revision in {"revision":[1,2],"z":")" + std::string(233, 'x') + "\u2026"},
    };
    for (const auto& [body, message] : bad) {
        reply = body;
        EXPECT_EQ(error_of([&] { workcopy::latest_revision(client); }), message) << body;
    }
}

TEST_F(RevisionRequests, FetchTheArchiveOfARevision) {
    const std::string archive = make_archive({file("layers/a.toml", "a")});
    routes.on(api::Method::Get, "/api/v1/spec/revisions/12/archive",
              [&](const cv_test::Call&) { return cv_test::reply(200, archive, "application/gzip"); });
    // The number goes into the path as it is, so -1 reaches the server, and it is the server's
    // problem reply that decides.
    routes.on(api::Method::Get, "/api/v1/spec/revisions/-1/archive", [](const cv_test::Call&) {
        return cv_test::reply(404, R"({"title": "Not Found", "detail": "no revision -1", "code": "revision.not_found"})",
                              "application/problem+json");
    });
    EXPECT_EQ(workcopy::fetch_revision(env().client(), 12), (FileMap{{"layers/a.toml", "a"}}));
    // Checked before the failing call adds its own request: fetching a given revision takes one
    // call and does not ask for the latest first.
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/spec/revisions/12/archive"});
    // The message is made from the problem's status, detail and code; the detail takes the place
    // of the title "Not Found".
    EXPECT_EQ(error_of([&] { workcopy::fetch_revision(env().client(), -1); }),
              "404 no revision -1 (revision.not_found)");
}

}  // namespace
}  // namespace va_deveziru
