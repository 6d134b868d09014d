#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvcli {

// The process environment as the client reads it. The program reads the
// real one; tests hand in a map.
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's bytes as they are, or nothing when it is unset.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    std::optional<std::string> get(std::string_view name) const override;

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace corvcli
