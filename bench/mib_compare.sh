#!/usr/bin/env bash
# `corvcli mib` beside `snmptranslate -Tz -m ALL` on the same files: the
# generated corpus of 50 modules and the Net-SNMP MIBs of libsnmp-base, with
# snmptranslate given the stand-in SNMPv2-SMI of the tests. Every form of the
# command (table, --object, --telegraf, JSON) runs in one hyperfine call with
# the reference, so that a loaded machine slows them alike; then the page
# faults of each (perf stat) and, with COUNT=1, its instructions (callgrind).
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
corvcli="$(realpath "$build_dir/corvcli")"
smi="$(realpath tests/do-vad/data/snmptranslate)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build_dir/bench/mib-corpus-write" "$work/corpus" >/dev/null

compare() {  # label, MIB folder, object to choose
  local label="$1" dir="$2" object="$3"
  local files
  files="$(printf '%s ' "$dir"/*.txt)"
  local -a forms=(
    "$corvcli mib $files"
    "$corvcli mib --object $object $files"
    "$corvcli mib --telegraf --object $object $files"
    "$corvcli -o json mib $files"
  )
  local reference="snmptranslate -M $smi:$dir -m ALL -Tz"
  echo "== $label"
  hyperfine -N --warmup 3 --runs "${RUNS:-20}" --export-markdown "$work/$label.md" \
    -n snmptranslate "$reference" -n table "${forms[0]}" -n object "${forms[1]}" \
    -n telegraf "${forms[2]}" -n json "${forms[3]}" >/dev/null
  cat "$work/$label.md"
  local name command
  for name in snmptranslate table object telegraf json; do
    case "$name" in
      snmptranslate) command="$reference" ;;
      table) command="${forms[0]}" ;;
      object) command="${forms[1]}" ;;
      telegraf) command="${forms[2]}" ;;
      json) command="${forms[3]}" ;;
    esac
    # shellcheck disable=SC2086
    faults="$(perf stat -x, -e page-faults $command 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')"
    line="$name: $faults page faults"
    if [ "${COUNT:-0}" = 1 ]; then
      # shellcheck disable=SC2086
      ir="$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $command 2>&1 >/dev/null |
        awk '/Collected/ {print $4}')"
      line="$line, $ir instructions"
    fi
    echo "$line"
  done
}

compare corpus "$work/corpus" g07T3Table
compare netsnmp /usr/share/snmp/mibs laTable
