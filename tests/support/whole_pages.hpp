#pragma once

// The reference reading of a list's pages in a view: each page parsed whole
// by nlohmann-json and each item handed to the list whole, whatever its
// rows read of it. The list reading its pages as they come must print
// alike.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/views/paged.hpp"

namespace cv_test {

// Hands `list` the items of each of `pages`, built whole.
inline void add_pages_whole(va_deveziru::render::PagedList& list, const std::vector<std::string>& pages) {
    static constexpr std::array<std::string_view, 1> items{"items"};
    for (const std::string& page : pages) {
        const nlohmann::json whole = nlohmann::json::parse(page);
        list.add_elements(va_deveziru::render::ValueLists(whole), items);
    }
}

}  // namespace cv_test
