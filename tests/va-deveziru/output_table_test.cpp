#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/parted_text.hpp"

#include "../support/live_heap.hpp"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>

namespace output = va_deveziru::output;
using nlohmann::json;

namespace {

// A row of `cells`, added a cell at a time.
void add_table_row(output::TableBuilder& table, std::initializer_list<std::string_view> cells) {
    for (const std::string_view cell : cells) table.add_cell(cell);
}

constexpr output::Column host_columns[] = {
    {"NAME", "name"},
    {"KIND", "kind"},
    {"LAST SEEN", "last_seen_at"},
    {"RUNNER", "/runner/name"},
};

}  // namespace

TEST(Table, EmptyLastCellAndTrailingSpacesDisappear) {
    EXPECT_EQ(output::table({"NAME", "KIND"}, {{"web-1", ""}}), "NAME   KIND\nweb-1\n");
}

TEST(Table, ColumnsAlignOnTheWidestHeaderOrCell) {
    const std::string text = output::table({"NAME", "KIND", "OWNER"}, {
                                                                          {"db-primary-1", "vm", "ops"},
                                                                          {"w", "container", "-"},
                                                                      });
    EXPECT_EQ(text,
              "NAME          KIND       OWNER\n"
              "db-primary-1  vm         ops\n"
              "w             container  -\n");
}

TEST(Table, WidthsCountCharactersNotBytes) {
    EXPECT_EQ(output::table({"A", "B"}, {{"é", "x"}, {"ab", "y"}}), "A   B\né   x\nab  y\n");
    EXPECT_EQ(output::table({"A", "B"}, {{"日本語", "x"}, {"a", "y"}}), "A    B\n日本語  x\na    y\n");
}

TEST(Table, HeadersAloneAndEmptyTables) {
    EXPECT_EQ(output::table({"NAME", "KIND"}, {}), "NAME  KIND\n");
    EXPECT_EQ(output::table({}, {}), "\n");
}

TEST(Table, OddRowsDoNotBreakTheLayout) {
    // A row longer than the headers: the extra cells widen nothing and are
    // separated by two spaces; a short row just ends early.
    EXPECT_EQ(output::table({"A", "B"}, {{"1", "2", "extra-long", "z"}, {"3"}, {}}),
              "A  B\n1  2  extra-long  z\n3\n\n");
}

TEST(Table, ControlCharactersInCellsAreReplacedBeforeMeasuring) {
    EXPECT_EQ(output::table({"MSG", "N"}, {{"\x1b[2J", "1"}, {"ok", "2"}}),
              "MSG   N\n\uFFFD[2J  1\nok    2\n");
}

// A cell's line feed or tab neither starts a line nor jumps to a tab stop:
// one row is one line, however the table is built.
TEST(Table, ARowIsOneLineWhateverItsCellsHold) {
    const std::string expected = "A    B\nx y  1 2\nz    w\n";
    EXPECT_EQ(output::table({"A", "B"}, {{"x\ny", "1\t2"}, {"z", "w"}}), expected);
    output::TableBuilder added({"A", "B"});
    add_table_row(added, {"x\ny", "1\t2"});
    add_table_row(added, {"z", "w"});
    EXPECT_EQ(added.text(), expected);
}

TEST(Table, TrailingUnicodeWhiteSpaceIsTrimmed) {
    EXPECT_EQ(output::table({"A", "B"}, {{"x", "y\u3000\u00A0 "}}), "A  B\nx  y\n");
    // A line of nothing but white space becomes empty and leaves the line above alone.
    EXPECT_EQ(output::table({"A", "B"}, {{"x", "y\u00A0"}, {"\t", "\u3000 "}, {"z"}}), "A  B\nx  y\n\nz\n");
}

