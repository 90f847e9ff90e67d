# Sourced by the tests that drive the interactive station under tmux. Needs $socket (the tmux
# server's name), $session and $work; the screen is left in $work/screen.txt.
tmux_() { tmux -u -L "$socket" "$@"; }

# Waits up to 15 s for the screen to contain the fixed string $1.
wait_for() {
  for _ in $(seq 150); do
    tmux_ capture-pane -p -t "$session" >"$work/screen.txt" 2>/dev/null
    grep -qF -- "$1" "$work/screen.txt" && return 0
    sleep 0.1
  done
  return 1
}
