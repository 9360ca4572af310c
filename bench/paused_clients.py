"""TVs that pause mid-download, against a running server on loopback.

Usage: paused_clients.py <port> <count> <server pid> [<label>=<pid> ...]

<count> clients each start a 64 MiB download, read its first 64 KiB and stop reading; half as
many connections send part of a request header and then nothing. Then it reads how long
starting the downloads took, times 20 new requests at once (the first of them alone too: it is
the one that waits behind whatever the paused downloads cost), reads the CPU the server (and each
labelled process, such as Wine's server) uses over 3 s while everyone is stalled and the
server's resident memory, and watches the stuck headers until the server cuts them (they are due
at the 10 s header deadline; it gives up 30 s past it) and says when the last one went. Every
socket is closed at the end.
"""
import select
import socket
import sys
import time

from hardening import connect_from
from measure import cpu_seconds, rss_mib

HEADER_DEADLINE = 10.0
GIVE_UP_AFTER = HEADER_DEADLINE + 30.0


def start_paused_download(port, i):
    s = connect_from(port, i)
    s.sendall(b"GET /big.mp4 HTTP/1.1\r\nHost: bench\r\n\r\n")
    got = 0
    while got < 64 * 1024:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("the download ended early")
        got += len(chunk)
    return s


def start_stuck_header(port, i):
    s = connect_from(port, i)
    s.sendall(b"GET /small.mp4 HTTP/1.1\r\nHost: bench\r\nX-Slow: ")
    return s


def new_request_seconds(port):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"GET /small.mp4 HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    assert data.startswith(b"HTTP/1.1 200"), data[:40]
    return time.perf_counter() - start


def was_cut(s):
    """True when the server closed the connection (EOF or reset), without blocking."""
    s.setblocking(False)
    try:
        return s.recv(4096) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def seconds_until_cut(stuck, since, give_up_after=GIVE_UP_AFTER):
    """Waits until the server has cut every stuck connection, or `give_up_after` seconds from
    `since`; returns how many were cut and the times from `since` of the first and the last cut
    (None when none was)."""
    waiting = {s.fileno(): s for s in stuck}
    poller = select.poll()
    for fd in waiting:
        poller.register(fd, select.POLLIN)
    first = last = None
    while waiting and time.monotonic() < since + give_up_after:
        for fd, _ in poller.poll(50):
            if was_cut(waiting[fd]):
                poller.unregister(fd)
                del waiting[fd]
                last = time.monotonic() - since
                first = last if first is None else first
    return len(stuck) - len(waiting), first, last


def main():
    port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    others = [(label, int(p)) for label, p in (a.split("=") for a in sys.argv[4:])]
    watched = [("server", pid)] + others
    downloads, stuck = [], []
    try:
        started = time.monotonic()
        for i in range(count):
            downloads.append(start_paused_download(port, i))
        setup = time.monotonic() - started
        stuck_since = time.monotonic()
        for i in range(count // 2):
            stuck.append(start_stuck_header(port, count + i))
        # At once, while the server may still be filling the paused connections' buffers.
        times = [new_request_seconds(port) for _ in range(20)]
        first = times[0]
        times.sort()

        time.sleep(1.0)
        before = [cpu_seconds(p) for _, p in watched]
        time.sleep(3.0)
        used = [(cpu_seconds(p) - b) / 3.0 * 100 for (_, p), b in zip(watched, before)]
        rss = rss_mib(pid)

        cut, _, last_cut = seconds_until_cut(stuck, stuck_since)
        when = f"the last {last_cut:.1f} s after they stalled" if last_cut is not None else "none"

        cpu = ", ".join(f"{label} {u:.0f}%" for (label, _), u in zip(watched, used))
        print(f"{count} paused downloads: new request first {first * 1000:.1f} ms, median "
              f"{times[len(times) // 2] * 1000:.1f} ms, worst {times[-1] * 1000:.1f} ms (goal < 1 s); CPU while "
              f"paused: {cpu} of a core (goal ~0); starting them took {setup:.1f} s; resident {rss:.1f} MiB "
              f"(goal < 100 MiB); stuck headers cut (due at 10 s): {cut} of {len(stuck)}, {when}", flush=True)
    finally:
        for s in downloads + stuck:
            s.close()


if __name__ == "__main__":
    main()
