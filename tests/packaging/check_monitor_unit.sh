#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The monitor's unit: the sandbox scores no worse than 2.0 in systemd's own
# review, the exit codes it does not restart on are those kv6240ctl gives
# for refusals, it reaches the tty families of PCs and ARM gateways, and no
# ExecStartPre= (which RestartPreventExitStatus= does not cover) checks the
# configuration: the monitor does, and exits 2.
#
#   check_monitor_unit.sh UNIT KV6240CTL
UNIT=$1 CTL=$2
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$UNIT" "$work/kv6240ctl-monitor@line1.service"

value() { sed -n "s/^$1=//p" "$UNIT"; }

if command -v systemd-analyze >/dev/null; then
  report=$(systemd-analyze security --offline=yes "$work/kv6240ctl-monitor@line1.service" 2>&1) ||
    fail "systemd-analyze security: $report"
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
  [[ -n "$exposure" ]] || fail "no exposure level in: $report"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure is above 2.0"
else
  exposure="(systemd-analyze not installed)"
fi

# kv6240ctl --help names the refusals: 2 the command line or a file, 5 the
# broker's.
help=$("$CTL" --help)
grep -q '2 refused' <<<"$help" || fail "--help does not say what exit status 2 is"
grep -q '5 monitor --mqtt: the broker refused' <<<"$help" || fail "--help does not say what exit status 5 is"
[[ "$(value RestartPreventExitStatus)" == "2 5" ]] ||
  fail "RestartPreventExitStatus is '$(value RestartPreventExitStatus)', not '2 5'"

for family in ttyS ttyUSB ttyACM ttyAMA ttySC ttymxc ttyO; do
  grep -qx "DeviceAllow=char-$family rw" "$UNIT" || fail "no DeviceAllow=char-$family rw"
done
grep -qx 'ReadWritePaths=-/run/lock' "$UNIT" || fail "the serial lock folder is not writable"

[[ -z "$(value ExecStartPre)" ]] || fail "an ExecStartPre= that fails is restarted whatever RestartPreventExitStatus= says"
[[ "$(value ExecStart)" == "/usr/bin/kv6240ctl monitor \$KV6240CTL_OPTIONS" ]] || fail "ExecStart is '$(value ExecStart)'"
echo "unit: exposure $exposure, no restart on 2 5, ARM ttys allowed"
