"""Clients that ask for the setup page of a 5,000-file folder and never read it: the server's memory
stays bounded, a TV's file request is answered meanwhile, and the memory returns once they leave.
Then four clients that hold the 8 MB page of a 20,000-file folder unread: staff's own view is
answered within seconds (the unread pages give up their room), not after they are cut off.

Usage: unread_pages_test.py <server executable>
"""
import os
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.request

from serving import Checks, serving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from hardening import connect_from, unread  # noqa: E402


def staff_view_while_pages_go_unread(check, exe, folder):
    """Four clients ask for the page and read none of it; staff ask every half second until their
    view is answered whole."""
    for i in range(20000):
        open(os.path.join(folder, f"waiting-room-{i:05d}.mp4"), "w").close()
    with serving(exe, folder) as (server, port):
        unread_clients = []
        try:
            for i in range(4):
                s = connect_from(port, i, receive_buffer=4096)
                s.sendall(b"GET / HTTP/1.1\r\nHost: test\r\n\r\n")
                unread_clients.append(s)
            start = time.perf_counter()
            status, size = 0, 0
            while status != 200 and time.perf_counter() - start < 25:
                try:
                    page = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=30).read()
                    status, size = 200, len(page)
                except urllib.error.HTTPError as e:
                    status = e.code
                    time.sleep(0.5)
            waited = time.perf_counter() - start
        finally:
            for s in unread_clients:
                s.close()
    print(f"staff's view of the 20,000-file page ({size} bytes) while four clients held it unread: "
          f"answered after {waited:.1f} s")
    check("staff's view is answered while four pages go unread", status == 200, f"(last status {status})")
    # The unread pages give up their room after 5 s; the write stall limit would cut them at 30 s.
    check("within seconds, not once the unread pages are cut off", waited < 20, f"({waited:.1f} s)")
    check("the page is whole and of the size this test is about", size > 4_000_000, f"({size} bytes)")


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
        staff_view_while_pages_go_unread(check, exe, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
