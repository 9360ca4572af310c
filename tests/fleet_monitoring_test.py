"""A clinic behind NAT watched the way deploy/prometheus/ says, all on loopback. The real server
serves a small folder; the blackbox exporter runs the shipped TV-like module; a Prometheus agent
runs the shipped clinic configuration (only its addresses, site and intervals changed) and sends
what it scrapes to a central Prometheus, started with the remote-write receiver and the shipped
centre configuration and rules. The centre's API must show the clinic's series under its `site`
label: the server's version, the probe's range GET answered 206 (and a missing file's probe
failing), the rules evaluated without error on that data, and an alert for the site. Alertmanager,
with the shipped configuration, silences what it says it silences. Everything it starts is
stopped, whatever happens.

Usage: fleet_monitoring_test.py <server executable> <folder of the shipped monitoring files>
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from serving import Checks, free_port, serving, stop_process

SITE = "loopback-clinic"


def get(url, timeout=10):
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.status, reply.read()


def wait_for(probe, accept, seconds=90):
    """Polls `probe` until `accept` takes its answer (at most `seconds`); returns the last answer."""
    answer = None
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            answer = probe()
        except (OSError, ValueError):
            answer = None
        if answer is not None and accept(answer):
            return answer
        time.sleep(0.5)
    return answer


def replaced(text, old, new):
    """`text` with `old` replaced; fails loudly when the shipped file no longer has `old`."""
    if old not in text:
        raise ValueError(f"the shipped configuration no longer has {old!r}")
    return text.replace(old, new)


class Process:
    """A tool started on loopback with its output in the work folder; stopped by stop()."""

    def __init__(self, work, name, argv):
        self.name = name
        self.log_path = os.path.join(work, f"{name}.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def alive(self):
        return self.process.poll() is None

    def tail(self):
        with open(self.log_path, "rb") as f:
            return f.read()[-2000:].decode(errors="replace")

    def stop(self):
        stop_process(self.process)
        self.log.close()


def agent_config(shipped, server_port, blackbox_port, centre_port):
    text = replaced(shipped, "    site: north-clinic\n", f"    site: {SITE}\n")
    text = replaced(text, '"127.0.0.1:9111"', f'"127.0.0.1:{server_port}"')
    text = replaced(text, '"http://127.0.0.1:9111/clinic-advert.mp4"',
                    f'"http://127.0.0.1:{server_port}/advert.mp4", "http://127.0.0.1:{server_port}/not-there.mp4"')
    text = replaced(text, "replacement: 127.0.0.1:9115", f"replacement: 127.0.0.1:{blackbox_port}")
    text = replaced(text, "scrape_interval: 1m", "scrape_interval: 2s")
    text = replaced(text, "scrape_timeout: 10s", "scrape_timeout: 2s")
    # The centre on loopback, without the HTTPS and the clinic's password of a real one.
    text = text[:text.index("\nremote_write:")]
    return text + f"""
remote_write:
  - url: http://127.0.0.1:{centre_port}/api/v1/write
    queue_config:
      batch_send_deadline: 1s
