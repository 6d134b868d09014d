/*
 * Generates two fixed sets of YAML files under a directory the caller names. For each tree, one
 * function writes the fixed top-level files and then loops up to a count, giving a text builder
 * the loop number and passing the result to a shared file writer. The text depends on that number
 * alone, so equal counts give equal files. The names of the numbered files have to fit the lookup
 * paths in the top-level files, or an import would pass them by.
 */
#pragma once

// The inputs of the YAML imports' benchmarks, written to disk so that the
// in-process benchmarks, `import-tree-write` (for whole commands under
// hyperfine) and python3-yaml's loader all read the very same files:
// - a Hiera control repository of three levels whose node level holds
//   `nodes` files (about 1 MB of YAML at 2,000);
// - a filebeat.yml whose inputs.d holds `files` files of five inputs each
//   (about 200 KB at 100 files, 500 inputs).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cv_bench::import_trees {

// Makes the parent directories first, since an ofstream creates a file but not its directory. An
// existing file is replaced, so a tree can be written again in place.
inline void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The anchor stands before the alias that uses it, as YAML demands, and the cpu input overrides
// one merged key: totalcpu ends up false while percpu stays true. Racks repeat every 40 nodes, so
// node 41 gets rack r1 and host web41.
inline std::string hiera_node_file(int i) {
    std::ostringstream out;
    out << "---\n"
        << "defaults: &defaults\n"
        << "  percpu: true\n"
        << "  totalcpu: true\n"
        << "  collect_cpu_time: false\n"
        << "telegraf::global_tags:\n"
        << "  rack: \"r" << i % 40 << "\"\n"
        << "  role: web\n"
        << "telegraf::inputs:\n"
        << "  cpu:\n"
        << "    <<: *defaults\n"
        << "    totalcpu: false\n"
        << "  disk:\n"
        << "    ignore_fs: [tmpfs, devtmpfs, devfs, iso9660, overlay, aufs, squashfs]\n"
        << "  nginx:\n"
        << "    - urls: [\"http://web" << i << ".example.com/nginx_status\"]\n"
        << "      response_timeout: 5s\n"
        << "  http_response:\n"
        << "    - urls: [\"https://web" << i << ".example.com/health\"]\n"
        << "      method: GET\n"
        << "      follow_redirects: yes\n"
        << "telegraf::interval: 30s\n"
        << "ntp::servers: [0.pool.ntp.org]\n";
    return out.str();
}

inline void write_hiera_tree(const std::filesystem::path& dir, int nodes) {
    write(dir / "hiera.yaml", R"(---
version: 5
defaults:
  datadir: data
  data_hash: yaml_data
hierarchy:
  - name: "Per-node data"
    path: "nodes/%{trusted.certname}.yaml"
  - name: "Per-OS defaults"
    path: "os/%{facts.os.family}.yaml"
  - name: "Common data"
    path: "common.yaml"
)");
    write(dir / "data/os/Debian.yaml", "telegraf::inputs:\n  mem: {}\n  swap: {}\n");
    write(dir / "data/os/RedHat.yaml", "telegraf::inputs:\n  mem: {}\n");
    // With `merge: hash` the inputs of the levels are combined instead of the first level winning:
    // a Debian node has cpu, disk, nginx and http_response from its own file, plus mem and swap
    // from the OS file.
    write(dir / "data/common.yaml",
          "lookup_options:\n  telegraf::inputs:\n    merge: hash\n"
          "telegraf::outputs:\n  influxdb:\n    urls: [\"http://influxdb.example.com:8086\"]\n"
          "    database: telegraf\n");
    for (int i = 0; i < nodes; ++i) {
        // The file name is the certname that the hierarchy's nodes/ path interpolates, such as
        // web7.example.com.
        write(dir / "data/nodes" / ("web" + std::to_string(i) + ".example.com.yaml"), hiera_node_file(i));
    }
}

inline constexpr int beats_inputs_per_file = 5;

// Five inputs of the kinds a host's inputs.d holds: filestream, log with
// json or multiline, container.
inline std::string beats_inputs_file(int n) {
    std::ostringstream out;
    out << "# Inputs of service " << n << "\n";
    for (int i = 0; i < beats_inputs_per_file; ++i) {
        // Ids run on across files: file 3 holds 15 to 19. They stay unique because the factor is
        // also the loop's bound.
        const int id = n * beats_inputs_per_file + i;
        out << "\n# Service " << id << ": read by the platform team's pipeline; owner on call rota "
            << "platform-" << id % 7 << ".\n# Keep the paths in step with the service's logrotate rules.\n";
        // Chosen by the position in the file, not by id, so each file has the same mix: two
        // filestream, two JSON logs and one multiline log.
        switch (i % 3) {
            case 0:
                out << "- type: filestream\n  id: svc-" << id << "\n  paths:\n    - /var/log/svc" << id
                    << "/*.log\n    - /var/log/svc" << id << "/archive/*.log\n"
                    << "  exclude_lines: ['^DBG', '^TRACE']\n  prospector.scanner.exclude_files: ['\\.gz$']\n"
                    << "  fields: {service: svc" << id << ", team: platform}\n  tags: [svc, filestream]\n";
                break;
            case 1:
                out << "- type: log\n  id: json-" << id << "\n  paths: [/var/log/app" << id << "/*.json]\n"
                    << "  json.keys_under_root: true\n  json.add_error_key: true\n  json.message_key: msg\n"
                    << "  close_inactive: 5m\n  scan_frequency: 10s\n  ignore_older: 24h\n"
                    << "  processors:\n    - drop_fields: {fields: [host.name, agent.id]}\n";
                break;
            default:
                // The doubled backslash is C++ escaping; the file holds one, which YAML's single
                // quotes leave alone.
                out << "- type: log\n  id: java-" << id << "\n  paths: [/var/log/java" << id << "/app.log]\n"
                    << "  multiline.pattern: '^\\['\n  multiline.negate: true\n  multiline.match: after\n"
                    << "  multiline.max_lines: 1000\n  harvester_buffer_size: 32768\n  enabled: yes\n";
        }
    }
    return out.str();
}

inline void write_beats_tree(const std::filesystem::path& dir, int files) {
    write(dir / "filebeat.yml", R"(filebeat.config.inputs:
  enabled: true
  path: ${path.config}/inputs.d/*.yml
  reload.enabled: false
filebeat.modules:
  - module: system
processors:
  - add_host_metadata:
  - add_cloud_metadata: ~
tags: [prod]
output.elasticsearch:
  hosts: ["https://es-01:9200", "https://es-02:9200"]
  api_key: ${ES_API_KEY}
  ssl.certificate_authorities: [/etc/pki/ca.pem]
logging.level: info
)");
    for (int i = 0; i < files; ++i) {
        write(dir / "inputs.d" / ("svc" + std::to_string(i) + ".yml"), beats_inputs_file(i));
    }
}

}  // namespace cv_bench::import_trees
