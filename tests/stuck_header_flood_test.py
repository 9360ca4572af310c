"""TVs paused mid-download, then a burst of connections from as many addresses that each stop
halfway through their request header, all queued at once: a TV's request behind the burst gets its
file, exact; no stuck header is cut before its header time-out, and every one is cut after it
(waited for with a generous cap: a busy machine delays, it must not lose a cut). The times are
printed; the figures to aim at are bench/windows.sh's.

Usage: stuck_header_flood_test.py <Wine runner, or ""> <server executable>
"""
import os
import shutil
import socket
import sys
import tempfile
import time

from serving import Checks, serving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from paused_clients import HEADER_DEADLINE, seconds_until_cut, start_paused_download, start_stuck_header  # noqa: E402

SMALL = os.urandom(4096)


def tv_request(port):
    with socket.create_connection(("127.0.0.1", port), timeout=120) as tv:
        tv.sendall(b"GET /small.mp4 HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := tv.recv(65536):
            data += chunk
    return data


def main(runner, exe):
    # Under Wine each connection costs its socket layer milliseconds: fewer of them.
    paused_count, stuck_count = (300, 250) if runner else (1000, 500)
    folder = tempfile.mkdtemp(prefix="qms-stuck-")
    check = Checks()
    downloads, stuck = [], []
    try:
        with open(os.path.join(folder, "small.mp4"), "wb") as f:
            f.write(SMALL)
        with open(os.path.join(folder, "big.mp4"), "wb") as f:
            f.write(os.urandom(1 << 20) * 32)
        with serving(exe, folder, runner) as (_, port):
            for i in range(paused_count):
                downloads.append(start_paused_download(port, i))
            since = time.monotonic()
            for i in range(stuck_count):
                stuck.append(start_stuck_header(port, paused_count + i))
            started = time.perf_counter()
            data = tv_request(port)
            tv_ms = (time.perf_counter() - started) * 1000
            head, _, body = data.partition(b"\r\n\r\n")
            check("the TV behind the burst gets its file", head.startswith(b"HTTP/1.1 200") and body == SMALL,
                  repr(head[:40]))
            cut, first, last = seconds_until_cut(stuck, since, HEADER_DEADLINE + 60)
            check("every stuck header is cut", cut == len(stuck), f"({cut} of {len(stuck)})")
            # The server starts a header's time-out when it takes the connection, after the client
            # has sent: no cut can come sooner than that after the burst (a little slack for the
            # clocks' granularity).
            check("no stuck header is cut before its time-out", first is not None and first >= HEADER_DEADLINE - 0.1,
                  f"(the first after {first} s)")
            print(f"{paused_count} paused downloads, {stuck_count} stuck headers: the TV's file in {tv_ms:.0f} ms; "
                  f"stuck headers cut {first and round(first, 1)}-{last and round(last, 1)} s after they stalled")
    finally:
        for s in downloads + stuck:
            s.close()
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