// Built a cell at a time, its text held in parts of a megabyte (a wider
// cell in one of its own), written in parts, a table reads as `table` lays
// out the same rows; rows dropped at the end leave no trace, even a part of
// their own.
TEST(TableBuilder, LaysOutAsTableDoes) {
    const std::vector<std::string> headers{"NAME", "KIND"};
    std::vector<output::Row> many{{"日本語", "x\x1b"}, {"a", "\u00a0"}, {"", ""}};
    for (int i = 0; many.size() < 150000; ++i) many.push_back({"host-" + std::to_string(i), i % 9 ? "server" : ""});
    const std::vector<output::Row> wide{{"a", "b"}, {"wide", std::string(3 << 19, 'w')}, {"c", "d"}};
    for (std::vector<output::Row> rows : {many, wide}) {
        output::TableBuilder table(headers);
        for (const output::Row& row : rows) add_table_row(table, {row[0], row[1]});
        for (int i = 0; i < 70000; ++i) add_table_row(table, {"dropped", "row"});
        table.add_cell("half a row");
        table.keep_rows(rows.size());
        EXPECT_EQ(table.row_count(), rows.size());
        rows.push_back({"added", "after"});
        add_table_row(table, {"added", "after"});
        va_deveziru::io::StringWriter out, err;
        table.write(output::Streams{out, err});
        EXPECT_TRUE(out.str() == output::table(headers, rows)) << rows.size();
        EXPECT_TRUE(table.text() == out.str()) << rows.size();
        table.keep_rows(0);
        EXPECT_EQ(table.text(), "NAME  KIND\n");
        add_table_row(table, {"x", "y"});
        EXPECT_EQ(table.text(), "NAME  KIND\nx     y\n");
    }
}

// Cells that repeat in a column are kept once: they read back alike, wide
// characters and all, in a column that stops being looked up, and after rows
// whose cells were shared are dropped and their texts come again.
TEST(TableBuilder, RepeatedCellsReadBackAlike) {
    const std::vector<std::string> headers{"NAME", "KIND", "LABELS"};
    const std::string_view kinds[] = {"server", "日本語", "", "pod"};
    std::vector<output::Row> rows;
    output::TableBuilder table(headers);
    const auto add = [&](output::Row row) {
        add_table_row(table, {row[0], row[1], row[2]});
        rows.push_back(std::move(row));
    };
    // The name column repeats at first, then seldom; the others always do.
    for (int i = 0; i < 9000; ++i)
        add({i < 100 ? "same" : "host-" + std::to_string(i), std::string(kinds[i % 4]), "env=prod,zone=é" + std::to_string(i % 7)});
    const std::size_t kept = rows.size();
    for (int i = 0; i < 3000; ++i) add_table_row(table, {"gone", "dropped-" + std::to_string(i % 3), "ü"});
    table.keep_rows(kept);
    for (int i = 0; i < 10; ++i) add({"gone", "dropped-" + std::to_string(i % 3), i % 2 ? "ü" : "same"});
    EXPECT_TRUE(table.text() == output::table(headers, rows));
}

// A row left incomplete is not shown and widens nothing.
TEST(TableBuilder, LeavesAnIncompleteRowOut) {
    output::TableBuilder table({"A", "B"});
    add_table_row(table, {"x", "y"});
    table.add_cell("a cell wider than the rest");
    EXPECT_EQ(table.text(), "A  B\nx  y\n");
}

namespace {

// A column whose cells seldom repeat, cell `i` of it.
struct TableCodedCase {
    const char* name;
    std::string (*cell)(int i);
};

}  // namespace

