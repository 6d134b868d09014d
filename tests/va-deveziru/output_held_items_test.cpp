#include "va-deveziru/output/held_items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/json.hpp"
#include "va-deveziru/output/output.hpp"
#include "random_values.hpp"
#include "../support/live_heap.hpp"

namespace output = va_deveziru::output;

namespace {

// What `write` must give: each item's lines after the line break, items
// after a comma.
std::string held_expected(const std::vector<std::string>& items, std::string_view line_break) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        out += line_break;
        for (const char c : items[i]) {
            if (c == '\n')
                out += line_break;
            else
                out += c;
        }
    }
    return out;
}

std::string held_written(const output::HeldItems& held, std::string_view line_break) {
    std::string out;
    held.write(line_break, [&](std::string_view part) {
        EXPECT_FALSE(part.empty());
        out += part;
    });
    return out;
}

// Marks where the list stands, or drops what came after the mark.
struct HeldMark {};
struct HeldDrop {};

// One event of an item's text, as the page reader hands it on.
struct ShapedEvent {
    enum class Kind { null, boolean, int64, uint64, real, text, plain, object, array, end, key } kind;
    std::string text;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double real = 0;
    bool boolean = false;
};
using ShapedItem = std::vector<ShapedEvent>;
using ordered = nlohmann::ordered_json;

// The events of `value`, members in the order it holds them (so keys may
// come out of order); a text that needs no escape as a plain one, unless
// `escaped` (both must print alike).
void shaped_events(const ordered& value, ShapedItem& out, bool escaped = false) {
    using K = ShapedEvent::Kind;
    switch (value.type()) {
        case ordered::value_t::object:
            out.push_back({K::object, {}});
            for (const auto& [key, member] : value.items()) {
                out.push_back({K::key, key});
                shaped_events(member, out, escaped);
            }
            out.push_back({K::end, {}});
            return;
        case ordered::value_t::array:
            out.push_back({K::array, {}});
            for (const ordered& element : value) shaped_events(element, out, escaped);
            out.push_back({K::end, {}});
            return;
        case ordered::value_t::string: {
            const std::string& text = value.get_ref<const std::string&>();
            out.push_back({!escaped && cv_core::json::is_plain(text) ? K::plain : K::text, text});
            return;
        }
        case ordered::value_t::boolean: out.push_back({K::boolean, {}, 0, 0, 0, value.get<bool>()}); return;
        case ordered::value_t::number_integer: out.push_back({K::int64, {}, value.get<std::int64_t>()}); return;
        case ordered::value_t::number_unsigned: out.push_back({K::uint64, {}, 0, value.get<std::uint64_t>()}); return;
        case ordered::value_t::number_float: out.push_back({K::real, {}, 0, 0, value.get<double>()}); return;
        default: out.push_back({K::null, {}}); return;
    }
}

ShapedItem shaped(const ordered& value, bool escaped = false) {
    ShapedItem out;
    shaped_events(value, out, escaped);
    return out;
}

// Hands `item` to `to`. `from_page`: its plain texts and its names handed
// on as they lie in a page being read, one after another in a buffer of
// their size alone, the last one at its very end, as the page reader hands
// on those of a page.
void shaped_feed(output::HeldItems& to, const ShapedItem& item, bool from_page = false) {
    using K = ShapedEvent::Kind;
    std::size_t size = 0;
    for (const ShapedEvent& e : item) size += e.kind == K::plain || e.kind == K::key ? e.text.size() : 0;
    const std::unique_ptr<char[]> page(from_page ? new char[size] : nullptr);
    std::vector<std::string_view> in_page;
    for (std::size_t at = 0; const ShapedEvent& e : item) {
        if (!from_page || (e.kind != K::plain && e.kind != K::key)) continue;
        std::copy(e.text.begin(), e.text.end(), page.get() + at);
        in_page.emplace_back(page.get() + at, e.text.size());
        at += e.text.size();
    }
    auto text_of = [&, next = std::size_t{0}](const ShapedEvent& e) mutable {
        return from_page ? in_page[next++] : std::string_view(e.text);
    };
    for (const ShapedEvent& e : item) {
        switch (e.kind) {
            case K::null: to.null(); break;
            case K::boolean: to.boolean(e.boolean); break;
            case K::int64: to.number(e.int64); break;
            case K::uint64: to.number(e.uint64); break;
            case K::real: to.number(e.real); break;
            case K::text: to.string(e.text); break;
            case K::plain: to.plain_string(text_of(e)); break;
            case K::object: to.start(true); break;
            case K::array: to.start(false); break;
            case K::end: to.end(); break;
            case K::key: to.key(text_of(e), cv_core::json::is_plain(e.text)); break;
        }
    }
}

// The value `item` reads as, parsed (keys sorted, the last of a key named
// twice kept).
nlohmann::json shaped_value(const ShapedItem& item) {
    using K = ShapedEvent::Kind;
    using nlohmann::json;
    struct Open {
        bool object;
        bool filled;
    };
    std::string text;
    std::vector<Open> open;
    for (const ShapedEvent& e : item) {
        if (e.kind != K::key && e.kind != K::end && !open.empty() && !open.back().object) {
            if (open.back().filled) text += ',';
            open.back().filled = true;
        }
        switch (e.kind) {
            case K::null: text += "null"; break;
            case K::boolean: text += e.boolean ? "true" : "false"; break;
            case K::int64: text += json(e.int64).dump(); break;
            case K::uint64: text += json(e.uint64).dump(); break;
            case K::real: text += json(e.real).dump(); break;
            case K::text:
            case K::plain: text += json(e.text).dump(); break;
            case K::object:
            case K::array:
                text += e.kind == K::object ? '{' : '[';
                open.push_back({e.kind == K::object, false});
                break;
            case K::end:
                text += open.back().object ? '}' : ']';
                open.pop_back();
                break;
            case K::key:
                if (open.back().filled) text += ',';
                open.back().filled = true;
                text += json(e.text).dump() + ":";
                break;
        }
    }
    return json::parse(text);
}

struct ShapedItems {
    std::vector<ShapedItem> items;
};
// Items taken as their values.
struct ShapedValues {
    std::vector<nlohmann::json> items;
};
using ShapedStep = std::variant<ShapedItems, ShapedValues, HeldMark, HeldDrop>;

struct ShapedCase {
    std::string name;
    std::vector<ShapedStep> steps;
};

// Sealing as a long list's code is sealed, from a few kilobytes on, a
// kilobyte at a time: a short list's code is sealed in many blocks, cut back
// into them by its marks and written from them.
constexpr output::Sealing sealed_early{8 << 10, 1 << 10};

