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

# Waits up to 15 s for the screen to show what grep's extended pattern $1 finds (in the C locale).
wait_for_match() {
  for _ in $(seq 150); do
    tmux_ capture-pane -p -t "$session" >"$work/screen.txt" 2>/dev/null
    LC_ALL=C grep -qE -- "$1" "$work/screen.txt" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to 15 s for the screen to lose what grep's pattern $1 finds (in the C locale): a key's
# effect is awaited, not assumed after a fixed pause, which a busy machine can outlast.
wait_without() {
  for _ in $(seq 150); do
    tmux_ capture-pane -p -t "$session" >"$work/screen.txt" 2>/dev/null
    LC_ALL=C grep -q -- "$1" "$work/screen.txt" || return 0
    sleep 0.1
  done
  return 1
}
