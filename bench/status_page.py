"""The setup page of a large folder of posters and videos: how long the first view takes (every
file probed) and a cached view (nothing read), as medians of a few fresh servers and views, and
what the server read of the disk for its first view (the kernel's rchar; the probe may read at
most 1 MiB of a file).

Usage: status_page.py <server executable> <folder> [servers]
"""
import os
import statistics
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from serving import serving  # noqa: E402


def view_ms(url):
    start = time.perf_counter()
    body = urllib.request.urlopen(url, timeout=60).read()
    return (time.perf_counter() - start) * 1000, len(body)


def read_bytes(pid):
    """What the process has read so far (Linux), or None where /proc does not say."""
    try:
        with open(f"/proc/{pid}/io") as io:
            return next(int(line.split()[1]) for line in io if line.startswith("rchar:"))
    except (OSError, StopIteration):
        return None


def main(exe, folder, servers=3):
    firsts, cached, reads = [], [], []
    size = 0
    for _ in range(servers):
        with serving(exe, folder) as (server, port):
            before = read_bytes(server.pid)
            ms, size = view_ms(f"http://127.0.0.1:{port}/")
            after = read_bytes(server.pid)
            if before is not None and after is not None:
                reads.append(after - before)
            firsts.append(ms)
            cached.extend(view_ms(f"http://127.0.0.1:{port}/")[0] for _ in range(10))
    print(f"setup page of {folder.rstrip('/').split('/')[-1]} ({size / 1e6:.1f} MB): first view {statistics.median(firsts):.0f} ms "
          f"(median of {servers} fresh servers; goal: well under 1 s), cached view {statistics.median(cached):.0f} ms "
          f"(median of {len(cached)})"
          + (f"; the first view read {statistics.median(reads) / 2**20:.1f} MiB of {len(os.listdir(folder))} files" if reads else ""))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 3)
