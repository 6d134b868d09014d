/*
 * Tests the PromQL text that alert_rule builds from a template and one alert, and the helpers
 * param_names, quote_string and check_expr. The first tests compare whole rules or their first
 * lines with literal text, mostly through the small builders at the top, which share one template
 * name, version and default window. Later tests draw random rules from fixed pools and ask
 * check_expr whether the result parses. The last ones feed full Template records to alert_rule,
 * then run check_template over generated templates and expect no findings.
 */
#include "cv-spec/rules.hpp"

#include "cv-spec/bodies.hpp"
#include "cv-spec/template_check.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace cv_spec::rules;

// Must agree with the name t and version v that rule() passes, since the expected texts splice it
// in after each corvane_use_ series name.
const std::string sel = R"({template="t",template_version="v"})";

// Without forEach tags the base labels come out as host and service, which most expected texts
// rely on.
RuleTemplate with_use_tag(std::string tag = "service") { return RuleTemplate{std::move(tag), {}}; }

// The 5m default is repeated as [5m] in the expected texts and in param_series, so changing it
// here means changing it there too.
RuleAlert expr(std::string text, std::string window = "5m") { return RuleAlert{std::move(window), std::move(text), {}}; }

RuleAlert absent(std::string text, std::string window = "5m") { return RuleAlert{std::move(window), {}, std::move(text)}; }

std::string rule(const RuleTemplate& tmpl, const RuleAlert& alert, const std::vector<std::string>& extra = {}) {
    return alert_rule("t", "v", tmpl, alert, extra);
}

// ---- the rule text -------------------------------------------------------

TEST(AlertRule, ExprJoinsTheParameterSeriesAndTheAppliedSeries) {
    // $window becomes 5m inside the range, and $param.maxErrors becomes a complete right operand
    // with its own on/group_left matching. The condition is parenthesised so that the
    // multiplication on the next line applies to the whole comparison, because * binds tighter
    // than > in PromQL.
    const std::string text = rule(with_use_tag(), expr("rate(request_errors_total[$window]) > $param.maxErrors"));
    EXPECT_EQ(text,
              "(rate(request_errors_total[5m]) > on (host, service) group_left () max by (host, service) "
              "(max_over_time(corvane_use_max_errors" + sel + "[5m])))\n"
              "* on (host, service) group_left ()\n"
              "max by (host, service) (max_over_time(corvane_use_applied" + sel + "[5m]))");
    EXPECT_EQ(check_expr(text), std::nullopt);
}

TEST(AlertRule, AbsentIsTheAppliedSeriesUnlessTheSeriesIsSeen) {
    // Here unless drops each use whose host and service still have a sample of the series within
    // the window, leaving the uses where it has gone missing.
    const std::string text = rule(with_use_tag(), absent("up{job=\"node\"}"));
    EXPECT_EQ(text,
              "max by (host, service) (max_over_time(corvane_use_applied" + sel + "[5m]))\n"
              "unless on (host, service) max_over_time(up{job=\"node\"}[5m])");
    EXPECT_EQ(check_expr(text), std::nullopt);
}

TEST(AlertRule, ExtraLabelsKeepOnlyTheLatestAppliedSeriesOfEachUse) {
    // If team changes within the window, the old and the new applied series both fall into it, and
    // group_left would fail on two matches for one host and service. Ranking by the latest sample
    // timestamp with topk 1 leaves one series for each use. The [5m:] subquery is needed because
    // timestamp() yields an instant vector, which max_over_time can't take directly.
    const std::string applied =
        "(max by (host, service, team) (max_over_time(corvane_use_applied" + sel + "[5m]))\n"
        "and on (host, service, team) topk by (host, service) (1, max by (host, service, team) "
        "(max_over_time(timestamp(corvane_use_applied" + sel + ")[5m:]))))";
    const std::string absent_rule = rule(with_use_tag(), absent("up{job=\"node\"}"), {"team"});
    EXPECT_EQ(absent_rule, applied + "\nunless on (host, service) max_over_time(up{job=\"node\"}[5m])");
    EXPECT_EQ(check_expr(absent_rule), std::nullopt);

    const std::string expr_rule = rule(with_use_tag(), expr("up == 0"), {"team"});
    // Naming team in group_left copies that label from the applied series onto the alert's result.
    EXPECT_EQ(expr_rule, "(up == 0)\n* on (host, service) group_left (team)\n" + applied);
    EXPECT_EQ(check_expr(expr_rule), std::nullopt);
}

