#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv-spec/diagnostic.hpp"

namespace cv_spec::objects {
struct SpecObject;
struct Layer;
struct Template;
struct Targets;
}  // namespace cv_spec::objects

// Validation of a spec object that has been read: the rules a document's
// shape cannot express (names, owners, directories, labels, instance keys,
// route outputs and the rules of each kind). Every rule runs whatever the
// others found, so one pass reports every fault of a file.
namespace cv_spec::file {

// Every finding of `object`, read from the file at `path` (a spec path the
// path rule accepted), in the order the rules made them; empty when the
// object passes. The caller sorts them for reporting. Reads nothing but its
// arguments and never fails.
std::vector<Diagnostic> validate(std::string_view path, const objects::SpecObject& object);

// The findings of one file as the rules add them: each an error of level L0
// with `file` set to the spec path.
class Findings {
public:
    Findings(std::string_view file, std::vector<Diagnostic>& list) : file_(file), list_(list) {}

    void add(std::string_view code, std::string message, std::optional<std::string> key_path = std::nullopt);

    std::string_view file() const noexcept { return file_; }
    std::vector<Diagnostic>& list() noexcept { return list_; }

private:
    std::string_view file_;
    std::vector<Diagnostic>& list_;
};

// ---- checks that live with templates, uses and target sets
//
// `validate` calls these at their place in its order: `check_uses` after a
// layer's instances, `check_template` for a Template (its instances,
// parameters, alerts and their rule expressions), `check_targets` for a
// Targets document. Each appends its findings to `findings`, made as
// Findings::add makes them, and returns nothing else. They are defined in
// validate_seams.cpp, which hands each to the check of its own module
// (template_check, template_uses, targets_check).
void check_uses(std::string_view path, const objects::Layer& layer, std::vector<Diagnostic>& findings);
void check_template(std::string_view path, const objects::Template& template_, std::vector<Diagnostic>& findings);
void check_targets(std::string_view path, const objects::Targets& targets, std::vector<Diagnostic>& findings);

}  // namespace cv_spec::file
