#!/usr/bin/env bash
# Peak RSS and time of the record views that show a list the record holds
# (`secret show`, `journey show`, `rollout show`, `team show`, `targets show`,
# `targets diff`) and of those that walk a list deeper in the record
# (`connection show`: a held run's host changes; `agent pipeline`: the
# topology's components; `host show`: the label sources), table and
# `-o json`, over replies just under the 256 MiB bound whose list holds ~125
# million ones (case `ones`) or ~18 million small objects (`objects`). Each
# reply is written to disk a piece at a time and served by
# bench/serve_files.py. The table goes to sha256sum, so that two builds'
# outputs can be compared by the sums printed with BASELINE=DIR (which runs
# DIR/corvcli too). Prints one table: case, command, seconds, peak MiB, exit
# status, sum. CASES picks some cases, COMMANDS some of "secret journey
# rollout team targets diff connection pipeline host" (each in both
# outputs); a build before these lists were read element by element takes
# minutes and gigabytes on `ones` (run it under `ulimit -v`). HUGE_MIB
# makes the replies just under that many MiB instead (a build that builds
# them whole then prints its sums too).
# COMMANDS may also name the write commands "start pin impact label"
# (`rollout start`, `pin create`, `impact`, `host label`), whose reply, to a
# POST or PATCH, holds the list in a member their views do not read.
# Lists deeper in a record, or in a second reply, are among COMMANDS too,
# none by default: "cs-diagnostics cs-requirements cs-groups cs-reviews"
# (`changeset show` with the list its validation findings, its requirements,
# its impact's groups or its reviews) and "run-steps run-evidence" (`journey
# run-show`), and lists the write commands' views walk: "validate
# validate-versions render explain impact-groups impact-requirements
# cs-review cs-merge" (`validate`'s findings or agent versions, `render`'s
# findings, `explain`'s entries, `impact`'s groups or requirements, the
# teams of `changeset review`'s reply, the rollouts of `changeset merge`'s).
# So are the replies of long operations and the members written from their
# text: "conn-config" (`connection show` of a configuration holding the
# list), "tenant" (`tenant show` of a usage object of ~20 million members,
# or ~10 million objects), "conn-run" (`connection run`, whose operation
# polled is over holding the list), "validate-op" (`changeset validate`,
# whose operation failed with the list as its error's detail, quoted in
# part) and "catalog" (`platform catalog import`, whose reply holds the
# list). "el-diff", "el-conn" and "el-cs" serve one element of a walked list
# holding the list: `targets diff`'s first added target's attributes,
# `connection show`'s held run's first host change's labels, `changeset
# show`'s first requirement's satisfiers; "el-run" serves `connection run`
# a newest run whose effect is the list; "el-explain" and
# "el-explain-source" serve `explain` a first entry whose value, or whose
# winner's value, is the list; "try-steps" serves `journey try` an answer
# whose steps are the list. "nl-secret", "nl-diff" and "nl-conn" serve a
# list whose one element is the list: `secret show`'s versions, `targets
# diff`'s added targets, `connection show`'s held run's host changes;
# "nl-explain" and "nl-cs" the same in `explain`'s entries and `changeset
# show`'s requirements; "nl-ro-sets" and "nl-ro-stages" in `rollout
# show`'s change sets and stages,
# "nl-ro-wait" in the stages `rollout wait` finds the current one in,
# "nl-run-steps" and "nl-run-evidence" in `journey run-show`'s steps and
# evidence, "nl-try-steps" in `journey try`'s steps, "nl-validate" and
# "nl-validate-versions" in `validate`'s findings (a finding may be written
# as a list) and agent versions, "nl-targets" in `targets show`'s targets,
# "nl-cat-required" in `catalog show`'s required names, and "nl-ro-list",
# "nl-cs-list", "nl-pin-list", "nl-log" and "nl-placements" in the items of
# `rollout list`, `changeset list`, `pin list`, `log PATH` and `placements`.
# Scalars shown as their text, or a
# cell, that hold the list: "cs-number" (`changeset show`'s number),
# "cs-kinds" (its impact's kinds, an object), "cs-revert" (`changeset
# revert`'s number), "cs-merge-rev" (`changeset merge`'s revision) and
# "impact-kinds" (`impact`'s kinds, an object).
# Scalars of rollouts, pins, change sets and revisions shown as their JSON
# text, or sent back, holding the list are among COMMANDS too, none by
# default: "ro-number" and "ro-sets" (`rollout show`'s number, its change
# sets), "ro-wait" and "ro-wait-stages" (`rollout wait`'s number, the
# stages it finds the current one in), "start-number" (`rollout start`),
# "pause-number" (`rollout pause`), "pin-revision" (`pin create`),
# "cs-list-number", "ro-list-number", "pin-list-revision" and "log-revision"
# (the first item of `changeset list`, `rollout list`, `pin list` and `log
# PATH` holding the list in its number or revision), "cs-review-digest",
# "cs-merge-digest" and "cs-merge-number" (the change set `changeset
# review` or `merge` reads first, whose digest goes back in the request),
# "cs-merge-ro" (the first rollout of a merge's reply) and "enroll" (`agent
# enroll`, whose reply is the list itself).
# The commands that print their reply with members set or dropped are
# among COMMANDS too, none by default, their reply holding the
# list in a member they do not read (in "items" for `providers`, which
# counts them): "run-evidence-files" (`journey run-show --evidence`),
# "try" (`journey try`), "explore" (`journey explore start`), "token"
# (`enrollment-token create`), "providers" (`assistant providers set`) and
# "catalog-no-wait" (`platform catalog import --no-wait`).
# "pin-list-selector", "pin-list-agent" and "ro-list-stages" serve the
# first item of `pin list` holding the list in its selector or agent id,
# of `rollout list` in its stages.
# `catalog show`'s schema is among COMMANDS too, none by default:
# "cat-required" (its "required" the list) and "cat-properties" (its
# "properties" an object of as many members), and one option holding the
# list, or an object of as many members: "cat-default" and
# "cat-default-object" (its "default"), "cat-type" (its "type", an object),
# "cat-description" (its "description") and "cat-unshown" (its "examples",
# a member the table does not show); "cat-names" makes "properties" an
# object of the most members the bound allows, ~30 million four-byte names.
# Replies no view is made for are among COMMANDS too, none by default:
# errors, served with their status, "err-list", "err-post" and "err-record"
# (`rollout list` answered 500, `rollout start` 409 and `secret show` 500,
# the list in a member of the problem), "err-list-html" (a page of text
# that is no JSON), "err-detail" (the problem's detail a text of as many
# bytes) and "err-findings" (`rollout list` answered 422, the list the
# problem's findings); DELETE replies holding the list, "del-pin" (`pin delete`) and
# "del-host" (`host forget`); "bare-secret" and "bare-list" (the reply the
# list alone, to `secret show` and `rollout list`), "text-secret" and
# "text-list" (the reply a text that is no JSON); "twice-secret",
# "twice-secret-log" and "twice-targets" (the list in a member named again
# after it, as []); "str-secret-name", "str-journey-name", "str-ro-state"
# and "str-host-kind" (a text of as many bytes that `secret show`, `journey
# show`, `rollout show` and `host show` show), "str-render-content" (the
# text `render` prints);
# "obj-host-labels" and "obj-secret-log" (an object of as many members in
# `host show`'s labels, in a member `secret show` does not read);
# "tenant-usage-value" (the value of one of `tenant show`'s usage members);
# "validate-held" (`changeset validate`: the operation over and the change
# set it then reads each holding the list in a member no view reads);
# "ro-sets-element" (a member of `rollout show`'s first change set);
# "pin-list-selector-member" and "pin-list-match-labels" (the first pin's
# selector an object whose member, or whose matchLabels' member, is the
# list), "pin-list-expression" (the values of its one expression); "el-conn-label" (a label of `connection show`'s first host
# change); "poll-first" (`connection run`'s first reply, the operation
# started, holding the list); "host-lookup" (the host `agent pipeline`
# reads first); "host-log" and "show-cs-log" (a member `host show` and
# `changeset show` do not read); "journey-run-results" (`journey run`'s
# first result holding it) and "journey-runs-items" (`journey runs`' first
# run). "pull-archive" serves `spec pull` an archive of about a megabyte
# that unpacks to one file of just under 1 GiB (ARCHIVE_MIB sets another
# size: 256 is just under the most an archive may unpack to). TIMEOUT caps
# each run (in seconds, exit status 124; none by default).
# The commands of a working copy are among COMMANDS too, none by default, each
# run in a working copy pulled as a user pulls it (`spec pull --revision 1` of
# a served archive), its a.toml given a new first line (those that change it,
# `rebase`, `restore` and `changeset submit`, in a copy made anew for each
# run). Its revision 1 is "small" (two small layers), "many" (~260,000 layers
# beside them) or "huge" (one a.toml of ~256 MiB of 4 KiB lines), and the
# server's revision 2 the same tree changed (every layer, or every other
# line). "wc-pull-many" is the pull itself of "many"; "wc-status-many",
# "wc-diff-many", "wc-rebase-many" and the same of "-huge" run `status`,
# `diff` and `rebase` (a three-way merge of all of it) over those, no reply
# made huge. The others run in "small", one reply holding the list:
# "wc-rebase-latest" (the latest revision `rebase` reads first, in a member it
# does not read; "-twice" its revision the list, named again as []; "-err" a
# 500 problem; "-bare" the list alone), "wc-restore-text" (the file `restore`
# writes, a text that is no JSON), "wc-restore-lookup" (the revision it looks
# up when the file is not found), "wc-restore-err" (a 500 problem),
# "wc-rules-text" and "wc-rules-err" (`spec rules`), "wc-log-items" and
# "wc-log-twice" (`log a.toml`'s items, the list named again as []),
# "wc-validate" (its findings; "-log" an unread member, "-twice", "-err",
# "-bare"), "wc-render" (its findings; "-log", "-err"), "wc-explain" (its
# entries; "-err"), "wc-impact" (its groups; "-log"), "wc-csv-*" (`changeset
# validate 8`: "-started" the reply that starts the operation, "-poll" the
# operation over, "-digest", "-validated" and "-findings" the change set read
# after it, its digest, "validated" and findings, "-twice" its digest named
# again), "wc-submit-*" (`changeset submit`: "-created" the change set
# created, "-started", "-poll", "-digest" and "-digest-twice" as for
# `changeset validate`, the digest sent back, "-findings" and "-twice" the
# submit's reply, its findings, "-err" a 500 problem to the submit) and
# "wc-merge-rollout" (`changeset merge --rollout`'s rollouts, each holding the
# list in its number).
# Sessions, enrolment, login and the test benches are among COMMANDS too,
# none by default. `login` (the token on standard input, the context saved
# to a file): "login-log" (a member it never shows), "login-name" (the
# caller's name a text of as many bytes), "login-tenant" (a member of the
# tenant, whose slug it shows), "login-twice" (the tenant the list, then
# named again as []), "login-bare", "login-text", "login-err" (401, the
# list in a member of the problem) and "login-detail" (500, the detail a
# text of as many bytes). `agent enroll telegraf`, the name ending in
# "-out" with --out: "enroll-log[-out]", "enroll-token[-out]" (the token a
# text of as many bytes), "enroll-settings[-out]" (a member of an object
# the reply's settings block is), "enroll-twice[-out]" (the token the
# list, then named again as []), "enroll-bare" (to standard output;
# "enroll" is the same with --out), "enroll-text[-out]", "enroll-err[-out]"
# (401) and "enroll-detail[-out]"; "enroll-reuse" (--reuse: the check of
# the stored credential answered with the list, the file kept);
# "enroll-vector" and "enroll-vector-log" (vector's files under --root,
# its bootstrap a text of as many bytes, or the list in a member it does
# not read). `journey explore`, `do` and `snapshot` picking the one open
# session from the list of sessions, `stop` deleting it: "explore-snapshot"
# (`start`'s page snapshot a text of as many bytes), "explore-runner" and
# "explore-expires" (the session's runner's name, the session's end, the
# list, the session's id beside it), "explore-twice" (the snapshot the list, then named again),
# "explore-err" (500), "explore-do", "explore-do-output" (the answer to
# `do`, the list in a member not shown, or the output a text of as many
# bytes), "explore-snap" (`snapshot`, the list not shown), "explore-pick"
# (the sessions `do` picks from: the list itself, as many sessions),
# "explore-pick-log" (one session, the list in a member of the list
# reply), "explore-stop" (the DELETE's reply), "explore-list" and
# "explore-runners" (their items the list), "explore-list-el" (the first
# session's runner the list), "explore-pair" and "explore-pair-log" (the
# pairing's command, or a member not shown, the list), "explore-pair-text"
# (the command a text of as many bytes). `telegraf-parse`
# and `vector-vrl`, the stand-in parser served as both modules:
# "tp-groups" and "vrl-groups" (without --version: the agents' version
# groups are the list), "tp-group-key" (the first group's key's version),
# "tp-summary-log" (a member of the summary not read; the run goes on with
# the version it names), "tp-twice" (the groups, then named again),
# "tp-summary-err" (500), "tp-module-text" (the module a text of as many
# bytes), "tp-module-err" (500 with the list) and "tp-module-data",
# "tp-module-code", "vrl-module-data" and "vrl-module-code": the stand-in
# grown to just under HUGE_MIB by one data segment, or by as many functions
# of a KiB.
# ODD=wide|tiny|overflow|bom|broken|nul changes one token or byte of each reply
# (see bench/huge_common.sh) to one the page scanner reads its slow way or
# refuses.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/huge_common.sh
start_work
team=00000000-0000-0000-0000-000000000001
mkdir -p "$work/site/api/v1/"{secrets,journeys,rollouts,teams,targets,hosts,preview,change-sets,journey-runs} \
  "$work/site/api/v1/"{connections/r,change-sets/8,operations,platform/catalog,tools/journeys,assistant} \
  "$work/site/api/v1/spec/revisions/latest" "$work/cwd"
