"""A Prometheus scrape of a large folder with a full record of TVs: 256 TVs (each from its own
loopback address) ask for a file, then /metrics is timed on its first scrape (every file probed) and
cached (nothing read), as medians of a few fresh servers.

Usage: metrics_scrape.py <server executable> <folder> [servers]
"""
import http.client
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from serving import serving  # noqa: E402
from status_page import view_ms  # noqa: E402

TVS = 256


def ask_as_tvs(port, name):
    """One request for `name` from each of TVS loopback addresses (127.0.1.1 onwards)."""
    for i in range(TVS):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                source_address=(f"127.0.{1 + i // 250}.{1 + i % 250}", 0))
        connection.request("GET", "/" + name)
        connection.getresponse().read()
        connection.close()


def main(exe, folder, servers=3):
    name = sorted(os.listdir(folder))[0]
    firsts, cached = [], []
    size = series = 0
    for _ in range(servers):
        with serving(exe, folder) as (_, port):
            ask_as_tvs(port, name)
            url = f"http://127.0.0.1:{port}/metrics"
            ms, size = view_ms(url)
            firsts.append(ms)
            cached.extend(view_ms(url)[0] for _ in range(10))
            scrape = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            scrape.request("GET", "/metrics")
            body = scrape.getresponse().read().decode()
            scrape.close()
            series = sum(1 for line in body.splitlines() if line and not line.startswith("#"))
            tvs = body.count("quorvela_tv_last_seen_timestamp_seconds{")
    print(f"/metrics of {folder.rstrip('/').split('/')[-1]} with {tvs} TVs ({size / 1e3:.0f} KB, {series} series): "
          f"first scrape {statistics.median(firsts):.0f} ms (median of {servers} fresh servers), "
          f"cached scrape {statistics.median(cached):.0f} ms (median of {len(cached)})")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 3)
