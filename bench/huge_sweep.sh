#!/usr/bin/env bash
# Peak RSS and time of every command that reads a reply, table and `-o json`,
# over one reply served at every path (bench/serve_files.py, route "*"), whose
# members are many mid-sized values: each member name the views and handlers
# name (NAMES picks some) holds a list of EACH_KIB KiB of ones (default 256:
# past the 64 KiB that some readers build whole), beside a few small members
# that commands look records up by (name, id, number, state, ...). A command
# that builds such a member peaks at about 16 times the bytes it holds; one
# that reads them without building them stays near the reply's size. So a
# sweep finds the members a command builds, and NAMES narrows them down to
# the one to measure at full size (bench/huge_records.sh). SHAPE picks where
# the members go: "record" (the reply is the object holding them), "item"
# (the first item of a list page holds them), "object-record" and
# "object-item" (each member an object of small members instead of a list),
# "wrapped-record" and "wrapped-item" (each member an object whose one
# member "k" holds the list: a map of labels, a selector), "nested-record"
# and "nested-item" (each member a list whose one element is the list).
# COMMANDS picks some of the commands below by label (default all). Prints
# one table: shape, command, seconds, peak MiB, exit status, then the
# reply's size in MiB. AGENT_KIND is the kind of the host's one agent
# (default telegraf; `agent diagnostics` needs elastic-agent); SHOW_ERRORS=1
# prints the start of what a failed run wrote to stderr. TIMEOUT caps each run (default 30 s; a command that
# waits for a state the reply never reaches ends there, exit 124).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/huge_common.sh
start_work
mkdir -p "$work/site" "$work/cwd"

