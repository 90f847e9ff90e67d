# Sourced by the tests that drive the interactive station under tmux. Needs $socket (the tmux
# server's name), $session and $work; the screen is left in $work/screen.txt.
tmux_() { tmux -u -L "$socket" "$@"; }

# await_screen GREP_FORM PATTERN found|lost: captures the screen every 0.1 s for up to 15 s until
# grep GREP_FORM PATTERN (in the C locale) finds it, or no longer does. A key's effect is awaited
# this way, not assumed after a fixed pause, which a busy machine can outlast.
await_screen() {
  local want=$3 now
  for _ in $(seq 150); do
    tmux_ capture-pane -p -t "$session" >"$work/screen.txt" 2>/dev/null
    now=lost
    LC_ALL=C grep -q "$1" -- "$2" "$work/screen.txt" && now=found
    [ "$now" = "$want" ] && return 0
    sleep 0.1
  done
  return 1
}
# The screen shows the fixed string $1.
wait_for() { await_screen -F "$1" found; }
# The screen shows what the extended pattern $1 finds.
wait_for_match() { await_screen -E "$1" found; }
# The screen no longer shows what the basic pattern $1 finds.
wait_without() { await_screen -G "$1" lost; }
