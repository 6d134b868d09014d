/*
 * Validates small spec documents of the kinds Journey, RolloutPolicy, Settings and Placement and
 * compares the findings, written as "code | message | key path", with the expected list. Each kind
 * has a helper that adds the fields a test does not care about, builds the document with
 * spec_document and hands it to findings_of under a fitting file name. The order of findings is
 * part of what is tested, and so is the absence of follow-up findings. The limits are tried on
 * both sides, so a changed comparison shows up at once.
 */
#include <gtest/gtest.h>

#include "validate_testing.hpp"

namespace {

// A journey with `fields` written before its script, and the browser target
// unless `target` says otherwise.
std::string journey_text(const std::string& fields,
                         const std::string& target = "browser = { startUrl = \"https://shop\" }\n") {
    // The pieces are joined as they are, so fields has to end in a line feed or be empty. Targets
    // are inline tables because a [table] header would claim the keys written after it.
    const std::string spec = fields + "selector = {}\nscript = \"await page.goto(url);\"\n" + target;
    return spec_document("Journey", "shop", spec);
}

Findings journey(const std::string& fields,
                 const std::string& target = "browser = { startUrl = \"https://shop\" }\n") {
    return findings_of("journeys/shop.toml", journey_text(fields, target));
}

// Ends in a line feed so that further fields can be appended directly.
const std::string every_minute = "interval = \"1m\"\n";

TEST(ValidateJourney, Durations) {
    struct Case {
        const char* timeout;
        Findings expected;
    };
    // The fraction does not count towards the limit: 60.9s passes as 60 whole seconds, while 61s
    // and 1m1s, the same length, do not. A number without a unit is no duration, and it gets that
    // finding alone, not the one about the limit as well.
    const Case cases[] = {
        {"60s", {}},
        {"1m", {}},
        {"60.9s", {}},
        {"61s", {"journey.timeout | timeout is at most 60s | spec.timeout"}},
        {"1m1s", {"journey.timeout | timeout is at most 60s | spec.timeout"}},
        {"90", {"spec.invalid_duration | invalid duration \"90\" | spec.timeout"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(journey(every_minute + "timeout = \"" + c.timeout + "\"\n"), c.expected) << c.timeout;
    }
    // A bad interval does not keep the timeout from being checked; 2m is 120 seconds and over the
    // limit.
    EXPECT_EQ(journey("interval = \"soon\"\ntimeout = \"2m\"\n"),
              (Findings{"spec.invalid_duration | invalid duration \"soon\" | spec.interval",
                        "journey.timeout | timeout is at most 60s | spec.timeout"}));
}

// Longer texts than a spec file may hold can still reach validation when a
// document is built in memory.
TEST(ValidateJourney, ScriptSize) {
    // Parses a short, valid journey first and then swaps the script in memory, so the size is the
    // one thing that can be at fault.
    auto document = cv_spec::parse::parse_toml(journey_text(every_minute + "timeout = \"30s\"\n"));
    document["spec"]["script"] = std::string(262144, 'x');
    EXPECT_EQ(findings_of_document("journeys/shop.toml", document), Findings{});
    // 256 KiB is 262144 bytes, and that size still passes; one byte more is refused.
    document["spec"]["script"] = std::string(262145, 'x');
    EXPECT_EQ(findings_of_document("journeys/shop.toml", document),
              Findings{"journey.script_size | script is larger than 256 KiB | spec.script"});
}

TEST(ValidateJourney, Targets) {
    const std::string timing = every_minute + "timeout = \"30s\"\n";
    const std::string target_finding = "journey.target | a journey has either browser or desktop | spec";
    const std::string url_finding = "journey.start_url | startUrl must be an http(s) URL | spec.browser.startUrl";
    struct Case {
        std::string target;
        Findings expected;
    };
    const Case cases[] = {
        {"browser = { startUrl = \"http://\" }\n", {}},
        {"browser = { startUrl = \"HTTPS://shop\" }\n", {url_finding}},
        {"browser = { startUrl = \"ftp://shop\" }\n", {url_finding}},
        {"desktop = { app = \"calc.exe\" }\n", {}},
        {"desktop = { app = \" \\u00a0\\t\" }\n",
         {"journey.app | desktop.app names the app to start | spec.desktop.app"}},
        {"browser = { startUrl = \"ftp://x\" }\ndesktop = { app = \" \" }\n", {target_finding}},
        {"", {target_finding}},
    };
    for (const auto& c : cases) EXPECT_EQ(journey(timing, c.target), c.expected) << c.target;
}

TEST(ValidateJourney, SecretNames) {
    const std::string timing = every_minute + "timeout = \"30s\"\n";
    // The dash breaks the rule for the secret's name and the dot the one for its secretRef, so one
    // entry gives two findings, both at the path of the entry. Upper-case letters, digits and
    // underscores pass, as ok_1 and Db_1 show.
    EXPECT_EQ(journey(timing + "secrets = { db-password = { secretRef = \"db.password\" }, ok_1 = { secretRef = "
                               "\"Db_1\" } }\n"),
              (Findings{"journey.secret_name | secret name \"db-password\" must match [A-Za-z0-9_]+ | "
                        "spec.secrets.db-password",
                        "journey.secret_name | secretRef \"db.password\" is not a Secret name | "
                        "spec.secrets.db-password"}));
}

Findings rollout(const std::string& spec) {
    // Supplies appliesTo so that the tests can leave it out; their text follows it directly and
    // becomes part of the same spec.
    return findings_of("policies/rollout/canary.toml",
                       spec_document("RolloutPolicy", "canary", "appliesTo = { agentKinds = [\"telegraf\"] }\n" + spec));
}

TEST(ValidateRolloutPolicy, StagesAndGuardrails) {
    EXPECT_EQ(rollout("stages = []\n"),
              Findings{"rollout.no_stages | a RolloutPolicy needs at least one stage | spec.stages"});
    // A duration may not hold a space. The finding has "-" where the key path otherwise stands, so
    // the quoted value is what leads to the stage at fault; stage b with "10m" is fine.
    EXPECT_EQ(rollout("stages = [{ name = \"a\", selector = {}, bakeTime = \"10 m\" }, "
                      "{ name = \"b\", selector = {}, bakeTime = \"10m\" }]\n"),
              Findings{"spec.invalid_duration | invalid bakeTime \"10 m\" | -"});
    // Without a bakeTime, which a stage may leave out, as the empty result below shows.
    const std::string stages = "stages = [{ name = \"a\", selector = {} }]\n";
    // Both ends of the range are allowed, and whole numbers are taken as ratios too.
    EXPECT_EQ(rollout(stages + "guardrails = { minInSyncRatio = 0, maxHealthRegression = 1, maxNotReporting = 0.5 }\n"),
              Findings{});
    // The path names the guardrails as a whole and not the single ratio, so 1.5 and -0.1 give two
    // equal findings, while 0.2 gives none.
    EXPECT_EQ(rollout(stages + "guardrails = { minInSyncRatio = 1.5, maxHealthRegression = 0.2, "
                               "maxNotReporting = -0.1 }\n"),
              (Findings{"rollout.guardrail_range | guardrails are ratios between 0 and 1 | spec.guardrails",
                        "rollout.guardrail_range | guardrails are ratios between 0 and 1 | spec.guardrails"}));
}

Findings settings(const std::string& name, const std::string& spec) {
    // The name goes into the file name and the document alike. It also decides which fields the
    // tests can set: telemetry for vector, labels for alerting, and so on.
    return findings_of("settings/" + name + ".toml", spec_document("Settings", name, spec));
}

TEST(ValidateSettings, VectorTelemetryInterval) {
    // One message stands for each way to be wrong: too short, too long, not whole seconds, or no
    // duration at all.
    const std::string finding =
        "vector.telemetry_interval | telemetry.interval must be whole seconds from 15s to 5m | spec.telemetry.interval";
    // Both limits are included, and units may be combined: 1m30s is 90 seconds.
    for (const char* good : {"15s", "5m", "1m30s"}) {
        EXPECT_EQ(settings("vector", std::string("telemetry = { interval = \"") + good + "\" }\n"), Findings{}) << good;
    }
    // 14s and 301s lie one second outside the limits. 15.5s is within them but has a fraction,
    // which is refused here and not cut off as for a journey's timeout.
    for (const char* bad : {"14s", "301s", "15.5s", "soon"}) {
        EXPECT_EQ(settings("vector", std::string("telemetry = { interval = \"") + bad + "\" }\n"), Findings{finding})
            << bad;
    }
}

TEST(ValidateSettings, DurationsOfEachObject) {
    EXPECT_EQ(settings("telegraf", "watchInterval = \"x\"\nheartbeat = { interval = \"1 s\" }\n"),
              (Findings{"spec.invalid_duration | invalid duration \"x\" | spec.watchInterval",
                        "spec.invalid_duration | invalid duration \"1 s\" | spec.heartbeat.interval"}));
    // A year is not among the units a duration may have.
    EXPECT_EQ(settings("elastic-agent", "pollTimeout = \"1y\"\n"),
              Findings{"spec.invalid_duration | invalid duration \"1y\" | spec.pollTimeout"});
    // An empty string is a faulty duration and not the same as a field left out. The valid
    // heartbeat next to it adds nothing.
    EXPECT_EQ(settings("vector", "pollInterval = \"\"\nheartbeat = { interval = \"30s\" }\n"),
              Findings{"spec.invalid_duration | invalid duration \"\" | spec.pollInterval"});
    EXPECT_EQ(settings("logstash", "pollInterval = \"10s\"\nheartbeat = { interval = \"-1s\" }\n"),
              Findings{"spec.invalid_duration | invalid duration \"-1s\" | spec.heartbeat.interval"});
    // The findings follow the order in which the fields are written here. "e" for silentAgents is
    // reported as no duration and not also as shorter than a day, since there is no length to
    // compare.
    EXPECT_EQ(settings("retention", "statusEvents = \"a\"\nagentLogs = \"b\"\nsecretDeliveries = \"c\"\n"
                                    "artifactsUnreferenced = \"d\"\nsilentAgents = \"e\"\ndiagnostics = \"f\"\n"),
              (Findings{"spec.invalid_duration | invalid duration \"a\" | spec.statusEvents",
                        "spec.invalid_duration | invalid duration \"b\" | spec.agentLogs",
                        "spec.invalid_duration | invalid duration \"c\" | spec.secretDeliveries",
                        "spec.invalid_duration | invalid duration \"d\" | spec.artifactsUnreferenced",
                        "spec.invalid_duration | invalid duration \"e\" | spec.silentAgents",
                        "spec.invalid_duration | invalid duration \"f\" | spec.diagnostics"}));
}

TEST(ValidateSettings, SilentAgentsLastAtLeastADay) {
    EXPECT_EQ(settings("retention", "silentAgents = \"23h\"\n"),
              Findings{"settings.silent_agents | silentAgents \"23h\" is shorter than 1d | spec.silentAgents"});
    // A day is 24 hours, so 1d and 24h both sit exactly on the limit and pass.
    EXPECT_EQ(settings("retention", "silentAgents = \"1d\"\n"), Findings{});
    EXPECT_EQ(settings("retention", "silentAgents = \"24h\"\n"), Findings{});
}

TEST(ValidateSettings, UpgradeSourceIsHttps) {
    EXPECT_EQ(settings("elastic-agent", "upgradeSourceUri = \"http://artifacts.example/agents\"\n"),
              Findings{"settings.upgrade_source | upgradeSourceUri \"http://artifacts.example/agents\" is not an "
                       "https:// URL | spec.upgradeSourceUri"});
    // The scheme is compared with its case, so upper-case letters are refused like plain http.
    EXPECT_EQ(settings("elastic-agent", "upgradeSourceUri = \"HTTPS://artifacts.example\"\n"),
              Findings{"settings.upgrade_source | upgradeSourceUri \"HTTPS://artifacts.example\" is not an https:// "
                       "URL | spec.upgradeSourceUri"});
    // Nothing has to follow the scheme for this check to pass.
    EXPECT_EQ(settings("elastic-agent", "upgradeSourceUri = \"https://\"\n"), Findings{});
}

TEST(ValidateSettings, AlertingLabelNames) {
    // "_" on its own is a valid label name; the repeated "team" is the one fault.
    EXPECT_EQ(settings("alerting", "labels = [\"team\", \"_\", \"team\", \"team_1\"]\n"),
              Findings{"settings.alerting | labels must be distinct | spec.labels"});
    // Five lists, each with a name that breaks the rule in its own way: the reserved-looking
    // "__name__", a digit in front, an empty name, a dash and a letter outside ASCII. The repeated
    // "dc-1" is reported once for each time it occurs, with no finding about distinct names,
    // unlike labels above. The path is just spec, so the quoted name has to point to the fault.
    EXPECT_EQ(settings("alerting", "labels = [\"__name__\"]\nrequiredTags = [\"9lives\"]\nrequiredAnyTags = [\"\"]\n"
                                   "forbiddenTags = [\"dc-1\", \"dc-1\"]\nforbiddenAlertLabels = [\"ok\", \"\u00e9\"]\n"),
              (Findings{"settings.alerting | \"__name__\" is not a label name | spec",
                        "settings.alerting | \"9lives\" is not a label name | spec",
                        "settings.alerting | \"\" is not a label name | spec",
                        "settings.alerting | \"dc-1\" is not a label name | spec",
                        "settings.alerting | \"dc-1\" is not a label name | spec",
                        "settings.alerting | \"\u00e9\" is not a label name | spec"}));
}

TEST(ValidateSettings, RenderLevelStartsAtOne) {
    // The rule is the same for these five settings, so each name runs through the refused 0 and
    // the lowest allowed level, 1.
    for (const char* name : {"telegraf", "elastic-agent", "vector", "logstash", "journeys"}) {
        EXPECT_EQ(settings(name, "renderLevel = 0\n"),
                  Findings{"settings.render_level | renderLevel starts at 1 | spec.renderLevel"})
            << name;
        EXPECT_EQ(settings(name, "renderLevel = 1\n"), Findings{}) << name;
    }
}

Findings placement(const std::string& spec) {
    // among and count come from here, so a test writes just the label and the optional fields.
    return findings_of("placements/scraper.toml",
                       spec_document("Placement", "scraper", "among = {}\ncount = 2\n" + spec));
}

TEST(ValidatePlacement, LabelGraceAndSpread) {
    EXPECT_EQ(placement("label = { scraper = \"yes\" }\ngrace = \"5m\"\nspread = \"zone\"\n"), Findings{});
    // Zero keys are as wrong as several. grace and spread are left out here without a finding.
    EXPECT_EQ(placement("label = {}\n"), Findings{"placement.label | label sets exactly one key | spec.label"});
    // The wrong number of keys does not end the check; each pair is still looked at. Role fails
    // for its upper-case key, zz for its value, where the TOML escape puts a line feed into the
    // string, and ok passes.
    EXPECT_EQ(placement("label = { Role = \"a\", ok = \"b\", zz = \"line\\nfeed\" }\n"),
              (Findings{"placement.label | label sets exactly one key | spec.label",
                        "placement.label | invalid label \"Role\" | spec.label",
                        "placement.label | invalid label \"zz\" | spec.label"}));
    // The space makes "5 m" no duration, and a spread key may not have an upper-case letter. With
    // a valid label in place, these two are the whole result.
    EXPECT_EQ(placement("label = { scraper = \"yes\" }\ngrace = \"5 m\"\nspread = \"Zone\"\n"),
              (Findings{"spec.invalid_duration | invalid grace \"5 m\" | spec.grace",
                        "placement.spread | invalid spread key \"Zone\" | spec.spread"}));
}

}  // namespace
