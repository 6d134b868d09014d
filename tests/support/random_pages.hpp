#pragma once

// Random list pages for the differential tests of the page readers: items
// of a few shapes whose values vary, members named twice with values of
// every two kinds (at the top of an item and nested), items that change
// shape, later items nested deeper than the ones before, and now and then a
// value past what a held shape holds (more values, members or bytes, a long
// name, deep nesting of names out of order), and numbers the page scanner
// converts the slow, exact way: integers past 64 bits (one rounding apart
// when taken through more bits than a double's), subnormal or underflowing
// doubles. Written as text, so a member can be named twice, which no
// parsed value holds.

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace cv_test {

class RandomPages {
public:
    // `names`: the member names of items; `nested`: those of the objects
    // within them.
    RandomPages(unsigned seed, std::vector<std::string> names, std::vector<std::string> nested)
        : random_(seed), names_(std::move(names)), nested_(std::move(nested)) {}

    // The text of a page of `count` items: a few shapes, each item a
    // variant of one of them, with "next_cursor" and now and then another
    // member around "items".
    std::string page(std::size_t count, const std::string& next_cursor) {
        std::vector<Node> shapes;
        for (int n = 0; n < 3; ++n) shapes.push_back(object(names_, 3));
        std::string out = "{";
        if (pick(4) == 0) out += R"("total":)" + std::to_string(count) + ",";
        // A number past 64 bits, a double as nlohmann-json makes it.
        if (pick(8) == 0) out += R"("wide":18446744073709551616,)";
        out += R"("items":[)";
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) out += ',';
            if (pick(25) == 0) {
                // An item that is no object.
                append(out, any(2));
                continue;
            }
            if (pick(80) == 0) {
                append(out, past_shape(2));
                continue;
            }
            Node& shape = shapes[pick(shapes.size())];
            // The shape itself changes now and then, for the items after.
            if (pick(6) == 0) vary(shape, 3, &names_);
            Node item = shape;
            vary(item, 3, &names_);
            append(out, item);
        }
        out += "],";
        out += next_cursor.empty() ? R"("next_cursor":null)" : R"("next_cursor":")" + next_cursor + "\"";
        if (pick(4) == 0) out += R"(,"zz":{"a":[1,"b"],"a":null})";
        if (pick(8) == 0) out += R"(,"tiny":4.9e-324)";
        out += "}";
        return out;
    }

    // The text of a page of `count` items whose own members are as varied
    // as an item's: of every kind, now and then past what a held shape
    // holds, on either side of "items" and "next_cursor" in order and in
    // the page, named twice with values of every two kinds; "items" named
    // more than once, the last a list or null; "next_cursor" of every kind,
    // named more than once, the last the text `next_cursor` (when not
    // empty) or any other kind, or none.
    std::string rest_page(std::size_t count, const std::string& next_cursor) {
        // Names before "items", between it and "next_cursor", after, and
        // near them.
        static const std::vector<std::string> names{"a", "itemr", "items0", "j", "limit", "next", "next_cursor0",
                                                    "nextcursor", "total", "zz", "", "\\u0061"};
        std::vector<std::string> members;
        const auto member = [&](const std::string& name, const Node& value) {
            std::string text = "\"" + name + "\":";
            append(text, value);
            members.push_back(std::move(text));
        };
        for (std::size_t n = pick(6); n != 0; --n) {
            const std::string& name = names[pick(names.size())];
            if (pick(4) == 0) {
                // Named twice, with the next two kinds.
                const auto [first, second] = next_pair();
                member(name, make(first, 3));
                member(name, make(second, 3));
            } else {
                member(name, pick(10) == 0 ? past_shape(2) : any(3));
            }
        }
        for (std::size_t n = pick(3); n != 0; --n) member("items", any(2));
        const std::size_t cursors = pick(3);
        for (std::size_t n = cursors; n != 0; --n) member("next_cursor", any(2));
        // Each page member somewhere among the others, the last "items" and
        // "next_cursor" after those named before them.
        std::vector<std::string> page;
        for (std::string& m : members) page.insert(page.begin() + static_cast<std::ptrdiff_t>(pick(page.size() + 1)), std::move(m));
        const auto last_of = [&](std::string_view name) {
            std::size_t after = 0;
            for (std::size_t i = 0; i < page.size(); ++i) {
                if (page[i].starts_with(name)) after = i + 1;
            }
            return after + pick(page.size() - after + 1);
        };
        std::string items = "\"items\":";
        if (pick(8) == 0) {
            items += "null";
        } else {
            items += "[";
            for (std::size_t i = 0; i < count; ++i) {
                if (i != 0) items += ',';
                append(items, pick(4) == 0 ? any(2) : object(names_, 3));
            }
            items += "]";
        }
        page.insert(page.begin() + static_cast<std::ptrdiff_t>(last_of("\"items\":")), items);
        if (!next_cursor.empty() || cursors != 0 || pick(4) != 0) {
            std::string cursor = "\"next_cursor\":";
            // Any kind but a text, which would be followed.
            static constexpr Kind others[] = {Kind::null, Kind::number, Kind::array, Kind::object};
            if (next_cursor.empty()) append(cursor, make(others[pick(std::size(others))], 2));
            else cursor += "\"" + next_cursor + "\"";
            page.insert(page.begin() + static_cast<std::ptrdiff_t>(last_of("\"next_cursor\":")), cursor);
        }
        std::string out = "{";
        for (std::size_t i = 0; i < page.size(); ++i) out += (i == 0 ? "" : ",") + page[i];
        return out + "}";
    }

    // The text of one record: an object of the item members, varied as an
    // item is, now and then past what a held shape holds.
    std::string record() {
        Node node = pick(10) == 0 ? past_shape(3) : object(names_, 3);
        vary(node, 3, &names_);
        std::string out;
        append(out, node);
        return out;
    }

