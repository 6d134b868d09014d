"""Times python3-yaml's C loader over every .yaml and .yml file below a directory.

    python3 bench/yaml_load.py DIR [ROUNDS]

The reference for the YAML importers' benchmarks: reading the files and
loading them, nothing more.
"""
import pathlib
import sys
import time

import yaml


def main() -> None:
    root = pathlib.Path(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    files = sorted(p for p in root.rglob("*") if p.is_file() and p.suffix in (".yaml", ".yml"))
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for path in files:
            yaml.load(path.read_text(), Loader=yaml.CLoader)
        best = min(best, time.perf_counter() - start)
    size = sum(p.stat().st_size for p in files)
    print(f"{len(files)} files, {size} bytes: best of {rounds} {best * 1000:.1f} ms")


if __name__ == "__main__":
    main()
