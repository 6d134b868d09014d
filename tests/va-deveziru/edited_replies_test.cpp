// Replies printed with members set or dropped, the other members written from
// their held text: each prints as `output::print_json` prints the reply's
// value edited whole.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/random_pages.hpp"
#include "cmds_testing.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;

class EditedReplies : public testing::CommandFixture, public ::testing::Test {};

// `text` with blanks of every kind put now and then where JSON allows them:
// after an opening bracket or brace, a comma or a colon, before a closing
// one.
std::string with_blanks(const std::string& text, std::mt19937& random) {
    static constexpr std::string_view blanks[] = {" ", "\n", "\t ", "\r\n  "};
    std::string out;
    bool in_text = false;
    bool escaped = false;
    for (const char c : text) {
        const bool closing = !in_text && (c == '}' || c == ']');
        if (closing && random() % 3 == 0) out += blanks[random() % 4];
        out += c;
        if (in_text) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_text = false;
            continue;
        }
        if (c == '"') in_text = true;
        else if ((c == '{' || c == '[' || c == ',' || c == ':') && random() % 3 == 0) out += blanks[random() % 4];
    }
    return out;
}

// The reply's value edited whole: the elements' members, then the top-level
// members in turn.
json edited_whole(const std::string& body, const std::vector<cmds::MemberEdit>& members,
                  const cmds::ElementEdits& elements) {
    json value = api::parse_body(body);
    if (!value.is_object()) return value;
    if (elements.drops && value.contains(elements.list) && value[elements.list].is_array()) {
        std::size_t number = 0;
        for (json& element : value[elements.list]) {
            if (element.is_object()) {
                json kept = json::object();
                for (auto it = element.begin(); it != element.end(); ++it)
                    if (!elements.drops(number, it.key())) kept[it.key()] = it.value();
                element = std::move(kept);
            }
            ++number;
        }
    }
    for (const cmds::MemberEdit& edit : members) {
        if (edit.value != nullptr) value[std::string(edit.name)] = *edit.value;
        else value.erase(std::string(edit.name));
    }
    return value;
}

// Random replies (members named twice, values of every kind, lists of
// objects, numbers only nlohmann-json reads, blanks anywhere) and odd ones,
// each with random edits: names before, between, after and equal to the
// reply's own, set and dropped (some twice, some missing), and members
// dropped from the elements of a list.
TEST_F(EditedReplies, PrintAsTheValueEditedWhole) {
    const std::vector<std::string> names{"evidence", "files", "id", "m", "screenshot", "token", "~x", ""};
    const std::vector<std::string> nested{"data", "text", "part", "idx", "kind", "b"};
    const std::vector<std::string> edited{"",  "a",     "evidence", "evidence_files", "files", "id",
                                          "m", "token", "zz",       "~x",             "\xc3\xa9"};
    const std::vector<json> values{nullptr,
                                   json::array(),
                                   json::object(),
                                   1,
                                   -2.5,
                                   "t\xc3\xa9xt \x1b",
                                   "bad \xff",
                                   json::array({"a/b.txt", "c"}),
                                   json{{"b", {1, 2}}, {"a", nullptr}}};
    std::vector<std::string> bodies{"{}", " { } ", "null", "[1,{\"data\":1}]", "\"text\"", "7",
                                    R"({"a":1,"a":2})", R"({"evidence":[{"data":1},{"data":2,"b":3}]})",
                                    R"({"x":18446744073709551616,"evidence":[{"text":"t","b":1}]})",
                                    R"({ "evidence" : [ { "text" : "t" , "b" : 1 } , 3 , { "data" : 1 } ] , "b" : 2 })",
                                    R"({"k\"":1,"id":2,"k\\":3})",
                                    R"({"evidence":[{"data":1}],"evidence":[{"data":2,"text":3},{"b":1,"data":4}]})",
                                    R"({"evidence":[{"data":1,"data":2}],"evidence":{"data":5}})",
                                    R"({"evidence":[{"data":1},{"b":2,"text":"t","data":[1],"b":3,"text":4}]})"};
    std::mt19937 random(7);
    for (unsigned seed = 1; seed <= 120; ++seed) {
        cv_test::RandomPages pages(seed, names, nested);
        std::string body = pages.record();
        if (seed % 3 == 0) body = with_blanks(body, random);
        bodies.push_back(std::move(body));
    }
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        const std::string& body = bodies[b];
        for (unsigned round = 0; round < 4; ++round) {
            std::vector<cmds::MemberEdit> members;
            for (std::size_t n = random() % 4; n != 0; --n) {
                const std::string& name = edited[random() % edited.size()];
                const std::size_t value = random() % (values.size() + 2);
                members.push_back({name, value < values.size() ? &values[value] : nullptr});
            }
            cmds::ElementEdits elements;
            if (round % 2 == 1) {
                const unsigned every = 1 + random() % 3;
                elements = {"evidence", [every](std::size_t element, std::string_view name) {
                                return element % every == 0 && (name == "data" || name == "text");
                            }};
            }
            out.clear();
            output::print_json(env(true).streams(), edited_whole(body, members, elements));
            const std::string whole = out.str();
            out.clear();
            cmds::print_edited_json(env(true), body, members, elements);
            ASSERT_EQ(out.str(), whole) << "body " << b << " round " << round << ":\n" << body.substr(0, 800);
        }
    }
}

}  // namespace
}  // namespace va_deveziru