// A column that seldom repeats keeps each cell as the bytes it does not
// share with the cell before: every such column reads back as `table` lays
// out the same rows, where the shared ends are long, absent, cut inside a
// character, around a cell longer than a part, and after rows dropped at
// the end, when the next cells are coded against the last one kept.
TEST(TableBuilder, CellsCodedAgainstTheOneBeforeReadBackAlike) {
    const TableCodedCase cases[] = {
        {"names that differ in a few bytes", [](int i) { return "host-" + std::to_string(i) + ".fra1.example.net"; }},
        {"ends longer than a record says",
         [](int i) { return std::string(300 + i % 3, 'a') + std::to_string(i) + std::string(290 + i % 5, 'b'); }},
        {"nothing shared", [](int i) { return std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i * 7919); }},
        {"ends cut inside a character",
         [](int i) { return (i % 2 ? "日本" : "日木") + std::to_string(i) + (i % 3 ? "語x" : "誤x"); }},
        {"empty and growing", [](int i) { return i % 4 == 0 ? std::string() : std::string(static_cast<std::size_t>(i % 40), 'z') + std::to_string(i); }},
        {"a cell longer than a part now and then",
         [](int i) {
             return i % 3000 == 1 ? std::string(output::part_size + 10, 'w') + std::to_string(i) : "w" + std::to_string(i);
         }},
        {"a huge cell, then cells sharing its ends",
         [](int i) {
             const std::string middle = i % 3000 == 1 ? std::string(output::part_size + 10, 'm') : std::to_string(i);
             return std::string(300, 'a') + "é" + middle + "日" + std::string(300, 'z');
         }},
        {"ends of a long cell cut inside a character",
         [](int i) {
             // A run of three-byte characters and one byte more or less:
             // the 255 bytes kept of either end stop inside one.
             std::string text(static_cast<std::size_t>(i % 2), 'x');
             for (int k = 0; k < 200; ++k) text += "日";
             return text + std::to_string(i % 50 == 0 ? i : i / 3) + (i % 3 ? "語" : "x") + text;
         }},
    };
    // The coded column last, where a cell longer than a part pads no other
    // line.
    const std::vector<std::string> headers{"KIND", "NAME"};
    for (const TableCodedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<output::Row> rows;
        output::TableBuilder table(headers);
        const auto add = [&](const std::string& kind, const std::string& name) {
            add_table_row(table, {kind, name});
            rows.push_back({kind, name});
        };
        for (int i = 0; i < 9000; ++i) add(i % 3 ? "server" : "pod", c.cell(i));
        for (int i = 0; i < 2000; ++i) add_table_row(table, {"drop", c.cell(i + 50)});
        table.add_cell("half");
        table.keep_rows(9000);
        for (int i = 9000; i < 9010; ++i) add("after", c.cell(i));
        EXPECT_TRUE(table.text() == output::table(headers, rows));
    }
}

namespace {

struct TableHeldCase {
    const char* name;
    std::string (*cell)(int i);
    std::size_t rows;
    // The most bytes a row may take.
    std::size_t most_per_row;
};

}  // namespace

namespace {

// The heap a table takes for the rows given it after `first` rows, the
// rest given before: what its rows take once its columns' state has grown,
// within `held_slack`: the room of the part its records were last written
// in, and a column's table of texts seen made anew.
template <class AddRow>
std::size_t heap_of_later_rows(std::size_t first, std::size_t rows, AddRow&& add_row) {
    for (std::size_t i = 0; i < first; ++i) add_row(i);
    const std::size_t before = cv_test::live_heap();
    for (std::size_t i = first; i < rows; ++i) add_row(i);
    const std::size_t after = cv_test::live_heap();
    return after > before ? after - before : 0;
}
constexpr std::size_t held_slack = 2 * output::part_size;

}  // namespace

// A cell that repeats any cell seen in its column is held as a reference of
// a byte or two, however many texts the column takes turns with and however
// short they are; one that does not, as what it does not share with the
// cell before. Texts seen are forgotten past a bound, and still read back.
TEST(TableBuilder, HoldsARepeatOrACloseCellInAFewBytes) {
    const TableHeldCase cases[] = {
        {"thirteen short texts in turn", [](int i) { return "team-" + std::to_string(i % 13); }, 1000000, 2},
        {"180 sets of labels in turn",
         [](int i) {
             return "arch=amd64,datacenter=dc" + std::to_string(i % 4) + ",env=" + std::to_string(i % 3) +
                    ",os=debian-12,team=" + std::to_string(i % 5) + ",zone=eu-" + std::to_string(i % 9);
         },
         1000000, 3},
        {"names that differ in a few bytes", [](int i) { return "host-" + std::to_string(i) + ".fra1.example.net"; }, 400000, 12},
        {"more texts than are remembered, each twice", [](int i) { return "text-" + std::to_string(i / 2); }, 300000, 12},
    };
    for (const TableHeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<output::Row> rows;
        for (int i = 0; i < static_cast<int>(c.rows); ++i) rows.push_back({c.cell(i)});
        output::TableBuilder table({"A"});
        EXPECT_LE(heap_of_later_rows(c.rows / 2, c.rows, [&](std::size_t i) { table.add_cell(rows[i][0]); }),
                  c.most_per_row * (c.rows - c.rows / 2) + held_slack);
        EXPECT_TRUE(table.text() == output::table({"A"}, rows));
    }
}

