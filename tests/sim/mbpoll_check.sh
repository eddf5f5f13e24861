#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An independent Modbus master (mbpoll, built on libmodbus) reads and writes
# the simulated sensor: it must see the same register values the simulator
# sent, and the exception codes for a bad register, a bad function and a bad
# value. Usage: mbpoll_check.sh PATH-OF-kv6240-sim
set -uo pipefail

sim=${1:?usage: mbpoll_check.sh PATH-OF-kv6240-sim}
if ! command -v mbpoll >/dev/null 2>&1; then
  echo "SKIP: mbpoll is not installed (Debian package mbpoll); the check needs it"
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-mbpoll.XXXXXX")
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$sim" --seed 7 --log "$dir/frames.log" >"$dir/ready" 2>"$dir/stderr" &
sim_pid=$!
for _ in $(seq 100); do
  [[ -s "$dir/ready" ]] && break
  sleep 0.05
done
read -r word path <"$dir/ready" || true
if [[ "${word:-}" != ready || -z "${path:-}" ]]; then
  echo "FAIL: kv6240-sim did not say ready: $(cat "$dir/ready" "$dir/stderr")"
  exit 1
fi

# 9600 8N1, RTU, PDU addressing (-0: reference 0 is register 0), one poll.
poll() { mbpoll -m rtu -b 9600 -d 8 -s 1 -P none -0 -1 -o 2 "$@" "$path" 2>&1; }
# The same for a write: VALUE goes after the device.
poll_write() {
  local value=$1
  shift
  mbpoll -m rtu -b 9600 -d 8 -s 1 -P none -0 -1 -o 2 "$@" "$path" "$value" 2>&1
}
# The register values mbpoll printed, in order ("[3]: 	10000" lines).
values() { sed -n 's/^\[[0-9]*\]:[[:space:]]*\([0-9-]*\).*/\1/p' | tr '\n' ' ' | sed 's/ $//'; }
# The register values of the last reply the simulator logged.
logged_values() {
  local bytes
  read -ra bytes <<<"$(grep ' tx ' "$dir/frames.log" | tail -1 | sed 's/.* tx //')"
  local count=$((16#${bytes[2]} / 2)) out=() i
  for ((i = 0; i < count; i++)); do
    out+=($((16#${bytes[3 + 2 * i]} * 256 + 16#${bytes[4 + 2 * i]})))
  done
  echo "${out[*]}"
}
last_tx() { grep ' tx ' "$dir/frames.log" | tail -1 | sed 's/.* tx //'; }

# The eight parameters.
out=$(poll -a 1 -t 4 -r 0 -c 8)
got=$(values <<<"$out")
sent=$(logged_values)
[[ "$got" == "$sent" ]] || fail "mbpoll read \"$got\", the simulator sent \"$sent\""
read -ra regs <<<"$got"
[[ "${regs[*]:2}" == "5000 10000 0 4 4095 400" ]] ||
  fail "the six parameters read \"${regs[*]:2}\", not the factory settings; mbpoll said: $out"

# A register past the eight slots: exception 02.
out=$(poll -a 1 -t 4 -r 5 -c 1)
[[ "$out" == *"Illegal data address"* ]] || fail "register 5: mbpoll said: $out"
[[ "$(last_tx)" == "01 83 02 C0 F1" ]] || fail "register 5: the simulator sent $(last_tx)"

# Read input registers (function 4), which the sensor does not have: exception 01.
out=$(poll -a 1 -t 3 -r 0 -c 1)
[[ "$out" == *"Illegal function"* ]] || fail "function 4: mbpoll said: $out"
[[ "$(last_tx)" == "01 84 01 82 C0" ]] || fail "function 4: the simulator sent $(last_tx)"

# A write of DA maximum (register 0x0A08) and the read-back of slots 6 and 7
# (start address 4 begins at slot 6). mbpoll's RTU mode cannot address 250,
# so the write goes to the sensor's own address, which it also answers.
out=$(poll_write 3000 -a 1 -t 4 -r $((0x0A08)))
[[ "$out" == *"Written 1 references"* ]] || fail "write 3000: mbpoll said: $out"
out=$(poll -a 1 -t 4 -r 4 -c 2)
[[ "$(values <<<"$out")" == "3000 400" ]] || fail "read-back after the write: mbpoll said: $out"

# A value out of range: exception 03, and nothing changes.
out=$(poll_write 5000 -a 1 -t 4 -r $((0x0A08)))
[[ "$out" == *"Illegal data value"* ]] || fail "write 5000: mbpoll said: $out"
out=$(poll -a 1 -t 4 -r 4 -c 2)
[[ "$(values <<<"$out")" == "3000 400" ]] || fail "read-back after the refused write: mbpoll said: $out"

if ((failures > 0)); then
  echo "--- frames seen by the simulator:"
  cat "$dir/frames.log"
  exit 1
fi
echo "mbpoll and kv6240-sim agree"
