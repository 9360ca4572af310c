"""What the benchmarks read of the server process."""


def rss_mib(pid):
    """The process's resident memory in MiB, from /proc."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")