TEST(AlertRule, AbsentWinsAndIsTakenAsWritten) {
    // With both texts set, expr is ignored. The $window and $param.x inside absent stay literal,
    // while the alert's own window is still appended as [10m].
    RuleAlert both{"10m", "up == $param.x", "up{w=\"$window\",p=\"$param.x\"}"};
    EXPECT_EQ(rule(with_use_tag(), both),
              "max by (host, service) (max_over_time(corvane_use_applied" + sel + "[10m]))\n"
              "unless on (host, service) max_over_time(up{w=\"$window\",p=\"$param.x\"}[10m])");
}

TEST(AlertRule, EveryWindowReferenceIsReplaced) {
    // The window is pasted in wherever it is referenced, in a range and after offset alike, and it
    // also sets the range of the applied series.
    EXPECT_EQ(rule(with_use_tag(), expr("rate(a[$window]) > rate(b[$window] offset $window)", "1h30m")),
              "(rate(a[1h30m]) > rate(b[1h30m] offset 1h30m))\n* on (host, service) group_left ()\n"
              "max by (host, service) (max_over_time(corvane_use_applied" + sel + "[1h30m]))");
}

// Builds the text that replaces one parameter reference. The field must already be in snake case,
// and the range is fixed at 5m, so it suits alerts with the default window.
std::string param_series(const std::string& field, const std::string& labels = "host, service") {
    return "on (" + labels + ") group_left () max by (" + labels + ") (max_over_time(corvane_use_" + field + sel +
           "[5m]))";
}

// For an expr without line breaks this is the parenthesised condition alone. Text with no newline
// comes back whole, since find then gives npos.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(AlertRule, ReferencesAreReplacedOneByOneInTheirOrder) {
    // The same parameter twice: both references replaced.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.limit or b < $param.limit"))),
              "(a > " + param_series("limit") + " or b < " + param_series("limit") + ")");
    // $param.ab before $param.a: each becomes its own parameter's series.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.ab and b > $param.a"))),
              "(a > " + param_series("ab") + " and b > " + param_series("a") + ")");
    // Replacing $param.a as plain text would also hit the start of $param.ab and leave a stray b,
    // so both orders are tried.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.a and b > $param.ab"))),
              "(a > " + param_series("a") + " and b > " + param_series("ab") + ")");
    // A "$param." before a character that cannot start a name names the empty parameter.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.-1"))), "(a > " + param_series("") + "-1)");
    // The dollar sign can't start a name, so the first reference is empty and the second is read
    // from there. Their two series end up side by side with no space between them.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.$param.x"))),
              "(a > " + param_series("") + param_series("x") + ")");
}

TEST(AlertRule, ParameterSeriesAreNamedInSnakeCase) {
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.maxErrors"))), "(a > " + param_series("max_errors") + ")");
    // Each capital is lowercased and gets an underscore before it unless it comes first, so a run
    // of capitals is split letter by letter.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.TLSPort"))), "(a > " + param_series("t_l_s_port") + ")");
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.max_wait"))), "(a > " + param_series("max_wait") + ")");
    // The underscore already in the name is kept and the capital adds its own, which gives two in
    // a row.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("a > $param.a_B"))), "(a > " + param_series("a__b") + ")");
}