# The host whose agent `agent pipeline` shows, and the one spec object that
# matches the host `host show` shows.
write_host() {
  echo '{"name":"web-1","agents":[{"id":"ag-7","kind":"vector"}]}' >"$work/site/api/v1/hosts/web-1"
}
write_host
echo '{"items":[{"path":"a.yaml","kind":"pipeline"}],"next_cursor":null}' >"$work/site/api/v1/spec/revisions/latest/files"

# Writes the record of case $1 whose list is its member $2 (a path of
# member names, "a/b" for the member "b" of the object in "a"), with the
# members before it $3, to $4; with $5 "object" an object of as many
# members named apart instead of the list, with "element:NAME" a list of
# one object whose member NAME is the list ("element:a/b": the member "b"
# of the object in its member "a"), with "nested" a list whose one element
# is the list, with "twice" the list then the member named again as [],
# with "string" a text of as many bytes instead of the list, with "bare"
# the list alone as the reply, with "text" the reply a text that is no
# JSON (a proxy's page) and with "names" an object of members of
# four-byte names. A head "A|B" writes A first in the record and B first
# in each object the path to the member opens.
make_record() {
  python3 - "$@" <<'EOF'
import os
import sys

case, member, head, path = sys.argv[1:5]
head, _, inner = head.partition("|")
shape = sys.argv[5] if len(sys.argv) > 5 else "list"
as_object = shape in ("object", "names")
element = shape[len("element:"):].split("/") if shape.startswith("element:") else None
bare = shape == "bare"
budget = int(os.environ.get("HUGE_MIB", "256")) * 1024 * 1024 - 64 * 1024
unit = {"ones": ",1", "objects": ',{"version":1}'}[case]
piece = unit * ((1 << 20) // len(unit))
names = member.split("/")
if shape == "text":
    # No JSON at all: letters, no record around them.
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("<html>" + "abcdefgh" * (budget // 8) + "</html>")
    sys.exit(0)
with open(path, "w", encoding="utf-8", newline="") as out:
    if bare:
        # The list alone, no record around it.
        out.write("[" + unit[1:])
        written = 0
        while written + len(piece) <= budget:
            out.write(piece)
            written += len(piece)
        out.write("]")
        sys.exit(0)
    out.write("{" + head + "," + "".join('"' + name + '":{' + (inner + "," if inner else "") for name in names[:-1]))
    written = 0
    if as_object:
        out.write('"' + names[-1] + '":{"q0":' + unit[1:])
        n = 1
        # Four printable bytes but a quote or backslash: 92 ** 4 names.
        symbols = [chr(c) for c in range(0x20, 0x7F) if chr(c) not in '"\\ ']
        def name(i):
            if shape != "names":
                return "q%x" % i
            return "".join(symbols[i // len(symbols) ** k % len(symbols)] for k in range(4))
        while True:
            chunk = "".join(',"%s":%s' % (name(i), unit[1:]) for i in range(n, n + 65536))
            if written + len(chunk) > budget:
                break
            n += 65536
            out.write(chunk)
            written += len(chunk)
        out.write("}" + "}" * len(names))
    elif shape == "string":
        text = "abcdefgh" * ((1 << 20) // 8)
        out.write('"' + names[-1] + '":"')
        while written + len(text) <= budget:
            out.write(text)
            written += len(text)
        out.write('"' + "}" * len(names))
    else:
        # A name ending in "[]" opens a list of one expression (key k,
        # operator In) rather than an object.
        def open_name(name):
            if name.endswith("[]"):
                return '"' + name[:-2] + '":[{"key":"k","operator":"In",'
            return '"' + name + '":{'
        opening = '{"key":"k",' + "".join(open_name(name) for name in element[:-1]) + '"' + element[-1] + '":[' if element else ""
        nested = shape == "nested"
        out.write('"' + names[-1] + '":[' + ("[" if nested else opening) + unit[1:])
        while written + len(piece) <= budget:
            out.write(piece)
            written += len(piece)
        again = ',"' + names[-1] + '":[]' if shape == "twice" else ""
        closing = "]" + "".join("}]" if name.endswith("[]") else "}" for name in reversed(element[:-1])) + "}" if element else ""
        out.write(closing + ("]" if nested else "") + "]" + again +
                  "}" * len(names))
EOF
}

# Writes to $2 the module $1 grown to just under HUGE_MIB MiB: with $3
# "data" by one data segment at 64 MiB (its memory's initial size raised
# to hold it), with "code" by functions of a KiB each returning a sum of
# ones (the engine takes at most a million functions).
make_module() {
  python3 - "$@" <<'EOF'
import os
import sys

source, path, shape = sys.argv[1:4]
budget = int(os.environ.get("HUGE_MIB", "256")) * 1024 * 1024 - 64 * 1024


def leb(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def read_leb(data, at):
    n = shift = 0
    while True:
        byte = data[at]
        at += 1
        n |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return n, at


data = open(source, "rb").read()
sections = []
at = 8
while at < len(data):
    size, start = read_leb(data, at + 1)
    sections.append((data[at], data[start:start + size]))
    at = start + size
grown = budget - len(data)


def extend(payload, count, items):
    old, rest = read_leb(payload, 0)
    return leb(old + count) + payload[rest:] + items


# The first type "() -> i32", which the added functions have.
types = dict(sections)[1]
count, at = read_leb(types, 0)
sig = None
for i in range(count):
    params, at = read_leb(types, at + 1)
    at += params
    results, at = read_leb(types, at)
    if sig is None and params == 0 and results == 1 and types[at] == 0x7F:
        sig = i
    at += results
body = b"\x00\x41\x01" + b"\x41\x01\x6a" * 340 + b"\x0b"
entry = leb(len(body)) + body
functions = grown // (len(entry) + 1)
with open(path, "wb") as out:
    out.write(data[:8])
    for sid, payload in sections:
        if shape == "data" and sid == 5:
            _, rest = read_leb(payload, 2)
            pages = (64 * 1024 * 1024 + grown + 65535) // 65536 + 1
            payload = payload[:2] + leb(pages) + payload[rest:]
        elif shape == "data" and sid == 11:
            size = grown - 32
            payload = extend(payload, 1, b"\x00\x41" + leb(64 * 1024 * 1024) + b"\x0b" + leb(size) + b"\x01" * size)
        elif shape == "code" and sid == 3:
            payload = extend(payload, functions, leb(sig) * functions)
        elif shape == "code" and sid == 10:
            payload = extend(payload, functions, entry * functions)
        out.write(bytes([sid]) + leb(len(payload)) + payload)
EOF
}

# Writes to $1 a gzip tar archive of one spec file, a.toml, of comment lines
# that unpacks to just under ARCHIVE_MIB (default 1024) MiB: a reply of
# about a megabyte.
make_archive() {
  python3 - "$1" <<'EOF'
import io
import os
import sys
import tarfile

size = (int(os.environ.get("ARCHIVE_MIB", "1024")) << 20) - 64 * 1024
line = b"# " + b"a" * 61 + b"\n"


class Lines(io.RawIOBase):
    """`size` bytes of comment lines, read a piece at a time."""

    def __init__(self):
        self.left = size

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.left)
        buffer[:n] = (line * (n // len(line) + 1))[:n]
        self.left -= n
        return n


with tarfile.open(sys.argv[1], "w:gz", compresslevel=1) as tar:
    info = tarfile.TarInfo("a.toml")
    info.size = size
    tar.addfile(info, io.BufferedReader(Lines(), 1 << 20))
EOF
}

# Writes to $1 a gzip tar archive of a spec tree of shape $2, its tar
# stream just under 256 MiB (the most an archive may unpack to) but for
# "small": "small" holds a.toml and b.toml, two small layers; "many" a.toml
# and as many small layers beside it as fit (~260,000); "huge" one a.toml of
# lines of 4 KiB; "many2" and "huge2" the same trees with every layer, or
# every other line (the first kept), changed, a new revision of them whose
# three-way merge with a change of a.toml's first line must diff it all.
make_tree_archive() {
  python3 - "$1" "$2" <<'EOF'
import io
import sys
import tarfile

path, shape = sys.argv[1:3]
budget = (256 << 20) - 64 * 1024
layer = 'apiVersion = "v1alpha1"\nkind = "Layer"\n\n[metadata]\nname = "%s"\nowner = "team-a"\n\n[spec]\nprecedence = %d\n'
changed = shape.endswith("2")


def add(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    tar.addfile(info, io.BytesIO(data))


with tarfile.open(path, "w:gz", compresslevel=1, format=tarfile.GNU_FORMAT) as tar:
    if shape.startswith("huge"):
        lines = []
        for i in range(budget // 4096 - 1):
            mark = "b" if changed and i % 2 == 1 else "a"
            lines.append(("# %07d " % i) + mark * (4096 - 11) + "\n")
        add(tar, "a.toml", "".join(lines).encode())
    else:
        add(tar, "a.toml", (layer % ("a", 700 if changed else 500)).encode())
        add(tar, "b.toml", (layer % ("b", 500)).encode())
        if shape.startswith("many"):
            # A header and one block of content each.
            for i in range(budget // 1024 - 4):
                add(tar, "layers/hosts/host-%06d.toml" % i, (layer % ("host-%d" % i, 600 if changed else 500)).encode())
EOF
}

# The replies of the write commands, at paths that are folders above, a
# change set's reviews, a file beside it, and the change set 8 and target
# set t, whose paths are folders of other replies too.
serve_site /api/v1/rollouts=api/v1/written /api/v1/pins=api/v1/written /api/v1/change-sets/7/reviews=reviews-7 \
  /api/v1/change-sets/7/merge=merge-7 /api/v1/change-sets=api/v1/written /api/v1/change-sets/8=cs-8 /api/v1/targets/t=target-t \
  /api/v1/spec/revisions/latest=latest-rev /api/v1/spec/revisions/1=revision-1 \
  /api/v1/explore-sessions=explore-list /api/v1/explore-sessions/s1=explore-stop
# Outside any working copy: `impact` sends no overlay.
cd "$work/cwd"

# The files the edited replies' commands send.
write_sent_files
# The test benches' inputs, and the stand-in parser served as both benches'
# module (built with --bench).
echo 'data_format = "influx"' >parser.toml
echo 'cpu,host=a usage=1 1700000000000000000' >sample.lp
echo '. = .' >program.vrl
echo '{"message":"m"}' >events.json
standin="$(dirname "$cli")/bench/telegraf-standin.wasm"
write_modules() {
  mkdir -p "$work/site/api/v1/catalog/telegraf/1.30/wasm" "$work/site/api/v1/catalog/vector/0.40/wasm"
  if [ -f "$standin" ]; then
    cp "$standin" "$work/site/api/v1/catalog/telegraf/1.30/wasm/parsers"
    cp "$standin" "$work/site/api/v1/catalog/vector/0.40/wasm/vrl"
  fi
}
write_modules
echo '{}' >"$work/site/explore-stop"

# The small replies the commands of a working copy read but the one a
# "wc-*" case makes huge: the latest revision 2, revision 1, a file of it,
# the rules, the change set 8 that `changeset submit` creates and its
# validation (an operation over at once, the change set validated), its
# submission, and each preview. `drop_workcopy_replies` removes them.
workcopy_replies=(latest-rev revision-1 api/v1/spec/revisions/1/files api/v1/spec/rules api/v1/written
  api/v1/change-sets/8/validate api/v1/operations/op2 cs-8 api/v1/change-sets/8/submit api/v1/preview/validate
  api/v1/preview/render api/v1/preview/explain api/v1/preview/impact api/v1/spec/history merge-7
  api/v1/change-sets/7)
write_workcopy_replies() {
  local site="$work/site"
  mkdir -p "$site/api/v1/spec/revisions/1" "$site/api/v1/change-sets/8" "$site/api/v1/operations" "$site/api/v1/preview"
  echo '{"revision":2}' >"$site/latest-rev"
  echo '{"revision":1}' >"$site/revision-1"
  printf '# restored\n' >"$site/api/v1/spec/revisions/1/files"
  echo 'rules' >"$site/api/v1/spec/rules"
  echo '{"id":"8","number":8,"state":"draft","files_changed":1}' >"$site/api/v1/written"
  echo '{"id":"op2","state":"running"}' >"$site/api/v1/change-sets/8/validate"
  echo '{"id":"op2","state":"succeeded"}' >"$site/api/v1/operations/op2"
  echo '{"number":8,"state":"draft","validated":true,"validation":{"ok":true},"digest":"d"}' >"$site/cs-8"
  echo '{"number":8,"state":"submitted","approved":false,"validation":{"ok":true}}' >"$site/api/v1/change-sets/8/submit"
  echo '{"ok":true}' >"$site/api/v1/preview/validate"
  echo '{"content":"x\n","artifact_hash":"h"}' >"$site/api/v1/preview/render"
  echo '{"entries":[]}' >"$site/api/v1/preview/explain"
  echo '{"agents_changed":0}' >"$site/api/v1/preview/impact"
  echo '{"items":[],"next_cursor":null}' >"$site/api/v1/spec/history"
  echo '{"revision":8,"rollouts":[]}' >"$site/merge-7"
  echo '{"number":7,"digest":"d"}' >"$site/api/v1/change-sets/7"
}
drop_workcopy_replies() {
  local reply
  for reply in "${workcopy_replies[@]}"; do rm -f "$work/site/$reply" "$work/site/$reply.status"; done
}

# Goes into the working copy of shape $1 (see make_tree_archive), pulled
# once as a user pulls one (`spec pull --revision 1`), a.toml given a new
# first line there; with $2 "writes" into a copy of it made anew, for a
# command that changes it. Serves the shape's next revision as revision 2.
use_working_copy() {
  local kind="$1" archive="$work/site/api/v1/spec/revisions/1/archive"
  if [ ! -d "$work/wc-$kind" ]; then
    make_tree_archive "$archive" "$kind"
    (cd "$work" && "$cli" spec pull --revision 1 "wc-$kind" >/dev/null)
    rm -f "$archive"
    { echo '# changed here'; cat "$work/wc-$kind/a.toml"; } >"$work/a.toml"
    mv "$work/a.toml" "$work/wc-$kind/a.toml"
  fi
  mkdir -p "$work/site/api/v1/spec/revisions/2"
  [ -s "$work/next-$kind.tar.gz" ] || make_tree_archive "$work/next-$kind.tar.gz" "${kind}2"
  cp "$work/next-$kind.tar.gz" "$work/site/api/v1/spec/revisions/2/archive"
  if [ "${2:-}" = writes ]; then
    rm -rf "$work/wc"
    cp -a "$work/wc-$kind" "$work/wc"
    cd "$work/wc"
  else
    cd "$work/wc-$kind"
  fi
}

# One run of "$@": seconds, peak MiB, exit status and the output's sum.
measure() {
  local label="$1"
  shift
  local status=0
  # What a run leaves that the next one would read: a saved context, the
  # module cache, enrolment's files.
  rm -rf "$work/contexts" "$HOME/.cache" "$work/root" "$work/t.env"
  mkdir -p "$work/root"
  [ -z "$stored" ] || printf '%s\n' "$stored" >"$work/t.env"
  /usr/bin/time -o "$work/time" -f '%e %M' timeout "${TIMEOUT:-0}" "$@" 2>"$work/stderr" <<<"$input" |
    sha256sum >"$work/sum" || true
  status=$(grep -o 'exited with non-zero status [0-9]*' "$work/time" | grep -o '[0-9]*$' || echo 0)
  read -r seconds kib < <(tail -n 1 "$work/time") || true
  printf '%-8s %-24s %8s %9s %6s  %s\n' "$case" "$label" "$seconds" "$((kib / 1024))" "$status" \
    "$(cut -c 1-12 "$work/sum")"
  if [ "$status" -ne 0 ]; then head -c 300 "$work/stderr" | sed 's/^/    /'; echo; fi
}

printf '%-8s %-24s %8s %9s %6s  %s\n' case command seconds "peak MiB" exit sum
for case in ${CASES:-ones objects}; do
  for command in ${COMMANDS:-secret journey rollout team targets diff connection pipeline host}; do
    label=""
    file=""
    shape=list
    status=""
    wc=""
    writes=""
    case "$command" in wc-*) write_workcopy_replies ;; esac
    # Those that change the working copy.
    case "$command" in wc-rebase-* | wc-restore-* | wc-submit-*) writes=writes ;; esac
    input=""
    stored=""
    export CORVCLI_CONFIG=/dev/null
    case "$command" in
      secret) file=secrets/s; member=versions; head='"name":"s","owner":"o"'; args=(secret show s) ;;
      journey) file=journeys/j; member=runner_states; head='"name":"j"'; args=(journey show j) ;;
      rollout) file=rollouts/RO-1; member=stages; head='"number":1,"state":"completed"'; args=(rollout show RO-1) ;;
      team) file=teams/$team; member=members; head='"slug":"t"'; args=(team show "$team") ;;
      targets) file=../../target-t; member=targets; head='"name":"t"'; args=(targets show t) ;;
      diff) file=targets/t/versions/2/diff; member=added; head='"against":1,"version":2'; args=(targets diff t 2) ;;
      connection) file=connections/c; member=held_run/effect/changes; head='"name":"c"'; args=(connection show c) ;;
      pipeline) file=agents/ag-7/pipeline; member=topology/components; head='"artifact_hash":"ab"'
        args=(agent pipeline web-1) ;;
      host) file=hosts/h1; member=label_sources; head='"name":"h1","kind":"vm"'; args=(host show h1) ;;
      start) file=written; member=log; head='"number":1,"agent_kind":"telegraf","from_revision":1,"to_revision":2'
        args=(rollout start telegraf --to 2) ;;
      pin) file=written; member=log; head='"id":"p1","revision":2,"agents":3'
        args=(pin create --revision 2 --reason r --kind telegraf --selector a=b) ;;
      impact) file=preview/impact; member=log; head='"agents_changed":3,"groups":[{"key":{"env":"prod"},"count":3}]'
        args=(impact --by env) ;;
      label) file=hosts/h1; member=log; head='"name":"h1","labels":{"a":"1"}'; args=(host label h1 a=1) ;;
      validate) file=preview/validate; member=diagnostics; head='"ok":true'; args=(validate) ;;
      validate-versions) label=$command; file=preview/validate; member=checked/agent_versions; head='"ok":true'
        args=(validate) ;;
      render) file=preview/render; member=diagnostics; head='"content":"x\n","artifact_hash":"h"'
        args=(render web-1 --kind vector) ;;
      explain) file=preview/explain; member=entries; head='"x":1'; args=(explain web-1 a.b --kind vector) ;;
      cs-number | cs-kinds) label=$command; file=change-sets/7; head='"title":"t"'; args=(changeset show 7)
        [ "$command" = cs-number ] && member=number || { member=impact/by_kind; shape=object; head='"number":7'; }
        echo '{"items":[{"reviewer":"r"}]}' >"$work/site/reviews-7" ;;
      cs-revert) label=$command; file=written; member=number; head='"files_changed":3'
        args=(changeset revert 3 -m t) ;;
      cs-merge-rev) label=$command; file=../../merge-7; member=revision; head='"rollouts":[]'; args=(changeset merge 7)
        echo '{"number":7,"digest":"d"}' >"$work/site/api/v1/change-sets/7" ;;
      impact-kinds) label=$command; file=preview/impact; member=by_kind; head='"agents_changed":3'; shape=object
        args=(impact) ;;
      impact-*) label=$command; file=preview/impact; member=${command#impact-}; head='"agents_changed":3'
        args=(impact) ;;
      ro-number | ro-sets) label=$command; file=rollouts/RO-1; head='"state":"completed"'; args=(rollout show RO-1)
        [ "$command" = ro-number ] && member=number || { member=change_sets; head='"number":1,"state":"completed"'; } ;;
      ro-wait) label=$command; file=rollouts/RO-1; member=number; head='"state":"completed"'; args=(rollout wait RO-1) ;;
      ro-wait-stages) label=$command; file=rollouts/RO-1; member=stages; head='"number":1,"state":"completed","current_stage":0'
        args=(rollout wait RO-1) ;;
      start-number) label=$command; file=written; member=number; head='"agent_kind":"telegraf"'
        args=(rollout start telegraf --to 2) ;;
      pause-number) label=$command; file=rollouts/RO-2/pause; member=number; head='"state":"paused"'
        args=(rollout pause RO-2) ;;
      pin-revision) label=$command; file=written; member=revision; head='"id":"p1","agents":3'
        args=(pin create --revision 2 --reason r --kind telegraf --selector a=b) ;;
      cs-list-number | ro-list-number | pin-list-revision | pin-list-selector | pin-list-agent | ro-list-stages)
        label=$command; file=written; member=items
        head='"next_cursor":null'; shape=element:number
        case "$command" in
          cs-list-number) args=(changeset list) ;;
          ro-list-number) args=(rollout list) ;;
          pin-list-revision) args=(pin list); shape=element:revision ;;
          pin-list-selector) args=(pin list); shape=element:selector ;;
          pin-list-agent) args=(pin list); shape=element:agent_id ;;
          ro-list-stages) args=(rollout list); shape=element:stages ;;
        esac ;;
      log-revision) label=$command; file=spec/history; member=items; head='"next_cursor":null'; shape=element:revision
        args=(log a.yaml) ;;
      cs-review-digest | cs-merge-digest | cs-merge-number) label=$command; file=change-sets/7; member=digest
        head='"number":7'
        [ "$command" = cs-merge-number ] && { member=number; head='"digest":"d"'; }
        echo '{"decision":"approve","acting_teams":["t"]}' >"$work/site/reviews-7"
        echo '{"revision":8,"rollouts":[]}' >"$work/site/merge-7"
        [ "$command" = cs-review-digest ] && args=(changeset review 7 approve) || args=(changeset merge 7) ;;
      cs-merge-ro) label=$command; file=../../merge-7; member=rollouts; head='"revision":8'; shape=element:number
        args=(changeset merge 7)
        echo '{"number":7,"digest":"d"}' >"$work/site/api/v1/change-sets/7" ;;
      enroll) file=../../agent/v1/telegraf/enroll; member=x; head=''; shape=bare
        args=(agent enroll telegraf --token T --hostname h --agent-url "$CORVCLI_SERVER" --out "$work/t.env") ;;
      cs-review | cs-merge) label=$command; head='"decision":"approve","revision":8'
        echo '{"number":7,"digest":"d"}' >"$work/site/api/v1/change-sets/7"
        case "$command" in
          cs-review) file=../../reviews-7; member=acting_teams; args=(changeset review 7 approve) ;;
          cs-merge) file=../../merge-7; member=rollouts; args=(changeset merge 7) ;;
        esac ;;
      cs-*) label=$command; file=change-sets/7; head='"number":7'; args=(changeset show 7)
        case "$command" in
          cs-diagnostics) member=validation/diagnostics ;;
          cs-requirements) member=requirements ;;
          cs-groups) member=impact/groups ;;
          cs-reviews) member=items; head='"total":1'; file=../../reviews-7 ;;
        esac
        echo '{"number":7}' >"$work/site/api/v1/change-sets/7"
        echo '{"items":[{"reviewer":"r"}]}' >"$work/site/reviews-7" ;;
      run-evidence-files) file=journey-runs/R1; member=log; head='"id":"R1","evidence":[]'
        args=(journey run-show R1 --evidence "$work/evidence") ;;
      try) file=tools/journeys/try; member=log; head='"result":"passed","evidence":[{"part":"a","data":"eA=="}]'
        args=(journey try login.toml) ;;
      explore) file=../../explore-list; member=log; head='"result":"passed","screenshot":"eA=="'
        args=(journey explore start https://a) ;;
      token) file=enrollment-tokens; member=log; head='"token":"t","name":"n","id":"i"'
        args=(enrollment-token create n --kind telegraf) ;;
      providers) file=assistant/providers; member=items; head='"x":1'; args=(assistant providers set providers.json) ;;
      catalog-no-wait) label=$command; file=platform/catalog/bundles; member=log; head='"id":"b1"'
        args=(--no-wait platform catalog import bundle.bin) ;;
      run-*) label=$command; file=journey-runs/R1; member=${command#run-}; head='"id":"R1"'; args=(journey run-show R1) ;;
      el-diff) label=$command; file=targets/t/versions/2/diff; member=added; head='"against":1,"version":2'
        shape=element:attrs; args=(targets diff t 2) ;;
      el-conn) label=$command; file=connections/c; member=held_run/effect/changes; head='"name":"c"'
        shape=element:labels; args=(connection show c) ;;
      el-cs) label=$command; file=change-sets/7; member=requirements; head='"number":7'; shape=element:satisfied_by
        args=(changeset show 7)
        echo '{"items":[{"reviewer":"r"}]}' >"$work/site/reviews-7" ;;
      el-explain | el-explain-source) label=$command; file=preview/explain; member=entries; head='"x":1'
        [ "$command" = el-explain ] && shape=element:value || shape=element:winner/value
        args=(explain web-1 a.b --kind vector) ;;
      nl-secret) label=$command; file=secrets/s; member=versions; head='"name":"s","owner":"o"'; shape=nested
        args=(secret show s) ;;
      nl-diff) label=$command; file=targets/t/versions/2/diff; member=added; head='"against":1,"version":2'
        shape=nested; args=(targets diff t 2) ;;
      nl-conn) label=$command; file=connections/c; member=held_run/effect/changes; head='"name":"c"'; shape=nested
        args=(connection show c) ;;
      nl-explain) label=$command; file=preview/explain; member=entries; head='"x":1'; shape=nested
        args=(explain web-1 a.b --kind vector) ;;
      nl-cs) label=$command; file=change-sets/7; member=requirements; head='"number":7'; shape=nested
        args=(changeset show 7)
        echo '{"items":[{"reviewer":"r"}]}' >"$work/site/reviews-7" ;;
      try-steps) label=$command; file=tools/journeys/try; member=steps; head='"result":"passed"'
        args=(journey try login.toml) ;;
      nl-ro-sets | nl-ro-stages) label=$command; file=rollouts/RO-1; head='"number":1,"state":"completed"'
        shape=nested; args=(rollout show RO-1)
        [ "$command" = nl-ro-sets ] && member=change_sets || member=stages ;;
      nl-ro-wait) label=$command; file=rollouts/RO-1; member=stages; head='"number":1,"state":"completed","current_stage":0'
        shape=nested; args=(rollout wait RO-1) ;;
      nl-run-*) label=$command; file=journey-runs/R1; member=${command#nl-run-}; head='"id":"R1"'; shape=nested
        args=(journey run-show R1) ;;
      nl-try-steps) label=$command; file=tools/journeys/try; member=steps; head='"result":"passed"'; shape=nested
        args=(journey try login.toml) ;;
      nl-validate | nl-validate-versions) label=$command; file=preview/validate; head='"ok":true'; shape=nested
        args=(validate)
        [ "$command" = nl-validate ] && member=diagnostics || member=checked/agent_versions ;;
      nl-targets) label=$command; file=../../target-t; member=targets; head='"name":"t"'; shape=nested; args=(targets show t) ;;
      nl-cat-required) label=$command; file=catalog/telegraf/1.30/plugins/inputs/cpu; member=schema/required
        head='"section":"inputs","plugin":"cpu"'; shape=nested; args=(catalog show telegraf inputs.cpu --version 1.30) ;;
      nl-ro-list | nl-cs-list | nl-pin-list | nl-log | nl-placements) label=$command; file=written; member=items
        head='"next_cursor":null'; shape=nested
        case "$command" in
          nl-ro-list) args=(rollout list) ;;
          nl-cs-list) args=(changeset list) ;;
          nl-pin-list) args=(pin list) ;;
          nl-log) file=spec/history; args=(log a.yaml) ;;
          nl-placements) file=placements; args=(placements) ;;
        esac ;;
      el-run) label=$command; file=connections/r/runs; member=items; head='"next_cursor":null'; shape=element:effect
        args=(connection run r)
        echo '{"id":"op1","state":"running"}' >"$work/site/api/v1/connections/r/run"
        echo '{"id":"op1","state":"succeeded"}' >"$work/site/api/v1/operations/op1" ;;
      conn-config) label=$command; file=connections/c; member=config; head='"name":"c"'; args=(connection show c) ;;
      tenant) file=tenant; member=usage; head='"slug":"acme","limits":{"q1":5}'; shape=object; args=(tenant show) ;;
      conn-run) label=$command; file=operations/op1; member=log; head='"id":"op1","state":"succeeded"'
        args=(connection run r)
        echo '{"id":"op1","state":"running"}' >"$work/site/api/v1/connections/r/run"
        echo '{"items":[{"id":"r1","state":"applied"}]}' >"$work/site/api/v1/connections/r/runs" ;;
      validate-op) label=$command; file=operations/op2; member=error/detail; head='"id":"op2","state":"failed"'
        args=(changeset validate 8)
        echo '{"id":"op2","state":"running"}' >"$work/site/api/v1/change-sets/8/validate" ;;
      cat-required | cat-properties) label=$command; file=catalog/telegraf/1.30/plugins/inputs/cpu
        head='"section":"inputs","plugin":"cpu"'; args=(catalog show telegraf inputs.cpu --version 1.30)
        [ "$command" = cat-required ] && member=schema/required || { member=schema/properties; shape=object; } ;;
      cat-names) label=$command; file=catalog/telegraf/1.30/plugins/inputs/cpu; head='"section":"inputs","plugin":"cpu"'
        args=(catalog show telegraf inputs.cpu --version 1.30); member=schema/properties; shape=names ;;
      cat-default | cat-default-object | cat-type | cat-description | cat-unshown) label=$command
        file=catalog/telegraf/1.30/plugins/inputs/cpu; head='"section":"inputs","plugin":"cpu"'
        args=(catalog show telegraf inputs.cpu --version 1.30)
        case "$command" in
          cat-default) member=schema/properties/o/default ;;
          cat-default-object) member=schema/properties/o/default; shape=object ;;
          cat-type) member=schema/properties/o/type; shape=object ;;
          cat-description) member=schema/properties/o/description ;;
          cat-unshown) member=schema/properties/o/examples ;;
        esac ;;
      catalog) label=$command; file=platform/catalog/bundles; member=log; head='"id":"op3","state":"running"'
        args=(platform catalog import bundle.bin) ;;
      err-list | err-list-html | err-detail | err-post | err-record | err-findings) label=$command; status=500
        file=written; member=log; head='"title":"boom"'; args=(rollout list)
        case "$command" in
          err-list-html) shape=text ;;
          err-detail) member=detail; shape=string ;;
          err-post) status=409; args=(rollout start telegraf --to 2) ;;
          err-record) file=secrets/s; args=(secret show s) ;;
          err-findings) status=422; member=diagnostics ;;
        esac ;;
      del-pin) label=$command; file=pins/p1; member=log; head='"id":"p1"'; args=(pin delete p1) ;;
      del-host) label=$command; file=hosts/h1; member=log; head='"name":"h1"'; args=(host forget h1) ;;
      pin-list-selector-member | pin-list-match-labels | pin-list-expression) label=$command; file=written; member=items
        head='"next_cursor":null'; args=(pin list)
        case "$command" in
          pin-list-match-labels) shape=element:selector/matchLabels/k ;;
          pin-list-expression) shape=element:selector/matchExpressions[]/values ;;
          *) shape=element:selector/x ;;
        esac ;;
      el-conn-label) label=$command; file=connections/c; member=held_run/effect/changes; head='"name":"c"'
        shape=element:labels/k; args=(connection show c) ;;
      twice-secret | twice-secret-log) label=$command; file=secrets/s; member=versions; head='"name":"s","owner":"o"'
        shape=twice; args=(secret show s)
        [ "$command" = twice-secret-log ] && member=log ;;
      twice-targets) label=$command; file=../../target-t; member=targets; head='"name":"t"'; shape=twice
        args=(targets show t) ;;
      bare-secret | text-secret) label=$command; file=secrets/s; member=x; head=''; args=(secret show s)
        [ "$command" = bare-secret ] && shape=bare || shape=text ;;
      bare-list | text-list) label=$command; file=written; member=x; head=''; args=(rollout list)
        [ "$command" = bare-list ] && shape=bare || shape=text ;;
      str-secret-name) label=$command; file=secrets/s; member=name; head='"owner":"o"'; shape=string
        args=(secret show s) ;;
      validate-held) label=$command; file=../../cs-8; member=log; head='"number":8,"validated":true'
        args=(changeset validate 8)
        echo '{"id":"op2","state":"running"}' >"$work/site/api/v1/change-sets/8/validate"
        make_record "$case" log '"id":"op2","state":"succeeded"' "$work/site/api/v1/operations/op2" ;;
      tenant-usage-value) label=$command; file=tenant; member=usage/q1; head='"slug":"acme","limits":{"q1":5}'
        args=(tenant show) ;;
      ro-sets-element) label=$command; file=rollouts/RO-1; member=change_sets; head='"number":1,"state":"completed"'
        shape=element:log; args=(rollout show RO-1) ;;
      str-render-content) label=$command; file=preview/render; member=content; head='"artifact_hash":"h"'; shape=string
        args=(render web-1 --kind vector) ;;
      str-journey-name) label=$command; file=journeys/j; member=name; head='"owner":"o"'; shape=string
        args=(journey show j) ;;
      str-ro-state) label=$command; file=rollouts/RO-1; member=state; head='"number":1'; shape=string
        args=(rollout show RO-1) ;;
      str-host-kind) label=$command; file=hosts/h1; member=kind; head='"name":"h1"'; shape=string
        args=(host show h1) ;;
      obj-host-labels) label=$command; file=hosts/h1; member=labels; head='"name":"h1","kind":"vm"'; shape=object
        args=(host show h1) ;;
      obj-secret-log) label=$command; file=secrets/s; member=log; head='"name":"s","owner":"o"'; shape=object
        args=(secret show s) ;;
      poll-first) label=$command; file=connections/r/run; member=log; head='"id":"op1","state":"running"'
        args=(connection run r)
        echo '{"id":"op1","state":"succeeded"}' >"$work/site/api/v1/operations/op1"
        echo '{"items":[{"id":"r1","state":"applied"}]}' >"$work/site/api/v1/connections/r/runs" ;;
      host-log) label=$command; file=hosts/h1; member=log; head='"name":"h1","kind":"vm"'; args=(host show h1) ;;
      show-cs-log) label=$command; file=change-sets/7; member=log; head='"number":7'; args=(changeset show 7)
        echo '{"items":[{"reviewer":"r"}]}' >"$work/site/reviews-7" ;;
      journey-run-results) label=$command; file=journeys/j/runs; member=items; head='"x":1'; shape=element:log
        args=(journey run j) ;;
      journey-runs-items) label=$command; file=journeys/j/runs; member=items; head='"next_cursor":null'
        shape=element:log; args=(journey runs j) ;;
      pull-archive) label=$command; file=spec/revisions/1/archive; member=x; head=''; shape=archive
        args=(spec pull --revision 1 pulled) ;;
      host-lookup) label=$command; file=hosts/web-1; member=log; head='"name":"web-1","agents":[{"id":"ag-7","kind":"vector"}]'
        args=(agent pipeline web-1)
        mkdir -p "$work/site/api/v1/agents/ag-7"
        echo '{"artifact_hash":"ab","topology":{"components":[]}}' >"$work/site/api/v1/agents/ag-7/pipeline" ;;
      wc-pull-many) label=$command; file=spec/revisions/1/archive; shape=archive:many
        args=(spec pull --revision 1 pulled) ;;
      wc-status-* | wc-diff-*) label=$command; wc=${command##*-}; shape=none
        [ "${command#wc-status}" = "$command" ] && args=(diff) || args=(status) ;;
      wc-rebase-many | wc-rebase-huge) label=$command; wc=${command##*-}; shape=none; args=(rebase) ;;
      wc-rebase-latest*) label=$command; wc=small; file=../../latest-rev; member=log; head='"revision":2'; args=(rebase)
        case "$command" in
          wc-rebase-latest-twice) member=revision; head='"x":1'; shape=twice ;;
          wc-rebase-latest-err) status=500; head='"title":"boom"' ;;
          wc-rebase-latest-bare) member=x; head=''; shape=bare ;;
        esac ;;
      wc-restore-text) label=$command; wc=small; file=spec/revisions/1/files; member=x; head=''; shape=text
        args=(restore --revision 1 a.toml) ;;
      wc-restore-lookup) label=$command; wc=small; file=../../revision-1; member=log; head='"revision":1'
        args=(restore --revision 1 a.toml)
        echo 404 >"$work/site/api/v1/spec/revisions/1/files.status" ;;
      wc-restore-err) label=$command; wc=small; file=spec/revisions/1/files; member=log; head='"title":"boom"'
        status=500; args=(restore --revision 1 a.toml) ;;
      wc-rules-text | wc-rules-err) label=$command; wc=small; file=spec/rules; member=x; head=''; shape=text
        args=(spec rules)
        [ "$command" = wc-rules-err ] && { member=log; head='"title":"boom"'; shape=list; status=500; } ;;
      wc-log-items | wc-log-twice) label=$command; wc=small; file=spec/history; member=items; head='"next_cursor":null'
        args=(log a.toml)
        [ "$command" = wc-log-twice ] && shape=twice ;;
      wc-validate*) label=$command; wc=small; file=preview/validate; member=diagnostics; head='"ok":true'; args=(validate)
        case "$command" in
          wc-validate-log) member=log ;;
          wc-validate-twice) shape=twice ;;
          wc-validate-err) status=500; member=log; head='"title":"boom"' ;;
          wc-validate-bare) member=x; head=''; shape=bare ;;
        esac ;;
      wc-render*) label=$command; wc=small; file=preview/render; member=diagnostics; head='"content":"x\n","artifact_hash":"h"'
        args=(render web-1 --kind vector)
        case "$command" in
          wc-render-log) member=log ;;
          wc-render-err) status=500; member=log; head='"title":"boom"' ;;
        esac ;;
      wc-explain*) label=$command; wc=small; file=preview/explain; member=entries; head='"x":1'
        args=(explain web-1 a.b --kind vector)
        [ "$command" = wc-explain-err ] && { status=500; member=log; head='"title":"boom"'; } ;;
      wc-impact*) label=$command; wc=small; file=preview/impact; member=groups; head='"agents_changed":3'; args=(impact)
        [ "$command" = wc-impact-log ] && member=log ;;
      wc-csv-*) label=$command; wc=small; file=../../cs-8; member=digest; head='"number":8,"validated":true,"validation":{"ok":true}'
        args=(changeset validate 8)
        case "$command" in
          wc-csv-started) file=change-sets/8/validate; member=log; head='"id":"op2","state":"running"' ;;
          wc-csv-poll) file=operations/op2; member=log; head='"id":"op2","state":"succeeded"' ;;
          wc-csv-validated) member=validated; head='"number":8,"digest":"d","validation":{"ok":true}' ;;
          wc-csv-findings) member=validation/diagnostics; head='"number":8,"validated":true,"digest":"d"' ;;
          wc-csv-twice) shape=twice ;;
        esac ;;
      wc-submit-*) label=$command; wc=small; file=change-sets/8/submit; member=validation/diagnostics
        head='"number":8,"state":"submitted"'; args=(changeset submit -m t)
        case "$command" in
          wc-submit-created) file=written; member=log; head='"id":"8","number":8,"state":"draft","files_changed":1' ;;
          wc-submit-started) file=change-sets/8/validate; member=log; head='"id":"op2","state":"running"' ;;
          wc-submit-poll) file=operations/op2; member=log; head='"id":"op2","state":"succeeded"' ;;
          wc-submit-digest | wc-submit-digest-twice) file=../../cs-8; member=digest
            head='"number":8,"validated":true,"validation":{"ok":true}'
            [ "$command" = wc-submit-digest-twice ] && shape=twice ;;
          wc-submit-err) status=500; member=log; head='"title":"boom"' ;;
          wc-submit-twice) shape=twice ;;
        esac ;;
      wc-merge-rollout) label=$command; wc=small; file=../../merge-7; member=rollouts; head='"revision":8'
        shape=element:number; args=(changeset merge 7 --rollout) ;;
      login-*) label=$command; file=me; member=log; head='"display_name":"u","tenant":{"slug":"a"}'
        args=(login --server "$CORVCLI_SERVER"); input=cvk_bench; export CORVCLI_CONFIG="$work/contexts"
        case "$command" in
          login-name) member=display_name; head='"platform":false'; shape=string ;;
          login-tenant) member=tenant/log; head='"display_name":"u"' ;;
          login-twice) member=tenant; shape=twice ;;
          login-bare) shape=bare ;;
          login-text) shape=text ;;
          login-err) status=401 ;;
          login-detail) status=500; member=detail; shape=string ;;
        esac ;;
      enroll-*) label=$command; file=../../agent/v1/telegraf/enroll; member=log; head='"token":"t","instance_id":"i"'
        args=(agent enroll telegraf --token T --hostname h --agent-url "$CORVCLI_SERVER")
        [ "${command%-out}" = "$command" ] || args+=(--out "$work/t.env")
        case "${command%-out}" in
          enroll-token) member=token; head='"instance_id":"i"'; shape=string ;;
          enroll-settings) member=settings_block/x ;;
          enroll-twice) member=token; shape=twice ;;
          enroll-bare) shape=bare ;;
          enroll-text) shape=text ;;
          enroll-err) status=401 ;;
          enroll-detail) status=500; member=detail; shape=string; head='"title":"boom"' ;;
          enroll-reuse) file=../../agent/v1/telegraf/config; head='"x":1'; stored=TELEGRAF_CONTROLLER_TOKEN=t
            args+=(--out "$work/t.env" --reuse) ;;
          enroll-vector | enroll-vector-log) file=../../agent/v1/vector/enroll; head='"bootstrap":"b","instance_id":"i"'
            args=(agent enroll vector --token T --hostname h --agent-url "$CORVCLI_SERVER" --root "$work/root")
            [ "$command" = enroll-vector ] && { member=bootstrap; head='"instance_id":"i"'; shape=string; } ;;
        esac ;;
      explore-*) label=$command; file=../../explore-list; member=log; head='"result":"passed","snapshot":"s"'
        args=(journey explore start https://a)
        echo '{"items":[{"id":"s1"}],"next_cursor":null}' >"$work/site/explore-list"
        mkdir -p "$work/site/api/v1/explore-sessions/s1"
        echo '{"result":"passed"}' >"$work/site/api/v1/explore-sessions/s1/do"
        case "$command" in
          explore-snapshot) member=snapshot; head='"result":"passed"'; shape=string ;;
          explore-runner) member=session/runner/name; head='"result":"passed"|"id":"s1"' ;;
          explore-expires) member=session/expires_at; head='"result":"passed"|"id":"s1"' ;;
          explore-twice) member=snapshot; shape=twice ;;
          explore-err) status=500 ;;
          explore-do | explore-do-output | explore-snap) file=explore-sessions/s1/do
            [ "$command" = explore-snap ] && args=(journey explore snapshot) || args=(journey explore do x)
            [ "$command" = explore-do-output ] && { member=output; shape=string; } ;;
          explore-pick | explore-pick-log) head='"next_cursor":null'; args=(journey explore do x)
            [ "$command" = explore-pick ] && member=items || head='"items":[{"id":"s1"}]' ;;
          explore-stop) file=../../explore-stop; head='"id":"s1"'; args=(journey explore stop) ;;
          explore-list | explore-list-el) member=items; head='"next_cursor":null'; args=(journey explore list)
            [ "$command" = explore-list-el ] && shape=element:runner ;;
          explore-runners) file=explore-runners; member=items; head='"next_cursor":null'; args=(journey explore runners) ;;
          explore-pair | explore-pair-log | explore-pair-text) file=explore-pairings
            head='"expires_at":"2030-01-01T00:00:00Z"'; args=(journey explore pair)
            [ "$command" = explore-pair-log ] || member=command
            [ "$command" = explore-pair-text ] && shape=string ;;
        esac ;;
      tp-* | vrl-*) label=$command; file=agents/summary; member=groups; head='"kind":"telegraf"'
        args=(telegraf-parse --parser influx --config parser.toml sample.lp)
        [ "${command#vrl-}" = "$command" ] || args=(vector-vrl --program program.vrl events.json)
        case "$command" in
          tp-group-key) shape=element:key/version ;;
          tp-summary-log) member=log; head='"groups":[{"key":{"version":"1.30"},"count":1}]' ;;
          tp-twice) shape=twice ;;
          tp-summary-err) member=log; status=500 ;;
          tp-module-*) file=catalog/telegraf/1.30/wasm/parsers; args+=(--version 1.30) ;;
          vrl-module-*) file=catalog/vector/0.40/wasm/vrl; args=(vector-vrl --version 0.40 --program program.vrl events.json) ;;
        esac
        case "$command" in
          tp-module-text) shape=text ;;
          tp-module-err) member=log; status=500 ;;
          *-module-data | *-module-code) shape=module-${command##*-} ;;
        esac ;;
    esac
    label=${label:-${args[*]:0:2}}
    [ "$shape" = none ] || mkdir -p "$(dirname "$work/site/api/v1/$file")"
    case "$shape" in
      none) ;;
      archive) make_archive "$work/site/api/v1/$file" ;;
      archive:*) make_tree_archive "$work/site/api/v1/$file" "${shape#archive:}" ;;
      module-*) make_module "$standin" "$work/site/api/v1/$file" "${shape#module-}" ;;
      *) make_record "$case" "$member" "$head" "$work/site/api/v1/$file" "$shape" ;;
    esac
    [ "$shape" = none ] || make_odd "$work/site/api/v1/$file"
    [ -z "$status" ] || echo "$status" >"$work/site/api/v1/$file.status"
    for i in "${!clis[@]}"; do
      for output in "" "-o json"; do
        rm -rf "$work/cwd/pulled"
        [ -z "$wc" ] || use_working_copy "$wc" "$writes"
        # shellcheck disable=SC2086
        measure "${names[$i]}${output:+$output }$label" "${clis[$i]}" $output "${args[@]}"
        cd "$work/cwd"
      done
    done
    [ "$shape" = none ] || rm -f "$work/site/api/v1/$file" "$work/site/api/v1/$file.status"
    case "$command" in wc-*) drop_workcopy_replies ;; esac
    write_host
    write_modules
  done
done
