/*
 * Key check and throwing helper for readers that take tables apart by hand.
 */
#include "cv-spec/hand_read.hpp"

#include <algorithm>

#include "cv-core/text.hpp"

namespace cv_spec::objects {

using nlohmann::json;

void refuse(std::string message) { throw cv_core::Error(std::move(message)); }

const json& check_table_keys(const json& value, std::initializer_list<std::string_view> allowed) {
    if (!value.is_object()) refuse("expected a table");
    // The JSON object keeps its keys sorted, so with several unknown keys the one named does not
    // depend on input order.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
            refuse("unknown field " + cv_core::text::quoted(it.key()));
        }
    }
    return value;
}

}  // namespace cv_spec::objects