TEST(AlertRule, BaseLabelsComeFromHostUseTagAndTheFirstTaggedForEach) {
    // The unset entry is skipped, zone is taken as the first tag present, and rack is ignored.
    const RuleTemplate tagged{"service", {std::nullopt, "zone", "rack"}};
    EXPECT_EQ(rule(tagged, absent("x")),
              "max by (host, service, zone) (max_over_time(corvane_use_applied" + sel + "[5m]))\n"
              "unless on (host, service, zone) max_over_time(x[5m])");
    // With neither a use tag nor a forEach tag, host alone remains as the matching label.
    EXPECT_EQ(rule(RuleTemplate{}, absent("x")),
              "max by (host) (max_over_time(corvane_use_applied" + sel + "[5m]))\nunless on (host) max_over_time(x[5m])");
    EXPECT_EQ(rule(RuleTemplate{std::nullopt, {"zone"}}, absent("x")),
              "max by (host, zone) (max_over_time(corvane_use_applied" + sel + "[5m]))\n"
              "unless on (host, zone) max_over_time(x[5m])");
}

TEST(AlertRule, ExtraLabelsThatAreAllBaseLabelsChangeNothing) {
    EXPECT_EQ(rule(with_use_tag(), expr("up == 0"), {"service", "host"}), rule(with_use_tag(), expr("up == 0")));
    // The comparison above would also pass if both rules were wrong in the same way, so the text
    // itself is pinned too. No topk filter appears, because nothing is left once the base labels
    // are dropped.
    EXPECT_EQ(rule(with_use_tag(), expr("up == 0"), {"service", "host"}),
              "(up == 0)\n* on (host, service) group_left ()\n"
              "max by (host, service) (max_over_time(corvane_use_applied" + sel + "[5m]))");
}

TEST(AlertRule, ExtraLabelsKeepTheirOrderAndRepeats) {
    // Of the four labels host is removed as a base label, while the second team stays, giving
    // team, team, zone.
    const std::string text = rule(with_use_tag(), expr("up == 0"), {"team", "host", "team", "zone"});
    EXPECT_EQ(first_line(text.substr(text.find('\n') + 1)), "* on (host, service) group_left (team, team, zone)");
    EXPECT_NE(text.find("max by (host, service, team, team, zone)"), std::string::npos) << text;
}

TEST(AlertRule, NameAndVersionAreEscapedInTheSelector) {
    // The version is the three characters v, backslash and 1. In the selector its backslash is
    // doubled and the quote in the name gains one, so neither can end the label value early.
    const std::string text = alert_rule("we\"ird", "v\\1", RuleTemplate{}, absent("x"), {});
    EXPECT_EQ(first_line(text),
              R"(max by (host) (max_over_time(corvane_use_applied{template="we\"ird",template_version="v\\1"}[5m])))");
    EXPECT_EQ(check_expr(text), std::nullopt);
}

TEST(AlertRule, ExprIsTrimmedOfWhiteSpace) {
    // The no-break space and the em space show that trimming goes beyond ASCII white space. The
    // spaces inside the expression are kept.
    EXPECT_EQ(first_line(rule(with_use_tag(), expr("\u00a0\t up == 0 \n\u2003"))), "(up == 0)");
}

// alert_rule still returns text for input that can't work, and it is check_expr that reports the
// trouble, with line and column counted from 1 in the generated rule.
TEST(AlertRule, RulesTheParserRefuses) {
    // Neither expr nor absent: empty parentheses.
    const std::string empty = rule(with_use_tag(), RuleAlert{"5m", {}, {}});
    // Column 2 in the message below is the closing parenthesis, where the parser expected an
    // expression.
    EXPECT_EQ(empty.substr(0, 3), "()\n");
    EXPECT_EQ(check_expr(empty), "unexpected \")\" at 1:2; expected an expression");
    // A window that is no range duration of PromQL.
    EXPECT_EQ(check_expr(rule(with_use_tag(), absent("x", "1.5h"))),
              "invalid duration \"1.5h\" at 1:94; write whole numbers of y, w, d, h, m, s and ms, the longest unit "
              "first");
    // A comment at the end of the expression swallows the closing parenthesis.
    EXPECT_EQ(check_expr(rule(with_use_tag(), expr("up == 0 # down"))),
              "vector matching of \"*\" at 2:1 needs instant vectors on both sides");
    // A reference that is no operand.
    EXPECT_EQ(check_expr(rule(with_use_tag(), expr("$param.x > a"))),
              "unexpected \"on\" at 1:2; expected an expression");
}

