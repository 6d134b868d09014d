#include "cv-spec/validate.hpp"

// Where validation hands templates, uses of templates and target sets to
// their own checks. Nothing is judged here yet.
namespace cv_spec::file {

void check_uses(std::string_view, const objects::Layer&, std::vector<Diagnostic>&) {}

void check_template(std::string_view, const objects::Template&, std::vector<Diagnostic>&) {}

void check_targets(std::string_view, const objects::Targets&, std::vector<Diagnostic>&) {}

}  // namespace cv_spec::file
