#!/usr/bin/env bash
# Peak RSS and time of `hosts`, `-o json hosts` and `agents` (and curl
# fetching the same page) over list replies just under the 256 MiB bound
# whose bytes go where a reader may hold more than it read: one huge text
# (plain, or full of escapes), a huge member name, a list of ~125 million
# small values (in a shown cell, beside a `display_name` and a key named
# twice, or with a number only nlohmann-json reads, or inside `agents`'
# `desired`), an object of many small members, a member named twice, ~125
# million bare-number items, an item that is such a list (first, or after
# a host), items each with a cell of 256 KiB, such a list in a member of
# the page beside its items ("rest", "rest-first", "rest-twice" naming it
# twice, "cursor" as its "next_cursor", "cursor-text" a huge text there,
# followed once), and the realistic hosts of `paging-server
# --one-page-mib=255`. Each page is written to disk a piece at a time and
# served as /api/v1/hosts, agents,
# journeys, secrets and users by bench/serve_files.py (the query is
# ignored): `lookup` runs `user disable alice`, which finds the member by
# name in the list of users (page by page, nothing printed of it).
# Prints one table: case, command, seconds, peak MiB, exit status.
# CASES picks some ("string numbers"), COMMANDS some of "hosts json agents
# journeys json-journeys secrets json-secrets lookup" (`journey list` reads its
# pages, `secret list` one reply; `-o json hosts` of the list of small
# values takes minutes and gigabytes); MEMBER names the item member the
# huge value is put in (default "kind", which `hosts` and `agents` show;
# `journey list` shows "interval", and reads "runners" in part: the case
# `part` puts the list in its "total"); BASELINE=DIR runs DIR/corvcli too.
# The commands "host-show json-host-show changeset-show json-changeset-show
# mine" read the case's item as a record instead (the host h1, change set
# 7, and `changeset list --mine`'s caller), beside empty list replies
# (the host's files, the change set's reviews, the change sets): with
# MEMBER=junk the huge value is in a member none of them reads.
# ODD=wide|tiny|overflow|bom|broken|nul changes one token or byte of each page
# (see bench/huge_common.sh) to one the page scanner reads its slow way or
# refuses.
# Needs a build with benchmarks (./build.sh --bench) for the realistic case.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/huge_common.sh
build_dir="${BUILD_DIR:-build}"
start_work
mkdir -p "$work/site/api/v1"

