"""The monitoring engine a hospital group runs, against the real server: `promtool check metrics`
accepts what /metrics sends (file and requested names with quotes, backslashes, line breaks and
bytes that are not UTF-8 among them), and Debian's Prometheus scrapes it from a throw-away
configuration on loopback with the shipped alert rules loaded. The test then asks Prometheus's
HTTP API for what it must have seen: the version, a TV's requests, a file that won't play, a
missing name, and the alerts they raise. Everything it starts is stopped, whatever happens.

Usage: prometheus_test.py <Wine runner, or ""> <server executable> <folder of the alert rules>
"""
import http.client
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import zlib

from serving import Checks, free_port, serving, stop_process


def png_1x1():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b"")


def get(url, timeout=30):
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.status, reply.read()


def status_of(port, target):
    try:
        return get(f"http://127.0.0.1:{port}{target}")[0]
    except urllib.error.HTTPError as e:
        return e.code


def make_folder(folder, hostile_files):
    with open(os.path.join(folder, "poster.png"), "wb") as f:
        f.write(png_1x1())
    with open(os.path.join(folder, "broken.mp4"), "wb") as f:
        f.write(b"this is not a video")
    # Names Windows does not allow in a file's name are only possible on Linux.
    if hostile_files:
        for name in [b'say "hi".mp4', b"back\\slash.mp4", b"two\nlines.mp4", b"latin\xe9.mp4", b"\xff\xfe.png",
                     # Shows as the line break's name does once the carriage return is replaced.
                     b"two\rlines.mp4"]:
            with open(os.path.join(folder.encode(), name), "wb") as f:
                f.write(b"not media either")


def flood(port, names, source="127.0.0.2"):
    """Asks for each name on one kept-alive connection from `source` (a client that is sent no
    file, so no TV), as a scanner or a misbehaving player would."""
    conn = None
    try:
        for name in names:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))
            conn.request("GET", "/" + urllib.parse.quote(name))
            reply = conn.getresponse()
            reply.read()
            if reply.will_close:
                conn.close()
                conn = None
    finally:
        if conn is not None:
            conn.close()


def samples(exposition):
    """Each sample line as (name, {label: value as Prometheus reads it})."""
    found = []
    for line in exposition.split("\n"):
        if not line or line.startswith("#"):
            continue
        name_end = min(i for i in (line.find("{"), line.find(" ")) if i >= 0)
        name, labels, at = line[:name_end], {}, name_end
        if line[at] == "{":
            at += 1
            while line[at] != "}":
                eq = line.index("=", at)
                key, at, value = line[at:eq].lstrip(","), eq + 2, []
                while line[at] != '"':
                    if line[at] == "\\":
                        at += 1
                        value.append({"n": "\n"}.get(line[at], line[at]))
                    else:
                        value.append(line[at])
                    at += 1
                labels[key] = "".join(value)
                at += 1
        found.append((name, labels))
    return found


def samples_with_values(exposition):
    """Each sample line as (name, labels, value as written)."""
    lines = [l for l in exposition.decode("utf-8").split("\n") if l and not l.startswith("#")]
    return [(n, labels, l.rsplit(" ", 1)[1]) for (n, labels), l in zip(samples("\n".join(lines)), lines)]


def repeated_series(exposition):
    """The series written more than once: Prometheus keeps one sample of them and counts the rest
    as errors; promtool 2.42 does not see it."""
    lines = [l.rsplit(" ", 1)[0] for l in exposition.decode("utf-8").split("\n") if l and not l.startswith("#")]
    return sorted({l for l in lines if lines.count(l) > 1})


def promtool_check(exposition):
    run = subprocess.run(["promtool", "check", "metrics"], input=exposition, capture_output=True, timeout=60)
    return run.returncode, (run.stdout + run.stderr).decode(errors="replace").strip()


