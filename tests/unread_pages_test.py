"""Clients that ask for the setup page of a 5,000-file folder and never read it: the server's memory
stays bounded, a TV's file request is answered meanwhile, and the memory returns once they leave.

Usage: unread_pages_test.py <server executable>
"""
import os
import shutil
import sys
import tempfile
import urllib.request

from serving import Checks, serving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from hardening import unread  # noqa: E402


def main(exe):
    folder = tempfile.mkdtemp(prefix="qms-unread-")
    check = Checks()
    try:
        with open(os.path.join(folder, "small.mp4"), "wb") as f:
            f.write(os.urandom(4096))
        for i in range(5000):
            open(os.path.join(folder, f"waiting-room-loop-{i:05d}.mp4"), "w").close()
        with serving(exe, folder) as (server, port):
            figures = unread(port, server.pid, 300)
            grown = figures["peak"] - figures["before"]
            check("memory grows by less than 48 MiB", grown < 48, f"(grew {grown:.1f} MiB)")
            check("a TV's file is served meanwhile", figures["tv_status"].startswith("HTTP/1.1 200"), figures["tv_status"])
            check("within a second", figures["tv_ms"] < 1000, f"({figures['tv_ms']:.0f} ms)")
            check("memory returns once the clients have left", figures["after"] - figures["before"] < 16,
                  f"({figures['after']:.1f} MiB after, {figures['before']:.1f} MiB before)")
            page = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=30).read()
            check("the page is served whole again, at the size this test is about", len(page) > 1_000_000,
                  f"({len(page)} bytes)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
