"""Two costs a hostile or merely busy LAN can impose, measured on loopback against a running server.

status <port> <pid>: the latency of a small GET, alone and while status pages build on a large
    folder (ten clients asking for / and /status.json without pause).
idle <port> <pid> <count>: resident memory with <count> idle keep-alive connections whose last
    request carried a ~960 KB header, and again once they have closed.
unread <port> <pid> <count>: resident memory while <count> clients ask for the setup page and never
    read it, the time a TV's small GET takes meanwhile, and the memory once they have closed.
headers <port> <pid> <count>: the same while <count> clients each send 1 MiB of request header and
    never finish it.

Every socket and thread is closed or joined before it returns.
"""
import socket
import sys
import threading
import time

from measure import peak_rss_mib, rss_mib, rss_once_below, wait_until_idle, wineserver_pids


def client_address(i):
    """The i-th of many loopback addresses (127.1.0.1 on): the server lets one address hold only a
    few dozen connections, as one device of a LAN would, so many clients come from many."""
    return f"127.1.{i // 250}.{i % 250 + 1}"


def connect_from(port, i, receive_buffer=0, timeout=None):
    """A connection to the server from client_address(i)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        if receive_buffer:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        s.bind((client_address(i), 0))
        s.settimeout(timeout)
        s.connect(("127.0.0.1", port))
    except OSError:
        s.close()
        raise
    return s


def read_reply(s):
    """Reads one reply (Content-Length framed) and returns its status line."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        body += chunk
    return head.split(b"\r\n")[0]


def tv_request(port, pid):
    """A TV's GET of /small.mp4 on a new connection: its status line, the milliseconds it took, and
    the server's resident memory then and at its peak so far."""
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as tv:
        tv.sendall(b"GET /small.mp4 HTTP/1.1\r\nHost: bench\r\n\r\n")
        status_line = read_reply(tv)
    return status_line, (time.perf_counter() - start) * 1000, rss_mib(pid), peak_rss_mib(pid)


