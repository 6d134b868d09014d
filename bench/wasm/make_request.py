#!/usr/bin/env python3
"""Writes a test-bench request for the stand-in parser: `lines` lines of
line protocol spread over 10 samples, about 160 bytes of request a line."""
import base64, json, sys

def main(path, lines=3000):
    lines = int(lines)
    samples = []
    per = lines // 10
    for s in range(10):
        text = "".join(
            f"cpu,host=server{(s * per + i) % 97:02d},region=eu-west,cpu=cpu{i % 8} "
            f"usage_idle={90 + (i % 10) / 3:.4f},usage_user={i % 7}.5,threads={i}i,up=true "
            f"{1714557600000000000 + (s * per + i) * 1000000}\n"
            for i in range(per))
        samples.append({"name": f"sample-{s}.lp", "data_b64": base64.b64encode(text.encode()).decode()})
    request = {"abi": 1, "parser": "influx", "config_toml": "data_format = \"influx\"\n",
               "default_time": "2024-05-01T10:00:00Z", "samples": samples}
    with open(path, "w", encoding="utf-8") as out:
        json.dump(request, out, separators=(",", ":"))

if __name__ == "__main__":
    main(*sys.argv[1:])