// Runs the steps against the values the items read as: what is written
// must be the values' indented texts, byte for byte, as nlohmann-json
// writes them. With `every` other than 0, each `every`-th item taken goes
// as it ends (`drop_items`): what is written is then as if it never came.
void shaped_check(const ShapedCase& c, std::size_t every = 0, bool sealed = false) {
    SCOPED_TRACE(c.name + (every != 0 ? ", every " + std::to_string(every) + "th item going" : "") +
                 (sealed ? ", sealed early" : ""));
    output::HeldItems held(sealed ? sealed_early : output::Sealing{});
    output::HeldItems::Mark mark;
    held.mark(mark);
    std::vector<std::string> model;
    std::size_t marked = 0;
    std::size_t taken = 0;
    bool goes = false;
    if (every != 0) held.drop_items([&] { return goes; });
    const auto take = [&](const std::function<void()>& feed, const nlohmann::json& value) {
        goes = every != 0 && ++taken % every == 0;
        feed();
        if (!goes) model.push_back(output::pretty_json(value));
    };
    const auto compare = [&] {
        ASSERT_EQ(held.count(), model.size());
        for (const std::string_view line_break : {"\n", "\n    "})
            ASSERT_TRUE(held_written(held, line_break) == held_expected(model, line_break));
    };
    for (const ShapedStep& step : c.steps) {
        if (const auto* items = std::get_if<ShapedItems>(&step)) {
            for (const ShapedItem& item : items->items) {
                // Every other item from a page being read.
                const bool from_page = (model.size() + taken) % 2 == 0;
                take([&] { shaped_feed(held, item, from_page); }, shaped_value(item));
            }
        } else if (const auto* values = std::get_if<ShapedValues>(&step)) {
            for (const nlohmann::json& value : values->items) take([&] { held.append_value(value); }, value);
        } else if (std::holds_alternative<HeldMark>(step)) {
            held.mark(mark);
            marked = model.size();
        } else {
            held.truncate(mark);
            model.resize(marked);
            compare();
        }
    }
    compare();
}

// Each case, and each with every `every`-th item going as it ends, sealed
// early and not.
void shaped_checks(const ShapedCase& c, std::size_t every) {
    shaped_check(c);
    shaped_check(c, every);
    shaped_check(c, every, true);
}

// A host as a list of them gives it, the order of its members and the
// kind of some values changing with `n`.
ordered shaped_host(int n) {
    static constexpr const char* zones[] = {"fra1", "ams3", "lon2", "par1"};
    const std::string s = std::to_string(10 + n % 50);
    ordered host{{"address", "10.0." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256)},
                 {"agents", {{"telegraf", "1.30." + std::to_string(n % 3)}, {"vector", "0.37.1"}}},
                 {"created_at", "2025-11-04T08:12:" + s + ".481920Z"},
                 {"id", "h-" + std::to_string(1000000 + n)},
                 {"kind", n % 7 == 0 ? "pod" : "server"},
                 {"labels", {{"datacenter", zones[n % 4]}, {"team", "team-" + std::to_string(n % 17)}}},
                 {"name", "host-" + std::to_string(n) + "." + zones[n % 4] + ".example.net"},
                 {"port", 8000 + n % 20},
                 {"weight", 0.25 * (n % 9)}};
    return host;
}

std::vector<ShapedItem> shaped_hosts(int first, int count, int (*change)(int) = nullptr) {
    std::vector<ShapedItem> out;
    for (int n = first; n < first + count; ++n) {
        ordered host = shaped_host(n);
        if (change != nullptr) {
            switch (change(n)) {
                case 1: host["labels"]["zone"] = "eu-" + std::to_string(n % 3); break;  // one more member
                case 2: host.erase("agents"); break;
                case 3: host["port"] = nullptr; break;  // a value of another kind
                case 4: host["labels"] = ordered::object(); break;
                case 5: host["agents"] = ordered::array({1, "two", ordered::array()}); break;
                default: break;
            }
        }
        out.push_back(shaped(host));
    }
    return out;
}

// Items as the page reader hands on those of a page read again as values.
std::vector<nlohmann::json> shaped_values(const std::vector<std::string>& texts) {
    std::vector<nlohmann::json> out;
    for (const std::string& text : texts) out.push_back(nlohmann::json::parse(text));
    return out;
}

std::vector<nlohmann::json> shaped_host_values(int first, int count) {
    std::vector<nlohmann::json> out;
    for (int n = first; n < first + count; ++n) out.push_back(nlohmann::json::parse(shaped_host(n).dump()));
    return out;
}

// A text of one of a few forms of digits and other bytes, its digits drawn
// at random: leading zeros, runs at either end, runs longer than a 64-bit
// number holds, digits mixed with other bytes, and forms longer than 64
// bytes, with digits on both sides of the 64th.
// `form` picks one, else one is drawn.
std::string shaped_digits(std::mt19937& random, std::size_t form = static_cast<std::size_t>(-1)) {
    static const std::vector<std::string> forms{
        "#", "##", "0#0", "00##", "#a", "a#", "a#b##c###", "####-##-##T##:##:##.######Z", "10.###.##.#",
        std::string(19, '#'), std::string(20, '#'), "x" + std::string(45, '#') + "y", "#-#-#-#-#-#-#-#-#-#-#-#-#-#-#-#-#-#-#-#-#",
        std::string(70, '#'), "a" + std::string(62, '-') + "##:#" + std::string(60, '.') + "#b"};
    std::string text = forms[form < forms.size() ? form : random() % forms.size()];
    for (char& c : text) {
        if (c == '#') c = static_cast<char>('0' + random() % 10);
    }
    return text;
}

// `item` with the names `from` named `to`: a way to name a member twice,
// which no parsed value holds.
ShapedItem shaped_renamed(ShapedItem item, const std::string& from, const std::string& to) {
    for (ShapedEvent& e : item) {
        if (e.kind == ShapedEvent::Kind::key && e.text == from) e.text = to;
    }
    return item;
}

// An object of `count` members, names drawn from `names` numbers (so some
// come twice once `twice` names them alike), out of order.
ShapedItem shaped_members(std::mt19937& random, std::size_t count, std::size_t names) {
    ShapedItem item{{ShapedEvent::Kind::object, {}}};
    for (std::size_t i = 0; i < count; ++i) {
        item.push_back({ShapedEvent::Kind::key, "m" + std::to_string(random() % names)});
        item.push_back({ShapedEvent::Kind::int64, {}, static_cast<std::int64_t>(i)});
    }
    item.push_back({ShapedEvent::Kind::end, {}});
    return item;
}

ordered shaped_nested(int depth, const ordered& inner) {
    ordered v = inner;
    for (int i = 0; i < depth; ++i) v = i % 2 == 0 ? ordered::array({v}) : ordered{{"k" + std::to_string(i), v}};
    return v;
}

}  // namespace

