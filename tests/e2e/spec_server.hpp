#pragma once

// A fake API that serves spec revisions as real .tar.gz archives made by
// GNU tar, the change sets a working copy may name, the rule text, single
// files of a revision and the revision history, with the built program run
// against it in real temporary directories.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "../support/temp_dir.hpp"
#include "run_binary.hpp"
#include "va-deveziru/cmds/archive.hpp"
#include "va-deveziru/cmds/workcopy.hpp"

namespace corvcli::e2e {

using Tree = std::map<std::string, std::string>;

// Every regular file below `dir` (hidden ones too), keyed by relative path.
inline Tree snapshot(const std::filesystem::path& dir) {
    Tree out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && !it->is_symlink()) {
            out[std::filesystem::relative(it->path(), dir).string()] = testing::read_text(it->path());
        }
    }
    return out;
}

// Runs a shell command line; fails the test when it does not exit 0.
inline void shell(const std::string& line) {
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// A gzip-compressed tar of `files` made by GNU tar in `format` ("gnu" or
// "pax"), member names as given (no "./").
inline std::string tar_gz(const Tree& files, const std::string& format) {
    cv_test::TempDir dir;
    std::string names;
    for (const auto& [path, text] : files) {
        dir.write("tree/" + path, text);
        names += " '" + path + "'";
    }
    std::filesystem::create_directories(dir / "tree");
    const auto out = dir / "out.tar.gz";
    shell("tar --format=" + format + " -czf '" + out.string() + "' -C '" + (dir / "tree").string() + "'" +
          (files.empty() ? std::string(" --files-from=/dev/null") : names));
    return testing::read_text(out);
}

// A working copy at `root` holding revision `revision` of `files`, packed by
// GNU tar and unpacked as `spec pull` unpacks a revision archive.
inline void check_out(const std::filesystem::path& root, const Tree& files, std::int64_t revision) {
    va_deveziru::workcopy::checkout(root, va_deveziru::workcopy::unpack_archive(tar_gz(files, "gnu")), revision);
}

class SpecServer : public ::testing::Test {
protected:
    SpecServer() {
        auto& s = api.server();
        s.Get("/api/v1/spec/revisions/latest", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            res.set_content(nlohmann::json{{"revision", latest}}.dump(), "application/json");
        });
        s.Get(R"(/api/v1/spec/revisions/(-?\d+)/archive)", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            const auto found = archives.find(std::stoll(req.matches[1].str()));
            if (found == archives.end()) return not_found(res);
            res.set_content(found->second, "application/gzip");
        });
        s.Get(R"(/api/v1/spec/revisions/(-?\d+)/files)", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            const auto revision = revisions.find(std::stoll(req.matches[1].str()));
            if (revision == revisions.end()) return not_found(res);
            const auto file = revision->second.find(req.get_param_value("path"));
            if (file == revision->second.end()) return not_found(res);
            res.set_content(file->second, "application/toml");
        });
        s.Get(R"(/api/v1/spec/revisions/(-?\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            if (!revisions.contains(std::stoll(req.matches[1].str()))) return not_found(res);
            res.set_content(nlohmann::json{{"revision", std::stoll(req.matches[1].str())}}.dump(), "application/json");
        });
        s.Get("/api/v1/spec/revisions", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            res.set_content(history.dump(), "application/json");
        });
        s.Get("/api/v1/spec/history", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            res.set_content(history.dump(), "application/json");
        });
        s.Get(R"(/api/v1/change-sets/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            const auto found = change_sets.find(req.matches[1].str());
            if (found == change_sets.end()) return not_found(res);
            res.set_content(found->second.dump(), "application/json");
        });
        s.Get("/api/v1/spec/rules", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            const std::lock_guard lock(mutex);
            res.set_content(rules, "text/plain");
        });
        api.start();
        env["CORVCLI_SERVER"] = api.url();
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    static void not_found(httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"title":"not found","detail":"no such thing","code":"not_found"})",
                        "application/problem+json");
    }

    // Serves `files` as revision `revision`, archived by GNU tar in `format`.
    void publish(std::int64_t revision, const Tree& files, const std::string& format = "gnu") {
        const std::string body = tar_gz(files, format);
        const std::lock_guard lock(mutex);
        archives[revision] = body;
        revisions[revision] = files;
        latest = std::max(latest, revision);
    }

    Result run(std::vector<std::string> args, const std::filesystem::path& cwd) {
        seen.clear();
        return run_binary({std::move(args), "", env, cwd.string(), std::nullopt});
    }

    // The target of each request of the last run.
    std::vector<std::string> sent() const { return seen.targets(); }

    cv_test::TempDir home;
    cv_test::TempDir work;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
    std::mutex mutex;  // guards what the handlers serve
    std::int64_t latest = 0;
    std::map<std::int64_t, std::string> archives;
    std::map<std::int64_t, Tree> revisions;
    std::map<std::string, nlohmann::json> change_sets;
    nlohmann::json history = nlohmann::json::object();
    std::string rules;
    // Last, so its handlers stop before the state they read goes.
    cv_test::FakeServer api;
};

}  // namespace corvcli::e2e
