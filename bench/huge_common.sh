# Sourced by huge_pages.sh and huge_records.sh, with $work and $cli set.
# Serves $work/site (bench/serve_files.py, its routes "$@"), exports
# CORVCLI_SERVER, and sets `server` to the server's process, `clis` to the
# builds to run (this one, and with BASELINE=DIR DIR/corvcli) and `names` to
# their labels.
serve_site() {
  local port_file="$work/port"
  python3 bench/serve_files.py "$work/site" "$port_file" "$@" &
  server=$!
  while [ ! -s "$port_file" ]; do sleep 0.1; done
  export CORVCLI_SERVER="http://127.0.0.1:$(cat "$port_file")"
  clis=("$cli")
  names=("")
  if [ -n "${BASELINE:-}" ]; then
    clis+=("$(realpath "$BASELINE")/corvcli")
    names+=("base ")
  fi
}
