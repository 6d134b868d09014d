#!/usr/bin/env bash
# `spec pull` of 1,000 and 10,000 files in one folder (layers/hosts) and of
# 10,000 files in folders of 100, each beside `tar -xzf` of the same archive;
# then the resume of a 10,000-file pull killed once its record was committed,
# beside the same tar. Both sides do the same work: each is followed by
# `sync`, so each ends with every file it wrote on disk (the pull syncs its
# record and base itself, but not the working files). Needs hyperfine and a
# build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath "${BUILD_DIR:-build}")"
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT

# One small host layer per file, as a fleet's per-host files are.
make_tree() {  # name count per-folder
  mkdir -p "$work/$1"
  awk -v root="$work/$1" -v n="$2" -v per="$3" 'BEGIN {
    for (i = 0; i < n; i++) {
      dir = root "/layers/hosts" (per ? "/g" int(i / per) : "")
      if (dir != last) { system("mkdir -p " dir); last = dir }
      f = dir "/host-" i ".toml"
      printf "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"host-%d\"\nowner = \"team-a\"\n\n[spec]\nprecedence = 500\nagentKind = \"telegraf\"\nselector = { host = \"web-%05d\" }\n", i, i > f
      close(f)
    }
  }'
  tar --format=gnu -czf "$work/$1.tar.gz" -C "$work/$1" layers
  rm -rf "${work:?}/$1"
}
make_tree flat1k 1000 0
make_tree flat10k 10000 0
make_tree nested10k 10000 100

"$build_dir/bench/spec-pull-server" 1="$work/flat1k.tar.gz" 2="$work/flat10k.tar.gz" 3="$work/nested10k.tar.gz" \
  >"$work/url" &
server=$!
while [ ! -s "$work/url" ]; do sleep 0.1; done
export HOME="$work" CORVCLI_SERVER="$(cat "$work/url")" CORVCLI_TOKEN=cvk_bench
cli="$build_dir/corvcli"
out="$work/out"

# A pull of revision $1 killed once its record is committed, for the resume.
cat >"$work/stopped.sh" <<STOP
#!/usr/bin/env bash
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  rm -rf "$out"
  "$cli" spec pull "$out" --revision "\$1" >/dev/null &
  pid=\$!
  while [ ! -e "$out/.corvane/pending" ] && kill -0 \$pid 2>/dev/null; do :; done
  kill -9 \$pid 2>/dev/null || true
  wait \$pid 2>/dev/null || true
  [ -e "$out/.corvane/pending/record.json" ] && exit 0
done
echo "no pull was stopped after its record" >&2
exit 1
STOP
chmod +x "$work/stopped.sh"

# BASELINE=DIR adds the corvcli of another build (DIR/corvcli) beside ours,
# to show a change before and after in the same runs.
baseline=()
if [ -n "${BASELINE:-}" ]; then
  base_cli="$(realpath "$BASELINE")/corvcli"
  baseline=(--prepare "rm -rf $out && sync" -n "baseline spec pull + sync" "$base_cli spec pull $out --revision REV >/dev/null && sync")
fi

runs="${RUNS:-10}"
for case in "1 flat1k" "2 flat10k" "3 nested10k"; do
  set -- $case
  hyperfine --warmup 1 --runs "$runs" \
    --prepare "rm -rf $out && mkdir $out && sync" -n "tar -xzf + sync, $2" "tar -xzf $work/$2.tar.gz -C $out && sync" \
    --prepare "rm -rf $out && sync" -n "spec pull + sync, $2" "$cli spec pull $out --revision $1 >/dev/null && sync" \
    "${baseline[@]//REV/$1}"
done
hyperfine --warmup 1 --runs "$runs" \
  --prepare "rm -rf $out && mkdir $out && sync" -n "tar -xzf + sync, flat10k" "tar -xzf $work/flat10k.tar.gz -C $out && sync" \
  --prepare "$work/stopped.sh 2 && sync" -n "resumed spec pull + sync, flat10k" "$cli spec pull $out --revision 2 >/dev/null && sync"