// Items coded from their events write what `append_pretty` writes of the
// values they read as: shapes held and followed, more of them than are held,
// keys out of order, values coded against the items before, items held as
// text beside them, and pages dropped.
TEST(HeldItems, WritesWhatTheEventsReadAs) {
    const std::string long_text(70000, 'x');
    std::string long_changed = long_text;
    long_changed[35000] = 'y';
    std::vector<ShapedItem> many_shapes;
    // More shapes taking turns than are held, then fewer.
    for (int n = 0; n < 1200; ++n) many_shapes.push_back(shaped(ordered{{"k" + std::to_string(n % 300), n}}));
    for (int n = 0; n < 40; ++n) many_shapes.push_back(shaped(ordered{{"k" + std::to_string(n % 3), n % 5}}));
    // Shapes that part from one another at one place, more of them than
    // are held, so an item leaves its shape where others did before for
    // shapes since replaced; their first keys the same length, so a shape
    // replaced has its events at the same places.
    std::vector<ShapedItem> parting;
    for (int n = 0; n < 4000; ++n) {
        const int k = n * 37 % 400;
        ordered item{{n / 7 % 3 == 0 ? "p" : "q", n % 3}, {"k" + std::to_string(k), n % 5}};
        if (k % 4 == 0) item["t"] = {{"x", n % 2}};
        if (n % 5 == 0) item[std::string(130, 'n')] = n;
        parting.push_back(shaped(item));
    }
    // An item leaving a shape where one before it went on as a shape that
    // has since been replaced by one alike from there on, not before.
    std::vector<ShapedItem> replaced;
    const auto filler = [&](int n) { replaced.push_back(shaped(ordered{{"f" + std::to_string(1000 + n), 1}})); };
    const ShapedItem number_b = shaped(ordered{{"a", 1}, {"b", 1}});
    const ShapedItem text_b = shaped(ordered{{"a", 1}, {"b", "s"}});
    replaced.push_back(number_b);
    replaced.push_back(text_b);
    for (int n = 1; n < int{output::HeldItems::shapes} - 1; ++n) {
        if (n % 100 == 0) replaced.push_back(number_b);
        filler(n);
    }
    replaced.push_back(shaped(ordered{{"c", 1}, {"b", "s"}}));
    replaced.push_back(number_b);
    replaced.push_back(text_b);
    // Values of a few forms of digits, their digits changing.
    std::vector<ShapedItem> digits;
    std::mt19937 digit_random(7);
    for (int n = 0; n < 1500; ++n) {
        const std::string form = shaped_digits(digit_random, static_cast<std::size_t>(n / 40));
        digits.push_back(shaped(ordered{{"a", form}, {"b", n % 7 == 0 ? form : shaped_digits(digit_random)},
                                        {"c", std::to_string(1000000 + n)}}));
    }
    // More places for values than slots are held, among items of a few
    // shapes sharing their other places.
    std::vector<ShapedItem> many_places;
    for (int n = 0; n < 20000; ++n) {
        ordered item{{"id", "h-" + std::to_string(1000000 + n)}, {"kind", n % 3 == 0 ? "pod" : "vm"}};
        if (n % 2 == 0) item["m" + std::to_string(n)] = ordered::array({n % 5, "t" + std::to_string(n % 4)});
        else if (n % 3 == 0) item["tags"] = ordered::array({"a", "b"});
        many_places.push_back(shaped(item));
    }
    std::vector<ShapedItem> turns;
    // Values taking turns within the texts a slot holds, and beyond them.
    for (int n = 0; n < 200; ++n)
        turns.push_back(shaped(ordered{{"a", "v" + std::to_string(n % 3)}, {"b", "v" + std::to_string(n % 16)},
                                       {"c", "w" + std::to_string(n % 17)}, {"d", n % 40}}));
    // A member named twice, which no parsed value holds.
    ShapedItem twice = shaped(ordered{{"a", 1}, {"b", 2}});
    twice[3].text = "a";
    ordered wide = ordered::array();
    for (int i = 0; i < 700; ++i) wide.push_back(i % 7);
    // Many integers, within what a shape holds, some changing from item to
    // item.
    ordered integers = ordered::array();
    ordered integers_changed = ordered::array();
    for (int i = 0; i < 150; ++i) {
        integers.push_back(i * 37 - 1000);
        integers_changed.push_back(i % 3 == 0 ? i * 41 : i * 37 - 1000);
    }
    // Past what a shape holds: values of every kind, numbers whose text is
    // longer than the page's, more members than a shape holds (out of order,
    // some named twice), names and texts past its bytes, names out of order
    // nested deep, and an item longer than a part of the code.
    ordered wide_kinds = ordered::array();
    for (int i = 0; i < 600; ++i) {
        static const ordered kinds[] = {1e15, -0.0, 1e-7, 5e-324, 1.5, 1e300, -7, std::numeric_limits<std::uint64_t>::max(),
                                        nullptr, true, "t\n", "plain", ordered::object(), ordered::array({1, ordered::object()})};
        wide_kinds.push_back(kinds[i % std::size(kinds)]);
    }
    std::mt19937 random(7);
    const std::string long_name(70000, 'k');
    std::string long_escaped;
    while (long_escaped.size() < 3 * output::part_size)
        long_escaped += "\xc3\xa9\"\x01\xe2\x82\xac\x7f\xc2\x85 plain text \xf0\x9f\x98\x80\\";
    ordered out_of_order_deep = ordered::array();
    for (int i = 0; i < 600; ++i) out_of_order_deep.push_back(i);
    for (int i = 0; i < 120; ++i) out_of_order_deep = ordered{{"b", i}, {"a", out_of_order_deep}, {"b2", i % 2 == 0}};
    ordered long_list = ordered::array();
    for (int i = 0; i < 600000; ++i) long_list.push_back(i % 10);
    const std::vector<ShapedCase> cases{
        {"hosts", {ShapedItems{shaped_hosts(0, 3000)}}},
        {"hosts whose shape changes now and then, and back",
         {ShapedItems{shaped_hosts(0, 600, [](int n) { return n % 11 == 0 ? n % 6 : n % 50 == 7 ? 4 : 0; })}}},
        {"hosts in alternating shapes",
         {ShapedItems{shaped_hosts(0, 300, [](int n) { return n % 2 + n % 3; })}}},
        {"more shapes than are held", {ShapedItems{many_shapes}}},
        {"more places than are held",
         {ShapedItems{many_places}, HeldMark{}, ShapedItems{{many_places[2], many_places[3]}}, HeldDrop{},
          ShapedItems{{many_places[5], many_places[4]}}}},
        {"values taking turns", {ShapedItems{turns}}},
        {"shapes parting at one place", {ShapedItems{parting}}},
        {"digits of a few forms", {ShapedItems{digits}}},
        {"a shape gone on as, since replaced", {ShapedItems{replaced}}},
        {"scalars, arrays and empty ones as items",
         {ShapedItems{{shaped(ordered("plain")), shaped(ordered("plain")), shaped(ordered(1)), shaped(ordered(nullptr)),
                       shaped(ordered::array()), shaped(ordered::object()), shaped(ordered::array({1, 2})),
                       shaped(ordered::array({3, 4})), shaped(ordered::array({ordered::object(), ordered::array()})),
                       shaped(ordered{{"a", ordered::object()}, {"b", ordered::array()}}), shaped(ordered(true)),
                       shaped(ordered(false)), shaped(ordered("esc\"aped"))}}}},
        {"numbers of every kind",
         {ShapedItems{{shaped(ordered::array({0, -1, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max()})),
                       shaped(ordered::array({std::numeric_limits<std::uint64_t>::max(), 0u, 1.5, -0.0})),
                       shaped(ordered::array({1e300, 5e-324, 1e16, 0.001, 123456.789, -2.5e-7, 100.0, 0.0})),
                       shaped(ordered::array({1e15, 1e-5, 2, 3, -4})),
                       shaped(ordered::array({1e15, 1e-5, 2u, 3.0, -4.0}))}}}},
        {"texts and keys with escapes and past ASCII",
         {ShapedItems{{shaped(ordered{{"k\"q", "a\\b"}, {"k\n", "tab\there"}, {"\xc3\xa9", "na\xc3\xafve \x7f \x01"}}),
                       shaped(ordered{{"k\"q", "a\\c"}, {"k\n", "tab\there"}, {"\xc3\xa9", "\xe2\x82\xac\xc2\x85"}}),
                       shaped(ordered{{"k\"q", "plain"}, {"k\n", "plain"}, {"\xc3\xa9", "plain"}}, true),
                       shaped(ordered{{"", ""}, {"a", ""}}), shaped(ordered{{"", "x"}, {"a", "\""}})}}}},
        {"values far longer than the rest, changed in the middle",
         {ShapedItems{{shaped(ordered{{"v", long_text}}), shaped(ordered{{"v", long_changed}}),
                       shaped(ordered{{"v", long_text + long_changed}}), shaped(ordered{{"v", "short"}}),
                       shaped(ordered{{"v", long_changed}})}}}},
        {"deep nesting", {ShapedItems{{shaped(shaped_nested(200, 1)), shaped(shaped_nested(200, 2)),
                                       shaped(shaped_nested(199, "x")), shaped(shaped_nested(200, 3))}}}},
        {"many integers, some changed",
         {ShapedItems{{shaped(integers), shaped(integers_changed), shaped(ordered{{"a", integers}, {"b", 1}}),
                       shaped(integers)}}}},
        {"an item of more values than a shape holds",
         {ShapedItems{{shaped(wide), shaped(wide), shaped(ordered{{"a", 1}}), shaped(wide)}}}},
        {"keys out of order, first and deep down",
         {ShapedItems{shaped_hosts(0, 5)}, HeldMark{},
          ShapedItems{{shaped(ordered{{"b", 1}, {"a", 2}})}}, ShapedItems{shaped_hosts(5, 5)}, HeldMark{},
          ShapedItems{shaped_hosts(10, 3)},
          ShapedItems{{shaped(ordered{{"a", 1}, {"b", {{"y", 1}, {"x", 2}}}})}}, ShapedItems{shaped_hosts(13, 40)},
          HeldMark{}, ShapedItems{{shaped(ordered{{"a", 1}, {"b", 2}}), twice}}}},
        {"a key out of order on a shape held",
         {ShapedItems{{shaped(ordered{{"a", 1}, {"b", 2}, {"c", 3}}), shaped(ordered{{"a", 1}, {"b", 2}, {"c", 3}})}},
          HeldMark{}, ShapedItems{{shaped(ordered{{"a", 1}, {"b", 2}, {"a", 3}})}},
          ShapedItems{{shaped(ordered{{"a", 1}, {"b", 2}, {"c", 4}})}}}},
        {"items as values between items as events",
         {ShapedItems{shaped_hosts(0, 20)}, ShapedValues{shaped_values({R"({"a":1})", "[]", R"({"a":2})"})},
          ShapedItems{shaped_hosts(20, 20)}, ShapedValues{shaped_host_values(0, 30)}, ShapedItems{shaped_hosts(40, 20)},
          ShapedValues{shaped_host_values(60, 2)}, ShapedValues{shaped_values({R"([{"b":"\u0001","a":[]},"t",{},1.5])"})},
          ShapedItems{shaped_hosts(62, 5)}}},
        {"items past what a shape holds",
         {ShapedItems{{shaped(wide_kinds), shaped(wide_kinds, true), shaped(ordered{{"a", 1}}),
                       shaped_members(random, 600, 1000000), shaped_members(random, 600, 300),
                       shaped_members(random, 70000, 20000), shaped(ordered{{long_name, 1}, {"a", long_name}}),
                       shaped(ordered{{"a", 1}, {long_name + "\n\"", ordered::array({long_name})}}),
                       shaped(ordered{{"z", long_escaped}, {"a", ordered::array({long_escaped, 1})}}),
                       shaped(ordered(long_escaped)), shaped(ordered(long_text)),
                       shaped_renamed(shaped(out_of_order_deep), "b2", "b"), shaped(long_list),
                       shaped(ordered{{"a", 1}, {"b", long_list}, {"c", shaped_nested(100, wide)}})}}}},
        {"a value past what a shape holds in an item of a shape followed",
         {ShapedItems{{shaped(ordered{{"a", 1}, {"v", "short"}, {"z", ordered::array({1, 2})}}),
                       shaped(ordered{{"a", 2}, {"v", long_text}, {"z", ordered::array({3, 4})}}),
                       shaped(ordered{{"a", 3}, {"v", "short"}, {"z", ordered::array({5, 6})}}),
                       shaped(ordered{{"a", 4}, {"v", long_escaped}, {"z", ordered::array({7, 8})}}),
                       shaped(ordered{{"a", 5}, {"v", "short"}, {"z", ordered::array({9, 10})}}, true)}},
          HeldMark{}, ShapedItems{{shaped(ordered{{"a", 6}, {"v", long_text}, {"z", ordered::array()}})}}, HeldDrop{},
          ShapedItems{{shaped(ordered{{"a", 7}, {"v", "short"}, {"z", ordered::array({1, 2})}})}}}},
        {"members named twice, of every kind, at the top and nested",
         {ShapedItems{{shaped_renamed(shaped(ordered{{"a", ordered{{"x", 1}}}, {"b", 2}, {"c", "t"}}), "c", "a"),
                       shaped_renamed(shaped(ordered{{"a", 1}, {"b", ordered::array({1})}, {"c", nullptr}}), "a", "c"),
                       shaped_renamed(shaped(ordered{{"k", ordered{{"x", 1}, {"y", ordered{{"z", 1}}}}}}), "y", "x"),
                       shaped(ordered{{"a", ordered{{"x", 1}}}, {"b", 2}}),
                       shaped_renamed(shaped(ordered{{"a", "1"}, {"b", "2"}, {"c", "3"}}), "b", "a")}}}},
        {"pages dropped, then more taken",
         {ShapedItems{shaped_hosts(0, 20)}, HeldMark{}, ShapedItems{shaped_hosts(20, 13)}, HeldDrop{},
          ShapedItems{shaped_hosts(500, 20)}, HeldMark{}, HeldDrop{}, ShapedItems{shaped_hosts(600, 3)}, HeldMark{},
          ShapedValues{shaped_host_values(0, 3)}, ShapedItems{shaped_hosts(700, 3)}, HeldDrop{}, HeldDrop{},
          ShapedItems{shaped_hosts(800, 30)}}},
        {"a page dropped before any item", {HeldMark{}, ShapedItems{shaped_hosts(0, 3)}, HeldDrop{},
                                            ShapedItems{shaped_hosts(7, 3)}}},
    };
    for (const ShapedCase& c : cases) shaped_checks(c, 3);
}

