#!/usr/bin/env bash
# Builds corvcli and its engine module (./build.sh), or builds them with the test
# binaries and runs the whole test suite (./build.sh test).
# Installs the Debian packages the build needs when they are missing.
#   --sanitize   build into build-sanitize with AddressSanitizer and UBSan
#   --bench      also build the benchmarks (`test` builds them too, outside --sanitize,
#                and runs each once on a small input), and install the tools the
#                bench/ scripts run (hyperfine, curl, GNU time, perf)
set -euo pipefail
cd "$(dirname "$0")"

run_tests=0
sanitize=0
bench=0
bench_tools=0
for arg in "$@"; do
  case "$arg" in
    test) run_tests=1 ;;
    --sanitize) sanitize=1 ;;
    --bench) bench=1 bench_tools=1 ;;
    *) echo "usage: ./build.sh [test] [--sanitize] [--bench]" >&2; exit 2 ;;
  esac
done

packages=(
  g++ cmake ninja-build pkg-config
  nlohmann-json3-dev libtomlplusplus-dev libyaml-cpp-dev libyaml-dev libarchive-dev libicu-dev
  libre2-dev zlib1g-dev libzstd-dev libfmt-dev libcurl4-openssl-dev uuid-dev libssl-dev libmozjs-102-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl snmp libsnmp-base wabt patch tar gzip
)
# The benchmarks build a WebAssembly module from C; python3-yaml is the YAML importers' reference.
if [ "$run_tests" -eq 1 ] && [ "$sanitize" -eq 0 ]; then bench=1; fi
if [ "$bench" -eq 1 ]; then packages+=(clang lld wasi-libc libclang-rt-14-dev-wasm32 python3-yaml); fi
if [ "$bench_tools" -eq 1 ]; then packages+=(hyperfine curl time linux-perf); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir="${BUILD_DIR:-build}"
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
if [ "$sanitize" -eq 1 ]; then
  build_dir="${BUILD_DIR:-build-sanitize}"
  cmake_args+=(-DCV_SANITIZE=ON)
fi
if [ "$bench" -eq 1 ]; then cmake_args+=(-DCV_BENCHMARKS=ON); else cmake_args+=(-DCV_BENCHMARKS=OFF); fi
if [ "$run_tests" -eq 1 ]; then cmake_args+=(-DCV_TESTS=ON); else cmake_args+=(-DCV_TESTS=OFF); fi

cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir"

if [ "$run_tests" -eq 1 ]; then
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
fi
