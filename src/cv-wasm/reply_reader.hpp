#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/member_of.hpp"

// A strict pull reader for the replies of test-bench modules. The replies
// are read key by key straight from the text, because the checks they need
// are lost in a document tree: a key given twice, a value nested too deep
// among the values that are read (skipped ones are not counted), and a line
// and column for every fault. Every fault is thrown as WasmError Response
// whose text ends "at line {} column {}".
namespace cv_wasm::reply {

class PullReader {
public:
    // Values read may nest this many arrays and objects, the reply counted.
    static constexpr int max_depth = 127;

    explicit PullReader(std::string_view text) : text_(text) {}

    // "{message} at line {} column {}", the position being the last byte
    // taken (`next` also counts the byte about to be taken).
    [[noreturn]] void fail(std::string_view message, bool next = false) const;

    // The next byte that is not white space, or 0 at the end; takes nothing.
    char peek();
    // Only white space may follow the document.
    void finish();

    // Takes `null` when it comes next.
    bool null();
    std::string string(std::string_view expected = "a string");
    bool boolean();
    // An integer from 0 to `max`; `expected` names the type ("u32").
    std::uint64_t unsigned_integer(std::uint64_t max, std::string_view expected);
    // Any value, as the client's JSON value; depth counted.
    nlohmann::json value();
    // Any value, taken without being kept or counted.
    void skip();

    // An object or array of values that are read: its bracket taken, the
    // depth counted. Anything else is "invalid type: {}, expected {}".
    void begin_object(std::string_view expected);
    void begin_array(std::string_view expected);
    // Whether another key follows (then taken with its colon) or the
    // object ended (its brace taken); `first` is kept by the caller.
    bool next_key(bool& first, std::string& key);
    bool next_element(bool& first);
    // Which of '{' or '[' opens the value next, or 0 for neither.
    char container();

    // "invalid type: {the next value}, expected {expected}".
    [[noreturn]] void invalid_type(std::string_view expected);

private:
    void open();
    void close() { ++remaining_; }
    void literal(std::string_view word);
    void string_into(std::string& out);
    void escape_into(std::string& out);
    std::uint32_t hex4();
    // The number next: its text taken, its kind found.
    struct Number {
        enum class Kind { Unsigned, Signed, Float } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    Number number();
    nlohmann::json number_value();
    std::string describe_next();