namespace {

// Rows of a table of several columns, and how many bytes they may take.
struct TableRowsCase {
    const char* name;
    std::vector<std::string> headers;
    output::Row (*row)(int i);
    int rows;
    // The most bytes the table may hold: so many a row, and so many for
    // each column's state.
    double most_per_row;
};

}  // namespace

// A row whose cells each repeat the row above it is held in a byte or so,
// whatever its columns keep (a repeat, a cell coded against the one before,
// a text kept whole); rows read back as `table` lays them out, and rows
// dropped in a run of repeats leave the next rows reading alike.
TEST(TableBuilder, HoldsARowThatRepeatsTheOneAboveInAByte) {
    const std::vector<std::string> eight{"A", "B", "C", "D", "E", "F", "G", "H"};
    const TableRowsCase cases[] = {
        {"eight dashes, row after row", eight, [](int) { return output::Row(8, "-"); }, 200000, 1.01},
        {"runs of one row of texts seldom seen",
         {"NAME", "KIND", "ADDRESS"},
         [](int i) {
             const int run = i / 50;
             return output::Row{"host-" + std::to_string(run), run % 2 ? "vm" : "pod", "10.0." + std::to_string(run * 7919)};
         },
         200000, 1.6},
        {"names coded against the one before, repeated now and then",
         {"NAME", "KIND"},
         [](int i) {
             const int n = i % 10 == 0 ? i - 1 : i;
             return output::Row{"host-" + std::to_string(n) + ".fra1.example.net", "vm"};
         },
         200000, 6},
        {"one cell differs", {"A", "B", "C"},
         [](int i) { return output::Row{"same", i % 2 ? "x" : "y", "same"}; }, 100000, 3.01},
    };
    for (const TableRowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<output::Row> rows;
        for (int i = 0; i < c.rows; ++i) rows.push_back(c.row(i));
        output::TableBuilder table(c.headers);
        const std::size_t first = static_cast<std::size_t>(c.rows) / 2;
        EXPECT_LE(heap_of_later_rows(first, static_cast<std::size_t>(c.rows),
                                     [&](std::size_t i) {
                                         for (const std::string& cell : rows[i]) table.add_cell(cell);
                                     }),
                  c.most_per_row * (static_cast<double>(c.rows) - static_cast<double>(first)) + held_slack);
        const auto add = [&](output::Row row) {
            for (const std::string& cell : row) table.add_cell(cell);
            rows.push_back(std::move(row));
        };
        EXPECT_TRUE(table.text() == output::table(c.headers, rows));
        // Dropped inside a run of repeats, then the same rows again.
        const std::size_t kept = rows.size() - 75;
        table.keep_rows(kept);
        rows.resize(kept);
        for (int i = c.rows - 75; i < c.rows + 10; ++i) add(c.row(i));
        EXPECT_TRUE(table.text() == output::table(c.headers, rows));
    }
}

