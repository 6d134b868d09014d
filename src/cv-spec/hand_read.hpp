#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-spec/read_error.hpp"

// Helpers of the readers that take Layer, Route and Template bodies and
// their instances apart by hand. Their faults are plain message texts,
// thrown as cv_core::Error; each level puts its own key in front
// ("spec: ", "uses: ") so the message leads to the key that failed.
namespace cv_spec::objects {

// The key check of a table read by hand: throws "expected a table" for a
// value that is no table, else "unknown field {}" (the key quoted) for the
// first key, in byte order, that is not in `allowed`. Gives the table.
const nlohmann::json& check_table_keys(const nlohmann::json& value, std::initializer_list<std::string_view> allowed);

// The entry of `table` under `key`, or null when there is none.
inline const nlohmann::json* find_key(const nlohmann::json& table, const char* key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &*it;
}

[[noreturn]] void refuse(std::string message);

// Runs `fn`; a failure of a record reader (its location form) or of a
// message-throwing reader comes back as `prefix` followed by its text.
template <class F>
decltype(auto) with_prefix(std::string_view prefix, F&& fn) {
    try {
        return std::forward<F>(fn)();
    } catch (const ReadError& e) {
        refuse(std::string(prefix) + e.text());
    } catch (const cv_core::Error& e) {
        refuse(std::string(prefix) + e.full_text());
    }
}

}  // namespace cv_spec::objects