private:
    enum class Kind { object, array, text, number, null };
    static constexpr int kinds = 5;

    struct Node {
        Kind kind = Kind::null;
        // A scalar's JSON text.
        std::string scalar = "null";
        // An object's members, an array's elements (with empty names).
        std::vector<std::pair<std::string, Node>> children;
    };

    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    Node scalar(Kind kind) {
        static const char* const texts[] = {
            R"("h1")", R"("prod")", R"("")", R"("a\"b")", R"("tab\there")", R"("\u00e9t\u00e9")", R"("x\u001by")",
            R"("2024-05-01T10:20:30.5Z")", R"("2024-05-01T10:20:30Z")", R"("server")", R"("display_name")"};
        static const char* const numbers[] = {"0", "-3", "2.5", "18446744073709551615", "1e300", "7", "-0.0",
                                              "-9223372036854775809", "1180591620717411434497", "4.9e-324", "-1e-400",
                                              "2.5e-310", "123456789012345678901234567890123456789012345678901234567890"};
        Node node;
        node.kind = kind;
        if (kind == Kind::text) node.scalar = texts[pick(std::size(texts))];
        else if (kind == Kind::number) node.scalar = numbers[pick(std::size(numbers))];
        else if (pick(4) == 0) node.scalar = pick(2) == 0 ? "true" : "false";
        return node;
    }

    Node make(Kind kind, int depth) {
        if (depth <= 0 && (kind == Kind::object || kind == Kind::array)) kind = Kind::text;
        if (kind == Kind::object) return object(nested_, depth);
        if (kind == Kind::array) {
            Node node;
            node.kind = Kind::array;
            for (std::size_t n = pick(4); n != 0; --n) node.children.emplace_back("", any(depth - 1));
            return node;
        }
        return scalar(kind);
    }

    Node any(int depth) { return make(static_cast<Kind>(pick(kinds)), depth); }

    // The next two kinds of a member named twice: every pair in turn.
    std::pair<Kind, Kind> next_pair() {
        const int n = pair_++ % (kinds * kinds);
        return {static_cast<Kind>(n / kinds), static_cast<Kind>(n % kinds)};
    }

    // A member named twice more in `node`: its first value of one kind, a
    // later one of another.
    void repeat(Node& node, const std::vector<std::string>& names, int depth) {
        const auto [first, second] = next_pair();
        // Mostly a member it has already: the items after have it once.
        const std::string name = !node.children.empty() && pick(3) != 0 ? node.children[pick(node.children.size())].first
                                                                          : names[pick(names.size())];
        const std::size_t at = pick(node.children.size() + 1);
        node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(at), {name, make(first, depth - 1)});
        const std::size_t later = at + 1 + pick(node.children.size() - at);
        node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(later), {name, make(second, depth - 1)});
    }

    // Members from `names`, mostly in order; now and then out of order or
    // one named twice.
    Node object(const std::vector<std::string>& names, int depth) {
        Node node;
        node.kind = Kind::object;
        for (const std::string& name : names) {
            if (pick(2) == 0) node.children.emplace_back(name, any(depth - 1));
        }
        if (pick(10) == 0 && node.children.size() > 1) std::swap(node.children.front(), node.children.back());
        if (pick(3) == 0) repeat(node, names, depth);
        return node;
    }

    // Another item of the shape: values changed, now and then a member
    // dropped, another kind, nested deeper than before, or named twice
    // (one of `names`, else of the nested names).
    void vary(Node& node, int depth, const std::vector<std::string>* names = nullptr) {
        if (node.kind != Kind::object && node.kind != Kind::array) {
            if (pick(3) == 0) node = scalar(node.kind);
            return;
        }
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            Node& child = node.children[i].second;
            const std::size_t what = pick(40);
            if (what == 0) {
                node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(i--));
            } else if (what == 1) {
                child = any(depth);
            } else if (what <= 3) {
                // Deeper than the items before.
                child = make(Kind::object, depth + 1);
            } else if (what == 4 && pick(8) == 0) {
                child = past_shape(depth);
            } else {
                vary(child, depth - 1);
            }
        }
        if (node.kind == Kind::object && pick(8) == 0) repeat(node, names != nullptr ? *names : nested_, depth);
    }

    // A value past what a held shape holds: more values or members than
    // one, a long name or text, or objects nested deep with their names out
    // of order; names given twice in it.
    Node past_shape(int depth) {
        Node node;
        switch (pick(5)) {
            case 0:
                node.kind = Kind::array;
                for (std::size_t n = 513 + pick(100); n != 0; --n) node.children.emplace_back("", any(pick(8) == 0 ? 1 : 0));
                return node;
            case 1:
                // Names drawn from a few thousand: some come twice.
                node.kind = Kind::object;
                for (std::size_t n = 513 + pick(60); n != 0; --n)
                    node.children.emplace_back("m" + std::to_string(pick(2000)), any(pick(8) == 0 ? 1 : 0));
                return node;
            case 2: {
                node = object(names_, depth);
                std::string name(65536 + pick(3), 'k');
                if (pick(2) == 0) name.insert(pick(name.size()), R"(\n\u00e9\")");
                node.children.emplace_back(name, any(depth - 1));
                if (pick(2) == 0) node.children.emplace_back(name, any(depth - 1));
                return node;
            }
            case 3: {
                static const char* const pieces[] = {"a", "bc", R"(\n)", R"(\u00e9)", R"(\")", R"(\u001b)", "\xe2\x82\xac"};
                node.kind = Kind::text;
                node.scalar = "\"";
                while (node.scalar.size() < 65600) node.scalar += pieces[pick(std::size(pieces))];
                node.scalar += '"';
                return node;
            }
            default: {
                node.kind = Kind::array;
                for (std::size_t n = 600; n != 0; --n) node.children.emplace_back("", scalar(Kind::number));
                for (std::size_t n = 30 + pick(30); n != 0; --n) {
                    Node outer;
                    outer.kind = Kind::object;
                    outer.children.emplace_back("b", scalar(Kind::text));
                    outer.children.emplace_back("a", std::move(node));
                    if (pick(6) == 0) outer.children.emplace_back("b", scalar(Kind::null));
                    node = std::move(outer);
                }
                return node;
            }
        }
    }

    static void append(std::string& out, const Node& node) {
        if (node.kind != Kind::object && node.kind != Kind::array) {
            out += node.scalar;
            return;
        }
        const bool object = node.kind == Kind::object;
        out += object ? '{' : '[';
        bool first = true;
        for (const auto& [name, child] : node.children) {
            if (!first) out += ',';
            first = false;
            if (object) out += "\"" + name + "\":";
            append(out, child);
        }
        out += object ? '}' : ']';
    }

    std::mt19937 random_;
    std::vector<std::string> names_;
    std::vector<std::string> nested_;
    int pair_ = 0;
};