namespace {

// A random value: objects and arrays up to `depth` deep, keys from a few
// (now and then out of order or twice), values from a few that repeat and
// some that do not (times, addresses and numbers drawn at random).
ordered shaped_random(std::mt19937& random, int depth) {
    // Names and texts about as long as those compared whole, some alike
    // but for their last byte.
    static const std::vector<std::string> keys{"",         "a",          "b", "id", "kind", "k\"q", "\xc3\xa9", "labels", "z",
                                               "n" + std::string(14, '_'), "n" + std::string(15, '_'),
                                               "n" + std::string(16, '_'), "n" + std::string(14, '_') + "o"};
    static const std::vector<std::string> texts{"x",  "server", "pod", "tab\t", "\xe2\x82\xac", "10.0.0.1", "",
                                                std::string(31, 't'), std::string(32, 't'), std::string(33, 't'),
                                                std::string(31, 't') + "u"};
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    if (depth > 0 && pick(60) == 0) {
        // Past what a shape holds: more values or members, a long name or
        // text, or nested deep.
        switch (pick(5)) {
            case 0: {
                ordered array = ordered::array();
                for (std::size_t n = 513 + pick(100); n != 0; --n) array.push_back(shaped_random(random, 0));
                return array;
            }
            case 1: {
                ordered object = ordered::object();
                for (std::size_t n = 513 + pick(60); n != 0; --n) object["m" + std::to_string(random())] = pick(3);
                return object;
            }
            case 2: return ordered{{std::string(65537 + pick(3), 'k'), shaped_random(random, depth - 1)}, {"a", 1}};
            case 3: return std::string(65537 + pick(3), pick(2) == 0 ? 'x' : '\n');
            default: return shaped_nested(static_cast<int>(40 + pick(40)), shaped_random(random, depth - 1));
        }
    }
    const std::size_t kind = pick(depth > 0 ? 12 : 8);
    switch (kind) {
        case 5:
            // Now and then a time or an address drawn at random: digits
            // that seldom repeat.
            if (pick(3) == 0) return shaped_digits(random);
            if (pick(2) == 0) {
                return pick(2) == 0 ? "2026-03-0" + std::to_string(pick(10)) + "T1" + std::to_string(pick(10)) + ":" +
                                          std::to_string(10 + pick(50)) + ":00." + std::to_string(random()) + "Z"
                                    : "10." + std::to_string(pick(256)) + "." + std::to_string(pick(256));
            }
            return texts[pick(texts.size())] + std::to_string(pick(5));
        case 6:
            if (pick(2) == 0) {
                // A name of a kind and a place, its number drawn at random:
                // a text sharing its start with one before it and its end
                // with another, short or long.
                static const std::vector<std::string> starts{"web-", "queue-", "", std::string(150, 's')};
                static const std::vector<std::string> ends{".fra1.example.net", ".x", "-2", std::string(140, 'e') + ".net"};
                std::string middle = std::to_string(random() % 1000000);
                if (pick(2) == 0) middle += static_cast<char>('a' + pick(26));
                return starts[pick(starts.size())] + middle + ends[pick(ends.size())];
            }
            return std::string(pick(3) == 0 ? 300 : 3, static_cast<char>('a' + pick(3))) + std::to_string(random());
        case 7: return pick(3);
        case 8:
        case 9: {
            ordered object = ordered::object();
            std::vector<std::string> names;
            for (const std::string& k : keys) {
                if (pick(3) == 0) names.push_back(k);
            }
            if (pick(8) == 0) std::shuffle(names.begin(), names.end(), random);
            if (!names.empty() && pick(12) == 0) names.push_back(names.front());
            for (const std::string& k : names) object[k] = shaped_random(random, depth - 1);
            return object;
        }
        case 10:
        case 11: {
            ordered array = ordered::array();
            for (std::size_t n = pick(4); n != 0; --n) array.push_back(shaped_random(random, depth - 1));
            return array;
        }
        default: return va_deveziru::testing::random_scalar<ordered>(random, kind, texts);
    }
}

// One of the members of an object in `item` named as another of it is.
void shaped_name_twice(ShapedItem& item, std::mt19937& random) {
    std::vector<std::vector<std::size_t>> objects;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < item.size(); ++i) {
        switch (item[i].kind) {
            case ShapedEvent::Kind::object:
                open.push_back(objects.size());
                objects.emplace_back();
                break;
            case ShapedEvent::Kind::array: open.push_back(static_cast<std::size_t>(-1)); break;
            case ShapedEvent::Kind::end: open.pop_back(); break;
            case ShapedEvent::Kind::key: objects[open.back()].push_back(i); break;
            default: break;
        }
    }
    std::erase_if(objects, [](const std::vector<std::size_t>& keys) { return keys.size() < 2; });
    if (objects.empty()) return;
    const std::vector<std::size_t>& keys = objects[random() % objects.size()];
    item[keys[random() % keys.size()]].text = item[keys[random() % keys.size()]].text;
}

