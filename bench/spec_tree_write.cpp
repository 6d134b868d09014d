// Writes a working copy of generated spec files for the whole-check
// comparison (spec_check_compare.sh): `count` files as a user leaves them
// after editing (comments, blank lines, keys moved and spaced out, literal
// strings, some files with CRLF line ends), beside the base tree holding each
// file's canonical text, as a pull leaves it. A few files carry a syntax,
// schema or validation fault; some are changed, added or deleted against the
// base.
//
// Run: build/bench/spec-tree-write DIR [COUNT]   (COUNT defaults to 5000)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "spec_tree.hpp"
#include "cv-core/fs.hpp"
#include "cv-spec/file.hpp"

namespace {

namespace stdfs = std::filesystem;
using cv_bench::spec_tree::n;

// A small deterministic generator, so every run writes the same tree.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    bool one_in(std::uint64_t sides) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state_ >> 33) % sides == 0;
    }

private:
    std::uint64_t state_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_key_line(const std::string& line) {
    return !line.empty() && line[0] != '#' && line[0] != '[' && line.find(" = ") != std::string::npos;
}

// A bare key without dots: two such lines of one table may change places.
bool is_plain_key_line(const std::string& line) {
    if (!is_key_line(line)) return false;
    const std::string key = line.substr(0, line.find(" = "));
    return key.find_first_of(".\"'") == std::string::npos;
}

// The same document as someone would write it by hand.
std::string noisy(const std::string& text, std::size_t seed) {
    Dice dice(seed);
    std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (is_plain_key_line(lines[i]) && is_plain_key_line(lines[i + 1]) && dice.one_in(4)) {
            std::swap(lines[i], lines[i + 1]);
            ++i;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line[0] == '[') {
            if (dice.one_in(2)) out += "\n# section " + n(i) + " of the file\n";
            if (dice.one_in(3)) out += "\n";
        } else if (is_key_line(line)) {
            const std::size_t eq = line.find(" = ");
            std::string key = line.substr(0, eq);
            std::string value = line.substr(eq + 3);
            std::string comment;
            if (const std::size_t hash = value.find("  #"); hash != std::string::npos) {
                comment = value.substr(hash);
                value.erase(hash);
            }
            // A plain basic string as a literal one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
                value.find_first_of("\\'", 1) == std::string::npos && value.find('"', 1) == value.size() - 1 &&
                dice.one_in(3)) {
                value = "'" + value.substr(1, value.size() - 2) + "'";
            }
            if (dice.one_in(8)) out += "# about " + key + "\n";
            if (dice.one_in(5)) line = (dice.one_in(2) ? "  " : "\t") + key;
            else line = key;
            line += dice.one_in(3) ? "   =  " : " = ";
            line += value;
            if (comment.empty() && dice.one_in(6)) comment = "    # set by hand";
            line += comment;
            if (dice.one_in(10)) out += "\n";
        }
        if (dice.one_in(10)) line += "   ";
        out += line;
        out += '\n';
    }
    return out;
}

std::string replace_first(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void write(const stdfs::path& root, const std::string& path, const std::string& text) {
    const stdfs::path full = root / path;
    stdfs::create_directories(full.parent_path());
    cv_core::fs::write_file_atomic(full, text, {});
}

std::string canonical(const std::string& path, const std::string& text) {
    auto checked = cv_spec::file::check_canonical(path, text);
    if (!checked.ok()) throw std::runtime_error("generated file does not check: " + path);
    return *checked.value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: spec-tree-write DIR [COUNT]\n", stderr);
        return 2;
    }
    const stdfs::path root = argv[1];
    const std::size_t count = argc == 3 ? std::stoul(argv[2]) : 5000;
    const stdfs::path base = root / ".corvane" / "base";
    stdfs::create_directories(base);
    cv_core::fs::write_file_atomic(root / ".corvane" / "base.json", "{\n  \"revision\": 42\n}\n", {});
    std::size_t bytes = 0;
    const std::vector<cv_bench::spec_tree::SpecFile> files = cv_bench::spec_tree::generate_tree(count);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [path, text] = files[i];
        std::string edited = text;
        switch (i % 100) {
            case 37: edited += "broken = = 1\n"; break;
            case 59: edited = replace_first(edited, "[metadata]\n", "[metadata]\ncolour = \"blue\"\n"); break;
            case 83: edited = replace_first(edited, "name = \"", "name = \"Not A Name "); break;
            default:
                if (i % 50 == 14) edited = replace_first(edited, "\"5s\"", "\"7s\"");
        }
        std::string working = noisy(edited, i);
        const std::string before = edited == text ? working : noisy(text, i);
        if (canonical(path, before) == before) throw std::runtime_error("no noise in " + path);
        // Added files have no base.
        if (i % 250 != 5) write(base, path, canonical(path, before));
        if (i % 7 == 3) working = with_crlf(working);
        bytes += working.size();
        write(root, path, working);
    }
    // Base files the user has deleted.
    for (std::size_t i = 0; i < count / 250; ++i) {
        const std::string path = "layers/gone/g" + n(i) + ".toml";
        write(base, path, canonical(path, cv_bench::spec_tree::layer(i)));
    }
    std::printf("%zu files, %zu bytes\n", count, bytes);
    return 0;
}
