#include "cv-spec/validate.hpp"

#include "cv-spec/targets_check.hpp"
#include "cv-spec/template_check.hpp"
#include "cv-spec/template_uses.hpp"

// Where validation hands templates, uses of templates and target sets to
// their own checks.
namespace cv_spec::file {

void check_uses(std::string_view path, const objects::Layer& layer, std::vector<Diagnostic>& findings) {
    template_::check_uses(path, layer, findings);
}

void check_template(std::string_view path, const objects::Template& tmpl, std::vector<Diagnostic>& findings) {
    template_::check_template(path, tmpl, findings);
}

void check_targets(std::string_view path, const objects::Targets& targets, std::vector<Diagnostic>& findings) {
    targets::check_targets(path, targets, findings);
}

}  // namespace cv_spec::file
