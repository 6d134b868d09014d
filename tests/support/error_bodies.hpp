#pragma once

// The bodies a server may answer a failed call with, and what the client
// read of one when it built the body whole: the reference its error, and
// its `-o json` output, are held to.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/diagnostic.hpp"
#include "random_pages.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/output/output.hpp"

namespace cv_test {

// An error's reading of a body as it was when the body was built whole.
struct WholeProblem {
    std::string code;
    std::string title;
    std::optional<std::string> detail;
    std::vector<cv_spec::Diagnostic> diagnostics;
    nlohmann::json body;
    std::string message;
    // What `-o json` printed of it.
    std::string printed;
};

inline WholeProblem whole_problem(std::uint16_t status, std::string_view text) {
    using nlohmann::json;
    WholeProblem out;
    out.body = va_deveziru::api::parse_body(text);
    const json& body = out.body;
    const auto string_member = [&](const char* name) -> std::optional<std::string> {
        if (!body.is_object()) return std::nullopt;
        auto it = body.find(name);
        if (it == body.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    out.code = string_member("code").value_or("");
    out.title = string_member("title").value_or("HTTP " + std::to_string(status));
    out.detail = string_member("detail");
    if (!out.detail && body.is_string() && !body.get_ref<const std::string&>().empty()) {
        out.detail = body.get<std::string>();
    }
    if (body.is_object()) {
        if (auto it = body.find("diagnostics"); it != body.end()) {
            try {
                out.diagnostics = cv_spec::Diagnostic::list_from_json(*it);
            } catch (const std::exception&) {
            }
        }
    }
    out.message = std::to_string(status) + " " +
                  cv_core::text::excerpt(out.detail ? *out.detail : out.title) +
                  (out.code.empty() ? "" : " (" + cv_core::text::excerpt(out.code) + ")");
    out.printed = va_deveziru::output::pretty_json(body) + "\n";
    return out;
}

// A random body of a failed call: mostly a problem object whose code,
// title, detail and findings are of every kind, named twice, among other
// members holding lists and records; now and then a body that is no JSON
// (an HTML page, a cut one, invalid UTF-8, nested too deep), one that is
// JSON of another type, empty, or opening with a byte-order mark, or a NUL
// cutting it short.
inline std::string error_body(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // A text of `bytes` and more, of characters of one to four bytes and
    // escapes, so that an excerpt may end in any of them.
    const auto long_text = [&](std::size_t bytes) {
        static const char* const pieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", R"(\n)",
                                             R"(\u00e9)", R"(\")", R"(\u0000)", R"(\ud83d\ude00)"};
        std::string text = "\"";
        while (text.size() < bytes) text += pieces[pick(std::size(pieces))];
        return text + "\"";
    };
    const auto text_value = [&]() -> std::string {
        static const char* const values[] = {R"("changeset.closed")", R"("")", R"("c\u00e9\n\u001b[2J")", "7", "null",
                                             R"({"a":1})", "[1,2]", "true", R"("tab\there")", R"("x\u0000y")"};
        // Past an excerpt, now and then past what an error keeps of a text.
        if (pick(6) == 0) return long_text(pick(4) == 0 ? 70000 : 200 + pick(120));
        return values[pick(std::size(values))];
    };
    const auto finding = [&]() -> std::string {
        static const char* const findings[] = {
            R"({"level":"spec","severity":"error","code":"spec.x","message":"bad name","file":"a.toml","line":3})",
            R"({"level":"schema","severity":"warning","code":"c","message":"m","host":"h","x":[1,{"y":2}]})",
            R"({"message":"first","level":"sandbox","severity":"info","code":"c","message":"second"})",
            R"({"level":{"syntax":null},"severity":"error","code":"c","message":"m","agent_kind":"vector"})",
            R"(["spec","error","c","m"])",
            R"({"level":"spec","severity":"error","code":"c"})",
            R"({"level":"Spec","severity":"error","code":"c","message":"m"})",
            R"({"level":"spec","severity":"error","code":"c","message":"m","line":-1})"};
        // Mostly findings that read: one that does not drops them all.
        if (pick(6) != 0) return findings[pick(4)];
        return pick(2) == 0 ? list_element(static_cast<unsigned>(pick(64))) : findings[pick(std::size(findings))];
    };
    const auto findings = [&]() -> std::string {
        switch (pick(6)) {
            case 0: return "null";
            case 1: return "{}";
            case 2: return record_with_lists(seed, {{"diagnostics"}}, {"level", "code"}, {"level", "message"});
            default: {
                std::string list = "[";
                for (std::size_t n = pick(5); n != 0; --n) list += (list.size() > 1 ? "," : "") + finding();
                return list + "]";
            }
        }
    };

    std::string body;
    const std::size_t shape = pick(20);
    if (shape < 13) {
        // A problem among a random record's members, each of its own named
        // once or twice, anywhere.
        std::vector<std::string> members;
        static const char* const names[] = {"code", "title", "detail", "diagnostics"};
        for (const char* name : names) {
            for (std::size_t n = pick(3); n != 0; --n) {
                const std::string value = std::string_view(name) == "diagnostics" ? findings() : text_value();
                members.push_back("\"" + std::string(name) + "\":" + value);
            }
        }
        const std::string others =
            record_with_lists(seed, {{"errors"}, {"log", "items"}}, {"type", "status", "detail", "code"},
                              {"level", "message", "code"});
        members.push_back(others.substr(1, others.size() - 2));
        std::shuffle(members.begin(), members.end(), random);
        body = "{";
        for (const std::string& member : members) {
            if (member.empty()) continue;
            body += (body.size() > 1 ? "," : "") + member;
        }
        body += "}";
        if (pick(6) == 0) body = " \n" + body + "\t ";
    } else {
        switch (shape) {
            case 13:
                body = "<html><body><h1>502 Bad Gateway</h1>\n<p>\"nginx\" \x1b[2J\xff\xfe t\xc3\xa9</p></body></html>";
                break;
            case 14: body = pick(2) == 0 ? "" : " \r\n"; break;
            case 15: body = pick(2) == 0 ? long_text(300) : text_value(); break;
            case 16: body = std::string(pick(2) == 0 ? "[1,{\"code\":\"c\"}]" : "-12.5e3"); break;
            case 17: {
                // Nested past what a reply may be.
                const std::size_t depth = 500 + pick(40);
                body = R"({"code":"deep","detail":)" + std::string(depth, '[') + "1" + std::string(depth, ']') + "}";
                break;
            }
            case 18: body = R"({"title":"T","detail":"caf)" "\xc3" R"(","code":"x"})"; break;
            default: body = R"({"title":"cut","log":[1,2,)"; break;
        }
    }
    // A NUL after the value (read up to it) or within it (no JSON), and a
    // byte-order mark before it.
    if (const std::size_t odd = pick(12); odd == 0) {
        body += std::string("\0{\"code\":\"after\"}", 17);
    } else if (odd == 1 && !body.empty()) {
        body.insert(pick(body.size()), 1, '\0');
    } else if (odd == 2) {
        body.insert(0, "\xEF\xBB\xBF");
    }
    return body;
}

}  // namespace cv_test
