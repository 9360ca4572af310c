"""What the Python tests (and the benchmarks) share: a free loopback port, the real executable
serving a folder until the block ends, and a count of checks that ends in "N passed, N failed"."""
import contextlib
import socket
import subprocess
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def serving(exe, folder, runner=""):
    """Runs `exe -console` over `folder` on a free loopback port, under the Wine runner when one is
    given, until /health answers (at most a minute); yields (process, port) and stops it after."""
    port = free_port()
    served = f"Z:{folder.replace('/', chr(92))}" if runner else folder
    command = ([runner] if runner else []) + [exe, "-console", "-dir", served, "-bind", "127.0.0.1", "-port", str(port)]
    server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(300):
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=2).read()
                break
            except OSError:
                time.sleep(0.2)
        yield server, port
    finally:
        server.kill()
        server.wait()


def stop_process(process, seconds=20):
    """Asks a tool the test started to end, and ends it if it has not within `seconds`."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Checks:
    """Counts checks, prints each failure, and closes with the line the CI reads."""

    def __init__(self):
        self.passed = self.failed = 0

    def __call__(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {name} {detail}")

    def report(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1