// An element of a list that is itself a list, the `turn`-th of a few:
// empty, short, long, nested, of objects with the members views read, and
// of the shapes a finding may be written in (four to eleven fields, more,
// a level or severity as an object, one named twice, texts with escapes,
// spaces between the fields), read as one or not.
inline std::string list_element(unsigned turn) {
    static const std::string elements[] = {
        "[]",
        "[1]",
        R"(["a\u001b",{"key":"k","name":"n"},null])",
        R"([[1,[2]],[],[[{"number":3}]]])",
        R"([{"name":"n","idx":1,"result":"passed","part":"a"},{"host":"h","labels":{"k":{"after":"v"}}}])",
        R"(["spec","error","c","m"])",
        R"(["syntax","warning","c\u001b","m\nn","f",null,3,"h","telegraf","1.2","x"])",
        R"(["syntax","warning","c","m","f",null,3,"h","telegraf","1.2","x","more"])",
        R"([{"spec":null},{"info" : null },"c","m"])",
        R"([{"spec":[1,2],"spec":null},"error","c","m",null])",
        R"([{"spec":null,"schema":null},"error","c","m"])",
        R"([{"spec":1},"error","c","m"])",
        R"([{"sp\u0065c":null},"error","c","m"])",
        R"(["spec","error","c",["m"]])",
        R"(["spec","error","c",{"m":null}])",
        R"(["spec","bad","c","m"])",
        R"(["spec","error","c","m","f","p",4294967296])",
        R"([ "spec" , "error","c" ,  "m","f","p", 7 ,"h" ] )",
        R"([["spec","error","c","m"]])",
        R"(["spec","error","c"])",
        [] {
            std::string text = R"(["spec","error","c","m")";
            for (int i = 0; i < 700; ++i) text += i % 3 == 0 ? ",7" : i % 3 == 1 ? R"(,"x")" : ",[1]";
            return text + "]";
        }(),
    };
    return elements[turn % std::size(elements)];
}

