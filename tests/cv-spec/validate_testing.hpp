#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-spec/diagnostic.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/parse.hpp"
#include "cv-spec/validate.hpp"

// A spec document of `kind` named `name`, owned by team-a, with `spec` as
// the lines of its [spec] table (further tables may follow them).
inline std::string spec_document(const std::string& kind, const std::string& name, const std::string& spec) {
    return "apiVersion = \"v1alpha1\"\nkind = \"" + kind + "\"\n[metadata]\nname = \"" + name +
           "\"\nowner = \"team-a\"\n[spec]\n" + spec;
}

// One finding as "code | message | key path" ("-" for no key path).
inline std::string finding_text(const cv_spec::Diagnostic& finding) {
    return finding.code + " | " + finding.message + " | " + finding.path.value_or("-");
}

// The findings of validating the document `toml` read from `path`, in the
// order the rules made them.
inline std::vector<std::string> findings_of_document(const std::string& path, const nlohmann::json& document) {
    const auto object = cv_spec::objects::parse_document(document);
    std::vector<std::string> out;
    for (const auto& finding : cv_spec::file::validate(path, object)) out.push_back(finding_text(finding));
    return out;
}

inline std::vector<std::string> findings_of(const std::string& path, const std::string& toml) {
    return findings_of_document(path, cv_spec::parse::parse_toml(toml));
}

using Findings = std::vector<std::string>;
