#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_includes.sh finds the includes it is there for: each row below adds
# one include against the rules to a small tree that keeps them, and the
# check must fail naming it; the tree itself must pass.
#
#   check_includes_faults.sh CHECK_SCRIPT
set -uo pipefail
CHECK=${1:?usage: check_includes_faults.sh CHECK_SCRIPT}

work=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-includes.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# A tree that keeps the rules, every room using what it may.
make_tree() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"/{protocol,serial,line,window,controller,monitor,app,cli/commands,sim}
  printf '#include <cstdint>\n#include "protocol/crc16.h"\n' >"$dir/protocol/crc16.cpp"
  printf '#include <QString>\n#include <unistd.h>\n#include "protocol/line_format.h"\n' >"$dir/serial/serial_comm.cpp"
  printf '#include "serial/line_port.h"\n#include "protocol/reply_check.h"\n' >"$dir/line/line_master.cpp"
  printf '#include "protocol/parameters.h"\n' >"$dir/window/frm_main.cpp"
  printf '#include "window/frm_main.h"\n#include "line/line_master.h"\n' >"$dir/controller/main_controller.cpp"
  printf '#include "line/line_events.h"\n#include "protocol/modbus.h"\n' >"$dir/monitor/frame_record.h"
  printf '#include "controller/main_controller.h"\n#include "monitor/monitor_window.h"\n' >"$dir/app/tool_assembly.cpp"
  printf '#include "cli/link.h"\n#include "line/line_clock.h"\n' >"$dir/cli/commands/session.h"
  printf '#include <termios.h>\n#include "protocol/crc16.h"\n' >"$dir/sim/main.cpp"
}

# name | file the row adds to | the line it adds | what the report must say
rows=(
  'monitor reaches into the controller|monitor/frame_record.h|#include "controller/main_controller.h"|monitor/frame_record.h:3: monitor/ includes controller/'
  'the controller reaches into the monitor|controller/main_controller.cpp|#include "monitor/line_monitor.h"|controller/main_controller.cpp:3: controller/ includes monitor/'
  'an include written with blanks|controller/main_controller.cpp|  #  include "monitor/line_monitor.h"|controller/ includes monitor/'
  'an include in angle brackets|monitor/frame_record.h|#include <controller/poll_timer.h>|monitor/ includes controller/'
  'a command below cli/ reaches into the monitor|cli/commands/session.h|#include "monitor/frame_record.h"|cli/commands/session.h:3: cli/ includes monitor/'
  'the window holds logic of the controller|window/frm_main.cpp|#include "controller/message_boxes.h"|window/ includes controller/'
  'the line master reaches up to its user|line/line_master.cpp|#include "controller/main_controller.h"|line/ includes controller/'
  'the codec uses the serial component|protocol/crc16.cpp|#include "serial/line_settings.h"|protocol/ includes serial/'
  'the codec uses a Qt class|protocol/crc16.cpp|#include <QByteArray>|protocol/ includes a Qt header'
  'the codec uses a Qt module header|protocol/crc16.cpp|#include <QtCore/qglobal.h>|protocol/ includes a Qt header'
  'the codec does I/O through POSIX|protocol/crc16.cpp|#include <unistd.h>|protocol/ includes a POSIX header'
  'the codec uses a system header below sys/|protocol/crc16.cpp|#include <sys/ioctl.h>|protocol/ includes a POSIX header'
)

make_tree "$work/tree"
"$CHECK" "$work/tree" >"$work/out" || { cat "$work/out"; fail "the tree that keeps the rules does not pass"; }

for row in "${rows[@]}"; do
  IFS='|' read -r name file added expected <<<"$row"
  make_tree "$work/tree"
  printf '%s\n' "$added" >>"$work/tree/$file"
  if "$CHECK" "$work/tree" >"$work/out"; then
    fail "$name: the check passed"
  fi
  grep -qF -- "$expected" "$work/out" || { cat "$work/out"; fail "$name: the report does not say \"$expected\""; }
done
echo "every planted include was found"