    std::string_view text_;
    std::size_t pos_ = 0;
    int remaining_ = max_depth + 1;
};

// An array of values read one by one with `read()`.
template <class Read>
void read_list(PullReader& r, Read&& read) {
    r.begin_array("a sequence");
    bool first = true;
    while (r.next_element(first)) read();
}

// An object of texts; a key given twice keeps its last value.
std::map<std::string, std::string> read_text_map(PullReader& r);
// An object of any values; a key given twice keeps its last value.
std::map<std::string, nlohmann::json> read_value_map(PullReader& r);

// --- Reply records: one field table each, for reading and writing ------------
//
// A reply record is described once, as the table of its fields in order
// (ReplyRecord<R>::fields, with its name as in "struct Metric"); the reader
// and the writer both walk it, so a key is never spelt twice. Values are read
// and written by their C++ type (`Value<T>`). The writer puts every field,
// an absent optional as null.

// Whether a field must be there: an object must carry a `required` one and an
// array must reach it; an array must reach a `positional` one; an `optional`
// one needs neither.
enum class Need { required, positional, optional };

template <class R>
struct Field {
    std::string_view name;
    Need need;
    void (*read)(PullReader& r, R& record);
    nlohmann::json (*write)(const R& record);
};

template <class R>
struct ReplyRecord;

template <class T>
struct Value;

template <>
struct Value<std::string> {
    static std::string read(PullReader& r) { return r.string(); }
    static nlohmann::json write(const std::string& v) { return v; }
};
template <>
struct Value<bool> {
    static bool read(PullReader& r) { return r.boolean(); }
    static nlohmann::json write(bool v) { return v; }
};
template <>
struct Value<std::uint32_t> {
    static std::uint32_t read(PullReader& r) {
        return static_cast<std::uint32_t>(r.unsigned_integer(std::numeric_limits<std::uint32_t>::max(), "u32"));
    }
    static nlohmann::json write(std::uint32_t v) { return v; }
};
template <>
struct Value<std::uint64_t> {
    static std::uint64_t read(PullReader& r) {
        return r.unsigned_integer(std::numeric_limits<std::uint64_t>::max(), "u64");
    }
    static nlohmann::json write(std::uint64_t v) { return v; }
};
// Any value; null counts as given.
template <>
struct Value<nlohmann::json> {
    static nlohmann::json read(PullReader& r) { return r.value(); }
    static nlohmann::json write(const nlohmann::json& v) { return v; }
};
template <>
struct Value<std::map<std::string, std::string>> {
    static std::map<std::string, std::string> read(PullReader& r) { return read_text_map(r); }
    static nlohmann::json write(const std::map<std::string, std::string>& v) { return v; }
};
template <>
struct Value<std::map<std::string, nlohmann::json>> {
    static std::map<std::string, nlohmann::json> read(PullReader& r) { return read_value_map(r); }
    static nlohmann::json write(const std::map<std::string, nlohmann::json>& v) { return v; }
};
// null reads as absent and absent writes as null.
template <class T>
struct Value<std::optional<T>> {
    static std::optional<T> read(PullReader& r) {
        if (r.null()) return std::nullopt;
        return Value<T>::read(r);
    }
    static nlohmann::json write(const std::optional<T>& v) { return v ? Value<T>::write(*v) : nullptr; }
};
template <class T>
struct Value<std::vector<T>> {
    static std::vector<T> read(PullReader& r) {
        std::vector<T> out;
        read_list(r, [&] { out.push_back(Value<T>::read(r)); });
        return out;
    }
    static nlohmann::json write(const std::vector<T>& v) {
        nlohmann::json out = nlohmann::json::array();
        for (const T& item : v) out.push_back(Value<T>::write(item));
        return out;
    }
};

// Reads one record, given as an object (keys in any order, unknown keys
// skipped) or as an array of its fields in order.
template <class R, std::size_t N>
void read_record(PullReader& r, std::string_view name, const std::array<Field<R>, N>& fields, R& record) {
    const char open = r.container();
    if (open == '{') {
        r.begin_object(name);
        std::bitset<N> seen;
        bool first = true;
        std::string key;
        while (r.next_key(first, key)) {
            std::size_t i = 0;
            while (i < N && fields[i].name != key) ++i;
            if (i == N) {
                r.skip();
                continue;
            }
            if (seen[i]) r.fail("duplicate field `" + key + "`");
            seen.set(i);
            fields[i].read(r, record);
        }
        for (std::size_t i = 0; i < N; ++i)
            if (fields[i].need == Need::required && !seen[i])
                r.fail("missing field `" + std::string(fields[i].name) + "`");
        return;
    }
    if (open == '[') {
        r.begin_array(name);
        bool first = true;
        bool ended = false;
        for (std::size_t i = 0; i < N; ++i) {
            if (!ended && r.next_element(first)) {
                fields[i].read(r, record);
                continue;
            }
            ended = true;
            if (fields[i].need != Need::optional) {
                r.fail("invalid length " + std::to_string(i) + ", expected " + std::string(name) + " with " +
                       std::to_string(N) + (N == 1 ? " element" : " elements"));
            }
        }
        if (!ended && r.next_element(first)) r.fail("trailing characters");
        return;
    }
    r.invalid_type(name);
}

template <class R, std::size_t N>
nlohmann::json write_record(const std::array<Field<R>, N>& fields, const R& record) {
    nlohmann::json out = nlohmann::json::object();
    for (const Field<R>& f : fields) out[std::string(f.name)] = f.write(record);
    return out;
}

template <class R>
    requires requires { ReplyRecord<R>::fields; }
struct Value<R> {
    static R read(PullReader& r) {
        R record;
        read_record(r, ReplyRecord<R>::name, ReplyRecord<R>::fields, record);
        return record;
    }
    static nlohmann::json write(const R& record) { return write_record(ReplyRecord<R>::fields, record); }
};

using cv_core::MemberOf;

template <auto Member>
void read_member(PullReader& r, typename MemberOf<Member>::record& record) {
    record.*Member = Value<typename MemberOf<Member>::type>::read(r);
}

template <auto Member>
nlohmann::json write_member(const typename MemberOf<Member>::record& record) {
    return Value<typename MemberOf<Member>::type>::write(record.*Member);
}

// One entry of a record's table: `field<&Metric::name>("name", Need::required)`.
template <auto Member>
constexpr Field<typename MemberOf<Member>::record> field(std::string_view name, Need need) {
    return {name, need, &read_member<Member>, &write_member<Member>};
}

}  // namespace cv_wasm::reply
