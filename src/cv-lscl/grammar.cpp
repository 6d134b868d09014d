#include "cv-lscl/grammar.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace cv_lscl::grammar {

namespace {

constexpr Label whitespace_label("[ \\t\\r\\n]");

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_byte(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_word_start(char c) { return is_letter(c) || c == '_'; }
bool is_word_byte(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool ends_selector_content(char c) { return c == ']' || c == '[' || c == ','; }

// The separator of items that follow one another with nothing between them.
constexpr auto adjacent = [] { return true; };

}  // namespace

// One level of nesting for as long as it lives.
class Parser::Level {
public:
    explicit Level(Parser& parser) : parser_(parser) {
        if (parser_.depth_ == max_depth) throw TooDeep{parser_.pos_};
        ++parser_.depth_;
    }
    ~Level() { --parser_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

private:
    Parser& parser_;
};

std::vector<std::string_view> Parser::labels() const {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < std::size(label_texts); ++i) {
        if ((labels_ >> i) & 1) out.push_back(label_texts[i]);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool Parser::literal(Literal lit) {
    // Most tests fail on the first byte; only then is a call to compare worth it.
    if (!at_end() && text_[pos_] == lit.text.front() && text_.substr(pos_).starts_with(lit.text)) {
        pos_ += lit.text.size();
        return true;
    }
    record(pos_, lit.label);
    return false;
}

bool Parser::whitespace_run() {
    if (at_end() || !is_space(text_[pos_])) {
        record(pos_, whitespace_label);
        return false;
    }
    while (!at_end() && is_space(text_[pos_])) ++pos_;
    return true;
}

// spacing = (comment | [ \t\r\n]+)*, where a comment is [ \t\r\n]* "#",
// the rest of the line and a line end. A comment runs to the end of its
// line; a carriage return must be followed by a line feed, or the "comment"
// is not one and spacing stops before its "#", the failure naming the
// missing line feed at the carriage return.
//
// Read literally, each round tries a comment over the whitespace first and,
// when no "#" follows, scans the same whitespace again as a run. One scan
// gives the same result: wherever spacing stops, the failed tests of that
// last round record their labels there (whitespace and "#"), and every label
// recorded earlier in the round lies before it and is superseded.
void Parser::spacing() {
    static constexpr Literal hash = "#";
    for (;;) {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
        if (at_end() || text_[pos_] != '#') {
            record(pos_, whitespace_label);
            record(pos_, hash.label);
            return;
        }
        std::size_t end = pos_ + 1;
        while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
        if (end == text_.size()) {
            pos_ = end;
        } else if (text_[end] == '\n') {
            pos_ = end + 1;
        } else if (end + 1 < text_.size() && text_[end + 1] == '\n') {
            pos_ = end + 2;
        } else {
            record(end, "[\\n]");
            record(pos_, whitespace_label);
            return;
        }
    }
}

// item (separator item)*, false when not even one item matches. A separator
// that no item follows is given back, so a list ends where its last item
// does and what comes after it is tested from there; the labels recorded by
// the failed tests past that point remain for the error.
template <class Item, class Separator>
bool Parser::list(Item item, Separator separator) {
    if (!item()) return false;
    for (;;) {
        const std::size_t before = pos_;
        if (!separator() || !item()) {
            pos_ = before;
            return true;
        }
    }
}

// An item for list() that reads a T with `parse` and appends it to `out`,
// leaving `out` as it was when the read fails.
template <auto parse, class T>
auto Parser::into(std::vector<T>& out) {
    return [this, &out] {
        T item;
        if (!(this->*parse)(item)) return false;
        out.push_back(std::move(item));
        return true;
    };
}

// open, spacing, content, spacing, close; when the content or the close is
// missing, nothing is consumed.
template <class Content>
bool Parser::enclosed(Literal open, Literal close, Content content) {
    const std::size_t start = pos_;
    if (!literal(open)) return false;
    spacing();
    if (content()) {
        spacing();
        if (literal(close)) return true;
    }
    pos_ = start;
    return false;
}

bool Parser::spaced() {
    spacing();
    return true;
}

bool Parser::marked(Literal mark) { return marked(std::span<const Literal>(&mark, 1)) != nullptr; }

const Literal* Parser::marked(std::span<const Literal> marks) {
    spacing();
    for (const Literal& mark : marks) {
        if (literal(mark)) {
            spacing();
            return &mark;
        }
    }
    return nullptr;
}

// Sections and elements each take the spacing after them, which never
// fails and so is never given back to be read again.
std::vector<LsclSection> Parser::config() {
    std::vector<LsclSection> sections;
    spacing();
    list([this, section = into<&Parser::section>(sections)] { return section() && spaced(); }, adjacent);
    return sections;
}

bool Parser::section(LsclSection& out) {
    const std::size_t start = pos_;
    if (literal("input")) {
        out.kind = LsclSectionKind::Input;
    } else if (literal("filter")) {
        out.kind = LsclSectionKind::Filter;
    } else if (literal("output")) {
        out.kind = LsclSectionKind::Output;
    } else {
        return false;
    }
    spacing();
    if (!block(out.elements)) {
        pos_ = start;
        return false;
    }
    return true;
}

// The braces around the elements of a section or clause.
bool Parser::block(std::vector<LsclElement>& out) {
    return enclosed("{", "}", [&] {
        Level level(*this);
        list([this, element = into<&Parser::element>(out)] { return element() && spaced(); }, adjacent);
        return true;
    });
}

// Reads into the fresh element into() gives it, which holds an empty plugin
// until a branch takes its place.
bool Parser::element(LsclElement& out) {
    if (LsclBranch b; branch(b)) {
        out.node = std::move(b);
        return true;
    }
    return plugin(std::get<LsclPlugin>(out.node));
}

// "else" starts either the next clause or the closing else block; when the
// "if" is missing, the clauses end before the "else" and the block is
// tested from there.
bool Parser::branch(LsclBranch& out) {
    if (!list(into<&Parser::clause>(out.clauses), [this] { return marked("else"); })) return false;
    const std::size_t before = pos_;
    if (std::vector<LsclElement> else_body; marked("else") && block(else_body)) {
        out.else_body = std::move(else_body);
    } else {
        pos_ = before;
    }
    return true;
}

bool Parser::clause(LsclClause& out) {
    const std::size_t start = pos_;
    if (!literal("if")) return false;
    spacing();
    const std::size_t cond_start = pos_;
    LsclCondition cond;
    if (!condition(cond)) {
        pos_ = start;
        return false;
    }
    const std::size_t cond_end = pos_;
    spacing();
    if (!block(out.body)) {
        pos_ = start;
        return false;
    }
    out.condition = std::string(text_.substr(cond_start, cond_end - cond_start));
    out.offset = cond_start;
    conditions_[cond_start] = std::move(cond);
    return true;
}

bool Parser::plugin(LsclPlugin& out) {
    const std::size_t start = pos_;
    bool quoted_name = false;
    if (!name(out.name, quoted_name)) return false;
    spacing();
    // Attributes need whitespace between them: a comment right after a
    // value ends the list.
    const bool closed = enclosed("{", "}", [&] {
        list(into<&Parser::attribute>(out.attributes), [this] { return whitespace_run() && spaced(); });
        return true;
    });
    if (!closed) {
        pos_ = start;
        return false;
    }
    out.position = start;
    return true;
}

bool Parser::attribute(LsclAttribute& out) {
    const std::size_t start = pos_;
    bool quoted_name = false;
    if (!name(out.name, quoted_name)) return false;
    if (quoted_name) out.name = out.name.substr(1, out.name.size() - 2);
    spacing();
    if (!literal("=>")) {
        pos_ = start;
        return false;
    }
    spacing();
    if (!value(out.value)) {
        pos_ = start;
        return false;
    }
    out.position = start;
    return true;
}

bool Parser::name(std::string& out, bool& quoted_name) {
    const std::size_t start = pos_;
    if (!at_end() && is_name_byte(text_[pos_])) {
        while (!at_end() && is_name_byte(text_[pos_])) ++pos_;
        out = std::string(text_.substr(start, pos_ - start));
        quoted_name = false;
        return true;
    }
    record(pos_, "[A-Za-z0-9_-]");
    LsclString s;
    if (!string(s)) return false;
    out = std::string(text_.substr(start, pos_ - start));
    quoted_name = true;
    return true;
}

bool Parser::value(LsclValue& out) {
    Level level(*this);
    if (LsclPlugin p; plugin(p)) {
        out.node = std::move(p);
        return true;
    }
    if (std::string w; bareword(w)) {
        out.node = LsclBareword{std::move(w)};
        return true;
    }
    if (LsclString s; string(s)) {
        out.node = std::move(s);
        return true;
    }
    if (std::string n; number(n)) {
        out.node = LsclNumber{std::move(n)};
        return true;
    }
    if (LsclArray a; array(a)) {
        out.node = std::move(a);
        return true;
    }
    if (LsclHash h; hash(h)) {
        out.node = std::move(h);
        return true;
    }
    return false;
}

bool Parser::bareword(std::string& out) {
    if (at_end() || !is_word_start(text_[pos_])) {
        record(pos_, "[A-Za-z_]");
        return false;
    }
    if (pos_ + 1 >= text_.size() || !is_word_byte(text_[pos_ + 1])) {
        record(pos_ + 1, "[A-Za-z0-9_]");
        return false;
    }
    const std::size_t start = pos_;
    pos_ += 2;
    while (!at_end() && is_word_byte(text_[pos_])) ++pos_;
    out = std::string(text_.substr(start, pos_ - start));
    return true;
}

// A backslash protects the quote right after it and nothing else, so "\\"
// still leaves the final quote protected.
int Parser::quoted(char quote, LsclString& out) {
    const Label label = quote == '"' ? Label("'\"'") : Label("\"'\"");
    if (at_end() || text_[pos_] != quote) {
        record(pos_, label);
        return 0;
    }
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
        if (text_[i] == '\\' && i + 1 < text_.size() && text_[i + 1] == quote) {
            ++i;
        } else if (text_[i] == quote) {
            out.content = std::string(text_.substr(pos_ + 1, i - pos_ - 1));
            out.quote = quote;
            pos_ = i + 1;
            return 1;
        }
    }
    record(text_.size(), label);
    return -1;
}

bool Parser::string(LsclString& out) {
    const int r = quoted('"', out);
    if (r != 0) return r > 0;
    return quoted('\'', out) > 0;
}

bool Parser::number(std::string& out) {
    std::size_t i = pos_;
    if (i < text_.size() && text_[i] == '-') {
        ++i;
    } else {
        record(i, "\"-\"");
    }
    if (i >= text_.size() || !is_digit(text_[i])) {
        record(i, "[0-9]");
        return false;
    }
    while (i < text_.size() && is_digit(text_[i])) ++i;
    if (i < text_.size() && text_[i] == '.') {
        ++i;
        while (i < text_.size() && is_digit(text_[i])) ++i;
    }
    out = std::string(text_.substr(pos_, i - pos_));
    pos_ = i;
    return true;
}

bool Parser::array(LsclArray& out) {
    return enclosed("[", "]", [&] {
        list(into<&Parser::value>(out.items), [this] { return marked(","); });
        return true;
    });
}

bool Parser::hash(LsclHash& out) {
    return enclosed("{", "}", [&] {
        list(into<&Parser::hash_entry>(out.entries), [this] { return spaced(); });
        return true;
    });
}

bool Parser::hash_entry(LsclHashEntry& out) {
    const std::size_t start = pos_;
    if (std::string n; number(n)) {
        out.key = LsclNumber{std::move(n)};
    } else if (std::string w; bareword(w)) {
        out.key = LsclBareword{std::move(w)};
    } else if (LsclString s; string(s)) {
        out.key = std::move(s);
    } else {
        return false;
    }
    spacing();
    if (!literal("=>")) {
        pos_ = start;
        return false;
    }
    spacing();
    if (!value(out.value)) {
        pos_ = start;
        return false;
    }
    return true;
}

// Boolean operators have no precedence: a condition is a flat list of
// expressions and operators, and a dangling operator is left outside it.
bool Parser::condition(LsclCondition& out) {
    Level level(*this);
    out.offset = pos_;
    std::string op;
    return list(
        [&] {
            LsclExpression next;
            if (!expression(next)) return false;
            // The operator just read stands between this expression and the one before.
            if (!out.expressions.empty()) out.operators.push_back(std::move(op));
            out.expressions.push_back(std::move(next));
            return true;
        },
        [&] {
            static constexpr Literal operators[] = {"and", "or", "xor", "nand"};
            const Literal* mark = marked(operators);
            if (mark) op = std::string(mark->text);
            return mark != nullptr;
        });
}

bool Parser::parenthesised(LsclCondition& out) {
    return enclosed("(", ")", [&] { return condition(out); });
}

// The alternatives after negation all start with an rvalue and each parses
// it afresh, exactly as the ordered choice reads.
bool Parser::expression(LsclExpression& out) {
    const std::size_t start = pos_;
    if (LsclCondition inner; parenthesised(inner)) {
        out = LsclGroup{{std::move(inner)}};
        return true;
    }
    if (literal("!")) {
        spacing();
        if (LsclCondition inner; parenthesised(inner)) {
            out = LsclNotGroup{{std::move(inner)}};
            return true;
        }
        if (selector()) {
            out = LsclNotSelector{};
            return true;
        }
        pos_ = start;
    }

    LsclRValue left;
    LsclRValue right;
    if (rvalue(left) && marked("in") && rvalue(right)) {
        out = LsclMembership{std::move(left), std::move(right)};
        return true;
    }
    pos_ = start;
    if (rvalue(left) && marked("not ") && marked("in") && rvalue(right)) {
        out = LsclMembership{std::move(left), std::move(right)};
        return true;
    }
    pos_ = start;
    static constexpr Literal comparisons[] = {"==", "!=", "<=", ">=", "<", ">"};
    if (rvalue(left) && marked(comparisons) && rvalue(right)) {
        out = LsclComparison{std::move(left), std::move(right)};
        return true;
    }
    pos_ = start;
    static constexpr Literal matches[] = {"=~", "!~"};
    if (LsclString pattern; rvalue(left) && marked(matches) && (string(pattern) || regexp())) {
        out = LsclMatch{std::move(left)};
        return true;
    }
    pos_ = start;
    if (rvalue(left)) {
        out = LsclSingle{std::move(left)};
        return true;
    }
    return false;
}

bool Parser::rvalue(LsclRValue& out) {
    Level level(*this);
    out = LsclRValue{};
    out.offset = pos_;
    if (LsclString s; string(s)) {
        out.kind = LsclRValueKind::String;
    } else if (std::string n; number(n)) {
        out.kind = LsclRValueKind::Number;
        out.text = std::move(n);
    } else if (selector()) {
        out.kind = LsclRValueKind::Selector;
    } else if (LsclArray a; array(a)) {
        out.kind = LsclRValueKind::Array;
    } else if (method_call()) {
        out.kind = LsclRValueKind::MethodCall;
    } else if (regexp()) {
        out.kind = LsclRValueKind::Regexp;
    } else {
        return false;
    }
    return true;
}

bool Parser::method_call() {
    const std::size_t start = pos_;
    if (std::string w; !bareword(w)) return false;
    spacing();
    const bool closed = enclosed("(", ")", [&] {
        list([this] { LsclRValue arg; return rvalue(arg); }, [this] { return marked(","); });
        return true;
    });
    if (!closed) {
        pos_ = start;
        return false;
    }
    return true;
}

bool Parser::selector() {
    return list([this] { return selector_element(); }, adjacent);
}

bool Parser::selector_element() {
    const std::size_t start = pos_;
    if (!literal("[")) return false;
    if (at_end() || ends_selector_content(text_[pos_])) {
        record(pos_, "[^\\]\\[,]");
        pos_ = start;
        return false;
    }
    while (!at_end() && !ends_selector_content(text_[pos_])) ++pos_;
    if (!literal("]")) {
        pos_ = start;
        return false;
    }
    return true;
}

bool Parser::regexp() {
    const std::size_t start = pos_;
    if (!literal("/")) return false;
    for (std::size_t i = pos_; i < text_.size(); ++i) {
        if (text_[i] == '\\' && i + 1 < text_.size() && text_[i + 1] == '/') {
            ++i;
        } else if (text_[i] == '/') {
            pos_ = i + 1;
            return true;
        }
    }
    record(text_.size(), "'/'");
    pos_ = start;
    return false;
}

}  // namespace cv_lscl::grammar
