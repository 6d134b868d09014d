#!/usr/bin/env bash
# Start-up of corvcli beside a static C program that only exits (the cost of
# a bare exec), side by side in one hyperfine run, and the shared libraries
# each command maps. Two more programs that only exit show what linking
# alone costs: a C one linked against the shared C library, and a C++ one
# linked as corvcli is (its runtime static, the C library shared) that
# writes a line through iostream. Page faults are counted for each, since on
# some virtual machines a fault costs tens of microseconds and they decide
# the figures. Needs a build (./build.sh), hyperfine and perf.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf 'int main(void) { return 0; }\n' > "$work/bare.c"
cc -O2 -static -o "$work/bare" "$work/bare.c"
cc -O2 -o "$work/dynamic-c" "$work/bare.c"
printf '#include <iostream>\nint main() { std::cout << "x\\n"; }\n' > "$work/hello.cpp"
c++ -O2 -static-libstdc++ -static-libgcc -o "$work/hello-c++" "$work/hello.cpp"
corvcli="$(realpath "$build_dir/corvcli")"

echo "shared libraries (ldd): $(ldd "$corvcli" | wc -l)"
for args in "--version" "commands"; do
  loaded=$(cd "$work" && LD_DEBUG=libs "$corvcli" $args 2>&1 >/dev/null | grep -c 'calling init:' || true)
  echo "corvcli $args: $loaded libraries initialised"
done

if command -v perf >/dev/null && perf stat -e page-faults true >/dev/null 2>&1; then
  for cmd in "$work/bare" "$work/dynamic-c" "$work/hello-c++" "$corvcli --version" "$corvcli commands"; do
    # shellcheck disable=SC2086
    faults=$(perf stat -x, -r 20 -e page-faults $cmd 2>&1 >/dev/null | cut -d, -f1)
    echo "page faults, ${cmd#"$work/"}: $faults"
  done
fi

hyperfine --warmup 20 --runs "${RUNS:-300}" -N \
  "$work/bare" "$work/dynamic-c" "$work/hello-c++" "$corvcli --version" "$corvcli commands"
