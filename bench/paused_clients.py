"""1000 clients each start a 64 MiB download and stop reading; then a new request is timed and
the server's resident memory is read. Loopback only; every socket is closed at the end."""
import socket
import sys
import time

from measure import rss_mib

port, pid, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

clients = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(b"GET /big.mp4 HTTP/1.1\r\nHost: bench\r\n\r\n")
    s.recv(1024)  # the download has started; now stop reading
    clients.append(s)
time.sleep(1.0)

times = []
for _ in range(20):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"GET /small.mp4 HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    assert data.startswith(b"HTTP/1.1 200"), data[:40]
    times.append(time.perf_counter() - start)
times.sort()
print(f"{count} paused downloads: new request median {times[len(times) // 2] * 1000:.1f} ms, "
      f"worst {times[-1] * 1000:.1f} ms (goal well under 500 ms), "
      f"server resident memory {rss_mib(pid):.1f} MiB (goal < 100 MiB)")
for s in clients:
    s.close()