// `value` with its scalars now and then replaced by others, and now and
// then a member left out, as an optional one is.
void shaped_vary(ordered& value, std::mt19937& random) {
    if (value.is_object() && !value.empty() && random() % 4 == 0) {
        auto gone = value.begin();
        for (auto n = random() % value.size(); n != 0; --n) ++gone;
        value.erase(gone);
    }
    if (value.is_structured()) {
        for (auto& member : value) shaped_vary(member, random);
        return;
    }
    if (random() % 3 == 0) value = shaped_random(random, 0);
}

// Random lists from a seeded generator, checked (see the test below).
void random_lists_checked() {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        // Now and then more kinds than shapes are held.
        std::vector<ordered> kinds;
        for (int k = random() % 3 == 0 ? 24 : 4; k != 0; --k) kinds.push_back(shaped_random(random, 3));
        ShapedCase c{"seed " + std::to_string(seed), {}};
        for (int step = 0; step < 30; ++step) {
            const unsigned what = random() % 10;
            if (what == 0) {
                c.steps.emplace_back(HeldMark{});
            } else if (what == 1) {
                c.steps.emplace_back(HeldDrop{});
            } else if (what == 2) {
                c.steps.emplace_back(ShapedValues{{nlohmann::json::parse(shaped_random(random, 2).dump())}});
            } else {
                ShapedItems items;
                for (unsigned n = random() % 20; n != 0; --n) {
                    ordered item = random() % 10 == 0 ? shaped_random(random, 3) : kinds[random() % kinds.size()];
                    shaped_vary(item, random);
                    items.items.push_back(shaped(item, random() % 5 == 0));
                    if (random() % 12 == 0) shaped_name_twice(items.items.back(), random);
                }
                c.steps.emplace_back(std::move(items));
            }
        }
        shaped_checks(c, 2 + seed % 2);
    }
}

}  // namespace

// Random lists from a seeded generator: a few shapes whose values vary,
// others now and then, keys out of order, items taken as values and pages
// dropped.
TEST(HeldItems, WritesWhatRandomListsReadAs) {
    random_lists_checked();
}

namespace {

// `base` with each of its members kept on a draw of its own, at odds of its
// own (`odds[i]` in 8 for the i-th), and each array member one or two of
// its first elements: the shapes of a fleet's items, optional members
// present or not independently of one another.
ordered with_optional_members(const ordered& base, const std::vector<unsigned>& odds, std::mt19937& random) {
    ordered out = ordered::object();
    std::size_t i = 0;
    for (const auto& [key, member] : base.items()) {
        if (random() % 8 < odds[i++ % odds.size()]) {
            if (member.is_array() && member.size() > 1) {
                out[key] = ordered::array();
                for (std::size_t n = 1 + random() % 2; n != 0; --n) out[key].push_back(member[n - 1]);
            } else {
                out[key] = member;
            }
        }
        if (member.is_string() && random() % 3 == 0) out[key] = std::to_string(random());
    }
    return out;
}

}  // namespace

// Long lists whose items change shape from one to the next, for long
// enough that which shape an item starts on and where it goes on when it
// leaves one are settled by what the items before took, over and over:
// members present or not at random, shapes that come in turn, more shapes
// than are held at once, and items dropped or truncated away between.
TEST(HeldItems, WritesLongListsOfChangingShapesAsTheyRead) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
        std::mt19937 random(seed);
        // Items of a few hundred bytes: the lists are long.
        const auto small = [&](int depth) {
            ordered value = shaped_random(random, depth);
            while (value.dump().size() > 300) value = shaped_random(random, depth);
            return value;
        };
        ordered base = ordered::object();
        for (int m = 0; m < 9; ++m) {
            ordered member = small(2);
            if (m % 3 == 0) member = ordered::array({member, small(1), "x"});
            base["m" + std::to_string(m * 7 % 9)] = member;
        }
        std::vector<unsigned> odds;
        for (int m = 0; m < 9; ++m) odds.push_back(1 + random() % 7);
        std::vector<ordered> turns;
        for (int k = 0; k < 3; ++k) turns.push_back(with_optional_members(base, odds, random));
        std::vector<ordered> kinds;
        for (int k = 0; k < 6; ++k) kinds.push_back(small(3));
        ShapedCase c{"seed " + std::to_string(seed), {}};
        const auto items = [&](std::size_t count, const std::function<ordered(std::size_t)>& item) {
            ShapedItems step;
            for (std::size_t n = 0; n < count; ++n) step.items.push_back(shaped(item(n), random() % 7 == 0));
            c.steps.emplace_back(std::move(step));
        };
        // Independent optional members, past the first settling.
        items(1500, [&](std::size_t) { return with_optional_members(base, odds, random); });
        c.steps.emplace_back(HeldMark{});
        // Shapes in turn, then truncated away: the code starts anew.
        items(700, [&](std::size_t n) { return turns[n % turns.size()]; });
        c.steps.emplace_back(HeldDrop{});
        // More shapes than are held, each now and then.
        items(1200, [&](std::size_t) {
            ordered item = kinds[random() % kinds.size()];
            shaped_vary(item, random);
            return item;
        });
        // Back to the optional members, past the next settling.
        items(2600, [&](std::size_t n) {
            return n % 50 == 0 ? turns[n / 50 % turns.size()] : with_optional_members(base, odds, random);
        });
        shaped_checks(c, 5 + seed);
    }
}

