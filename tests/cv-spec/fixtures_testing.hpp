#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The spec texts among the fixtures.
inline std::vector<std::string> spec_fixture_texts() {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CV_TEST_DATA)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".toml") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}

// `rounds` texts made from `text` by one to three edits each, as `random`
// picks them: a line taken out, repeated, or put in or replaced by one of
// `lines`. None when `text` has no lines.
inline std::vector<std::string> edited_texts(const std::string& text, const std::vector<std::string>& lines,
                                             std::mt19937& random, int rounds = 25) {
    std::vector<std::string> original;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) original.push_back(line);
    std::vector<std::string> texts;
    for (int round = 0; round < rounds && !original.empty(); ++round) {
        std::vector<std::string> edited = original;
        for (unsigned edit = 0, edits = 1 + random() % 3; edit < edits && !edited.empty(); ++edit) {
            const std::size_t at = random() % edited.size();
            const std::string& put = lines[random() % lines.size()];
            switch (random() % 4) {
                case 0: edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at)); break;
                case 1: edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), put); break;
                case 2: edited[at] = put; break;
                default: edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), edited[random() % edited.size()]);
            }
        }
        std::string joined;
        for (const std::string& line : edited) joined += line + "\n";
        texts.push_back(std::move(joined));
    }
    return texts;
}