# Every quoted lower-case name in the views, handlers and writers, but the
# small members a record is looked up by.
small='"name":"n","id":"i1","number":1,"state":"succeeded","revision":1,"kind":"telegraf","slug":"s",'
small+='"digest":"d","version":1,"host_name":"h1","result":"passed","agents":[{"id":"ag-7","kind":"'
small+="${AGENT_KIND:-telegraf}"'"}]'
if [ -z "${NAMES:-}" ]; then
  NAMES=$(grep -ohE '"[a-z][a-z0-9_]{1,40}"' src/va-deveziru/views/*.cpp src/va-deveziru/cmds/*.cpp \
    src/va-deveziru/output/*.cpp | tr -d '"' | sort -u |
    grep -vxE 'name|id|number|state|revision|kind|slug|digest|version|host_name|result|agents|items|next_cursor')
fi

# Writes the reply: the small members and each of $NAMES holding its value.
python3 - "$work/site/reply" "${SHAPE:-record}" "${EACH_KIB:-256}" "$small" $NAMES <<'EOF'
import sys

path, shape, each_kib, small = sys.argv[1:5]
names = sys.argv[5:]
size = int(each_kib) * 1024
if shape.startswith("object"):
    count = size // 12
    value = "{" + ",".join('"m%07d":1' % i for i in range(count)) + "}"
else:
    value = "[1" + ",1" * (size // 2 - 1) + "]"
    if shape.startswith("wrapped"):
        value = '{"k":' + value + "}"
    elif shape.startswith("nested"):
        value = "[" + value + "]"
with open(path, "w") as out:
    if shape.endswith("item"):
        out.write('{"next_cursor":null,"items":[{')
    else:
        out.write("{")
    out.write(small)
    for name in names:
        out.write(',"%s":%s' % (name, value))
    out.write("}]}" if shape.endswith("item") else "}")
EOF
reply_mib=$(( $(stat -c %s "$work/site/reply") / 1048576 ))

serve_site "*=reply"
cd "$work/cwd"
# The files that commands send.
write_sent_files
echo '{}' >object.json
echo 'a,b' >records.csv

# One run of "$@": seconds, peak MiB and exit status, as a table row.
measure() {
  local label="$1"
  shift
  local status=0
  /usr/bin/time -o "$work/time" -f '%e %M' timeout "${TIMEOUT:-30}" "$@" >/dev/null 2>"$work/stderr" </dev/null ||
    status=$?
  read -r seconds kib < <(tail -n 1 "$work/time") || true
  printf '%-13s %-36s %8s %9s %6s %6s\n' "${SHAPE:-record}" "$label" "$seconds" "$((kib / 1024))" "$status" \
    "$reply_mib"
  [ "$status" -eq 0 ] || [ -z "${SHOW_ERRORS:-}" ] || head -c 300 "$work/stderr" | sed "s/^/    /"
}

# Each command's arguments, by label.
commands=(
  "spec-rules|spec rules" "log|log a.toml" "validate|validate" "render|render h1 --kind telegraf"
  "explain|explain h1 a.b --kind telegraf" "impact|impact" "cs-validate|changeset validate 8"
  "cs-revert|changeset revert 3 -m t" "cs-list|changeset list" "cs-show|changeset show 7"
  "cs-review|changeset review 7 approve" "cs-merge|changeset merge 7" "cs-close|changeset close 7"
  "hosts|hosts" "host-show|host show h1" "host-label|host label h1 a=1" "host-forget|host forget h1"
  "host-owner|host owner --selector a=b --team t" "agents|agents" "agents-summary|agents summary --by kind"
  "agent-show|agent show h1" "agent-config|agent config h1" "agent-pipeline|agent pipeline h1"
  "agent-logs|agent logs h1" "agent-events|agent events h1" "agent-approve|agent approve h1"
  "agent-quarantine|agent quarantine --reason r h1" "agent-release|agent release h1"
  "agent-action|agent action h1 restart" "diag-request|agent diagnostics request h1"
  "diag-list|agent diagnostics list h1" "diag-download|agent diagnostics download h1 a1 --out diag.bin"
  "agent-revoke|agent revoke-credential h1" "agent-forget|agent forget h1" "placements|placements"
  "inventory-push|inventory push c records.csv" "inventory-records|inventory records c"
  "targets-list|targets list" "targets-show|targets show t" "targets-versions|targets versions t"
  "targets-diff|targets diff t 2" "targets-runs|targets runs t" "targets-push|targets push t object.json"
  "releases|releases" "ro-list|rollout list" "ro-show|rollout show RO-1" "ro-start|rollout start telegraf --to 2"
  "ro-pause|rollout pause RO-1" "ro-resume|rollout resume RO-1" "ro-advance|rollout advance RO-1"
  "ro-abort|rollout abort RO-1" "ro-approve|rollout approve RO-1" "ro-start-stage|rollout start-stage RO-1"
  "ro-wait|rollout wait RO-1" "pin-list|pin list"
  "pin-create|pin create --revision 2 --reason r --kind telegraf --selector a=b" "pin-delete|pin delete p1"
  "secret-list|secret list" "secret-show|secret show s" "secret-disable|secret disable s 1"
  "secret-deliveries|secret deliveries s" "journey-list|journey list" "journey-show|journey show j"
  "journey-run|journey run j" "journey-runs|journey runs j" "run-show|journey run-show R1"
  "journey-try|journey try login.toml" "explore-start|journey explore start https://a"
  "explore-list|journey explore list" "explore-runners|journey explore runners"
  "catalog-search|catalog search cpu" "catalog-show|catalog show telegraf inputs.cpu --version 1.30"
  "user-list|user list" "user-add|user add u" "user-disable|user disable u" "user-enable|user enable u"
  "team-list|team list" "team-show|team show t" "team-create|team create t" "team-delete|team delete t"
  "member-add|team member add t u" "member-remove|team member remove t u" "rb-list|role-binding list"
  "rb-create|role-binding create --role viewer --team t" "rb-review|role-binding review i1"
  "rb-delete|role-binding delete i1" "conn-list|connection list" "conn-show|connection show c"
  "conn-create|connection create object.json" "conn-update|connection update c object.json"
  "conn-delete|connection delete c" "conn-runs|connection runs c" "conn-run|connection run c"
  "conn-apply|connection apply c r1" "conn-discard|connection discard c r1" "cloud-setup|connection cloud-setup c"
  "cloud-discover|connection cloud-discover object.json" "cloud-manage|connection cloud-manage c check"
  "sa-list|service-account list" "sa-create|service-account create a" "sa-delete|service-account delete a"
  "token-list|token list" "token-create|token create t" "token-revoke|token revoke i1"
  "et-list|enrollment-token list" "et-create|enrollment-token create --kind telegraf n"
  "et-revoke|enrollment-token revoke i1" "ta-list|trust-anchor list" "ta-delete|trust-anchor delete i1"
  "zone-list|zone list" "zone-create|zone create 10.0.0.0/8 a=b" "zone-delete|zone delete i1"
  "audit-events|audit events" "sink-list|audit sink list" "sink-create|audit sink create object.json"
  "sink-update|audit sink update i1 object.json" "sink-delete|audit sink delete i1"
  "providers-get|assistant providers get" "providers-set|assistant providers set providers.json"
  "tenant-show|tenant show" "ptenant-list|platform tenant list" "ptenant-show|platform tenant show t"
  "ptenant-update|platform tenant update t object.json" "ptenant-delete|platform tenant delete t"
  "catalog-import|platform catalog import bundle.bin" "platform-audit|platform audit"
)

printf '%-13s %-36s %8s %9s %6s %6s\n' shape command seconds "peak MiB" exit "MiB"
for entry in "${commands[@]}"; do
  label=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  case " ${COMMANDS:-$label} " in *" $label "*) ;; *) continue ;; esac
  for i in "${!clis[@]}"; do
    measure "${names[$i]}$label" "${clis[$i]}" "${args[@]}"
    measure "${names[$i]}-o json $label" "${clis[$i]}" -o json "${args[@]}"
  done
done
