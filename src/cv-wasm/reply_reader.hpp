#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// One field of a reply record: whether an object must carry it, and whether
// an array must reach it (a field with a default needs neither).
struct Field {
    std::string_view name;
    bool required;
    bool in_array;
};

// Reads one record, given as an object (keys in any order, unknown keys
// skipped) or as an array of its fields in order. `read(i)` reads the value
// of field i. `name` is as in "struct Metric".
template <std::size_t N, class Read>
void read_record(PullReader& r, std::string_view name, const std::array<Field, N>& fields, Read&& read) {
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
            read(i);
        }
        for (std::size_t i = 0; i < N; ++i)
            if (fields[i].required && !seen[i]) r.fail("missing field `" + std::string(fields[i].name) + "`");
        return;
    }
    if (open == '[') {
        r.begin_array(name);
        bool first = true;
        bool ended = false;
        for (std::size_t i = 0; i < N; ++i) {
            if (!ended && r.next_element(first)) {
                read(i);
                continue;
            }
            ended = true;
            if (fields[i].in_array) {
                r.fail("invalid length " + std::to_string(i) + ", expected " + std::string(name) + " with " +
                       std::to_string(N) + (N == 1 ? " element" : " elements"));
            }
        }
        if (!ended && r.next_element(first)) r.fail("trailing characters");
        return;
    }
    r.invalid_type(name);
}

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

}  // namespace cv_wasm::reply