// ---- helpers -------------------------------------------------------------

TEST(ParamNames, OnePerReferenceInOrder) {
    using Names = std::vector<std::string>;
    // A name ends at the first character that isn't an ASCII letter, digit or underscore, so
    // a_B9.x gives a_B9. An empty name still counts as a reference, while $params. and $Param.
    // don't match the prefix at all.
    const std::pair<const char*, Names> cases[] = {
        {"", {}},
        {"up == 0", {}},
        {"a > $param.limit or b < $param.limit", {"limit", "limit"}},
        {"$param.ab + $param.a", {"ab", "a"}},
        {"$param.a_B9.x", {"a_B9"}},
        {"$param.-1", {""}},
        {"$param.", {""}},
        {"$param.$param.x", {"", "x"}},
        {"$param.\u00e9", {""}},
        {"$params.x $Param.y", {}},
    };
    for (const auto& [text, names] : cases) EXPECT_EQ(param_names(text), names) << text;
}

TEST(QuoteString, EscapesBackslashesAndDoubleQuotes) {
    // Only backslashes and double quotes are escaped. The single quote and the accented letter
    // pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", R"("")"},
        {"t", R"("t")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"\\\"", R"("\\\"")"},
        {"it's \u00e9", "\"it's \u00e9\""},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(quote_string(text), literal) << text;
}

TEST(CheckExpr, GivesNothingOrTheParserMessage) {
    // Nothing returned means the text parsed. Otherwise the result is the parser's message, as in
    // the next case.
    EXPECT_EQ(check_expr("sum by (job) (rate(x[5m])) > 1"), std::nullopt);
    EXPECT_EQ(check_expr("rate(x)"),
              "argument 1 of \"rate\" at 1:6 must be a range vector, got an instant vector; add a range such as [5m] "
              "after the selector");
}

// ---- every generated rule parses -----------------------------------------

// Alerts as users write them: a condition whose parameter references stand
// as right operands, with $window in ranges.
const char* const conditions[] = {
    "rate(errors_total[$window]) > $param.P",
    "avg_over_time(cpu_usage_idle{cpu=\"cpu-total\"}[$window]) < $param.P",
    "increase(requests_total{code=~\"5..\"}[$window]) / increase(requests_total[$window]) * 100 >= $param.P",
    "disk_used_percent{path=\"/\"} > $param.P and disk_inodes_used_percent > $param.P",
    "  mem_used_percent\n  > $param.P  ",
    "max_over_time(up[$window]) == bool $param.P",
    "predict_linear(disk_free[$window], 3600) < $param.P",
    "sum by (host) (rate(net_err_in[$window])) > $param.P",
    "procstat_lookup_running == 0",
    "# too full\n(1 - mem_available / mem_total) * 100 > $param.P",
    "histogram_quantile(0.99, sum by (le, host) (rate(latency_bucket[$window]))) > $param.P",
};
const char* const absent_series[] = {"up{job=\"node\"}", "procstat_lookup_running", "disk_free{path=~\"/|/var\"}"};
// Keep names that start with a capital P out of this pool. The loops that fill in $param.P would
// find such a name again and overwrite its first letter, so Port could turn into limitort.
const char* const params[] = {"maxErrors", "limit", "TLSPort", "a", "a_b", "threshold", "x9"};
const char* const tags[] = {"service", "zone", "rack", "_", "Region_2", "env"};
const char* const windows[] = {"1m", "5m", "10s", "1h30m", "2d", "1w", "500ms", "1y", "90s", "15m"};
// host, service and zone can coincide with base labels, so the random rules also cover extra
// labels that get dropped.
const char* const extras[] = {"team", "host", "service", "zone", "owner"};

