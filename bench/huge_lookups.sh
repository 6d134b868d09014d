#!/usr/bin/env bash
# Peak RSS and time of the commands that look an item up in a list, or read
# a list only for a few texts of each item, over list replies just under the
# 256 MiB bound: `team show SLUG` (the team found by its slug) where the
# list's first item is a list of ~125 million ones ("nested") or has its
# slug such a list ("slug"); `team member add t bob` where ~9 million users
# all match "bob" ("users"); `catalog search` over ~6 million bundles of
# the kind ("bundles"); and `changeset submit` of a working copy whose
# recorded change set lists ~13 million files of distinct paths ("files"),
# every one of which goes back in its PATCH. Each reply is written to disk a
# piece at a time; a small server (below) answers the spec pull, the change
# set's requests and every other GET from the files. Prints one table:
# case, command, seconds, peak MiB, exit status. CASES picks some;
# BASELINE=DIR runs DIR/corvcli too. Run under `ulimit -v 8000000`: a build
# that builds these lists whole fails for want of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/huge_common.sh
start_work
mkdir -p "$work/site"

# Writes to the file $1 the text $2, the unit $3 repeated up to just under
# the bound (numbered where it holds "%d"), then $4.
make_reply() {
  python3 - "$@" <<'PY'
import sys

path, head, unit, tail = sys.argv[1:5]
budget = 256 * 1024 * 1024 - 64 * 1024
with open(path, "w", encoding="utf-8") as out:
    out.write(head)
    written = 0
    if "%" in unit:
        # Numbered units, each path its own.
        n = 0
        while True:
            chunk = "".join(unit % i for i in range(n, n + 50000))
            if written + len(chunk) > budget:
                break
            out.write(chunk)
            written += len(chunk)
            n += 50000
    else:
        piece = unit * max(1, (1 << 20) // len(unit))
        while written + len(piece) <= budget:
            out.write(piece)
            written += len(piece)
    out.write(tail)
PY
}

# Serves the spec at revision 7 (a.toml, b.toml), change set cs-1 and its
# operation, and every other GET from $work/site/<case>: the reply the case
# is about.
cat >"$work/server.py" <<'PY'
import http.server
import io
import json
import os
import sys
import tarfile

site, port_file = sys.argv[1:3]
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w:gz") as tar:
    for name in ("a.toml", "b.toml"):
        data = (name[0] + " = 1\n").encode()
        info = tarfile.TarInfo(name)
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
archive = buf.getvalue()
change_set = json.dumps({"id": "cs-1", "number": 12, "state": "draft", "base_revision": 7, "title": "t",
                         "files_changed": 1, "validated": True, "validation": {"ok": True}, "digest": "d"})


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, kind="application/json"):
        body = body.encode() if isinstance(body, str) else body
        self.send_response(200)
        self.send_header("content-type", kind)
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/api/v1/spec/revisions/latest":
            return self.reply('{"revision":7}')
        if path == "/api/v1/spec/revisions/7/archive":
            return self.reply(archive, "application/gzip")
        if path == "/api/v1/change-sets/cs-1":
            return self.reply(change_set)
        file = os.path.join(site, open(os.path.join(site, "case")).read().strip())
        if path in ("/api/v1/teams", "/api/v1/users", "/api/v1/catalog/bundles", "/api/v1/change-sets/cs-1/files"):
            self.send_response(200)
            self.send_header("content-type", "application/json")
            self.send_header("content-length", str(os.path.getsize(file)))
            self.end_headers()
            with open(file, "rb") as f:
                while chunk := f.read(1 << 20):
                    self.wfile.write(chunk)
            return
        self.send_response(404)
        self.end_headers()

    def do_write(self):
        left = int(self.headers.get("content-length") or 0)
        while left > 0:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        path = self.path.split("?")[0]
        if path == "/api/v1/change-sets":
            return self.reply(change_set)
        if path.endswith("/validate"):
            return self.reply('{"id":"op1","state":"running"}')
        return self.reply("{}")

    do_POST = do_PATCH = do_PUT = do_write


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file, "w") as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
PY
python3 "$work/server.py" "$work/site" "$work/port" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
export CORVCLI_SERVER="http://127.0.0.1:$(cat "$work/port")"
pick_builds

printf '%-8s %-40s %8s %9s %s\n' case command seconds "peak MiB" status
for case in ${CASES:-nested slug users bundles files}; do
  case "$case" in
    nested) make_reply "$work/site/$case" '{"items":[[1' ',1' '],{"slug":"t","id":"x"}]}'
            args=(team show t) ;;
    slug) make_reply "$work/site/$case" '{"items":[{"slug":[1' ',1' ']},{"slug":"t","id":"x"}]}'
          args=(team show t) ;;
    users) make_reply "$work/site/$case" '{"items":[{"subject":"bob","id":"u"}' ',{"subject":"bob","id":"u"}' ']}'
           args=(user disable bob) ;;
    bundles) make_reply "$work/site/$case" '{"items":[{"agent_kind":"telegraf","version":"0.0.1"}' \
               ',{"agent_kind":"telegraf","version":"1.0.0"}' ']}'
             args=(catalog search cpu) ;;
    files) make_reply "$work/site/$case" '{"items":[{"path":"a.toml"}' ',{"path":"f%07d"}' ']}'
           args=(--no-wait changeset submit -m t) ;;
    *) echo "unknown case $case" >&2; exit 2 ;;
  esac
  echo "$case" >"$work/site/case"
  for i in "${!clis[@]}"; do
    run_cli="${clis[$i]}"
    # The submit runs in a fresh working copy whose change set is recorded.
    rm -rf "$work/wc" && mkdir "$work/wc"
    if [ "$case" = files ]; then
      (cd "$work/wc" && "$run_cli" spec pull >/dev/null && echo 'a = 2' >a.toml &&
        "$run_cli" --no-wait changeset submit -m t >/dev/null 2>&1)
    fi
    status=0
    (cd "$work/wc" && /usr/bin/time -o "$work/time" -f '%e %M' "$run_cli" "${args[@]}" >/dev/null 2>"$work/err") ||
      status=$?
    read -r seconds kib < <(tail -1 "$work/time")
    printf '%-8s %-40s %8s %9d %s\n' "$case" "${names[$i]}${args[*]}" "$seconds" $((kib / 1024)) "$status"
  done
  rm -f "$work/site/$case"
done