// A huge cell costs what it takes once: the column remembers only the ends
// of it that the next cell may share, and no room grown for it is kept.
TEST(TableBuilder, HoldsAHugeCellOnce) {
    const std::size_t huge = 8 * output::part_size;
    struct Case {
        const char* name;
        // Adds a cell made of `cell` to the second column; gives the text
        // shown.
        std::string (*add)(output::TableBuilder& table, const std::string& cell);
    };
    const Case cases[] = {
        {"given as it is",
         [](output::TableBuilder& table, const std::string& cell) {
             table.add_cell(cell);
             return cell;
         }},
        {"written in place",
         [](output::TableBuilder& table, const std::string& cell) {
             table.add_cell_with([&](std::string& text) { text += cell; });
             return cell;
         }},
        {"holding a character to make safe",
         [](output::TableBuilder& table, const std::string& cell) {
             table.add_cell(cell + "\x1b");
             return cell + "\uFFFD";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The huge cell in the last column pads no line.
        std::string expected = "A  B\n";
        expected.reserve(2 * huge);
        std::size_t cells = 0;
        const std::size_t before = cv_test::live_heap();
        output::TableBuilder table({"A", "B"});
        // Names that do not repeat: the column is no longer looked up.
        for (int i = 0; i < 5000; ++i) {
            const std::string cell = i == 4500 ? std::string(huge, 'h') : "host-" + std::to_string(i);
            table.add_cell("x");
            const std::string shown = c.add(table, cell);
            expected += "x  " + shown + "\n";
            cells += shown.size() + 2;
        }
        EXPECT_LE(cv_test::live_heap() - before, cells + huge / 16 + held_slack);
        EXPECT_TRUE(table.text() == expected);
    }
}

namespace {

// How a generated column's cells come for a while: the case switches a
// column from one to another at rows drawn at random, so a column that was
// judged to repeat stops, one that did not starts, and cells coded against
// the one before follow a repeat or a cell kept whole.
enum class CellRun {
    few,        // one of a few texts, wide characters among them
    many,       // one of thousands: repeats too seldom to be looked up
    names,      // names that share their ends with the one before
    times,      // times, cut in a time column
    noise,      // short texts of anything: controls, bad UTF-8, wide and blank characters
    long_ends,  // long texts whose ends, past what a record keeps, are shared
    huge,       // short texts and now and then one past a large cell's size
    blank,      // empty or white space only
    above,      // the cell above it, again
};
constexpr int cell_runs = 9;

// A text of `length` pieces drawn from ones that make the table's work hard:
// characters of several bytes and widths, controls a row must not keep,
// bytes that are no UTF-8, and white space that ends a line.
std::string noise_text(std::mt19937& random, std::size_t length) {
    static constexpr const char* pieces[] = {"a", "Z", "0", "-", " ", ".", "é", "日", "語", "\u00a0", "\u3000",
                                             "\x1b", "\n", "\t", "\r", "\x7f", "\xff", "\xc3", "\u200b", "=",
                                             "\xe6\x97", "\u0301", "\U0001F600"};
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    return text;
}

// The cells of one generated column.
class GeneratedColumn {
public:
    // A cell past a large cell's size comes only in the `last` column,
    // where it pads no other line.
    GeneratedColumn(std::mt19937& random, bool last) : random_(random), last_(last) {
        for (int i = 0; i < 40; ++i) few_.push_back(i % 3 == 0 ? noise_text(random_, random_() % 6) : "kind-" + std::to_string(i));
        switch_run();
    }

    void switch_run() {
        run_ = static_cast<CellRun>(random_() % cell_runs);
        few_count_ = 1 + random_() % (random_() % 2 ? 3 : few_.size());
        // Ends past the 255 bytes a record takes from the cell before,
        // some of them cut inside a character.
        front_ = std::string(200 + random_() % 200, 'f') + (random_() % 2 ? "日" : "") + std::string(random_() % 3, 'g');
        back_ = std::string(random_() % 3, 'b') + "語" + std::string(200 + random_() % 200, 'e');
    }

    // The next cell's text, as it comes (not yet made safe).
    std::string next() {
        std::string text = make();
        above_ = text;
        return text;
    }

private:
    std::string make() {
        switch (run_) {
            case CellRun::few: return few_[random_() % few_count_];
            case CellRun::many: return "m" + std::to_string(random_() % 20000);
            case CellRun::names: {
                static constexpr const char* roles[] = {"web", "db", "cache", "日本", ""};
                return std::string(roles[random_() % 5]) + "-" + std::to_string(random_() % 1000000) +
                       (random_() % 2 ? ".fra1" : ".ams3") + ".example.net";
            }
            case CellRun::times: {
                char text[48];
                std::snprintf(text, sizeof text, "2026-03-%02uT%02u:%02u:%02u.%06uZ", 1 + static_cast<unsigned>(random_() % 28),
                              static_cast<unsigned>(random_() % 24), static_cast<unsigned>(random_() % 60),
                              static_cast<unsigned>(random_() % 60), static_cast<unsigned>(random_() % 1000000));
                // Now and then a time whose cut would split a character.
                return random_() % 50 == 0 ? std::string(text, 19) + "é" : std::string(text);
            }
            case CellRun::noise: return noise_text(random_, random_() % 24);
            case CellRun::long_ends: return front_ + noise_text(random_, random_() % 5) + back_;
            case CellRun::huge:
                if (last_ && random_() % 700 == 0) return std::string((std::size_t{64} << 10) + random_() % 5000, 'h') + "é";
                return "h" + std::to_string(random_() % 100);
            case CellRun::blank: {
                static constexpr const char* blanks[] = {"", " ", "\u3000", "\t", "  \u00a0"};
                return blanks[random_() % 5];
            }
            case CellRun::above: return above_;
        }
        return {};
    }

    std::mt19937& random_;
    bool last_;
    CellRun run_ = CellRun::few;
    std::vector<std::string> few_;
    std::size_t few_count_ = 1;
    std::string front_;
    std::string back_;
    std::string above_;
};

struct TableGeneratedCase {
    const char* name;
    std::uint32_t seed;
    std::size_t columns;
    int rows;
    // One in so many rows switches a column to another run of cells.
    unsigned switch_one_in;
};

// Whether `text` is printable ASCII, a cell that is its own shown text.
bool printable(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// `expected`'s lines each after `indent`.
std::string indented(const std::string& expected, std::string_view indent) {
    std::string out;
    std::size_t from = 0;
    while (from < expected.size()) {
        const std::size_t end = expected.find('\n', from) + 1;
        out += indent;
        out.append(expected, from, end - from);
        from = end;
    }
    return out;
}

}  // namespace

// Generated tables, each cell added in one of the ways a list adds them (a
// text as it comes, a printable one as it lies, a text written in place, a
// row of shown cells with time columns cut), read back as `table` lays out
// the rows the plain way: columns that repeat and then stop or the other
// way round, rows that repeat the one above in runs, wide, blank and unsafe
// characters, long cells whose ends a record cannot take whole, cells past a
// large cell's size, and rows dropped at random with a row left incomplete.
TEST(TableBuilder, GeneratedTablesReadBackAsTheirRowsLaidOut) {
    const TableGeneratedCase cases[] = {
        {"five columns like a host's, slow changes", 11, 5, 10000, 4000},
        {"one column", 12, 1, 9000, 1500},
        {"eight columns, quick changes", 13, 8, 6000, 300},
        {"three columns, runs long enough to be judged", 14, 3, 12000, 6000},
        {"two columns, every row may switch", 15, 2, 5000, 20},
    };
    for (const TableGeneratedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(c.seed);
        std::vector<std::string> headers;
        std::vector<std::string> keys;
        std::vector<output::Column> columns;
        std::vector<GeneratedColumn> generated;
        for (std::size_t i = 0; i < c.columns; ++i) {
            headers.push_back(i % 3 == 1 ? "日本" + std::to_string(i) : "COLUMN " + std::to_string(i));
            keys.push_back(i % 2 == 1 ? "k" + std::to_string(i) + "_at" : "k" + std::to_string(i));
            generated.emplace_back(random, i + 1 == c.columns);
        }
        for (std::size_t i = 0; i < c.columns; ++i) columns.push_back({headers[i], keys[i]});
        output::TableBuilder table(headers);
        std::vector<output::Row> rows;
        output::Row above;
        int repeats = 0;
        int checks = 0;
        // Adds one row; gives the texts `table` shows for it (before they
        // are made safe).
        const auto add_row = [&](const output::Row& texts) {
            output::Row shown_row(texts.size());
            if (random() % 3 == 0) {
                // A row of shown cells, as the host list writes it.
                json item = json::object();
                for (std::size_t i = 0; i < texts.size(); ++i) item[keys[i]] = texts[i];
                std::vector<std::string> shown;
                std::vector<std::string_view> views;
                std::uint64_t plain = 0;
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    shown.push_back(output::cell(item, keys[i]));
                    if (printable(shown.back()) && random() % 4 != 0) plain |= std::uint64_t{1} << i;
                    shown_row[i] = output::is_time_key(keys[i]) ? output::time_cell(item, keys[i]) : shown.back();
                }
                for (const std::string& s : shown) views.push_back(s);
                output::add_shown_row(table, views, plain, columns);
                return shown_row;
            }
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const std::string& text = texts[i];
                switch (random() % 3) {
                    case 0: table.add_cell(text); break;
                    case 1:
                        if (printable(text)) {
                            table.add_plain_cell(text);
                            break;
                        }
                        [[fallthrough]];
                    default: table.add_cell_with([&](std::string& out) { out += output::sanitize(text); }); break;
                }
                shown_row[i] = text;
            }
            return shown_row;
        };
        for (int r = 0; r < c.rows; ++r) {
            for (GeneratedColumn& column : generated) {
                if (random() % c.switch_one_in == 0) column.switch_run();
            }
            if (repeats == 0 && random() % 60 == 0) repeats = 1 + static_cast<int>(random() % 120);
            output::Row texts;
            if (repeats > 0 && !above.empty()) {
                --repeats;
                texts = above;
            } else {
                for (GeneratedColumn& column : generated) texts.push_back(column.next());
            }
            above = texts;
            rows.push_back(add_row(texts));
            if (random() % 1500 == 0) {
                // The last rows dropped, and a row left half added.
                const std::size_t kept = rows.size() - std::min<std::size_t>(rows.size(), random() % 300);
                for (std::size_t i = 0; i + 1 < c.columns && i < random() % c.columns; ++i) table.add_cell("half");
                table.keep_rows(kept);
                rows.resize(kept);
                ASSERT_EQ(table.row_count(), kept);
            }
            if (r == c.rows / 3 || (random() % 4000 == 0 && checks < 3)) {
                ++checks;
                ASSERT_TRUE(table.text() == output::table(headers, rows)) << "row " << r;
            }
        }
        const std::string expected = output::table(headers, rows);
        ASSERT_TRUE(table.text() == expected);
        va_deveziru::io::StringWriter out, err;
        table.write(output::Streams{out, err});
        EXPECT_TRUE(out.str() == expected);
        va_deveziru::io::StringWriter indented_out, indented_err;
        table.write(output::Streams{indented_out, indented_err}, "  ");
        EXPECT_TRUE(indented_out.str() == indented(expected, "  "));
        // An incomplete row at the end widens nothing and is not shown.
        if (c.columns > 1) {
            table.add_cell(std::string(500, 'w'));
            EXPECT_TRUE(table.text() == expected);
        }
    }
}

TEST(ItemsTable, RowsFromColumns) {
    const json items = json::parse(R"([
        {"name": "web-1", "kind": "vm", "last_seen_at": "2024-05-01T12:34:56.789Z", "runner": {"name": "r1"}},
        {"name": "db", "last_seen_at": null},
        "not an object"
    ])");
    EXPECT_EQ(output::items_table(items, host_columns),
              "NAME   KIND  LAST SEEN             RUNNER\n"
              "web-1  vm    2024-05-01T12:34:56Z  r1\n"
              "db     -     -                     -\n"
              "-      -     -                     -\n");
}

