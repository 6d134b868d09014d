// Revision archives: unpacking a gzip-compressed tar in memory, and the two
// requests that find the latest revision and fetch one.

#include "va-deveziru/cmds/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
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
    std::string content;
    unsigned type = AE_IFREG;
    std::string link;  // symbolic link target, or hard link target for a file
};
Entry file(std::string path, std::string content) { return {std::move(path), std::move(content), AE_IFREG, ""}; }
Entry dir(std::string path) { return {std::move(path), "", AE_IFDIR, ""}; }

la_ssize_t append_to(struct archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// A pax tar of `entries`, gzip-compressed unless `gzip` is false.
std::string make_archive(const std::vector<Entry>& entries, bool gzip = true) {
    std::string out;
    struct archive* a = archive_write_new();
    if (gzip) archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // No zero padding after the gzip stream, so cutting the body cuts data.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, append_to, nullptr);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFREG && !e.link.empty()) archive_entry_set_hardlink(entry, e.link.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.type == AE_IFREG ? e.content.size() : 0));
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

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
    EXPECT_EQ(workcopy::unpack_archive(bytes), (FileMap{{"Layers/Straße/été.toml", "u"},
                                                        {"layers/a.toml", "a = 2\n"},
                                                        {std::string(150, 'n') + ".toml", "long"},
                                                        {"routes/b.toml", "b = 1\n"}}));
    EXPECT_TRUE(workcopy::unpack_archive(make_archive({})).empty());
    EXPECT_TRUE(workcopy::unpack_archive(make_archive({dir("layers"),
                                                       dir("../x.toml"),
                                                       {"x.toml", "", AE_IFLNK, "/etc/passwd"}}))
                    .empty());
}

TEST(UnpackArchive, RefusesFilesOutsideTheSpecTree) {
    for (const char* path : {"./layers/a.toml", "/layers/a.toml", "layers/../a.toml", "README.md",
                             "layers\\a.toml", ".corvane/base.json"}) {
        EXPECT_EQ(error_of([&] { workcopy::unpack_archive(make_archive({file("ok.toml", "x"), file(path, "x")})); }),
                  std::string("archive contains an invalid path ") + path);
    }
}

TEST(UnpackArchive, RefusesContentThatIsNotText) {
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(make_archive({file("a.toml", "bad \xfe")})); }),
              "stream did not contain valid UTF-8");
}

TEST(UnpackArchive, RefusesBodiesThatAreNoGzippedTar) {
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive("plain text"); }), "archive is not gzip data");
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(""); }), "archive is not gzip data");
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(make_archive({file("a.toml", "a")}, false)); }),
              "archive is not gzip data");

    const std::string whole = make_archive({file("a.toml", std::string(100000, 'a'))});
    EXPECT_NE(error_of([&] { workcopy::unpack_archive(whole.substr(0, whole.size() / 2)); }), "no error");
    std::string corrupt = whole;
    corrupt[corrupt.size() / 2] ^= 0x55;
    EXPECT_NE(error_of([&] { workcopy::unpack_archive(corrupt); }), "no error");
}

TEST(UnpackArchive, StopsAtItsBounds) {
    const std::string bytes =
        make_archive({dir("d"), file("a.toml", std::string(100, 'a')), file("b.toml", std::string(100, 'b'))});
    // Paths count too: "a.toml" and "b.toml" are 6 bytes each.
    EXPECT_EQ(workcopy::unpack_archive(bytes, {3, 212}).size(), 2u);
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(bytes, {2, 212}); }), "archive holds more than 2 entries");
    EXPECT_EQ(error_of([&] { workcopy::unpack_archive(bytes, {3, 211}); }), "archive unpacks to more than 211 bytes");
    EXPECT_EQ(workcopy::ArchiveLimits{}.bytes, 1u << 30);
    EXPECT_EQ(workcopy::ArchiveLimits{}.entries, 1'000'000u);
}

class RevisionRequests : public ::testing::Test, public testing::CommandFixture {};

TEST_F(RevisionRequests, ReadTheLatestRevisionNumber) {
    std::string reply;
    routes.on(api::Method::Get, "/api/v1/spec/revisions/latest",
              [&](const cv_test::Call&) { return cv_test::reply(200, reply); });
    const auto& client = env().client();

    const std::pair<std::string, std::int64_t> good[] = {
        {R"({"revision": 17, "at": "x"})", 17}, {R"({"revision": -4})", -4},
        {R"({"revision": 9223372036854775807})", INT64_MAX}};
    for (const auto& [body, want] : good) {
        reply = body;
        EXPECT_EQ(workcopy::latest_revision(client), want) << body;
    }
    const std::pair<std::string, std::string> bad[] = {
        {R"({"revision": "17"})", R"(no revision in {"revision":"17"})"},
        {R"({"rev": 1})", R"(no revision in {"rev":1})"},
        {R"({"revision": null})", R"(no revision in {"revision":null})"},
        {R"({"revision": 1.5})", R"(no revision in {"revision":1.5})"},
        {R"({"revision": 9223372036854775808})", R"(no revision in {"revision":9223372036854775808})"},
        {"[17]", "no revision in [17]"},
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
    routes.on(api::Method::Get, "/api/v1/spec/revisions/-1/archive", [](const cv_test::Call&) {
        return cv_test::reply(404, R"({"title": "Not Found", "detail": "no revision -1", "code": "revision.not_found"})",
                              "application/problem+json");
    });
    EXPECT_EQ(workcopy::fetch_revision(env().client(), 12), (FileMap{{"layers/a.toml", "a"}}));
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/spec/revisions/12/archive"});
    EXPECT_EQ(error_of([&] { workcopy::fetch_revision(env().client(), -1); }),
              "404 no revision -1 (revision.not_found)");
}

}  // namespace
}  // namespace va_deveziru
