# Helpers of the engine scripts: run the engine in the background and wait
# for what it prints or logs, or for its end, rather than for a fixed time.
# A wait gives up only after a long cap (a hung engine), never because the
# machine is slow.

wait_cap_tenths=1800 # three minutes

# start_engine <stdout file> <exe> [args...]: sets engine_pid.
start_engine() {
  local out="$1"
  shift
  # Emptied before the engine starts, so no wait reads a previous run's lines.
  : > "$out"
  "$@" >> "$out" 2>&1 &
  engine_pid=$!
}

# wait_for <file> <extended regex>: true once a line of the file matches;
# false when the engine ended without it or the cap passed.
wait_for() {
  local file="$1" pattern="$2" i
  for ((i = 0; i < wait_cap_tenths; i++)); do
    grep -q -E "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$engine_pid" 2>/dev/null || { grep -q -E "$pattern" "$file" 2>/dev/null; return; }
    sleep 0.1
  done
  return 1
}

# wait_exit: waits for the engine to end by itself and sets status; false
# (the engine then stopped with SIGKILL) when it is still running at the cap.
wait_exit() {
  local i
  for ((i = 0; i < wait_cap_tenths; i++)); do
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$engine_pid" 2>/dev/null; then
    kill -KILL "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
    return 1
  fi
  status=0
  wait "$engine_pid" || status=$?
  return 0
}

# stop_engine: asks the engine to quit with SIGINT and waits for its end.
stop_engine() {
  kill -INT "$engine_pid" 2> /dev/null || true
  wait_exit
}

# start_xvfb <folder> [Xvfb options...]: a private Xvfb on a display number
# it picks, which it writes into <folder>/display once it takes clients;
# sets xvfb_pid and exports DISPLAY. The calling script's fail ends the run
# when the server does not start.
start_xvfb() {
  local folder="$1" i
  shift
  Xvfb -displayfd 3 -screen 0 1920x1080x24 "$@" -nolisten tcp 3> "$folder/display" 2> "$folder/xvfb.txt" &
  xvfb_pid=$!
  for ((i = 0; i < wait_cap_tenths; i++)); do
    [ -s "$folder/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$folder/xvfb.txt")"
    sleep 0.1
  done
  export DISPLAY=":$(head -1 "$folder/display")"
}