TEST(ItemsTable, NoItemsGivesTheHeaderLine) {
    const std::string header = "NAME  KIND  LAST SEEN  RUNNER\n";
    EXPECT_EQ(output::items_table(nullptr, host_columns), header);
    EXPECT_EQ(output::items_table(json::array(), host_columns), header);
    EXPECT_EQ(output::items_table(json::object(), host_columns), header);
}

TEST(ItemRows, CellsPerColumn) {
    const json items = json::parse(R"([{"name":"a","kind":"vm"}])");
    const auto rows = output::item_rows(items, host_columns);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (output::Row{"a", "vm", "-", "-"}));
    EXPECT_TRUE(output::item_rows("x", host_columns).empty());
    EXPECT_EQ(output::row_cells(json::object(), host_columns), (output::Row{"-", "-", "-", "-"}));
}

TEST(KvBlock, ValuesAlignAfterTheLongestLabel) {
    EXPECT_EQ(output::kv_block({{"kind", "vector"}, {"owner", "-"}}), "kind:  vector\nowner: -\n");
    EXPECT_EQ(output::kv_block({{"name", "web-1"}, {"last seen", "2024-05-01T12:34:56Z"}}),
              "name:      web-1\nlast seen: 2024-05-01T12:34:56Z\n");
}

TEST(KvBlock, EdgeCases) {
    EXPECT_EQ(output::kv_block({}), "");
    // Line breaks in a value are kept; the next line starts at the margin.
    EXPECT_EQ(output::kv_block({{"error", "first\nsecond"}, {"id", ""}}), "error: first\nsecond\nid:    \n");
    // Labels are measured in bytes.
    EXPECT_EQ(output::kv_block({{"é", "1"}, {"ab", "2"}}), "é: 1\nab: 2\n");
    // Terminal controls in values are replaced.
    EXPECT_EQ(output::kv_block({{"msg", "\x1b[1mbold\r"}}), "msg: \uFFFD[1mbold\uFFFD\n");
}

