#!/usr/bin/env bash
# The shipped monitoring files as the tools that load them read them: the alert rules are valid and
# their unit tests pass (each alert fires when it should and stays silent when it should not); the
# group's configuration, a clinic's agent and the blackbox module are valid; the VPN scrape job,
# merged into a Prometheus configuration with the defaults (15 s interval, 10 s timeout), is still
# valid; and Alertmanager accepts its configuration and sends pages and tickets where it says.
# Usage: alert_rules_test.sh <folder of the alert rules>
set -euo pipefail
cd "$1"
promtool check rules quorvela-alerts.yml
promtool test rules quorvela-alerts.test.yml
promtool check config quorvela-sites.yml
promtool check config quorvela-centre.yml
promtool check config --agent quorvela-site-agent.yml
prometheus-blackbox-exporter --config.check --config.file=quorvela-blackbox.yml 2>&1 |
  { ! grep -E 'level=(warn|error)'; }
amtool check-config alertmanager.yml

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The group's own prometheus.yml, as Prometheus ships it, with the scrape jobs and rules merged in.
cp quorvela-alerts.yml "$work/"
{
  cat <<'DEFAULT'
global:
  scrape_interval: 15s
  scrape_timeout: 10s
  evaluation_interval: 15s
rule_files:
  - quorvela-alerts.yml
scrape_configs:
  - job_name: prometheus
    static_configs:
      - targets: ["localhost:9090"]
DEFAULT
  sed -n '/^scrape_configs:/,$p' quorvela-sites.yml | tail -n +2
} >"$work/prometheus.yml"
grep -q 'job_name: quorvela-media-server' "$work/prometheus.yml"
promtool check config "$work/prometheus.yml"

# Where Alertmanager sends each severity: every alert the rules define has one.
route() {
  amtool config routes test --config.file=alertmanager.yml "$@" 2>/dev/null
}
[ "$(route severity=critical site=north alertname=QuorvelaFolderNotServed)" = quorvela-pager ]
[ "$(route severity=warning site=north alertname=QuorvelaServerDown)" = quorvela-tickets ]
severities=$(sed -n 's/^ *severity: //p' quorvela-alerts.yml | sort -u | tr '\n' ' ')
[ "$severities" = "critical warning " ] || { echo "alert_rules_test: unrouted severities: $severities" >&2; exit 1; }
echo "alert_rules_test: all checks passed"