namespace {

// A host of a fleet whose hosts seldom share a shape: a name, an owner
// (null now and then), a time and a set of one to seven of twenty labels
// drawn for each, its members in a server's order; now and then a label
// nested deep, a member named twice, the labels out of order, or the
// agents a list instead of an object.
ShapedItem seldom_shared_host(std::mt19937& random) {
    const auto letters = [&](std::size_t n) {
        std::string text;
        for (; n != 0; --n) text += static_cast<char>('a' + random() % 26);
        return text;
    };
    ordered host = ordered::object();
    host["id"] = "h-" + std::to_string(random() % 10000000);
    host["name"] = letters(4 + random() % 7) + std::to_string(random() % 100000) + ".example.net";
    host["owner"] = random() % 10 == 0 ? ordered(nullptr) : ordered("team-" + std::to_string(random() % 5000));
    host["created_at"] = shaped_digits(random, 7);
    if (random() % 20 == 0) host["agents"] = ordered::array({"telegraf", random() % 4});
    else host["agents"] = {{"telegraf", "1." + std::to_string(20 + random() % 12)}};
    std::vector<std::string> keys;
    for (std::size_t k = 0, wanted = 1 + random() % 7; k < 20 && keys.size() < wanted; ++k) {
        if (random() % (20 - k) < wanted - keys.size()) keys.push_back("label" + std::to_string(k));
    }
    if (random() % 10 == 0) std::shuffle(keys.begin(), keys.end(), random);
    ordered labels = ordered::object();
    for (const std::string& key : keys) {
        const ordered value = random() % 3 == 0 ? ordered(letters(6)) : ordered("v" + std::to_string(random() % 4));
        labels[key] = random() % 25 == 0 ? shaped_nested(static_cast<int>(2 + random() % 40), value) : value;
    }
    host["labels"] = std::move(labels);
    ShapedItem item = shaped(host, random() % 7 == 0);
    if (random() % 30 == 0) shaped_name_twice(item, random);
    return item;
}

std::vector<ShapedItem> seldom_shared_list(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<ShapedItem> items;
    for (int n = 0; n < 4000; ++n) items.push_back(seldom_shared_host(random));
    return items;
}

}  // namespace

// Lists whose items seldom share a shape, far more shapes than are held and
// each taken by one item or a few, so that items of new shapes are held as
// their events; marked and truncated back into what was sealed, where it is
// sealed early; hosts of one shape among them, and items going as they end.
TEST(HeldItems, WritesListsOfShapesSeldomSharedAsTheyRead) {
    std::mt19937 random(11);
    ShapedCase c{"hosts of shapes seldom shared", {}};
    const auto items = [&](std::size_t count, bool alike_among) {
        ShapedItems step;
        for (std::size_t n = 0; n < count; ++n)
            step.items.push_back(alike_among && n % 3 == 0 ? shaped(shaped_host(static_cast<int>(n))) : seldom_shared_host(random));
        c.steps.emplace_back(std::move(step));
    };
    items(2500, false);
    c.steps.emplace_back(HeldMark{});
    items(3000, false);
    c.steps.emplace_back(HeldDrop{});
    items(1500, true);
    c.steps.emplace_back(HeldMark{});
    items(600, false);
    c.steps.emplace_back(HeldDrop{});
    items(2500, false);
    shaped_checks(c, 9);
}

namespace {

// A number's form of `size` bytes: digits, '#', at random places among a
// few other bytes, or none but digits.
std::string digit_form(std::mt19937& random, std::size_t size) {
    static constexpr char others[] = "-.:TZ/x +,";
    std::string form(size, '#');
    if (random() % 4 != 0) {
        for (char& c : form) {
            if (random() % 4 == 0) c = others[random() % (sizeof others - 1)];
        }
    }
    return form;
}

// `before` (of `form`) with some of its digits drawn again: none, one,
// a run, or all; the first of a form has all drawn.
std::string redrawn_digits(std::mt19937& random, const std::string& form, const std::string& before) {
    std::string text = before.size() == form.size() ? before : form;
    const std::size_t from = random() % (form.size() + 1);
    const std::size_t to = before.size() != form.size() || random() % 4 == 0 ? form.size() : from + random() % 12;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '#' && (text[i] == '#' || (i >= from && i < to) || random() % 16 == 0))
            text[i] = static_cast<char>('0' + random() % 10);
    }
    return text;
}


// Values that keep a form of digits for a few items while some of their
// digits change, of every width up to past 64 bytes, digits anywhere in
// them, in items whose shapes change (a member more, one named twice, the
// values nested deep).
std::vector<ShapedItem> digit_forms_list(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> forms(3);
    std::vector<std::string> last(3);
    std::vector<ShapedItem> items;
    for (int n = 0; n < 400; ++n) {
        for (std::size_t k = 0; k < forms.size(); ++k) {
            if (forms[k].empty() || random() % 10 == 0) forms[k] = digit_form(random, 1 + random() % 72);
            last[k] = redrawn_digits(random, forms[k], last[k]);
        }
        ordered item{{"a", last[0]}, {"b", ordered::array({last[1], n})}};
        if (random() % 8 == 0) item["extra"] = "e";
        const int depth = random() % 10 == 0 ? static_cast<int>(2 + random() % 40) : 0;
        item["c"] = shaped_nested(depth, last[2]);
        items.push_back(shaped(item, random() % 10 == 0));
        if (random() % 15 == 0) items.back() = shaped_renamed(items.back(), "extra", "a");
    }
    return items;
}

// Short values that change from item to item, their changed bytes digits
// and the other bytes of times and addresses ('.', ':', '-', 'T', 'Z',
// '+'), or nearly so (a ',' or '/', a letter or a space among them), of
// every length up to past 32 bytes (31 to 33 most often), a run of them
// changed at the start, at the end or between, now and then of a new form.
std::vector<ShapedItem> short_symbols_list(unsigned seed) {
    static constexpr char symbols[] = "0123456789.:-TZ+";
    static constexpr char others[] = ",/xA ";
    std::mt19937 random(seed);
    std::vector<ShapedItem> items;
    std::vector<std::string> last(4);
    for (int n = 0; n < 600; ++n) {
        for (std::string& text : last) {
            const std::size_t size = random() % 3 == 0 ? 31 + random() % 3 : 1 + random() % 40;
            if (text.size() != size || random() % 8 == 0) text.assign(size, '0');
            const std::size_t from = random() % 3 == 0 ? 0 : random() % size;
            const std::size_t to = random() % 3 == 0 ? size : std::min(size, from + 1 + random() % 16);
            for (std::size_t i = from; i < to; ++i) {
                text[i] = random() % 12 == 0 ? others[random() % (sizeof others - 1)] : symbols[random() % (sizeof symbols - 1)];
            }
        }
        const ordered item{{"a", last[0]}, {"b", ordered::array({last[1], last[2]})}, {"c", last[3]}};
        items.push_back(shaped(item));
    }
    return items;
}

}  // namespace

