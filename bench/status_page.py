"""The setup page of a large folder of posters and videos: how long the first view takes (every
file probed) and a cached view (nothing read), as medians of a few fresh servers and views.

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


def main(exe, folder, servers=3):
    firsts, cached = [], []
    size = 0
    for _ in range(servers):
        with serving(exe, folder) as (_, port):
            ms, size = view_ms(f"http://127.0.0.1:{port}/")
            firsts.append(ms)
            cached.extend(view_ms(f"http://127.0.0.1:{port}/")[0] for _ in range(10))
    print(f"setup page of {folder.rstrip('/').split('/')[-1]} ({size / 1e6:.1f} MB): first view {statistics.median(firsts):.0f} ms "
          f"(median of {servers} fresh servers; goal: well under 1 s), cached view {statistics.median(cached):.0f} ms "
          f"(median of {len(cached)})")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 3)