class Prometheus:
    """Debian's Prometheus on a free loopback port, scraping one target every `interval` seconds."""

    def __init__(self, work, target_port, rules):
        self.port = free_port()
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as f:
            f.write(f"""global:
  scrape_interval: 3s
  scrape_timeout: 3s
  evaluation_interval: 1s
rule_files:
  - {json.dumps(rules)}
scrape_configs:
  - job_name: quorvela-media-server
    static_configs:
      - targets: ["127.0.0.1:{target_port}"]
        labels:
          site: loopback
""")
        self.log = open(os.path.join(work, "prometheus.log"), "wb")
        self.process = subprocess.Popen(
            ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={os.path.join(work, 'data')}",
             f"--web.listen-address=127.0.0.1:{self.port}", "--log.level=warn"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def stop(self):
        stop_process(self.process)
        self.log.close()

    def api(self, path, **query):
        url = f"http://127.0.0.1:{self.port}/api/v1/{path}"
        if query:
            url += "?" + urllib.parse.urlencode(query)
        return json.loads(get(url)[1])["data"]

    def ready(self, seconds=60):
        for _ in range(seconds * 5):
            try:
                if get(f"http://127.0.0.1:{self.port}/-/ready", timeout=2)[0] == 200:
                    return True
            except OSError:
                pass
            if self.process.poll() is not None:
                return False
            time.sleep(0.2)
        return False

    def wait_for(self, query, accept, seconds=120):
        """The query's samples once `accept` takes them (at most `seconds`), else the last ones."""
        result = []
        for _ in range(seconds * 2):
            result = self.api("query", query=query)["result"]
            if accept(result):
                return result
            time.sleep(0.5)
        return result


def value_of(result):
    return float(result[0]["value"][1]) if result else None


def main(runner, exe, rules_folder):
    work = tempfile.mkdtemp(prefix="qms-prometheus-")
    folder = os.path.join(work, "videos")
    os.mkdir(folder)
    check = Checks()
    prometheus = None
    try:
        make_folder(folder, hostile_files=not runner)
        with serving(exe, folder, runner) as (server, port):
            version = json.loads(get(f"http://127.0.0.1:{port}/health")[1])["version"]
            check("a TV's picture is served", status_of(port, "/poster.png") == 200)
            check("a file that won't play is still served", status_of(port, "/broken.mp4") == 200)
            # Asked for, not there: a quote, a line break and bytes that are not UTF-8 in one name
            # (a line break, as every control character, reads as U+FFFD in a label).
            check("a hostile missing name is a 404", status_of(port, "/say%22hi%0A%FF.mp4") == 404)
            check("a backslash is refused", status_of(port, "/a%5Cb.mp4") == 400)

            status, exposition = get(f"http://127.0.0.1:{port}/metrics")
            check("/metrics answers", status == 200)
            code, said = promtool_check(exposition)
            check("promtool check metrics accepts the exposition", code == 0 and said == "", f"({code}: {said})")
            check("no series is written twice (two names that show the same)", not repeated_series(exposition),
                  repeated_series(exposition))
            text = exposition.decode("utf-8")
            check("the version is in build_info", f'quorvela_build_info{{version="{version}"}} 1\n' in text)
            check("the hostile requested name is escaped on one line",
                  'quorvela_missing_name_requests_total{name="say\\"hi\ufffd\ufffd.mp4"} 1\n' in text, text[:0])
            if not runner:
                for label in ['say \\"hi\\".mp4', "back\\\\slash.mp4", "two\ufffdlines.mp4", "latin\ufffd.mp4", "\ufffd\ufffd.png"]:
                    check(f"the file {label} is listed, escaped", f'quorvela_file_wont_play{{file="{label}"}} 1\n' in text)

            prometheus = Prometheus(work, port, os.path.join(os.path.abspath(rules_folder), "quorvela-alerts.yml"))
            check("Prometheus starts", prometheus.ready())
            up = prometheus.wait_for('up{job="quorvela-media-server"}', lambda r: value_of(r) == 1)
            check("Prometheus scrapes the server", value_of(up) == 1, json.dumps(up))
            targets = prometheus.api("targets")["activeTargets"]
            check("the scrape has no error", targets and targets[0]["health"] == "up" and targets[0]["lastError"] == "",
                  json.dumps(targets))
            built = prometheus.wait_for('quorvela_build_info{site="loopback"}', bool)
            check("Prometheus saw the version", built and built[0]["metric"].get("version") == version, json.dumps(built))
            tv = prometheus.wait_for('quorvela_tv_requests_total{address="127.0.0.1"}', lambda r: (value_of(r) or 0) >= 4)
            check("Prometheus counted the TV's requests", (value_of(tv) or 0) >= 4, json.dumps(tv))
            served = prometheus.wait_for('quorvela_http_requests_total{method="GET",code="2xx"}', lambda r: (value_of(r) or 0) >= 2)
            check("Prometheus counted the replies", (value_of(served) or 0) >= 2, json.dumps(served))
            broken = prometheus.wait_for('quorvela_file_wont_play{file="broken.mp4"}', lambda r: value_of(r) == 1)
            check("Prometheus saw the file that won't play", value_of(broken) == 1, json.dumps(broken))
            # The shipped rules, evaluated by the engine on what it scraped: one alert per site and
            # cause, never one per file or per name, and no alert carries a name a client sent.
            pending = prometheus.wait_for('ALERTS{alertname="QuorvelaFilesWontPlay",site="loopback"}', bool)
            check("the site's won't-play alert is pending (it fires after 30 minutes), naming no file",
                  len(pending) == 1 and pending[0]["metric"]["alertstate"] == "pending" and "file" not in pending[0]["metric"],
                  json.dumps(pending))
            missing = prometheus.wait_for('ALERTS{alertname="QuorvelaNamesMissing",site="loopback"}', bool)
            check("the site's missing-names alert is pending (it fires after 15 minutes), naming no name",
                  len(missing) == 1 and missing[0]["metric"]["alertstate"] == "pending" and "name" not in missing[0]["metric"],
                  json.dumps(missing))
            alerts = prometheus.api("alerts")["alerts"]
            # Run without the installed task's watcher, this server has never checked its address:
            # the stale-check alert says so rather than counting the time since 1970.
            stale = [a for a in alerts if a["labels"]["alertname"] == "QuorvelaAddressCheckStale"]
            check("the stale-check alert says the address was never checked",
                  stale and "has not checked its address since it started" in stale[0]["annotations"]["description"],
                  json.dumps(stale))
            check("no alert's labels or text carry the requested name",
                  alerts and not any(re.search(r'say\W+hi', json.dumps(a["labels"]) + json.dumps(a["annotations"])) for a in alerts),
                  json.dumps(alerts))

            # A flood of made-up names from a client that is no TV, then one very long media name
            # asked for twice: the series stay bounded and no label value passes 128 bytes.
            before = samples(get(f"http://127.0.0.1:{port}/metrics")[1].decode("utf-8"))
            long_name = "\u65e5" * 150 + "-" + "a" * 145 + ".mp4"  # 600 bytes, of three-byte letters first
            flood(port, [f"made-up-{i}.mp4" for i in range(10_000)] + ["favicon.ico", "wp-login.php"] * 3 + [long_name] * 2
                  + ["twin\x01.mp4", "twin\x01.mp4", "twin\u200b.mp4", "twin\u200b.mp4"])
            status, exposition = get(f"http://127.0.0.1:{port}/metrics")
            code, said = promtool_check(exposition)
            check("promtool accepts the exposition after the flood", code == 0 and said == "", f"({code}: {said})")
            check("no series is written twice after the flood", not repeated_series(exposition), repeated_series(exposition))
            after = samples(exposition.decode("utf-8"))
            check("the flood added at most a few series", len(after) - len(before) <= 10, f"{len(before)} -> {len(after)}")
            longest = max(len(v.encode("utf-8")) for _, labels in after for v in labels.values())
            check("every label value is at most 128 bytes", longest <= 128, f"longest {longest}")
            names = [labels["name"] for n, labels in after if n == "quorvela_missing_name_requests_total"]
            check("no made-up name, icon or probe of a web application has a series",
                  not any(re.match(r"(made-up-|favicon|wp-login)", n) for n in names), json.dumps(names))
            check("the long media name asked twice has one, cut with a hash",
                  any(n.startswith("\u65e5" * 30) and re.search(r"\u2026[0-9a-f]{8}$", n) for n in names), json.dumps(names))
            twins = [value for n, labels, value in samples_with_values(exposition) if labels.get("name") == "twin\ufffd.mp4"
                     and n == "quorvela_missing_name_requests_total"]
            check("two names that show the same are one series with both names' requests", twins == ["4"], json.dumps(twins))
            check("the flooding client is no TV",
                  not any(labels.get("address") == "127.0.0.2" for n, labels in after if n.startswith("quorvela_tv_")))
            unlisted = [labels for n, labels in after if n == "quorvela_missing_names_unlisted"]
            check("the names given no series are counted", unlisted, "no quorvela_missing_names_unlisted")
            families = {n for n, _ in after}
            for standard in ["process_cpu_seconds_total", "process_resident_memory_bytes", "process_virtual_memory_bytes",
                             "process_open_fds", "process_start_time_seconds"]:
                check(f"{standard} is exported", standard in families)
            check("process_max_fds is exported where there is such a limit (not on Windows)",
                  ("process_max_fds" in families) == (not runner))
            for state_set in ["quorvela_address_health", "quorvela_firewall_state", "quorvela_disk_state"]:
                check(f"{state_set} is always present", state_set in families)
    finally:
        if prometheus:
            prometheus.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
