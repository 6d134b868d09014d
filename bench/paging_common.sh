# shellcheck shell=bash
# Sourced by paging_compare.sh and wall.sh, from the top of the checkout.

# Sets `work` to a folder of its own, removed on exit, when the server
# (`server`, once started) is stopped too; the lists run with a home in it.
start_work() {
  work="$(mktemp -d)"
  server=""
  trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT
  export HOME="$work" CORVCLI_TOKEN=cvk_bench
}

# The kinds of hosts the lists run over (bench/paging_pages.hpp): uniform,
# varied, and distinct ones, whose table cells seldom repeat; KINDS picks
# others ("uniform varied"), among them fresh ones, of one shape but values
# drawn as the distinct ones' are.
# shellcheck disable=SC2034 # used by the scripts that source this one
kinds="${KINDS:-uniform varied distinct}"

# Starts paging-server with $1 hosts of each kind (replacing one started
# before), their pages' addresses for curl in $work/KIND.conf for each kind;
# sets `url`.
start_server() {
  [ -z "$server" ] || kill "$server"
  rm -f "$work/url"
  "${BUILD_DIR:-build}/bench/paging-server" --items="$1" --write-urls="$work/uniform.conf" \
    --write-varied-urls="$work/varied.conf" --write-distinct-urls="$work/distinct.conf" \
    --write-fresh-urls="$work/fresh.conf" >"$work/url" &
  server=$!
  # A million hosts of each kind take the server some seconds to make.
  while [ ! -s "$work/url" ]; do sleep 0.2; done
  url="$(cat "$work/url")"
}

# The server of hosts of kind $1.
server_of() { if [ "$1" = uniform ]; then echo "$url"; else echo "$url/$1"; fi; }

# The bytes curl receives of the pages in the curl config $1.
received() { curl -s -K "$1" -w '%{size_download}\n' | awk '{s += $1} END {print s}'; }

# "same" when the corvcli $1 and the corvcli $2 print the same for the
# arguments $3 (standard output, standard error and exit status), else what
# cmp says of the first difference.
same_output() {
  # shellcheck disable=SC2086
  cmp <("$1" $3 2>"$work/err.1"; echo "exit $?") <("$2" $3 2>"$work/err.2"; echo "exit $?") 2>&1 &&
    cmp "$work/err.1" "$work/err.2" 2>&1 && echo same
}
