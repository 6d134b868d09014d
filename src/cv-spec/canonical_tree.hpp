#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The values of a spec document as the canonical layout reads them, built
// from a typed object without building its JSON value: an object's JSON form
// costs an allocation for nearly every key and text, and as much again to
// free. The tree holds views of the object's keys and texts (and of the JSON
// values the object keeps, such as an instance's options), so the object
// must outlive it; the tree's buffers are kept from one document to the
// next. Its objects keep their keys in byte order, as the JSON form does.
namespace cv_spec::canonical {

enum class ValueType : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };

class Tree {
public:
    struct Node {
        std::string_view key;  // its key in its table; empty for an array's element
        union {
            bool boolean;
            std::int64_t integer;
            std::uint64_t unsigned_integer;
            double floating;
            struct {
                const char* data;
                std::size_t size;
            } text;
            struct {
                std::uint32_t first;  // in the tree's nodes
                std::uint32_t count;
            } children;
        } as;
        ValueType type;
    };

    Tree();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Empties the tree for the next document, keeping its buffers.
    void clear();

    // Values added under `key` to the table open at the moment (an array
    // open takes them in order and ignores the key).
    void boolean(std::string_view key, bool value);
    void integer(std::string_view key, std::int64_t value);
    void unsigned_integer(std::string_view key, std::uint64_t value);
    void floating(std::string_view key, double value);
    void string(std::string_view key, std::string_view text);
    void begin_array(std::string_view key);
    void begin_object(std::string_view key);
    // A table whose keys come in byte order already, each once (a map's or
    // a JSON object's): its end need not sort them.
    void begin_sorted_object(std::string_view key);
    // Closes the innermost open array or table. A table's keys are put in
    // byte order; of a key added twice, the later value stands, as an
    // assignment into a JSON object leaves it.
    void end();
    // A JSON value as it is, viewed: `value` must outlive the tree.
    void json(std::string_view key, const nlohmann::json& value);
    // A JSON value made for the tree, held by it until `clear`.
    void keep(std::string_view key, nlohmann::json&& value);

    // The value added outside any array or table, once it is closed.
    const Node& root() const { return nodes_.back(); }
    const Node* nodes() const { return nodes_.data(); }

private:
    void add(std::string_view key, ValueType type, Node value);

    struct Open {
        std::size_t begin;  // its first entry in `pending_`
        std::string_view key;
        ValueType type;
        bool sorted;
    };
    std::vector<Node> nodes_;    // closed values, each table's entries side by side
    std::vector<Node> pending_;  // entries of the tables still open
    std::vector<Open> open_;
    std::vector<std::unique_ptr<nlohmann::json>> kept_;
};

}  // namespace cv_spec::canonical
