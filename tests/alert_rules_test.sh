#!/usr/bin/env bash
# The shipped monitoring files as Prometheus's own tool reads them: the alert rules are valid and
# their unit tests pass (each alert fires when it should and stays silent when it should not), and
# the many-sites scrape configuration, with the rules it loads, is a valid configuration.
# Usage: alert_rules_test.sh <folder of the alert rules>
set -euo pipefail
cd "$1"
promtool check rules quorvela-alerts.yml
promtool test rules quorvela-alerts.test.yml
promtool check config quorvela-sites.yml