# Writes the page of case $1 to $2, streaming, never held whole.
make_page() {
  python3 - "$1" "$2" "${MEMBER:-kind}" "${3:-}" <<'EOF'
import sys

case, path, member, record = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "record"
# Just under the bound, room left for the page's own members.
budget = 256 * 1024 * 1024 - 64 * 1024
chunk = 1 << 20

def repeated(out, unit, size):
    """`unit` over and over, about `size` bytes, written in chunks."""
    piece = unit * max(1, chunk // len(unit))
    written = 0
    while written + len(piece) <= size:
        out.write(piece)
        written += len(piece)

item = '{"items":[{"name":"h1","host_name":"h1",'
end = '],"next_cursor":null}'
if record:
    # The item alone, with what a change set and the caller are read by.
    item = '{"name":"h1","host_name":"h1","number":7,"id":"u1",'
    end = ''
shown = '"%s":' % member
# A page of one host whose own members hold the run.
host = '{"items":[{"name":"h1","host_name":"h1","kind":"k"}]'
# A page of one run: what comes before it, the unit it repeats, and what
# comes after.
runs = {
    "string": (item + shown + '"', "abcdefgh", '"}' + end),
    "escapes": (item + shown + '"', r'\"\\\/\b\f\n\r\t\u0001\u007f\u0085\u00e9\ud83d\ude00x', '"}' + end),
    "key": (item + '"', "abcdefgh", '":1}' + end),
    "array": (item + shown + '[1', ",1", "]}" + end),
    # In a member of an object of which a list reads a part.
    "part": (item + shown + '{"total":[1', ",1", "]}}" + end),
    "numbers": ('{"items":[1', ",1", end),
    # One item that is a list, first or after a host.
    "nested": ('{"items":[[1', ",1", "]" + end),
    "second": (item + shown + '"k"},[1', ",1", "]" + end),
    # Inside a member whose revision `agents` reads.
    "within": (item + '"desired":{"revision":3,"log":[1', ",1", "]}}" + end),
    # With a number past 64 bits, which only nlohmann-json reads.
    "wide": (item + shown + '[1', ",1", '],"version":18446744073709551616}' + end),
    # In a member of the page beside its items: after them, before them,
    # and as its cursor (a list, or a text).
    "rest": (host + ',"x":[1', ",1", '],"next_cursor":null}'),
    "rest-first": ('{"x":[1', ",1", '],' + host[1:] + ',"next_cursor":null}'),
    "cursor": (host + ',"next_cursor":[1', ",1", "]}"),
    "cursor-text": (host + ',"next_cursor":"', "abcdefgh", '"}'),
}

with open(path, "w", encoding="utf-8", newline="") as out:
    if case in runs:
        before, unit, after = runs[case]
        out.write(before)
        repeated(out, unit, budget)
        out.write(after)
    elif case == "object":
        # Members in key order, each `"k0000000":1`, about 14 bytes.
        out.write(item + shown + '{')
        n = budget // 15
        step = 1 << 16
        for start in range(0, n, step):
            out.write(",".join('"k%08d":1' % i for i in range(start, min(n, start + step))))
            if start + step < n:
                out.write(",")
        out.write("}}" + end)
    elif case == "twice":
        half = budget // 2 - 64
        out.write(item + shown + '"')
        repeated(out, "abcdefgh", half)
        out.write('",' + shown + '"')
        repeated(out, "hgfedcba", half)
        out.write('"}' + end)
    elif case == "rest-twice":
        # A member of the page named twice, each a list of half the run.
        half = budget // 2 - 64
        out.write(host + ',"x":[1')
        repeated(out, ",1", half)
        out.write('],"x":[2')
        repeated(out, ",2", half)
        out.write('],"next_cursor":null}')
    elif case == "display":
        # The list in a shown cell, then an object whose cell shows its
        # `display_name`, and one naming a key twice.
        out.write(item + shown + '[1')
        repeated(out, ",1", budget)
        out.write('],"labels":{"display_name":"a","x":1}},{"name":"h2","labels":{"k":1,"k":2}}' + end)
    elif case == "cells":
        # 1,000 items, each a 256 KiB text that shares its ends with the
        # one before and differs in between.
        size = 256 * 1024
        out.write('{"items":[')
        for n in range(budget // (size + 64)):
            if n:
                out.write(",")
            middle = ("%07d" % n) * ((size - 2048) // 7)
            out.write('{"name":"h%d","host_name":"h%d",%s"%s%s%s"}' % (n, n, shown, "a" * 1024, middle, "z" * 1024))
        out.write(end)
    else:
        sys.exit("unknown case " + case)
EOF
}

# Writes the realistic page of `paging-server --one-page-mib=255` to $1.
fetch_realistic() {
  rm -f "$work/url"
  "$build_dir/bench/paging-server" --one-page-mib=255 >"$work/url" &
  local paging=$!
  while [ ! -s "$work/url" ]; do sleep 0.2; done
  curl -s -o "$1" "$(cat "$work/url")/api/v1/hosts?limit=1000"
  kill "$paging"
  wait "$paging" 2>/dev/null || true
}

# The records and the small lists beside them, whatever the query.
serve_site /api/v1/hosts/h1=record /api/v1/change-sets/7=record /api/v1/me=record \
  /api/v1/spec/revisions/latest/files=empty /api/v1/change-sets/7/reviews=empty /api/v1/change-sets=empty

# One run of "$@": seconds, peak MiB and exit status, as a table row.
measure() {
  local label="$1"
  shift
  local status=0
  /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>"$work/stderr" || status=$?
  read -r seconds kib < <(tail -n 1 "$work/time") || true
  printf '%-10s %-24s %8s %9s %6s\n' "$case" "$label" "$seconds" "$((kib / 1024))" "$status"
  if [ "$status" -ne 0 ]; then head -c 300 "$work/stderr" | sed 's/^/    /'; echo; fi
}

printf '%-10s %-24s %8s %9s %6s\n' case command seconds "peak MiB" exit
echo '{"items":[],"next_cursor":null}' >"$work/site/empty"
for case in ${CASES:-string escapes key array part display wide within object twice numbers nested second cells realistic}; do
  page="$work/site/api/v1/hosts"
  if [ "$case" = realistic ]; then fetch_realistic "$page"; else make_page "$case" "$page"; fi
  make_odd "$page"
  for list in agents journeys secrets users; do ln -f "$page" "$work/site/api/v1/$list"; done
  case " ${COMMANDS:-} " in
    *show*|*mine*) make_page "$case" "$work/site/record" record ;;
  esac
  measure "curl" curl -s -o /dev/null "$CORVCLI_SERVER/api/v1/hosts?limit=1000"
  for i in "${!clis[@]}"; do
    for command in ${COMMANDS:-hosts json agents}; do
      case "$command" in
        hosts) measure "${names[$i]}hosts" "${clis[$i]}" hosts ;;
        json) measure "${names[$i]}-o json hosts" "${clis[$i]}" -o json hosts ;;
        agents) measure "${names[$i]}agents" "${clis[$i]}" agents ;;
        journeys) measure "${names[$i]}journey list" "${clis[$i]}" journey list ;;
        json-journeys) measure "${names[$i]}-o json journey list" "${clis[$i]}" -o json journey list ;;
        secrets) measure "${names[$i]}secret list" "${clis[$i]}" secret list ;;
        json-secrets) measure "${names[$i]}-o json secret list" "${clis[$i]}" -o json secret list ;;
        host-show) measure "${names[$i]}host show" "${clis[$i]}" host show h1 ;;
        json-host-show) measure "${names[$i]}-o json host show" "${clis[$i]}" -o json host show h1 ;;
        changeset-show) measure "${names[$i]}changeset show" "${clis[$i]}" changeset show 7 ;;
        json-changeset-show) measure "${names[$i]}-o json changeset show" "${clis[$i]}" -o json changeset show 7 ;;
        lookup) measure "${names[$i]}user disable" "${clis[$i]}" user disable alice ;;
        mine) measure "${names[$i]}changeset list --mine" "${clis[$i]}" changeset list --mine ;;
      esac
    done
  done
  rm -f "$page" "$work/site/api/v1/"{agents,journeys,secrets,users} "$work/site/record"
done
