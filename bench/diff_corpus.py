#!/usr/bin/env python3
"""Inputs for diff_compare.sh: a ~1 MiB canonical spec text, edited copies of
it at three densities (nearby blocks copied and adapted, lines deleted, values
changed), two sides for merging of which one site in fifty is edited by both,
and an unrelated text of the same size."""
import random
import sys

out = sys.argv[1]
SIZE = 1 << 20


def block(rng, n):
    kind = rng.choice(["cpu", "mem", "disk", "net", "procstat", "http_response"])
    return [
        f'[spec.inputs.{kind}_{n}]\n',
        f'plugin = "{kind}"\n',
        f'interval = "{rng.choice([10, 15, 30, 60])}s"\n',
        f'collectCpuTime = {rng.choice(["true", "false"])}\n',
        f'tags = {{ host = "web-{rng.randrange(1000)}", stage = "{rng.choice(["prod", "test"])}" }}\n',
        f'timeout = "{rng.randrange(1, 30)}s"\n',
        '\n',
    ]


def text(seed):
    rng = random.Random(seed)
    lines, size, n = [], 0, 0
    while size < SIZE:
        for line in block(rng, n):
            lines.append(line)
            size += len(line)
        n += 1
    return lines


def edit(lines, sites, rng, tag):
    """Applies one edit at each site (a line index), from the end so indexes hold."""
    out = list(lines)
    for i in sorted(sites, reverse=True):
        choice = rng.random()
        if choice < 0.4:  # a value changed
            out[i] = out[i].rstrip("\n") + f"  # {tag}{i}\n" if out[i] != "\n" else f"# {tag}{i}\n"
        elif choice < 0.7:  # a line deleted
            del out[i]
        else:  # a nearby block copied and adapted
            start = max(0, i - 20)
            copied = [l.replace("web-", f"{tag}-") for l in out[start:start + 4]]
            out[i:i] = copied
    return out


def write(name, lines):
    with open(f"{out}/{name}", "w", encoding="utf-8") as f:
        f.writelines(lines)


base = text(1)
write("base.toml", base)
write("unrelated.toml", text(2))
for label, density in [("0.2", 0.002), ("2", 0.02), ("10", 0.10)]:
    rng = random.Random(label)
    count = max(1, int(len(base) * density))
    sites = rng.sample(range(len(base)), 2 * count)
    ours_sites, theirs_sites = set(sites[:count]), set(sites[count:])
    # One site in fifty edited by both sides.
    shared = set(rng.sample(sorted(ours_sites), max(1, count // 50)))
    theirs_sites = (theirs_sites - set(list(theirs_sites)[:len(shared)])) | shared
    write(f"ours-{label}.toml", edit(base, ours_sites, random.Random(label + "o"), "o"))
    write(f"theirs-{label}.toml", edit(base, theirs_sites, random.Random(label + "t"), "t"))
