#pragma once

// The reference reading of a paged list: every page parsed whole and their
// items put together, the last page's other members around them. The lists
// printed page by page must read as the views of this.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"

namespace cv_test {

// The "next_cursor" of a list page read whole, when that is a text.
inline std::optional<std::string> next_cursor(const nlohmann::json& page) {
    if (!page.is_object()) return std::nullopt;
    const auto cursor = page.find("next_cursor");
    if (cursor == page.end() || !cursor->is_string()) return std::nullopt;
    return cursor->get_ref<const std::string&>();
}

// Every page of the list at `path`, following "next_cursor": the last page's
// object with "items" holding the items of every page and "next_cursor"
// null. Fails as `api::for_each_page_body` does.
inline nlohmann::json combined_pages(const va_deveziru::api::ApiClient& client, std::string_view path) {
    namespace api = va_deveziru::api;
    using nlohmann::json;
    json items = json::array();
    json last;
    api::for_each_page_body(client, path, [&](std::string_view body) -> std::optional<std::string> {
        json page = api::parse_body(body);
        if (!page.is_object()) throw api::NotAListPage();
        // No "items", or null ones, is a list page without items.
        if (auto found = page.find("items"); found != page.end()) {
            if (found->is_array()) {
                for (auto& item : *found) items.push_back(std::move(item));
            } else if (!found->is_null()) {
                throw api::NotAListPage();
            }
        }
        std::optional<std::string> next = next_cursor(page);
        last = std::move(page);
        return next;
    });
    last["items"] = std::move(items);
    last["next_cursor"] = nullptr;
    return last;
}

}  // namespace cv_test