// A record whose lists at `paths` (member names from the record down) hold
// elements as varied as a list page's items, and now and then elements that
// are lists (`list_element`), beside random members at every level; now and
// then a level or a list is named before too, only the last naming
// counting, and now and then a level is no object.
inline std::string record_with_lists(unsigned seed, const std::vector<std::vector<std::string>>& paths,
                                     const std::vector<std::string>& record_names,
                                     const std::vector<std::string>& element_names) {
    RandomPages elements(seed, element_names, {"key", "attrs", "id", "state", "a", "display_name"});
    RandomPages others(seed + 1000, record_names, {"display_name", "x"});
    unsigned turn = seed;
    // Members before or after `member` in an object: a random record's.
    const auto around = [&](const std::string& member) {
        const std::string other = others.record();
        if (!other.starts_with("{") || other.size() <= 2) return "{" + member + "}";
        return ++turn % 2 == 0 ? "{" + member + "," + other.substr(1) : other.substr(0, other.size() - 1) + "," + member + "}";
    };
    std::string record = "{}";
    for (const std::vector<std::string>& path : paths) {
        const std::string page = elements.page(++turn % 9, "");
        const std::size_t from = page.find(R"("items":[)") + 8;
        std::string value = page.substr(from, page.rfind(R"(],"next_cursor")") + 1 - from);
        // Elements that are lists, first, last or both.
        if (turn % 3 != 0) value.insert(1, list_element(turn * 7 + seed) + (value.size() > 2 ? "," : ""));
        if (turn % 2 == 0) value.insert(value.size() - 1, (value.size() > 2 ? "," : "") + list_element(turn * 5 + seed));
        for (std::size_t level = path.size(); level-- > 0;) {
            std::string member = "\"" + path[level] + "\":" + value;
            if (++turn % 4 == 0) member = "\"" + path[level] + "\":" + (turn % 3 == 0 ? page : elements.record()) + "," + member;
            value = level == 0 ? member : around(member);
            if (level != 0 && turn % 17 == 0) value = "[" + value + "]";
        }
        record.insert(record.size() - 1, (record.size() > 2 ? "," : "") + value);
    }
    return around(record.substr(1, record.size() - 2));
}