TEST(AlertRule, EveryGeneratedRuleParses) {
    std::mt19937 rng(20261214);  // fixed: the same cases on every run
    // The upper bound is inclusive, hence the minus one. The pool must not be empty, or the
    // subtraction wraps round and the index runs out of range.
    auto pick = [&](const auto& pool) { return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(rng)]; };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    auto text = [&](std::string_view alphabet) {
        std::string out;
        const int n = std::uniform_int_distribution<int>(1, 8)(rng);
        // Draws single bytes, so a character encoded as several bytes can end up in the result in
        // part.
        for (int i = 0; i < n; ++i) out += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        return out;
    };
    for (int i = 0; i < 500; ++i) {
        RuleTemplate tmpl;
        // Three rules in ten or so have no use tag, and the forEach tags drawn below may repeat
        // it, so the base labels vary in number and can contain duplicates.
        if (chance(70)) tmpl.use_tag = pick(tags);
        const int instances = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int k = 0; k < instances; ++k)
            tmpl.for_each_tags.push_back(chance(40) ? std::optional<std::string>(pick(tags)) : std::nullopt);

        RuleAlert alert;
        alert.window = pick(windows);
        if (chance(25)) {
            alert.absent = pick(absent_series);
        } else {
            std::string e = pick(conditions);
            // Each pass replaces the eight characters of $param.P with a freshly drawn reference,
            // so a condition that has it twice may compare with two different parameters.
            for (std::size_t at; (at = e.find("$param.P")) != std::string::npos;)
                e.replace(at, 8, std::string("$param.") + pick(params));
            alert.expr = e;
        }
        std::vector<std::string> extra;
        const int n_extra = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int k = 0; k < n_extra; ++k) extra.push_back(pick(extras));

        // Quotes and backslashes are in both alphabets so that the escaping in the selector is
        // exercised along with the rest.
        const std::string name = text("abcxyz019.-\"\\");
        const std::string version = text("v0123456789.-+\"\\\u00e9");
        const std::string rule_text = alert_rule(name, version, tmpl, alert, extra);
        EXPECT_EQ(check_expr(rule_text), std::nullopt) << rule_text;
    }
}

// ---- rules of Template records ------------------------------------------

namespace objects = cv_spec::objects;

// The name items matches the list parameter that the generated templates declare. Passing no tag
// gives a forEach without one, which adds no base label.
objects::TemplateInstance for_each_instance(std::optional<std::string> tag) {
    objects::TemplateInstance instance;
    instance.for_each = objects::ForEach{"items", std::move(tag)};
    return instance;
}

TEST(AlertRule, TemplateRecordsGiveTheirUseTagAndFirstForEachTagInKeyOrder) {
    objects::Template tmpl;
    tmpl.use_tag = "service";
    // Listed out of key order on purpose of the check: by key, inputs.a has no forEach, inputs.b
    // has no tag, and inputs.c supplies zone. Taking them as listed would give rack.
    tmpl.instances = {{"inputs.d", for_each_instance("rack")},
                      {"inputs.a", {}},
                      {"inputs.b", for_each_instance(std::nullopt)},
                      {"inputs.c", for_each_instance("zone")}};
    objects::Alert alert;
    alert.window = "5m";
    alert.absent = "x";
    EXPECT_EQ(alert_rule("t", "v", tmpl, alert, {}),
              "max by (host, service, zone) (max_over_time(corvane_use_applied" + sel + "[5m]))\n"
              "unless on (host, service, zone) max_over_time(x[5m])");

    // absent has to be cleared first, because it would win over the expr set next.
    alert.absent.reset();
    alert.expr = "rate(errors_total[$window]) > $param.maxErrors";
    alert.for_ = "1m";
    alert.labels = {{"severity", "page"}};
    // The plain RuleTemplate and RuleAlert carry no for_ or labels, so equal texts show that
    // neither reaches the rule.
    EXPECT_EQ(alert_rule("t", "v", tmpl, alert, {"team"}),
              alert_rule("t", "v", RuleTemplate{"service", {std::nullopt, std::nullopt, "zone", "rack"}},
                         RuleAlert{"5m", alert.expr, std::nullopt}, {"team"}));
}

