#include "di-rivuvid/import.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "cv-core/json.hpp"
#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-core/url.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/file.hpp"
#include "di-rivuvid/check.hpp"

namespace di_rivuvid::import {
namespace {

using nlohmann::json;
namespace text = cv_core::text;

// Searched for in lower-cased text, so the entries have to be lower case.
constexpr std::array<std::string_view, 7> password_words = {"password", "passwort", "passwd",    "pwd",
                                                            "kennwort", "mot de passe", "contrase\u00f1a"};
// Keys of a waitForElement step that are reported by name instead of being converted.
constexpr std::array<std::string_view, 4> condition_keys = {"operator", "count", "attributes", "properties"};

// The pointer refers into `object` and is valid only as long as that is. Null means no object or
// no such key; a key that holds JSON null still gives a pointer.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as missing, so a malformed recording does not make the JSON
// library throw.
std::optional<std::string> string_at(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string text_at(const json& object, std::string_view key) { return string_at(object, key).value_or(""); }

// U+2028 and U+2029 end a line in JavaScript, comments included.
std::string escape_js_line_ends(std::string s) {
    // Both characters share their first two UTF-8 bytes: E2 80 A8 is U+2028 and E2 80 A9 is
    // U+2029.
    for (std::size_t at = 0; (at = s.find("\xE2\x80", at)) != std::string::npos;) {
        if (at + 2 < s.size() && (s[at + 2] == '\xA8' || s[at + 2] == '\xA9')) {
            s.replace(at, 3, s[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            // Three bytes became six characters, and the search goes on behind them.
            at += 6;
        } else {
            // Some other character with the same two bytes, such as U+2026; moving past them keeps
            // find from returning the same place again.
            at += 2;
        }
    }
    return s;
}

// Recorded texts in a comment line: nothing may end the comment early.
std::string comment_safe(std::string_view s) {
    std::string out;
    // Besides the two separators escaped below, a line feed and a carriage return also end a "//"
    // comment.
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return escape_js_line_ends(std::move(out));
}

std::string compact_json(const json& value) {
    // An indent of -1 keeps the dump on one line, as a comment line needs. Invalid UTF-8 is
    // replaced, where the library's default would throw.
    return escape_js_line_ends(cv_core::json::sorted(value).dump(-1, ' ', false, json::error_handler_t::replace));
}

using cv_core::text::join;

std::string step_text(std::size_t number, std::string_view rest) {
    return "step " + std::to_string(number) + ": " + std::string(rest);
}

// A change step whose selectors name a password field, in any case.
bool is_password_step(const json& step) {
    const json* selectors = member(step, "selectors");
    // The selectors are searched as one text, so a word in a label, an id or an XPath counts
    // alike. A step without selectors is read as "null", which contains none of the words.
    const std::string folded = text::to_lower(selectors ? compact_json(*selectors) : "null");
    return std::any_of(password_words.begin(), password_words.end(),
                       [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

// A JSON integer from 1 to 2^64-1.
std::optional<std::uint64_t> positive_integer(const json* value) {
    if (!value) return std::nullopt;
    // is_number_integer() is true for unsigned values too, so this test has to come first, or
    // values above 2^63-1 would be read as signed. A float such as 800.0 passes neither test and
    // gives nothing.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n >= 1) return n;
    } else if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n >= 1) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The state of one conversion.
class ScriptBuilder {
public:
    // One entry per script line, only ever appended to: typed_values refers to lines by their
    // position here.
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
    std::vector<TypedValue> typed_values;
    // How often each step name was used so far.
    std::map<std::string, std::uint32_t, std::less<>> step_names;
    std::uint32_t dropped_passwords = 0;
    // Keeps the warning about input before the first navigation to one per import.
    bool warned_early_input = false;
    // Being a set, it drops repeated hosts and lists them in sorted order.
    std::set<std::string> hosts;
    // The URL of the first converted navigate step. While it is empty, locator steps count as
    // early input.
    std::optional<std::string> start_url;
    // Width and height; a later valid setViewport step replaces an earlier one.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> viewport;

    void push(std::string line) { lines.push_back(std::move(line)); }
    void warn(std::string warning) { warnings.push_back(std::move(warning)); }

    void add_host(std::string_view url) {
        if (auto host = cv_core::url::host(url)) hosts.insert(std::move(*host));
    }

    // The second step of a name is labelled "{name} (2)", the third "(3)".
    void step(const std::string& name) {
        // A new name starts at 0 and an existing count is left alone, so the increment gives 1 for
        // the first use, which keeps the plain name.
        auto it = step_names.try_emplace(name, 0).first;
        const std::uint32_t count = ++it->second;
        const std::string label = count == 1 ? name : name + " (" + std::to_string(count) + ")";
        push("");
        push("app.step(" + js_string(label) + ");");
    }

    // A step left as it was recorded, for the user to convert. A recorded
    // password stays out of the file here too.
    void note(std::size_t number, const json& step, std::string_view reason) {
        // Steps from another frame come here without passing through locator_step, so the password
        // test has to be made here as well.
        if (text_at(step, "type") == "change" && is_password_step(step)) {
            json hidden = step;
            if (hidden.contains("value")) hidden["value"] = "\u2026";
            ++dropped_passwords;
            push("// TODO(import): " + compact_json(hidden));
        } else {
            push("// TODO(import): " + compact_json(step));
        }
        warn(step_text(number, reason));
    }

    // When a step led to a new page, the script opens a step named after that page and waits for
    // its URL. An event without a URL opens the step but adds no wait.
    void follow_navigation(const std::optional<NavigationEvent>& event) {
        if (!event) return;
        step(page_name(event->title, event->url ? std::string_view(*event->url) : "page"));
        if (event->url) push("app.waitFor({ url: " + js_string(*event->url) + " });");
    }

    void locator_step(std::size_t number, const json& step, const std::string& type,
                      const std::optional<NavigationEvent>& event);
};

std::vector<SelectorCandidate> candidates_of(const json& step) {
    std::vector<SelectorCandidate> out;
    const json* selectors = member(step, "selectors");
    if (!selectors || !selectors->is_array()) return out;
    for (const json& selector : *selectors) {
        std::vector<std::string> parts;
        // A selector is either a list of parts or a single string. Parts that are not strings are
        // dropped, and a selector with none left is skipped.
        if (selector.is_array()) {
            for (const json& part : selector) {
                if (part.is_string()) parts.push_back(part.get<std::string>());
            }
        } else if (selector.is_string()) {
            parts.push_back(selector.get<std::string>());
        }
        if (!parts.empty()) out.push_back(convert_selector(parts));
    }
    // A lower rank is better, so the front becomes the locator used. The stable sort keeps the
    // recorded order among equal ranks.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    return out;
}

// Writes the lines for one step: the other selectors as a comment, then the command on the best
// one, then whatever the navigation adds. With no usable selector the step becomes a note and
// nothing else is written.
void ScriptBuilder::locator_step(std::size_t number, const json& step, const std::string& type,
                                 const std::optional<NavigationEvent>& event) {
    const std::vector<SelectorCandidate> candidates = candidates_of(step);
    if (candidates.empty()) return note(number, step, "no selector");
    const std::string locator = candidates.front().locator.text();
    if (candidates.size() > 1) {
        std::vector<std::string> others;
        for (std::size_t i = 1; i < candidates.size(); ++i) others.push_back(candidates[i].text);
        // These texts come from the recording as they are, and a line end in one of them would
        // turn the rest into script code.
        push("// alternatives: " + comment_safe(join(others, " | ")));
    }
    if (candidates.front().rank >= 3) {
        warn(step_text(number, "only an XPath or pierce selector (" + locator + "); prefer a role and name"));
    }
    if (!start_url && !warned_early_input) {
        warn(step_text(number, "input before the first navigation"));
        warned_early_input = true;
    }
    if (type == "click") {
        push("app.click(" + locator + ");");
    } else if (type == "doubleClick") {
        push("app.click(" + locator + ", { count: 2 });");
    } else if (type == "change" && is_password_step(step)) {
        // This branch has to stay ahead of the plain "change" branch, which writes the recorded
        // value into the script.
        push("// TODO(import): the recorded password was dropped; name its Secret in spec.secrets: "
             "password = { secretRef = \"\u2026\" }");
        push("app.fill(" + locator + ", app.secret(\"password\"));");
        ++dropped_passwords;
        warn(step_text(number, "password value dropped; the script fills app.secret(\"password\")"));
    } else if (type == "change") {
        const std::string value = text_at(step, "value");
        push("app.fill(" + locator + ", " + js_string(value) + ");");
        // Right after the push, the size is the 1-based line of the fill in the finished script,
        // because the lines are joined by single line feeds. Of the value itself only its length
        // in characters is kept here.
        typed_values.push_back({static_cast<std::uint32_t>(lines.size()), locator, text::char_count(value)});
    } else {
        // Only waitForElement is left at this point. Just a boolean false waits for the element to
        // vanish; a missing "visible" or one of another type waits for it to appear.
        const json* visible = member(step, "visible");
        if (visible && visible->is_boolean() && !visible->get<bool>()) {
            push("app.waitFor(" + locator + ", { state: \"hidden\" });");
        } else {
            push("app.waitFor(" + locator + ");");
        }
        std::vector<std::string> conditions;
        for (std::string_view key : condition_keys) {
            if (member(step, key)) conditions.emplace_back(key);
        }
        if (!conditions.empty()) {
            const std::string list = join(conditions, ", ");
            // The list is made of names from condition_keys only, so it needs no escaping in a
            // comment.
            push("// TODO(import): conditions not converted: " + list);
            warn(step_text(number, "waitForElement conditions not converted (" + list + ")"));
        }
    }
    follow_navigation(event);
}

// A missing target or "main", together with a missing or empty frame list, means the main page; a
// frame that is not an array does not count.
bool in_other_frame(const json& step) {
    const auto target = string_at(step, "target");
    const json* frame = member(step, "frame");
    return (target && *target != "main") || (frame && frame->is_array() && !frame->empty());
}

// Requires builder.start_url to be set, since it is read without a test; import_chrome throws
// beforehand when the recording had no usable navigate step.
json journey_document(const ChromeImportOptions& options, const std::string& title, const ScriptBuilder& builder,
                      const std::string& script, const json& selector) {
    json metadata = {{"name", options.name}, {"owner", options.owner}};
    if (!title.empty()) metadata["description"] = "Imported from Chrome Recorder: " + title;
    json browser = {{"startUrl", *builder.start_url},
                    {"allowHosts", json(std::vector<std::string>(builder.hosts.begin(), builder.hosts.end()))}};
    if (builder.viewport) browser["viewport"] = {{"width", builder.viewport->first}, {"height", builder.viewport->second}};
    json spec = {{"interval", options.interval.value_or("5m")},
                 {"timeout", "30s"},
                 {"selector", selector},
                 {"browser", std::move(browser)},
                 {"script", script}};
    return {{"apiVersion", "v1alpha1"}, {"kind", "Journey"}, {"metadata", std::move(metadata)}, {"spec", std::move(spec)}};
}

}  // namespace

// The base class is initialized before the members, so `detail` is still intact when the message
// is built and is moved away only afterwards.
ImportError::ImportError(Kind kind, std::string detail)
    : cv_core::Error((kind == Kind::Recording ? "invalid recording: " : "invalid journey: ") + detail),
      kind_(kind),
      detail_(std::move(detail)) {}

ImportedJourney import_chrome(const ChromeImportOptions& options, const json& recording) {
    // Tested before anything is converted, because the name goes into both the document and the
    // file's path.
    if (!cv_core::types::is_valid_name(cv_core::SpecKind::Journey, options.name)) {
        throw ImportError(ImportError::Kind::Journey, "invalid journey name " + text::quoted(options.name));
    }
    const json* steps = member(recording, "steps");
    if (!steps || !steps->is_array()) throw ImportError(ImportError::Kind::Recording, "no steps");
    const std::string title = text_at(recording, "title");

    ScriptBuilder b;
    // Quoting the title also escapes its line ends, so it stays within the comment line.
    b.push("// Imported from Chrome Recorder: " + js_string(title));
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const json& step = (*steps)[i];
        const std::size_t number = i + 1;
        const std::string type = text_at(step, "type");
        const std::optional<NavigationEvent> event = navigation_event(step);
        const std::optional<std::string> url = string_at(step, "url");
        // Hosts are taken before the step's type is looked at, so a step that ends as a note still
        // adds its own to allowHosts.
        if (url) b.add_host(*url);
        if (event && event->url) b.add_host(*event->url);

        // navigate and setViewport are converted whatever target or frame they name; any other
        // step outside the main page becomes a note.
        if (in_other_frame(step) && type != "navigate" && type != "setViewport") {
            b.note(number, step, "runs in another frame or target");
        } else if (type == "navigate") {
            if (!url) {
                b.note(number, step, "navigate without url");
                continue;
            }
            b.step(page_name(event ? event->title : std::nullopt, *url));
            // The first URL becomes startUrl in the document, so the script needs no command for
            // it; each later one is written as app.navigate.
            if (b.start_url) {
                b.push("app.navigate(" + js_string(*url) + ");");
            } else {
                b.start_url = *url;
            }
        } else if (type == "setViewport") {
            const auto width = positive_integer(member(step, "width"));
            const auto height = positive_integer(member(step, "height"));
            if (width && height) {
                b.viewport = {*width, *height};
            } else {
                b.note(number, step, "viewport without size");
            }
        } else if (type == "click" || type == "doubleClick" || type == "change" || type == "waitForElement") {
            b.locator_step(number, step, type, event);
        } else if (type == "keyDown") {
            const std::string key = text_at(step, "key");
            const json* next = i + 1 < steps->size() ? &(*steps)[i + 1] : nullptr;
            // Only a keyUp of the same key as the very next step makes a press. For Shift down, A
            // down, A up, Shift up, the two Shift steps become notes and A becomes app.press("A").
            if (!key.empty() && next && text_at(*next, "type") == "keyUp" && string_at(*next, "key") == key) {
                b.push("app.press(" + js_string(key) + ");");
                // Either half of the pair may carry the navigation, and the keyDown's is
                // preferred. A host from the keyUp has to be added here because the loop never
                // visits that step.
                const std::optional<NavigationEvent> followed = event ? event : navigation_event(*next);
                if (followed && followed->url) b.add_host(*followed->url);
                b.follow_navigation(followed);
                // The keyUp is used up with its keyDown; without this it would be noted as not
                // converted.
                ++i;
            } else {
                b.note(number, step, "keyDown without a matching keyUp");
            }
        } else {
            b.note(number, step, (type.empty() ? std::string("this step") : type) + " is not converted");
        }
    }
    // Without a start URL no document can be built, so this has to come before journey_document.
    if (!b.start_url) throw ImportError(ImportError::Kind::Recording, "the recording has no navigate step");

    b.push("// TODO(import): recordings contain no assertions; name the main heading and assert what this journey proves");
    b.push("app.waitFor({ role: \"heading\" });");
    b.warn("the recording has no assertions: a waitFor on the last page's main heading was added; name it and add "
           "assertions");
    b.warn("allowHosts lists the recorded pages' hosts (" +
           join(std::vector<std::string>(b.hosts.begin(), b.hosts.end()), ", ") +
           "): add the hosts their scripts, styles and APIs load from; a run lists the requests it blocked in its "
           "output");
    const std::string script = join(b.lines, "\n") + "\n";

    json selector;
    if (options.selector) {
        selector = *options.selector;
    } else {
        selector = {{"matchLabels", {{"role", "synthetic-runner"}}}};
        b.warn("selector defaults to matchLabels role=synthetic-runner: adjust it to the runners that should run this "
               "journey");
    }

    const std::string path = "journeys/" + options.name + ".toml";
    const json document = journey_document(options, title, b, script, selector);
    const std::string toml = cv_spec::canonical::write_document(document, cv_core::SpecKind::Journey, {});
    // The text just written is checked like a journey file, and the journey returned is the one
    // that check yields. On failure the messages of all diagnostics go into one error.
    auto checked = cv_spec::file::check_canonical(path, toml);
    if (!checked.ok()) {
        std::vector<std::string> messages;
        for (const auto& diagnostic : checked.diagnostics) messages.push_back(diagnostic.message);
        throw ImportError(ImportError::Kind::Journey, join(messages, "; "));
    }
    for (const std::string& message : check::check_script(script)) b.warn("script check: " + message);

    return {path, std::move(*checked.value), std::move(b.warnings), std::move(b.typed_values), b.dropped_passwords};
}

// Chooses the locator form by the selector's prefix and ranks it, lower being better: 0 for role
// and name, 1 for text, 2 for CSS, 3 for a single XPath or pierce selector, 4 for a chain of parts
// and 5 for an empty "aria/". The joined parts are kept beside it as text for the alternatives
// comment.
SelectorCandidate convert_selector(std::span<const std::string> parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += " >> ";
        joined += parts[i];
    }
    if (parts.size() >= 2) {
        // Of a chain only the last part is used: "#host" and ".btn" give a Pierce with ".btn",
        // while the text reads "#host >> .btn".
        std::string_view last = parts.back();
        if (last.starts_with("pierce/")) last.remove_prefix(7);
        return {api::Pierce{std::string(last)}, 4, std::move(joined)};
    }
    const std::string_view part = parts.empty() ? std::string_view() : std::string_view(parts.front());
    // Nothing behind the prefix means neither name nor role, so it is kept literally and ranked
    // last. The next test would match it too, hence the order.
    if (part == "aria/") return {api::Css{"aria/"}, 5, std::move(joined)};
    if (part.starts_with("aria/")) {
        const std::string_view rest = part.substr(5);
        constexpr std::string_view clause = "[role=\"";
        // The last clause is the one that counts, so a name may itself contain such text.
        const std::size_t open = rest.rfind(clause);
        // The clause must end before the closing "\"]" begins; a rest such as
        // `x[role="]` has none (all of it is the name).
        if (rest.ends_with("\"]") && open != std::string_view::npos && open + clause.size() <= rest.size() - 2) {
            api::Role role;
            // For "Save[role="button"]" open is 4, the clause has 7 characters and the rest 19, so
            // the role has 19 - 2 - 4 - 7 = 6 characters, "button", and the name is the first 4,
            // "Save".
            role.role = std::string(rest.substr(open + clause.size(), rest.size() - 2 - open - clause.size()));
            // A clause right at the start leaves the name absent, not empty, so it is not written
            // into the locator.
            if (open > 0) role.name = std::string(rest.substr(0, open));
            return {std::move(role), 0, std::move(joined)};
        }
        return {api::Role{std::nullopt, std::string(rest)}, 0, std::move(joined)};
    }
    if (part.starts_with("text/")) return {api::Text{std::string(part.substr(5))}, 1, std::move(joined)};
    if (part.starts_with("xpath/")) return {api::XPath{std::string(part.substr(6))}, 3, std::move(joined)};
    if (part.starts_with("pierce/")) return {api::Pierce{std::string(part.substr(7))}, 3, std::move(joined)};
    return {api::Css{std::string(part)}, 2, std::move(joined)};
}

// Gives the first asserted navigation of a step; later ones are ignored. An empty URL or a blank
// title is left absent, so callers need only test for presence, and an event with neither still
// counts as a navigation.
std::optional<NavigationEvent> navigation_event(const json& step) {
    const json* events = member(step, "assertedEvents");
    if (!events || !events->is_array()) return std::nullopt;
    for (const json& event : *events) {
        if (!event.is_object() || text_at(event, "type") != "navigation" || !member(event, "type")->is_string()) {
            continue;
        }
        NavigationEvent out;
        if (auto url = string_at(event, "url"); url && !url->empty()) out.url = std::move(*url);
        if (auto title = string_at(event, "title")) {
            const std::string_view trimmed = text::trim(*title);
            if (!trimmed.empty()) out.title = std::string(trimmed);
        }
        return out;
    }
    return std::nullopt;
}

// A JSON string literal is also a JavaScript one; the two Unicode line separators, which JSON
// allows unescaped, are escaped in addition so that the result is a single line in comments too.
std::string js_string(std::string_view text) {
    std::string out;
    cv_core::json::append_quoted(out, text);
    return escape_js_line_ends(std::move(out));
}

// Prefers the page's title, then the URL's host followed by its path; a URL that cannot be parsed
// is used as it is.
std::string page_name(const std::optional<std::string>& title, std::string_view url) {
    if (title) return *title;
    if (auto parsed = cv_core::url::parse(url)) return parsed->host.value_or("") + parsed->path;
    return std::string(url);
}

}  // namespace di_rivuvid::import