def small_get_ms(port, count):
    times = []
    with socket.create_connection(("127.0.0.1", port)) as s:
        for _ in range(count):
            start = time.perf_counter()
            s.sendall(b"GET /small.mp4 HTTP/1.1\r\nHost: bench\r\n\r\n")
            assert read_reply(s).startswith(b"HTTP/1.1 200")
            times.append((time.perf_counter() - start) * 1000)
            time.sleep(0.02)
    times.sort()
    return times[len(times) // 2], times[-1]


def status(port, pid):
    quiet = small_get_ms(port, 50)
    stop = threading.Event()
    built = [0]

    def ask(target):
        with socket.create_connection(("127.0.0.1", port)) as s:
            while not stop.is_set():
                s.sendall(f"GET {target} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
                read_reply(s)
                built[0] += 1

    threads = [threading.Thread(target=ask, args=("/" if i % 2 else "/status.json",)) for i in range(10)]
    for t in threads:
        t.start()
    time.sleep(1.0)
    busy = small_get_ms(port, 50)
    stop.set()
    for t in threads:
        t.join()
    print(f"small GET with status pages building: median {busy[0]:.1f} ms, worst {busy[1]:.1f} ms "
          f"(alone: median {quiet[0]:.1f} ms, worst {quiet[1]:.1f} ms; goal: unchanged, well under 50 ms); "
          f"{built[0]} status replies meanwhile")


def idle(port, pid, count):
    before = rss_mib(pid)
    # 15 fields of 64,000 bytes: about 960 KB, under the 1 MiB header limit and each field under its own.
    fields = "".join(f"X-Filler-{i}: {'a' * 64000}\r\n" for i in range(15))
    request = f"GET /small.mp4 HTTP/1.1\r\nHost: bench\r\n{fields}\r\n".encode()
    conns = []
    try:
        for i in range(count):
            s = connect_from(port, i)
            s.sendall(request)
            assert read_reply(s).startswith(b"HTTP/1.1 200")
            conns.append(s)
        time.sleep(0.5)
        held = rss_mib(pid)
    finally:
        for s in conns:
            s.close()
    # What goes back does so within seconds; the tests allow 16 MiB over the start.
    after = rss_once_below(pid, before + 8, 20.0)
    print(f"{count} idle connections after ~960 KB requests: server resident memory {held:.1f} MiB "
          f"({(held - before) / count * 1024:.1f} KiB each over the {before:.1f} MiB before; goal: a few MiB "
          f"per thousand); {after:.1f} MiB once they closed")


def unread(port, pid, count, settle=2.0):
    """Clients that send GET / and never read a byte; returns the figures as a dict."""
    before = rss_mib(pid)
    conns = []
    try:
        for i in range(count):
            # A small window, as a client that reads nothing would leave it.
            s = connect_from(port, i, receive_buffer=4096)
            s.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n")
            conns.append(s)
        time.sleep(settle)
        tv_status, tv_ms, held, peak = tv_request(port, pid)
    finally:
        for s in conns:
            s.close()
    # What goes back does so within seconds; the tests allow 16 MiB over the start.
    after = rss_once_below(pid, before + 8, 20.0)
    figures = {"before": before, "held": held, "peak": peak, "after": after, "tv_ms": tv_ms,
               "tv_status": tv_status.decode(errors="replace")}
    print(f"{count} clients that never read the setup page: server resident memory {held:.1f} MiB, peak "
          f"{peak:.1f} MiB, over the {before:.1f} MiB before (goal: under 48 MiB more); a TV's small GET "
          f"meanwhile {tv_ms:.0f} ms ({figures['tv_status']}); {after:.1f} MiB once they closed")
    return figures


def unfinished_header(size):
    """A request head of about `size` bytes without its closing blank line, each field under the
    server's 64 KiB field limit."""
    fields, left = [], size
    while left > 0:
        value = min(left, 60000)
        fields.append(f"X-Filler-{len(fields)}: {'a' * value}\r\n")
        left -= value + 20
    return ("GET /small.mp4 HTTP/1.1\r\nHost: bench\r\n" + "".join(fields)).encode()


def header_flood(port, pid, count):
    """Clients that each send about 1 MiB of request header and never finish it; returns the
    figures as a dict: memory before, while they wait (and at its peak) and once they have left,
    how many were refused with 431, how long the server took to take the flood in, and the time
    and status of a TV's file request once it had (while the flood's connections still wait)."""
    before = rss_mib(pid)
    head = unfinished_header(1_000_000)
    conns, refused = [], 0
    try:
        for i in range(count):
            s = connect_from(port, i)
            conns.append(s)
            try:
                s.sendall(head)
            except OSError:
                pass  # refused midway: the answer is read below
        # The server reads what was sent (and drops what the refused ones go on sending) before it
        # is quiet again; a TV asks once it is, while the flood's connections still wait.
        absorbed = wait_until_idle([pid] + wineserver_pids(), 8.0)
        tv_status, tv_ms, held, peak = tv_request(port, pid)
        for s in conns:
            s.setblocking(False)
            try:
                if s.recv(64).startswith(b"HTTP/1.1 431"):
                    refused += 1
            except OSError:
                pass
    finally:
        for s in conns:
            s.close()
    # What goes back does so within seconds; the tests allow 16 MiB over the start.
    after = rss_once_below(pid, before + 8, 20.0)
    figures = {"before": before, "held": held, "peak": peak, "after": after, "tv_ms": tv_ms, "refused": refused,
               "absorbed": absorbed, "tv_status": tv_status.decode(errors="replace")}
    print(f"{count} clients that send 1 MiB of header and never finish: server resident memory {held:.1f} MiB, "
          f"peak {peak:.1f} MiB, over the {before:.1f} MiB before (goal: under 48 MiB more); {refused} refused with "
          f"431; the flood taken in {absorbed:.1f} s after it was sent; a TV's small GET then {tv_ms:.0f} ms "
          f"({figures['tv_status']}); {after:.1f} MiB once they left")
    return figures


if __name__ == "__main__":
    mode, port, pid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if mode == "status":
        status(port, pid)
    elif mode == "unread":
        unread(port, pid, int(sys.argv[4]))
    elif mode == "headers":
        header_flood(port, pid, int(sys.argv[4]))
    else:
        idle(port, pid, int(sys.argv[4]))