// Telegraf templates as authors write them, each alert held to the rules of
// the template check, so that any finding is a rule text that fails to parse.
TEST(AlertRule, EveryRuleOfAGeneratedTemplateParses) {
    std::mt19937 rng(1214);  // fixed: the same cases on every run
    auto pick = [&](const auto& pool) { return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(rng)]; };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    const char* const instance_keys[] = {"inputs.cpu", "inputs.disk.root", "inputs.net", "inputs.procstat.web-1",
                                         "processors.rename", "aggregators.minmax.a_1"};
    const char* const alert_names[] = {"HighLoad", "Down", "DiskFull", "A", "Errors_5xx", "X9"};
    const char* const for_texts[] = {"0", "1m", "10m", "1h"};
    // Windows that are durations of spec files and ranges of PromQL alike.
    const char* const rule_windows[] = {"1m", "5m", "10s", "1h30m", "2d", "500ms", "90s", "15m", "1d12h"};
    // Tags that are valid and none of the reserved names.
    const char* const tag_names[] = {"service", "zone", "rack", "_", "Region_2", "env"};

    for (int i = 0; i < 300; ++i) {
        objects::Template tmpl;
        tmpl.use_tag = pick(tag_names);
        tmpl.params["items"].type = objects::ParamType::list;
        std::vector<std::string> alert_params;
        for (const char* name : params) {
            // The emptiness test makes the first name certain to be added, so pick(alert_params)
            // below always has something to draw from.
            if (alert_params.empty() || chance(50)) alert_params.push_back(name);
        }
        for (const std::string& name : alert_params) {
            objects::Param& param = tmpl.params[name];
            param.type = chance(50) ? objects::ParamType::number : objects::ParamType::integer;
            // Marks the parameter for use in alerts, since the conditions below refer to names
            // from this list.
            param.alert = true;
        }
        // One forEach tag for the whole template, other than the use tag.
        std::optional<std::string> tag;
        if (chance(50)) {
            // Draws again until the tag differs from the use tag. This ends because the pool holds
            // several distinct names.
            for (std::string t = pick(tag_names);; t = pick(tag_names)) {
                if (t != *tmpl.use_tag) {
                    tag = t;
                    break;
                }
            }
        }
        for (const char* key : instance_keys) {
            if (!chance(50)) continue;
            tmpl.instances[key] = chance(40) ? for_each_instance(tag) : objects::TemplateInstance{};
        }
        // Guarantees at least one instance when the coin tosses above skipped all the keys.
        if (tmpl.instances.empty()) tmpl.instances["inputs.cpu"] = {};

        const int n_alerts = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int k = 0; k < n_alerts; ++k) {
            objects::Alert alert;
            alert.window = pick(rule_windows);
            alert.for_ = pick(for_texts);
            if (chance(25)) {
                alert.absent = pick(absent_series);
            } else {
                std::string e = pick(conditions);
                for (std::size_t at; (at = e.find("$param.P")) != std::string::npos;) {
                    e.replace(at, 8, "$param." + pick(alert_params));
                }
                alert.expr = e;
            }
            if (chance(30)) alert.labels["severity"] = "page";
            // A name drawn twice overwrites the earlier alert, so a template may end up with fewer
            // alerts than n_alerts.
            tmpl.alerts[pick(alert_names)] = alert;
        }

        for (const auto& [name, alert] : tmpl.alerts) {
            std::vector<std::string> extra;
            // Both draws can give the same label, so repeated extra labels are parsed here as
            // well.
            if (chance(50)) extra = {pick(extras), pick(extras)};
            const std::string rule_text = alert_rule("web", "3", tmpl, alert, extra);
            EXPECT_EQ(check_expr(rule_text), std::nullopt) << rule_text;
        }
        std::vector<cv_spec::Diagnostic> findings;
        cv_spec::template_::check_template("templates/gen.toml", tmpl, findings);
        // Each finding becomes a failure of its own, so one run shows all that the check reported
        // for the template.
        for (const auto& finding : findings) ADD_FAILURE() << finding;
    }
}

}  // namespace
