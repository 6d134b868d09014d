#pragma once

// Small spec files the journey tests share: a journey with a script and a
// layer, each as a user would write it.

#include <string_view>

namespace cv_test {

inline constexpr std::string_view journey_toml = R"(apiVersion = "v1alpha1"
kind = "Journey"

[metadata]
name = "login"
owner = "web"

[spec]
interval = "5m"
timeout = "30s"
selector = { matchLabels = { role = "prober" } }
browser = { startUrl = "https://shop.example/", allowHosts = ["shop.example"] }
script = '''
app.click({ role: "button", name: "Sign in" });
'''
)";

inline constexpr std::string_view layer_toml = R"(apiVersion = "v1alpha1"
kind = "Layer"

[metadata]
name = "base"
owner = "platform"

[spec]
precedence = 100
agentKind = "telegraf"
selector = {}
)";

}  // namespace cv_test
