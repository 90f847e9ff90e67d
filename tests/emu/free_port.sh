# Ports for tipctl-emu --gdb in the tests (sourced). The kernel may give a port picked here to
# any program on the machine before the emulator binds it, so a run that finds its port taken is
# run again on another one.

# A port that no program on the machine holds now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# on_free_port LOG COMMAND [ARG...]: runs COMMAND with each @PORT@ in its arguments replaced by a
# free port, its output in LOG, again on another port (five times in all) while the port was
# taken before the emulator could listen on it; returns COMMAND's status.
on_free_port() {
  local log=$1 status=0 port arg args
  shift
  for _ in 1 2 3 4 5; do
    port=$(free_port) args=()
    for arg in "$@"; do args+=("${arg//@PORT@/$port}"); done
    "${args[@]}" >"$log" 2>&1
    status=$?
    grep -q "Address already in use" "$log" || break
  done
  return $status
}
