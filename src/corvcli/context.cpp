#include "corvcli/context.hpp"

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/output/output.hpp"

namespace corvcli::context {

namespace output = va_deveziru::output;

void list(Console& console, const ClientEnv& env, bool json) {
    const Config config = config::load(env.config_path);
    auto is_current = [&](const std::string& name) { return config.current && *config.current == name; };
    if (json) {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& [name, ctx] : config.contexts) {
            items.push_back({{"current", is_current(name)}, {"name", name}, {"server", ctx.server}});
        }
        console.out.write_all(output::pretty_json(items) + "\n");
        return;
    }
    std::vector<output::Row> rows;
    for (const auto& [name, ctx] : config.contexts) rows.push_back({is_current(name) ? "*" : "", name, ctx.server});
    console.out.write_all(output::table({"CURRENT", "NAME", "SERVER"}, rows));
}

void use(Console& console, const ClientEnv& env, const std::string& name) {
    Config config = config::load(env.config_path);
    if (!config.contexts.contains(name)) throw cv_core::Error("no context " + name);
    config.current = name;
    config::save(config, env.config_path);
    console.out.write_all("using context " + name + "\n");
}

void run(const va_deveziru::ContextCommand& command, Console& console, const ClientEnv& env, bool json) {
    if (const auto* use_ = std::get_if<va_deveziru::ContextCommand::Use>(&command.value)) {
        use(console, env, use_->name);
    } else {
        list(console, env, json);
    }
}

}  // namespace corvcli::context
