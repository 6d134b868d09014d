# Sourced by huge_lookups.sh, huge_pages.sh, huge_records.sh and huge_sweep.sh.

# Sets `cli` to the build to run and `work` to a folder of its own, removed
# on exit, when the server (`server`, once started) is stopped too; the
# commands run with a home in it, on the server and token of the
# environment alone.
start_work() {
  cli="$(realpath "${BUILD_DIR:-build}/corvcli")"
  work="$(mktemp -d)"
  server=""
  trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT
  export HOME="$work/home" CORVCLI_CONFIG=/dev/null CORVCLI_TOKEN=cvk_bench
  mkdir -p "$HOME"
}

# Sets `clis` to the builds to run (this one, and with BASELINE=DIR
# DIR/corvcli) and `names` to their labels.
pick_builds() {
  clis=("$cli")
  names=("")
  if [ -n "${BASELINE:-}" ]; then
    clis+=("$(realpath "$BASELINE")/corvcli")
    names+=("base ")
  fi
}

# Serves $work/site (bench/serve_files.py, its routes "$@"), exports
# CORVCLI_SERVER, sets `server` to the server's process, and picks the
# builds.
serve_site() {
  local port_file="$work/port"
  python3 bench/serve_files.py "$work/site" "$port_file" "$@" &
  server=$!
  while [ ! -s "$port_file" ]; do sleep 0.1; done
  export CORVCLI_SERVER="http://127.0.0.1:$(cat "$port_file")"
  pick_builds
}

# With ODD set, changes one byte or token of the reply file $1 so that the
# page scanner must take its slow way: "wide" makes the last 1 of the file
# an integer past 64 bits, "tiny" a subnormal double (1e-310), "overflow" a
# double past the range (no JSON), "bom" puts a byte-order mark before the
# reply, "broken" drops its last byte (no JSON, found at its very end) and
# "nul" puts a NUL byte and more after it (nlohmann-json ends the text there).
make_odd() {
  [ -n "${ODD:-}" ] || return 0
  python3 - "$1" "$ODD" <<'PY'
import os
import sys

path, odd = sys.argv[1:3]
if odd == "bom":
    with open(path, "rb") as f, open(path + ".odd", "wb") as out:
        out.write(b"\xef\xbb\xbf")
        while chunk := f.read(1 << 20):
            out.write(chunk)
    os.replace(path + ".odd", path)
    sys.exit(0)
with open(path, "r+b") as f:
    size = f.seek(0, os.SEEK_END)
    if odd == "broken":
        f.truncate(size - 1)
        sys.exit(0)
    if odd == "nul":
        # Read as ending at the NUL by nlohmann-json: the rest is never read.
        f.write(b"\0junk")
        sys.exit(0)
    token = {"wide": b"18446744073709551616", "tiny": b"1e-310", "overflow": b"1e400"}[odd]
    start = max(0, size - 4096)
    f.seek(start)
    tail = f.read()
    at = tail.rindex(b"1")
    f.seek(start)
    f.write(tail[:at] + token + tail[at + 1:])
PY
}

# Writes into the current folder the files that commands send: a Journey
# (login.toml), a providers list and a catalog bundle.
write_sent_files() {
  cat >login.toml <<'EOF'
apiVersion = "v1alpha1"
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
EOF
  echo '{"items":[]}' >providers.json
  echo 'bundle' >bundle.bin
}