namespace {

// How one value of a generated list goes on from the item before's.
enum class Drift {
    repeats,    // one of more texts than a slot holds, drawn again
    one_digit,  // a form of digits, one of them drawn again
    wholly,     // a text of 0 to 200 bytes drawn anew
    length,     // a run of bytes in the middle grows or shrinks
    number,     // a number of 1 to 40 digits, as a text or an integer
    joined,     // the start of one of a few texts, bytes of its own, the end of another
};

// The next value of a `drift` list, after `before`.
ordered drifted(std::mt19937& random, Drift drift, const std::string& before) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789-._:TZ";
    const auto text = [&](std::size_t size) {
        std::string t(size, ' ');
        for (char& c : t) c = letters[random() % (sizeof letters - 1)];
        return t;
    };
    const auto digits = [&](std::size_t size) {
        std::string t(size, '0');
        for (char& c : t) c = static_cast<char>('0' + random() % 10);
        return t;
    };
    switch (drift) {
        case Drift::repeats: {
            static const std::vector<std::string> seen = [] {
                std::vector<std::string> texts;
                for (std::size_t k = 0; k < 20; ++k) texts.push_back("value-" + std::string(k * 3, 'v'));
                return texts;
            }();
            return seen[random() % (random() % 4 == 0 ? seen.size() : 3)];
        }
        case Drift::one_digit: {
            std::string t = before.empty() || random() % 16 == 0 ? "n-" + digits(1 + random() % 40) + ".x" : before;
            std::size_t at = random() % t.size();
            while (at < t.size() && (t[at] < '0' || t[at] > '9')) ++at;
            if (at < t.size()) t[at] = static_cast<char>('0' + random() % 10);
            return t;
        }
        case Drift::wholly: return text(random() % 4 == 0 ? random() % 201 : random() % 40);
        case Drift::length: {
            std::string t = before.size() < 4 || random() % 16 == 0 ? text(4 + random() % 60) : before;
            const std::size_t at = 1 + random() % (t.size() - 2);
            if (random() % 2 == 0 && t.size() > 6)
                t.erase(at, 1 + random() % std::min<std::size_t>(t.size() - at - 1, 8));
            else
                t.insert(at, random() % 2 == 0 ? digits(1 + random() % 9) : text(1 + random() % 9));
            return t;
        }
        case Drift::number: {
            const std::size_t size = 1 + random() % 40;
            if (size <= 18 && random() % 2 == 0) return std::stoll(digits(size));
            return digits(size);
        }
        case Drift::joined: {
            // Starts and ends of 2 to 40 bytes, so that a value is shorter
            // than, as long as and longer than sixteen bytes and the width
            // read at once.
            static const std::vector<std::string> starts{"web-", "database-primary-", "c",
                                                         "queue-of-jobs-at-the-edge-"};
            static const std::vector<std::string> ends{".fra1.example.net", ".a",
                                                       "-eu-west-one-availability-zone-b", ".x.y"};
            const std::string middle = random() % 2 == 0 ? digits(random() % 12) : text(random() % 12);
            return starts[random() % starts.size()] + middle + ends[random() % ends.size()];
        }
    }
    return nullptr;
}


// Lists whose values go on from item to item in every way a value may:
// repeated among more texts than a slot holds, a digit changed, drawn anew
// at 0 to 200 bytes, grown or shrunk in the middle, numbers of 1 to 40
// digits, and made of the start of one text and the end of another. Items
// hold 1 to 300 values of these, so that their codes, of every width, fill
// the words they are put in at every place; their shapes change (a member
// more or less, one named twice, values nested deep).
std::vector<ShapedItem> drifting_list(unsigned seed) {
    constexpr Drift drifts[] = {Drift::repeats, Drift::one_digit, Drift::wholly,
                                Drift::length,  Drift::number,    Drift::joined};
    std::mt19937 random(seed);
    // Each member's drift, fixed for the list, and the text it had.
    const std::size_t members = seed % 3 == 0 ? 300 : 1 + random() % 40;
    std::vector<Drift> drift(members);
    for (Drift& d : drift) d = drifts[random() % std::size(drifts)];
    std::vector<std::string> last(members);
    std::vector<ShapedItem> items;
    for (int n = 0; n < 300; ++n) {
        ordered item = ordered::object();
        for (std::size_t k = 0; k < members; ++k) {
            // Now and then a member left out, or a null for it.
            if (random() % 20 == 0) continue;
            ordered value = random() % 40 == 0 ? ordered(nullptr) : drifted(random, drift[k], last[k]);
            if (value.is_string()) last[k] = value.get<std::string>();
            item["m" + std::to_string(k)] = std::move(value);
        }
        const int depth = random() % 12 == 0 ? static_cast<int>(2 + random() % 40) : 0;
        item["deep"] = shaped_nested(depth, drifted(random, Drift::joined, {}));
        items.push_back(shaped(item, random() % 10 == 0));
        if (random() % 15 == 0) items.back() = shaped_renamed(items.back(), "m0", "deep");
    }
    return items;
}

}  // namespace

// What holding items as shapes is for: a list of alike items held in a
// small part of their text, whether or not their shapes change now and
// then, and with names too long for the quick test of a name.
TEST(HeldItems, HoldsItemsOfFewShapesInAFractionOfTheirText) {
    struct Case {
        const char* name;
        std::vector<ShapedItem> items;
    };
    std::vector<ShapedItem> long_names;
    for (int n = 0; n < 2000; ++n) {
        ordered host = shaped_host(n);
        host[std::string(200, 'k')] = n % 3;
        long_names.push_back(shaped(host));
    }
    // Names of a few kinds and places, long ones, their numbers drawn at
    // random: each shares its start with one name before it and its end
    // with another, seldom both with the same one.
    std::vector<ShapedItem> kinds_and_places;
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        ordered host = shaped_host(n);
        host["name"] = std::string(150, static_cast<char>('a' + random() % 4)) + std::to_string(100000 + random() % 900000) +
                       std::string(140, static_cast<char>('p' + random() % 5));
        kinds_and_places.push_back(shaped(host));
    }
    const std::vector<Case> cases{
        {"hosts", shaped_hosts(0, 2000)},
        {"hosts in a few shapes", shaped_hosts(0, 2000, [](int n) { return n % 5; })},
        {"hosts with a long name", long_names},
        {"hosts named by kind and place", kinds_and_places},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output::HeldItems held;
        std::size_t text = 0;
        for (const ShapedItem& item : c.items) {
            text += output::pretty_json(shaped_value(item)).size();
            shaped_feed(held, item);
        }
        EXPECT_LT(held.held_size() * 8, text) << held.held_size() << " of " << text;
    }
}

