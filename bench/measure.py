"""What the benchmarks read of the server process."""
import os
import time


def status_mib(pid, field):
    """A memory line of /proc/<pid>/status ("VmRSS", "VmHWM") in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def rss_mib(pid):
    """The process's resident memory in MiB."""
    return status_mib(pid, "VmRSS")


def peak_rss_mib(pid):
    """The most resident memory the process has had so far, in MiB."""
    return status_mib(pid, "VmHWM")


def cpu_seconds(pid):
    """The CPU time (user and system) the process has used so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wineserver_pids():
    """The pids of the running wineservers (Wine's socket work happens there too)."""
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() == "wineserver":
                    pids.append(int(entry))
        except (OSError, ValueError):
            pass
    return pids


def wait_until_idle(pids, limit, window=0.25, busy_share=0.1):
    """Waits until the processes together use less than `busy_share` of a core over a `window`, at
    most `limit` seconds; gives the seconds waited."""
    def used():
        total = 0.0
        for pid in pids:
            try:
                total += cpu_seconds(pid)
            except OSError:
                pass
        return total
    start = time.perf_counter()
    while time.perf_counter() - start < limit:
        before = used()
        time.sleep(window)
        if used() - before < window * busy_share:
            break
    return time.perf_counter() - start


def rss_once_below(pid, mib, limit):
    """The process's resident memory once it has fallen below `mib`, or after `limit` seconds,
    whichever comes first: memory that goes back does so when the server's threads get to it,
    which on a busy machine can take a while."""
    start = time.perf_counter()
    rss = rss_mib(pid)
    while rss >= mib and time.perf_counter() - start < limit:
        time.sleep(0.1)
        rss = rss_mib(pid)
    return rss
