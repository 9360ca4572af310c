"""Clients that ask for the setup page of a 5,000-file folder and never read it: the server's memory
stays bounded, a TV's file request is answered meanwhile, and the memory returns once they leave.

Usage: unread_pages_test.py <server executable>
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from hardening import unread  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main(exe):
    folder = tempfile.mkdtemp(prefix="qms-unread-")
    server = None
    passed = failed = 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL: {name} {detail}")

    try:
        with open(os.path.join(folder, "small.mp4"), "wb") as f:
            f.write(os.urandom(4096))
        for i in range(5000):
            open(os.path.join(folder, f"waiting-room-loop-{i:05d}.mp4"), "w").close()
        port = free_port()
        server = subprocess.Popen([exe, "-console", "-dir", folder, "-bind", "127.0.0.1", "-port", str(port)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=2).read()
                break
            except OSError:
                time.sleep(0.1)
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
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
