/*
 * Carries finished text to a command's two writers. Text for standard output is passed on at once
 * or gathered by `TextOut` until a part is full, and a failed write there reaches the caller,
 * while failures on standard error are swallowed. The result printers choose by `s.json` between
 * JSON and a sanitized line, and return 0 once the write has gone through.
 */
#include "va-deveziru/output/output.hpp"

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

using nlohmann::json;

void write_out(const Streams& s, std::string_view text) { s.out.write_all(text); }

void TextOut::add(std::string_view text) {
    if (text.size() >= part_size) {
        // What was gathered earlier goes out first, or the large text would overtake it.
        write_part();
        write_out(s_, text);
        return;
    }
    text_ += text;
    if (text_.size() >= part_size) write_part();
}

void TextOut::add_sanitized(std::string_view text) {
    detail::append_sanitized(text_, text, detail::Lines::keep);
    if (text_.size() >= part_size) write_part();
}

void TextOut::write_part() {
    if (text_.empty()) return;
    write_out(s_, text_);
    // Not reached when the write throws: the text is then still held.
    text_.clear();
}

void writeln_out(const Streams& s, std::string_view text) {
    s.out.write_all(text);
    s.out.write_all("\n");
}

void err_line(const Streams& s, std::string_view text) noexcept {
    try {
        s.err.write_all(text);
    } catch (...) {
    }
    // A try of its own, so the line break is still attempted after the text has failed.
    try {
        s.err.write_all("\n");
    } catch (...) {
    }
}

void print_json(const Streams& s, const json& value) {
    std::string text = pretty_json(value);
    text += '\n';
    s.out.write_all(text);
}

// The result texts below are made terminal-safe here as well: most hold a
// name or id from the reply or the command line.
ExitStatus print_ok(const Streams& s, const json& reply, std::string_view text) {
    if (!s.json)
        writeln_out(s, sanitize(text));
    else if (reply.is_null())
        print_json(s, json{{"ok", true}});
    else
        print_json(s, reply);
    return 0;
}

ExitStatus print_message(const Streams& s, std::string_view text) {
    if (s.json)
        print_json(s, json{{"message", text}, {"ok", true}});
    else
        writeln_out(s, sanitize(text));
    return 0;
}

ExitStatus print_json_or_text(const Streams& s, const json& value, std::string_view text) {
    if (s.json)
        print_json(s, value);
    else
        writeln_out(s, sanitize(text));
    return 0;
}

std::string trim_newline(std::string_view text) {
    // The longer ending is tested first, or "a\r\n" would keep its "\r". Just one ending goes:
    // "a\n\n" becomes "a\n".
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace va_deveziru::output
