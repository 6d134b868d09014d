#!/usr/bin/env bash
# Start-up of corvcli beside a static C program that only exits (the cost of
# a bare exec), side by side in one hyperfine run, and the shared libraries
# each command maps. Needs a build (./build.sh) and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf 'int main(void) { return 0; }\n' > "$work/bare.c"
cc -O2 -static -o "$work/bare" "$work/bare.c"
corvcli="$(realpath "$build_dir/corvcli")"

echo "shared libraries (ldd): $(ldd "$corvcli" | wc -l)"
for args in "--version" "commands"; do
  loaded=$(cd "$work" && LD_DEBUG=libs "$corvcli" $args 2>&1 >/dev/null | grep -c 'calling init:' || true)
  echo "corvcli $args: $loaded libraries initialised"
done

hyperfine --warmup 20 --runs "${RUNS:-300}" -N \
  "$work/bare" "$corvcli --version" "$corvcli commands"
