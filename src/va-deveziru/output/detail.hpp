#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Pieces shared by the output module's own source files.
namespace va_deveziru::output::detail {

void append_integer(std::string& out, std::int64_t v);
void append_integer(std::string& out, std::uint64_t v);
void append_float(std::string& out, double v);
// A JSON number as `json_text` writes it.
void append_number(std::string& out, const nlohmann::json& v);
// Whether a line feed stays (output::sanitize) or becomes a blank
// (output::one_line).
enum class Lines : bool { keep, join };
// `text` with terminal controls and bad UTF-8 replaced (see output::sanitize).
void append_sanitized(std::string& out, std::string_view text, Lines lines = Lines::keep);

// The elements of a non-empty list, or the members of an object, one after
// the other: the writers walk replies with a stack of these rather than by
// recursion.
class Elements {
public:
    explicit Elements(const nlohmann::json& value) {
        if (value.is_array()) {
            list_ = &value.get_ref<const nlohmann::json::array_t&>();
            element_ = list_->begin();
        } else {
            object_ = &value.get_ref<const nlohmann::json::object_t&>();
            member_ = object_->begin();
        }
    }

    bool is_object() const { return object_ != nullptr; }
    bool done() const { return list_ != nullptr ? element_ == list_->end() : member_ == object_->end(); }
    bool first() const { return list_ != nullptr ? element_ == list_->begin() : member_ == object_->begin(); }
    // The name of the next member of an object.
    const std::string& key() const { return member_->first; }
    const nlohmann::json& next() { return list_ != nullptr ? *element_++ : (member_++)->second; }

private:
    const nlohmann::json::array_t* list_ = nullptr;
    nlohmann::json::array_t::const_iterator element_;
    const nlohmann::json::object_t* object_ = nullptr;
    nlohmann::json::object_t::const_iterator member_;
};

}  // namespace va_deveziru::output::detail