// A huge value is held once, as text, wherever it comes: in the first item
// of a shape, in an item of a shape held, or in an item taken as its value;
// plain or with escapes. Held as coded values it was held again in its
// slot and in the record made for it, and the first item of a shape again
// while its text was made.
TEST(HeldItems, HoldsAHugeValueOnce) {
    std::string plain(10 << 20, 'a');
    std::string escaped = plain;
    for (std::size_t i = 0; i < escaped.size(); i += 7) escaped[i] = i % 2 == 0 ? '\n' : '"';
    const auto host = [](const std::string& name) { return ordered{{"kind", "a"}, {"name", name}}; };
    struct Case {
        const char* name;
        std::vector<ShapedItem> items;
        std::vector<nlohmann::json> values;
    };
    const std::vector<Case> cases{
        {"the first item of a shape", {shaped(host(plain))}, {}},
        {"the first item of a shape, escaped", {shaped(host(escaped))}, {}},
        {"an item of a shape held", {shaped(host("h0")), shaped(host(plain)), shaped(host("h2"))}, {}},
        {"an item of a shape held, escaped", {shaped(host("h0")), shaped(host(escaped)), shaped(host("h2"))}, {}},
        {"an item taken as its value", {shaped(host("h0"))}, {nlohmann::json(host(plain)), nlohmann::json(host("h2"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> model;
        for (const ShapedItem& item : c.items) model.push_back(output::pretty_json(shaped_value(item)));
        for (const nlohmann::json& value : c.values) model.push_back(output::pretty_json(value));
        std::size_t text = 0;
        for (const std::string& item : model) text += item.size();
        const std::size_t before = cv_test::live_heap();
        output::HeldItems held;
        for (const ShapedItem& item : c.items) shaped_feed(held, item);
        for (const nlohmann::json& value : c.values) held.append_value(value);
        const std::size_t size = cv_test::live_heap() - before;
        EXPECT_LT(size, text + (text >> 4)) << size << " of " << text;
        EXPECT_TRUE(held_written(held, "\n    ") == held_expected(model, "\n    "));
    }
}

// An item past what a shape holds is held in about its compact text,
// whatever it holds: a value was a record of its own, held with the item's
// indented text, many times the compact one for a long list of small values.
TEST(HeldItems, HoldsAnItemPastAShapeInAboutItsCompactText) {
    ordered small_values = ordered::array();
    for (int i = 0; i < 300000; ++i) small_values.push_back(i % 10);
    ordered long_numbers = ordered::array();
    for (int i = 0; i < 100000; ++i) long_numbers.push_back(i % 2 == 0 ? 1e9 : -0.0);
    std::mt19937 random(3);
    std::string escapes;
    while (escapes.size() < (4 << 20)) escapes += "\x01\x7f\"\n";
    const std::vector<std::pair<const char*, ShapedItem>> cases{
        {"many small values", shaped(small_values)},
        {"numbers written longer than read", shaped(long_numbers)},
        {"many members out of order", shaped_members(random, 100000, 1000000)},
        {"a long name", shaped(ordered{{std::string(4 << 20, 'k'), 1}})},
        {"a long text of escapes", shaped(ordered::array({escapes}))},
    };
    for (const auto& [name, item] : cases) {
        SCOPED_TRACE(name);
        const nlohmann::json value = shaped_value(item);
        const std::size_t compact = value.dump().size();
        const std::size_t before = cv_test::live_heap();
        output::HeldItems held;
        shaped_feed(held, item);
        const std::size_t size = cv_test::live_heap() - before;
        EXPECT_LT(size, compact + compact / 8 + (std::size_t{1} << 18)) << size << " of " << compact;
        EXPECT_TRUE(held_written(held, "\n") == held_expected({output::pretty_json(value)}, "\n"));
    }
}

namespace {

// A number of `digits` digits (1 to 40), leading zeros kept, in one of a
// few texts: alone ("000123"), inside a name ("host-004512.example"), as a
// time's fraction, between dots, or twice around a dash.
std::string numbered_text(std::size_t form, std::string_view digits) {
    switch (form % 5) {
        case 0: return std::string(digits);
        case 1: return "host-" + std::string(digits) + ".example";
        case 2: return "2026-03-14T12:34:56." + std::string(digits) + "Z";
        case 3: return "10." + std::string(digits) + ".7";
        default: return std::string(digits) + "-" + std::string(digits);
    }
}

// `digits` digits drawn at random: each as likely as any, or most of them
// zeros (leading ones kept) or nines, which make the largest number a
// group of them holds.
std::string drawn_digits(std::mt19937& random, std::size_t digits) {
    std::string text(digits, '0');
    const unsigned kind = random() % 4;
    for (char& c : text) {
        const unsigned d = random() % 10;
        c = static_cast<char>('0' + (kind == 0 ? d : kind == 1 ? (d < 8 ? 0 : d) : kind == 2 ? (d < 8 ? 9 : d) : d));
    }
    if (kind == 3 && digits > 1) text[random() % digits] = static_cast<char>('0' + random() % 10);
    return text;
}

// Values of numbers of every count of digits from 1 to 40, in texts of a
// few forms, whose digits change in place from item to item, keep a text
// one of the last few items had (up to past the sixteen a value is
// compared with), or take a new form, in runs of either; a short list and
// long ones, so that values lie near the end of the code and far from it.
std::vector<ShapedItem> numbers_list(unsigned seed) {
    std::mt19937 random(seed);
    // Each member's texts so far, newest last, and what it does next:
    // 0 its digits change in place, 1 it repeats a text it had, 2 it
    // takes a new form; kept a few items at a time.
    constexpr std::size_t members = 6;
    std::vector<std::vector<std::string>> had(members);
    std::vector<std::size_t> form(members);
    std::vector<std::size_t> digits(members);
    std::vector<unsigned> doing(members, 2);
    std::vector<ShapedItem> items;
    for (int n = 0, count = seed == 1 ? 40 : 3000; n < count; ++n) {
        ordered item = ordered::object();
        for (std::size_t k = 0; k < members; ++k) {
            if (random() % 4 == 0) doing[k] = random() % 3;
            std::vector<std::string>& texts = had[k];
            std::string text;
            if (doing[k] == 2 || texts.empty()) {
                form[k] = random() % 5;
                digits[k] = 1 + random() % 40;
                text = numbered_text(form[k], drawn_digits(random, digits[k]));
            } else if (doing[k] == 1) {
                text = texts[texts.size() - 1 - random() % std::min<std::size_t>(texts.size(), 18)];
            } else {
                text = numbered_text(form[k], drawn_digits(random, digits[k]));
            }
            texts.push_back(text);
            if (texts.size() > 40) texts.erase(texts.begin());
            item["m" + std::to_string(k)] = text;
        }
        // Now and then the values nested in arrays, another shape.
        if (random() % 16 == 0) item["list"] = ordered::array({item["m0"], ordered::array({item["m1"]})});
        items.push_back(shaped(item, random() % 10 == 0));
    }
    return items;
}

}  // namespace

// Generated lists, each of items that hold values changing in one way, every
// way a value's code is made and read back: what the items read as is
// written, their texts handed in from a buffer of their own size (as a page
// holds them) or not.
TEST(HeldItems, WritesGeneratedListsAsTheyRead) {
    struct Generator {
        const char* name;
        std::vector<ShapedItem> (*items)(unsigned seed);
        unsigned seeds;
    };
    const Generator generators[] = {
        {"digits changing within a form", digit_forms_list, 12},
        {"short values of digits and symbols", short_symbols_list, 8},
        {"values of every drift", drifting_list, 10},
        {"numbers of every length", numbers_list, 3},
        {"hosts of shapes seldom shared", seldom_shared_list, 2},
    };
    for (const Generator& g : generators) {
        for (unsigned seed = 1; seed <= g.seeds; ++seed) {
            SCOPED_TRACE(std::string(g.name) + ", seed " + std::to_string(seed));
            const std::vector<ShapedItem> items = g.items(seed);
            std::vector<std::string> model;
            for (const ShapedItem& item : items) model.push_back(output::pretty_json(shaped_value(item)));
            // Every other seed's code sealed early.
            output::HeldItems held(seed % 2 == 0 ? sealed_early : output::Sealing{});
            for (std::size_t i = 0; i < items.size(); ++i) shaped_feed(held, items[i], i % 3 != 0);
            for (const std::string_view line_break : {"\n", "\n  "})
                EXPECT_TRUE(held_written(held, line_break) == held_expected(model, line_break));
        }
    }
}