"""


def centre_config(shipped, rules, alertmanager_port):
    text = replaced(shipped, "  - quorvela-alerts.yml\n", f"  - {json.dumps(rules)}\n")
    text = replaced(text, "evaluation_interval: 1m", "evaluation_interval: 2s")
    return replaced(text, '"127.0.0.1:9093"', f'"127.0.0.1:{alertmanager_port}"')


def alertmanager_config(shipped, sink_port):
    # Nothing listens on the sink's port: a notification sent goes nowhere.
    return replaced(shipped, "http://127.0.0.1:5001/", f"http://127.0.0.1:{sink_port}/")


# Alerts posted to Alertmanager, and whether its inhibitions must silence each.
POSTED = [
    ({"alertname": "QuorvelaServerDown", "severity": "warning", "site": "north"}, False),
    ({"alertname": "QuorvelaFolderNotServed", "severity": "critical", "site": "north"}, True),  # north is down
    ({"alertname": "QuorvelaFolderNotServed", "severity": "critical", "site": "harbour"}, False),
    ({"alertname": "QuorvelaNamesMissing", "severity": "warning", "site": "harbour"}, True),  # its folder is gone
    ({"alertname": "QuorvelaFilesWontPlay", "severity": "warning", "site": "harbour"}, False),
    ({"alertname": "QuorvelaServerErrors", "severity": "critical", "site": "hillside"}, False),
    ({"alertname": "QuorvelaServerErrors", "severity": "warning", "site": "hillside"}, True),  # its critical form
    ({"alertname": "QuorvelaServerErrors", "severity": "warning", "site": "lakeside"}, False),
]


def post_alerts(port):
    now = datetime.datetime.now(datetime.timezone.utc)
    alerts = [{"labels": labels, "startsAt": now.isoformat(), "endsAt": (now + datetime.timedelta(hours=1)).isoformat()}
              for labels, _ in POSTED]
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/v2/alerts", data=json.dumps(alerts).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.status


def alert_states(port):
    """{(alertname, severity, site): suppressed by an inhibition} of the alerts Alertmanager holds."""
    alerts = json.loads(get(f"http://127.0.0.1:{port}/api/v2/alerts")[1])
    return {(a["labels"]["alertname"], a["labels"]["severity"], a["labels"]["site"]): bool(a["status"]["inhibitedBy"])
            for a in alerts}


class Centre:
    def __init__(self, port):
        self.port = port

    def api(self, path, **query):
        url = f"http://127.0.0.1:{self.port}/api/v1/{path}"
        if query:
            url += "?" + urllib.parse.urlencode(query)
        return json.loads(get(url)[1])["data"]

    def query(self, expression):
        return self.api("query", query=expression)["result"]

    def now(self):
        """The centre's clock, as its rules' `lastEvaluation` writes it (UTC, to the second)."""
        seconds = float(self.api("query", query="time()")["result"][0])
        return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")

    def rules(self):
        return [rule for group in self.api("rules")["groups"] for rule in group["rules"]]


def value_of(result):
    return float(result[0]["value"][1]) if result else None


def ready(url, process):
    def probe():
        if not process.alive():
            return "exited"
        return get(url, timeout=2)[0]
    return wait_for(probe, lambda answer: answer in (200, "exited"), seconds=60) == 200


def main(exe, shipped_folder):
    shipped_folder = os.path.abspath(shipped_folder)
    work = tempfile.mkdtemp(prefix="qms-fleet-")
    folder = os.path.join(work, "videos")
    os.mkdir(folder)
    # Not a video the TVs can play, but served all the same: the probe's range and a won't-play file.
    with open(os.path.join(folder, "advert.mp4"), "wb") as f:
        f.write(bytes(range(256)) * 16)
    check = Checks()
    started = []
    try:
        with serving(exe, folder) as (server, server_port):
            blackbox_port, centre_port, agent_port, alertmanager_port, sink_port = (free_port() for _ in range(5))
            with open(os.path.join(shipped_folder, "quorvela-centre.yml")) as f:
                centre_text = centre_config(f.read(), os.path.join(shipped_folder, "quorvela-alerts.yml"), alertmanager_port)
            with open(os.path.join(work, "centre.yml"), "w") as f:
                f.write(centre_text)
            with open(os.path.join(shipped_folder, "quorvela-site-agent.yml")) as f:
                agent_text = agent_config(f.read(), server_port, blackbox_port, centre_port)
            with open(os.path.join(work, "agent.yml"), "w") as f:
                f.write(agent_text)

            with open(os.path.join(shipped_folder, "alertmanager.yml")) as f:
                alertmanager_text = alertmanager_config(f.read(), sink_port)
            with open(os.path.join(work, "alertmanager.yml"), "w") as f:
                f.write(alertmanager_text)

            alertmanager = Process(work, "alertmanager", [
                "prometheus-alertmanager", f"--config.file={os.path.join(work, 'alertmanager.yml')}",
                f"--storage.path={os.path.join(work, 'alertmanager-data')}",
                f"--web.listen-address=127.0.0.1:{alertmanager_port}", "--cluster.listen-address=", "--log.level=warn"])
            started.append(alertmanager)
            blackbox = Process(work, "blackbox", [
                "prometheus-blackbox-exporter", f"--config.file={os.path.join(shipped_folder, 'quorvela-blackbox.yml')}",
                f"--web.listen-address=127.0.0.1:{blackbox_port}"])
            started.append(blackbox)
            centre_process = Process(work, "centre", [
                "prometheus", f"--config.file={os.path.join(work, 'centre.yml')}", "--web.enable-remote-write-receiver",
                f"--storage.tsdb.path={os.path.join(work, 'centre-data')}", f"--web.listen-address=127.0.0.1:{centre_port}",
                "--log.level=warn"])
            started.append(centre_process)
            agent = Process(work, "agent", [
                "prometheus", "--enable-feature=agent", f"--config.file={os.path.join(work, 'agent.yml')}",
                f"--storage.agent.path={os.path.join(work, 'agent-data')}", f"--web.listen-address=127.0.0.1:{agent_port}",
                "--log.level=warn"])
            started.append(agent)

            check("Alertmanager starts", ready(f"http://127.0.0.1:{alertmanager_port}/-/ready", alertmanager), alertmanager.tail())
            check("the blackbox exporter starts", ready(f"http://127.0.0.1:{blackbox_port}/metrics", blackbox), blackbox.tail())
            check("the central Prometheus starts", ready(f"http://127.0.0.1:{centre_port}/-/ready", centre_process), centre_process.tail())
            check("the clinic's agent starts", ready(f"http://127.0.0.1:{agent_port}/-/ready", agent), agent.tail())
            centre = Centre(centre_port)

            version = json.loads(get(f"http://127.0.0.1:{server_port}/health")[1])["version"]
            built = wait_for(lambda: centre.query(f'quorvela_build_info{{site="{SITE}"}}'), bool)
            check("the centre has the server's version under the clinic's site",
                  built and built[0]["metric"].get("version") == version
                  and built[0]["metric"].get("job") == "quorvela-media-server", json.dumps(built) + agent.tail())
            up = wait_for(lambda: centre.query(f'up{{site="{SITE}", job="quorvela-media-server"}}'), lambda r: value_of(r) == 1)
            check("the centre has the agent's scrape of the server, up", value_of(up) == 1, json.dumps(up))

            probe = f'{{site="{SITE}", job="quorvela-tv-probe", instance="http://127.0.0.1:{server_port}/advert.mp4"}}'
            success = wait_for(lambda: centre.query(f"probe_success{probe}"), lambda r: value_of(r) == 1)
            check("the TV-like probe of a file succeeds, seen at the centre", value_of(success) == 1,
                  json.dumps(success) + blackbox.tail())
            status = wait_for(lambda: centre.query(f"probe_http_status_code{probe}"), bool)
            check("the probe's range GET was answered 206", value_of(status) == 206, json.dumps(status))
            length = wait_for(lambda: centre.query(f"probe_http_content_length{probe}"), bool)
            check("the probe got the first KiB, not the file", value_of(length) == 1024, json.dumps(length))
            missing = f'{{site="{SITE}", job="quorvela-tv-probe", instance="http://127.0.0.1:{server_port}/not-there.mp4"}}'
            failed = wait_for(lambda: centre.query(f"probe_http_status_code{missing}"), bool)
            check("the probe of a missing file fails with its 404", value_of(failed) == 404
                  and value_of(centre.query(f"probe_success{missing}")) == 0, json.dumps(failed))

            # The rules, evaluated by the centre after the clinic's series arrived: none in error
            # (a many-to-many match or a bad label would be), and the site's won't-play alert.
            since = centre.now()
            rules = wait_for(centre.rules, lambda rs: rs and all(r.get("lastEvaluation", "")[:19] > since for r in rs))
            broken = [(r["name"], r.get("lastError")) for r in rules or [] if r.get("health") != "ok"]
            check("every rule evaluates on the clinic's series without error", rules and not broken,
                  json.dumps(broken) + centre_process.tail())
            alert = wait_for(lambda: centre.query(f'ALERTS{{alertname="QuorvelaFilesWontPlay", site="{SITE}"}}'), bool)
            check("the site's won't-play alert is pending at the centre (it fires after 30 minutes)",
                  alert and alert[0]["metric"].get("alertstate") == "pending" and "file" not in alert[0]["metric"],
                  json.dumps(alert))

            # The shipped inhibitions: a site that is down says nothing else, a folder not served
            # explains the missing names, a critical alert silences its warning form.
            check("Alertmanager takes the alerts", post_alerts(alertmanager_port) == 200)
            expected = {(labels["alertname"], labels["severity"], labels["site"]): silenced for labels, silenced in POSTED}
            states = wait_for(lambda: alert_states(alertmanager_port), lambda got: got == expected, seconds=30)
            check("Alertmanager silences exactly the alerts its inhibitions name", states == expected,
                  f"{states} {alertmanager.tail()}")
    finally:
        for process in reversed(started):
            process.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