// The JSON text of a list of about `bytes` bytes, past a mebibyte, of
// elements of every kind: characters of several bytes, controls, line
// breaks of two and C1 controls at every place, objects naming a member
// twice, numbers of every form. What a view shows as a scalar is a list so
// long in a huge reply; "{" starts an object of the same elements.
inline std::string huge_value(std::size_t bytes, bool object = false) {
    static const std::string elements[] = {R"("t\u00e9\r\n")", R"("\u001b\r")", R"("\n\u4e2d")", R"({"b":1,"a":[2],"b":"\u0085"})",
                                           "7",                   "1.50",          "-0",                "18446744073709551616",
                                           "null",                "[]",            "true",              R"("a")"};
    std::string text = object ? "{" : "[";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i > 0) text += ',';
        if (object) text += "\"k" + std::to_string(i % 9973) + (i % 5 == 0 ? "\\n" : "") + "\":";
        text += elements[i * 7 % std::size(elements)];
    }
    return text + (object ? "}" : "]");
}

// A plugin's reply whose schema's "properties" hold random options: each
// of the members a row shows ("type", "default", "description") and others
// of every kind (texts with escapes and line ends, numbers of every form,
// booleans, null, lists and objects empty, small, nested deep or past what
// is short, texts holding brackets and quotes), one named twice in two kinds or written with escapes, in any
// order; options named twice, written with escapes, and options that are
// no object. "required" names some of them, and some names no option.
inline std::string plugin_options_reply(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    static const std::string scalars[] = {
        R"("t")", R"("")", R"("one\r\ntwo")", R"("a\nb\u001b\t")", R"("\u00e9\u0085\u009b\u007f")", R"("\r\n")", R"("}]\",{[\\")",
        "0", "-0", "7", "-12", "1.50", "2e3", "1e-310", "18446744073709551616", "-9223372036854775809",
        "true", "false", "null"};
    static const std::string shapes[] = {
        "[]", "{}", "[1]", R"(["a\u001b",{"b":1,"a":"x"},null])", R"({"display_name":""})", R"({"display_name":"d\n"})",
        R"({"b":1,"a":[2],"b":"\u0085"})", R"({"a":{},"c":[[]]})", R"([[],[[]],{}])", R"([""])", R"({"display_name":7})",
        R"({"a]":"}","b":["]\"}",{"}":"["}]})"};
    const auto value = [&](auto& self, int depth) -> std::string {
        switch (pick(depth > 0 ? 6 : 4)) {
            case 0:
            case 1: return scalars[pick(std::size(scalars))];
            case 2: return shapes[pick(std::size(shapes))];
            case 3:
                // Now and then past what is read whole where short, or deep.
                if (pick(12) == 0) return huge_value(70000 + pick(4) * 1000, pick(2) == 0);
                if (pick(6) == 0) return std::string(60, '[') + "1" + std::string(60, ']');
                return pick(2) == 0 ? R"({"x":)" + scalars[pick(std::size(scalars))] + "}"
                                    : "[" + scalars[pick(std::size(scalars))] + "]";
            case 4: return "[" + self(self, depth - 1) + "," + self(self, depth - 1) + "]";
            default: return R"({"b":)" + self(self, depth - 1) + R"(,"a":)" + self(self, depth - 1) + "}";
        }
    };
    static const std::string member_names[] = {"type", "default", "description", "examples", "a",
                                               R"(typ\u0065)", R"(d\u0065fault)", R"(\u0064escription)"};
    const auto option = [&]() -> std::string {
        if (pick(7) == 0) return value(value, 2);
        std::string text = "{";
        for (std::size_t n = pick(7); n != 0; --n) {
            if (text.size() > 1) text += pick(3) == 0 ? " , " : ",";
            text += "\"" + member_names[pick(std::size(member_names))] + "\":" + value(value, 2);
        }
        return text + "}";
    };
    static const std::string option_names[] = {"a", "b", "zone", "per_cpu", R"(p\u0065r_cpu)", R"(a\tb)", R"(\u00e9)", "", "z"};
    std::string properties = "{";
    for (std::size_t n = 1 + pick(8); n != 0; --n) {
        if (properties.size() > 1) properties += ",";
        properties += "\"" + option_names[pick(std::size(option_names))] + "\":" + option();
    }
    properties += "}";
    std::string required = "[";
    for (std::size_t n = pick(4); n != 0; --n) {
        if (required.size() > 1) required += ",";
        required += pick(5) == 0 ? std::string("7") : "\"" + option_names[pick(std::size(option_names))] + "\"";
    }
    required += "]";
    return R"({"section":"inputs","plugin":"cpu","schema":{"properties":)" + properties + R"(,"required":)" + required +
           "}}";
}

}  // namespace cv_test
