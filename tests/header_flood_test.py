"""Clients that each send 1 MiB of request header and never finish it: the server's memory stays
within its header budget, a TV's file is answered meanwhile (within a second on Linux; under Wine
while the flood's connections are still held), the memory returns once they leave, and one request
with 900 KiB of headers, alone, is still served.

Usage: header_flood_test.py <Wine runner, or ""> <server executable>
"""
import os
import shutil
import socket
import sys
import tempfile

from serving import Checks, serving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from hardening import header_flood, read_reply, unfinished_header  # noqa: E402


def main(runner, exe):
    folder = tempfile.mkdtemp(prefix="qms-headers-")
    check = Checks()
    try:
        with open(os.path.join(folder, "small.mp4"), "wb") as f:
            f.write(os.urandom(4096))
        with serving(exe, folder, runner) as (server, port):
            figures = header_flood(port, server.pid, 300)
            grown = figures["peak"] - figures["before"]
            # Under Wine the acceptor takes the whole flood in at once, and the process peaks about
            # 20 MiB higher than when Wine's slow accepts spaced the flood out; the budget's bytes
            # are the same and the Linux build's figure did not move. Wine's heap keeps what it has
            # freed (its HeapCompact does nothing), so there the return is held to the same bound.
            grown_limit = 64 if runner else 48
            check(f"memory grows by less than {grown_limit} MiB", grown < grown_limit, f"(grew {grown:.1f} MiB)")
            check("the clients past the budget are refused with 431", figures["refused"] >= 200,
                  f"({figures['refused']} refused)")
            check("a TV's file is served meanwhile", figures["tv_status"].startswith("HTTP/1.1 200"), figures["tv_status"])
            # Under Wine the time is its socket layer's more than the server's: reading in the 300 MB
            # the clients send takes it seconds, and on a busy machine a TV may wait behind that.
            # There the file must come while the flood's connections are still held (their header
            # time-out is 10 s); the Linux build must answer within a second.
            limit_ms = 10000 if runner else 1000
            check(f"within {limit_ms // 1000} s", figures["tv_ms"] < limit_ms, f"({figures['tv_ms']:.0f} ms)")
            check("memory returns once the clients have left", figures["after"] - figures["before"] < (grown_limit if runner else 16),
                  f"({figures['after']:.1f} MiB after, {figures['before']:.1f} MiB before)")
            with socket.create_connection(("127.0.0.1", port), timeout=30) as alone:
                alone.sendall(unfinished_header(900 * 1024) + b"\r\n")
                status = read_reply(alone).decode(errors="replace")
            check("one request with 900 KiB of headers, alone, is served", status.startswith("HTTP/1.1 200"), status)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
