# SPDX-License-Identifier: MIT
# bash completion for kv6240ctl: its commands, options, the values that an
# option takes from a short list, the parameters of write, and files for
# save and restore.

_kv6240ctl() {
  local cur prev words cword
  _init_completion -n = || return

  local commands="read write address set-address scan monitor save restore"
  local options="--port --address --timeout --retries --pause --rs485 --write-address --from --to --interval --count
    --format --mqtt --topic-prefix --mqtt-credentials --mqtt-ca --mqtt-queue --mqtt-drain-timeout
    --mqtt-keepalive --mqtt-client-id --mqtt-version --mqtt-retain --ha-discovery --stats-interval --check
    --force --json --trace --help --version"
  local parameters="range_max scale offset ad_gain da_max da_min"

  # --name=value: complete the value as after "--name".
  if [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  fi
  case $prev in
    -p | --port)
      # The devices that are there; a pattern that matches none is left out.
      local ports=(COM{1..25} tcp://) device
      for device in /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-id/*; do
        [[ -e $device ]] && ports+=("$device")
      done
      COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur"))
      return
      ;;
    -f | --format)
      COMPREPLY=($(compgen -W "table csv json" -- "$cur"))
      return
      ;;
    --mqtt)
      COMPREPLY=($(compgen -W "mqtt:// mqtts://" -- "$cur"))
      compopt -o nospace
      return
      ;;
    --mqtt-credentials | --mqtt-ca)
      _filedir
      return
      ;;
    --mqtt-version)
      COMPREPLY=($(compgen -W "5 3.1.1" -- "$cur"))
      return
      ;;
    -a | --address | -t | --timeout | --retries | --pause | --write-address | --from | --to | -i | --interval | \
      -c | --count | --topic-prefix | --mqtt-queue | --mqtt-drain-timeout | --mqtt-keepalive | --mqtt-client-id | \
      --stats-interval)
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  # The command is the first word that is neither an option nor its value.
  local i command=
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -p | --port | -a | --address | -t | --timeout | --retries | --pause | --write-address | --from | --to | \
        -i | --interval | -c | --count | -f | --format | --mqtt | --topic-prefix | --mqtt-credentials | \
        --mqtt-ca | --mqtt-queue | --mqtt-drain-timeout | --mqtt-keepalive | --mqtt-client-id | --mqtt-version | \
        --stats-interval)
        ((i++))
        ;;
      -*) ;;
      *)
        command=${words[i]}
        break
        ;;
    esac
  done
  case $command in
    "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    write)
      if ((cword == i + 1)); then COMPREPLY=($(compgen -W "$parameters" -- "$cur")); fi
      ;;
    save | restore) _filedir ;;
  esac
} &&
  complete -F _kv6240ctl kv6240ctl