namespace {

std::string parted_whole(const output::PartedText& text) {
    std::string whole;
    for (const std::string_view part : text.parts()) whole += part;
    return whole;
}

// One step of a case: append this many bytes of one letter, or truncate to
// this size.
struct PartedAppend {
    std::size_t bytes;
};
struct PartedTruncate {
    std::size_t size;
};
struct PartedClear {};
using PartedStep = std::variant<PartedAppend, PartedTruncate, PartedClear>;

struct PartedCase {
    const char* name;
    std::vector<PartedStep> steps;
};

}  // namespace

// Each case runs against a plain string doing the same, checked after every
// step: parts that overlap, lose bytes or keep dropped ones show as a
// difference. The sizes cross a part, the first block (a few parts) and a
// later block.
TEST(PartedText, HoldsWhatAPlainStringWouldThroughAppendsAndTruncations) {
    const std::size_t part = output::part_size;
    const std::vector<PartedCase> cases{
        {"small pieces fill parts one after another", {PartedAppend{100}, PartedAppend{part - 150}, PartedAppend{100}, PartedAppend{7}}},
        {"a piece larger than a part gets a part of its own", {PartedAppend{10}, PartedAppend{3 * part + 5}, PartedAppend{10}}},
        {"past the first block into a later one", {PartedAppend{3 * part}, PartedAppend{3 * part}, PartedAppend{part}, PartedAppend{1}}},
        {"truncated inside a part, then appended again", {PartedAppend{500}, PartedTruncate{200}, PartedAppend{300}, PartedTruncate{0}, PartedAppend{1}}},
        {"truncated back into the first block and filled again",
         {PartedAppend{3 * part}, PartedAppend{3 * part}, PartedAppend{2 * part}, PartedTruncate{part + 9}, PartedAppend{3 * part}, PartedAppend{part}}},
        {"truncated to its own size or beyond it", {PartedAppend{50}, PartedTruncate{50}, PartedTruncate{80}, PartedAppend{5}}},
        {"cleared past a piece larger than the first block, or within it, then filled again",
         {PartedAppend{3 * part}, PartedAppend{5 * part}, PartedAppend{9}, PartedClear{}, PartedAppend{3 * part}, PartedAppend{3 * part},
          PartedAppend{part}, PartedClear{}, PartedClear{}, PartedAppend{1}, PartedClear{}, PartedAppend{part / 2}, PartedAppend{part}}},
    };
    for (const PartedCase& c : cases) {
        SCOPED_TRACE(c.name);
        output::PartedText text;
        std::string model;
        char letter = 'a';
        for (const PartedStep& step : c.steps) {
            if (const auto* append = std::get_if<PartedAppend>(&step)) {
                const std::string piece(append->bytes, letter);
                letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
                text.append(piece);
                model += piece;
            } else if (const auto* truncate = std::get_if<PartedTruncate>(&step)) {
                text.truncate(truncate->size);
                if (truncate->size < model.size()) model.resize(truncate->size);
            } else {
                text.clear();
                model.clear();
            }
            ASSERT_EQ(text.size(), model.size());
            ASSERT_TRUE(parted_whole(text) == model);
        }
    }
}

TEST(PartedText, NeverSplitsAPiece) {
    output::PartedText text;
    const std::string piece(output::part_size / 3 + 1, 'x');
    for (int i = 0; i < 10; ++i) text.append(piece);
    for (const std::string_view part : text.parts()) EXPECT_EQ(part.size() % piece.size(), 0U);
}
