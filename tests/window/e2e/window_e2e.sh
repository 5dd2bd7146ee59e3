#!/bin/bash
# The player as a user meets it, on a real X server: Xvfb with icewm (which
# has a tray), a JACK dummy server as the only sound server, a session bus
# (the caller runs it under dbus-run-session), and the real tavik binary driven
# with xdotool, with no settings to begin with.
#   window_e2e.sh TAVIK GRAB_SCREEN SONG SHORT_SONG OUTDIR
# Screenshots are left in OUTDIR. Every process started here is ended here.
set -u

TAVIK=$1 GRAB=$2 SONG=$3 SHORT=$4 OUT=$5
mkdir -p "$OUT"
source "$(dirname "$0")/../../support/session.sh"

fail() {
  echo "window_e2e: $*" >&2
  "$GRAB" "$OUT/failure.png" >/dev/null 2>&1
  exit 1
}

running() { [[ -e /proc/$1/stat ]] && ! grep -qE '^[0-9]+ \(.*\) Z' "/proc/$1/stat"; }
stopped() { ! running "$1"; }

export HOME=$WORK XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK
hold_jack_name
# No PulseAudio or PipeWire server, and none started on demand: the
# synthesizer has to find the JACK server by itself.
printf 'autospawn = no\n' >"$WORK/pulse-client.conf"
export PULSE_CLIENTCONFIG=$WORK/pulse-client.conf PULSE_SERVER=unix:$WORK/no-pulse
export PIPEWIRE_REMOTE=$WORK/no-pipewire
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

for n in $(seq 90 199); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  xvfb=$!
  export DISPLAY=:$n
  if until_ok 10 xdotool getdisplaygeometry; then PIDS+=("$xvfb"); break; fi
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  unset DISPLAY
done
[[ -n "${DISPLAY:-}" ]] || fail "no X display could be started"

icewm >"$WORK/icewm.log" 2>&1 & PIDS+=($!)
icewmbg >/dev/null 2>&1 & PIDS+=($!)
start_jackd 48000
until_ok 10 xdotool search --class icewm || sleep 2  # the window manager's own windows
sleep 1

INI=$XDG_CONFIG_HOME/Velmar/Tavik.ini

pixel() { "$GRAB" "$WORK/pixel.png" "$1" "$2" 2>/dev/null; }
tray_icon() { xdotool search --onlyvisible --class tavik | while read -r w; do
    [[ "$(xdotool getwindowgeometry "$w")" =~ Geometry:\ ([0-9]+)x ]] &&
      ((BASH_REMATCH[1] <= 64)) && echo "$w"; done | head -1; }
has_tray_icon() { [[ -n "$(tray_icon)" ]]; }
no_tray_icon() { ! has_tray_icon; }
visible_named() { xdotool search --onlyvisible --name "$1"; }
hidden_named() { ! visible_named "$1"; }
popup_open() { (($(xdotool search --onlyvisible --class tavik | wc -l) > $1)); }
# Chooses item N from the end (1 = the last) of the popup that is open: the
# items above them are enabled or not as the player stands, and the keys skip
# the disabled ones.
choose() { local keys=(); for ((i = 0; i < $1; i++)); do keys+=(Up); done
  xdotool key "${keys[@]}" Return; }
TASK=2 END=1
start_tavik() { "$TAVIK" "$@" >>"$WORK/tavik.log" 2>&1 & TAVIK_PID=$!; PIDS+=("$TAVIK_PID"); }
stored() { grep -E "^$1=" "$INI" | cut -d= -f2-; }
stored_is() { [[ "$(stored "$1")" == "$2" ]]; }
# A right press on the tray icon until its menu opens: a busy tray may still
# be placing an icon it has just shown when the first press arrives.
tray_menu() { local try; for try in 1 2 3; do
    xdotool mousemove --window "$(tray_icon)" 8 8 click 3
    until_ok 3 popup_open 1 && return 0; done; return 1; }
# What the window manager offers for window $1: moving, closing and
# minimizing, but no resizing and no maximizing.
offers() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS; }
fixed_frame() { local a; a=$(offers "$1")
  [[ "$a" == *_MOVE* && "$a" == *_CLOSE* && "$a" == *_MINIMIZE* && "$a" != *_RESIZE* &&
     "$a" != *_MAXIMIZE* ]]; }
# The player's state as the desktop's media controls read it.
playback() { gdbus call --session --dest org.mpris.MediaPlayer2.tavik \
    --object-path /org/mpris/MediaPlayer2 --method org.freedesktop.DBus.Properties.Get \
    org.mpris.MediaPlayer2.Player PlaybackStatus 2>&1; }
playback_is() { [[ "$(playback)" == "(<'$1'>,)" ]]; }
synth_ports() { jack_lsp | grep '^Tavik:'; }
has_synth_ports() { (($(synth_ports | wc -l) == 2)); }
connected() { jack_lsp -c "$1" | grep -qx "   $2"; }
# The synthesizer's ports, and the connection the test made to LEFT, are still there.
kept_through() {
  has_synth_ports || fail "the synthesizer's ports went with $1: $(jack_lsp)"
  connected "$LEFT" system:playback_2 || fail "the connection to $LEFT went with $1: $(jack_lsp -c)"
}

# --- first run: a song, no stored settings ---
# The client area's place, where the window will come (centred), before it is there.
CX=351 CY=343
read -r r g b < <(pixel $((CX + 61)) $((CY + 36)))
start_tavik "$SONG"
until_ok 15 visible_named "^TavikPlay ->$SONG\$" || fail "no window with the playing caption"
W=$(visible_named "^TavikPlay ->")
GEOM=$(xdotool getwindowgeometry "$W")
[[ "$GEOM" == *"Position: $CX,$CY "* && "$GEOM" == *"Geometry: 320x80"* ]] ||
  fail "client area not 320x80 at the centre: $GEOM"
until_ok 10 has_synth_ports || fail "the synthesizer has no pair of JACK ports under Tavik: $(jack_lsp)"
# Space right after start-up pauses: the focus is on Play, not in the device list's text.
xdotool windowactivate --sync "$W" key space
until_ok 5 playback_is Paused || fail "Space right after start-up did not pause: $(playback)"
xdotool key space
until_ok 5 playback_is Playing || fail "Space did not resume: $(playback)"
sleep 1
"$GRAB" "$OUT/window.png" $((CX - 10)) $((CY - 30)) 340 120 >/dev/null 2>&1
"$GRAB" "$OUT/screen.png" >/dev/null 2>&1
# The background is the screen that was under the client area, tinted.
# Green to 70 %, halves to the even neighbour.
q=$((g * 7 / 10)) rest=$((g * 7 % 10))
((rest > 5 || (rest == 5 && q % 2 == 1))) && q=$((q + 1))
want="$((r / 2)) $q $((b / 2))"
got=$(pixel $((CX + 61)) $((CY + 36)))
[[ "$got" == "$want" ]] || fail "backdrop pixel is $got, the tint of $r $g $b is $want"

xdotool mousemove --window "$W" 32 66 click 1                        # Stop
until_ok 5 visible_named '^Tavik$' || fail "Stop did not give the idle caption"
xdotool mousemove --window "$W" 32 45 click 1                        # Play
until_ok 5 visible_named "^TavikPlay ->$SONG\$" || fail "Play did not start the song again"

xdotool mousemove --window "$W" 140 46 click 3                       # on a label: no menu
sleep 0.5
popup_open 1 && fail "a right click on a label opened a menu"
xdotool mousemove --window "$W" 61 45 click 3                        # on the surface
until_ok 5 popup_open 1 || fail "a right click on the surface opened no menu"
"$GRAB" "$OUT/menu.png" >/dev/null 2>&1
# Repeat, from the top: Play, Pause, Stop, then Repeat (Previous and Next
# are disabled with one entry); its submenu opens on Off.
xdotool key Down Down Down Down Right
sleep 0.5
"$GRAB" "$OUT/repeat_menu.png" >/dev/null 2>&1
xdotool key Down Return                                              # One
until_ok 5 stored_is Repeat One || fail "Repeat One was not stored: $(cat "$INI")"
playback_is Playing || fail "choosing Repeat One stopped the song: $(playback)"
# The media controls' LoopStatus is the same state: back to the wrap-around.
gdbus call --session --dest org.mpris.MediaPlayer2.tavik --object-path /org/mpris/MediaPlayer2 \
  --method org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player LoopStatus \
  "<'Playlist'>" >/dev/null
until_ok 5 stored_is Repeat All || fail "LoopStatus Playlist was not stored: $(cat "$INI")"
xdotool mousemove --window "$W" 61 45 click 3
until_ok 5 popup_open 1 || fail "the menu did not open again"
choose $TASK                                                             # Task Tray Change
until_ok 5 hidden_named '^TavikPlay' || fail "the window did not go into the tray"
until_ok 5 has_tray_icon || fail "no tray icon"
"$GRAB" "$OUT/tray.png" 780 730 244 38 >/dev/null 2>&1

tray_menu || fail "a right press on the tray icon opened no menu"
choose $TASK
until_ok 5 visible_named '^TavikPlay' || fail "the window did not come back from the tray"
until_ok 5 no_tray_icon || fail "the tray icon stayed"

W=$(visible_named "^TavikPlay ->")
xdotool windowactivate --sync "$W" && xdotool key --clearmodifiers alt+F4   # the close box's way
until_ok 10 stopped "$TAVIK_PID" || fail "closing did not end the program"
[[ "$(stored DeviceType)" == 1 && "$(stored WindowView)" == 0 &&
   "$(stored LastFolder)" == "$(dirname "$TAVIK")/" && -n "$(grep -E '^LastPlayFile=$' "$INI")" ]] ||
  fail "stored settings after closing: $(cat "$INI")"

# --- second run: into the tray, closed from the tray's menu ---
start_tavik "$SONG"
until_ok 15 visible_named '^TavikPlay' || fail "no window on the second run"
W=$(visible_named "^TavikPlay ->")
xdotool mousemove --window "$W" 61 45 click 3
until_ok 5 popup_open 1 || fail "no menu on the second run"
choose $TASK
until_ok 5 has_tray_icon || fail "no tray icon on the second run"
tray_menu || fail "no menu from the tray icon on the second run"
choose $END                                                             # End Program
until_ok 10 stopped "$TAVIK_PID" || fail "End Program did not end the program"
[[ "$(stored WindowView)" == 1 ]] || fail "closing in the tray stored $(stored WindowView)"

# --- third run: starts in the tray ---
start_tavik "$SONG"
until_ok 15 has_tray_icon || fail "a tray start shows no tray icon"
sleep 1
visible_named '^Tavik' && fail "a tray start showed the window"
xdotool mousemove --window "$(tray_icon)" 8 8 click 1                # left press: the tempo menu
until_ok 5 popup_open 1 || fail "a left press on the tray icon opened no menu"
"$GRAB" "$OUT/tempo_menu.png" 700 600 324 168 >/dev/null 2>&1
xdotool key Escape
tray_menu || fail "no menu from the tray icon on the third run"
choose $END
until_ok 10 stopped "$TAVIK_PID" || fail "End Program did not end the third run"
# --- fourth run: a signal to end closes the window properly ---
start_tavik "$SONG"
until_ok 15 has_tray_icon || fail "no tray start on the fourth run"
sed -i 's/^WindowView=.*/WindowView=0/' "$INI"
kill -TERM "$TAVIK_PID"
until_ok 10 stopped "$TAVIK_PID" || fail "SIGTERM did not end the program"
[[ "$(stored WindowView)" == 1 ]] || fail "SIGTERM's shut-down stored WindowView $(stored WindowView)"

# --- fifth run: a new JACK MIDI input takes a place before the stored device ---
sed -i 's/^WindowView=.*/WindowView=0/' "$INI"
[[ "$(stored DeviceName)" == "Tavik Synthesizer" ]] || fail "the device's name was not stored: $(cat "$INI")"
jack_midi_dump >/dev/null 2>&1 & PIDS+=($!)
until_ok 10 bash -c 'jack_lsp | grep -q "^midi-mon.*:input$"' || fail "the test's JACK client made no MIDI input"
start_tavik "$SONG"
until_ok 15 visible_named "^TavikPlay ->$SONG\$" || fail "no playing window on the fifth run"
W=$(visible_named "^TavikPlay ->")
xdotool windowactivate --sync "$W" && xdotool key --clearmodifiers alt+F4
until_ok 10 stopped "$TAVIK_PID" || fail "closing did not end the fifth run"
[[ "$(stored DeviceType)" == 2 && "$(stored DeviceName)" == "Tavik Synthesizer" ]] ||
  fail "the stored name did not bring back the synthesizer: $(cat "$INI")"

# --- sixth run: a bad file tells why; a double click on the tray icon restores ---
BAD=$WORK/not_a_song.mid
printf 'RIFF\0\0\0\0WAVE' >"$BAD"
start_tavik "$BAD"
until_ok 15 visible_named '^Tavik$' || fail "a bad file did not leave the idle caption"
until_ok 5 grep -q "Frm_Main::PlayResult: $BAD: MIDIファイルではありません" "$WORK/tavik.log" ||
  fail "a bad file's reason is not on stderr: $(tail -3 "$WORK/tavik.log")"
W=$(visible_named '^Tavik$')
"$GRAB" "$OUT/failure_shown.png" $((CX - 10)) $((CY - 30)) 340 120 >/dev/null 2>&1
[[ "$(xprop -id "$W" WM_NORMAL_HINTS)" == *"minimum size: 320 by 80"*"maximum size: 320 by 80"* ]] ||
  fail "the window does not tell the window manager its fixed size: $(xprop -id "$W" WM_NORMAL_HINTS)"
until_ok 5 fixed_frame "$W" || fail "the window manager offers $(offers "$W")"
xdotool mousemove --window "$W" 61 45 click 3
until_ok 5 popup_open 1 || fail "no menu on the sixth run"
choose $TASK
until_ok 5 has_tray_icon || fail "no tray icon on the sixth run"
xdotool mousemove --window "$(tray_icon)" 8 8 click --repeat 2 --delay 60 1
until_ok 5 visible_named '^Tavik$' || fail "a double click on the tray icon did not restore the window"
until_ok 5 no_tray_icon || fail "the tray icon stayed after the double click"
sleep 1
popup_open 1 && fail "the double click opened the tempo menu too"
W=$(visible_named '^Tavik$')
until_ok 5 fixed_frame "$W" || fail "back from the tray, the window manager offers $(offers "$W")"
xdotool windowactivate --sync "$W" && xdotool key --clearmodifiers alt+F4
until_ok 10 stopped "$TAVIK_PID" || fail "closing did not end the sixth run"

# --- seventh run: song changes keep the JACK client and a connection made to it ---
# Next leaves the long song for the short one, whose end goes on to the third.
[[ -z "$(stored AudioDriver)" ]] || fail "an audio driver was stored: $(cat "$INI")"
start_tavik "$SONG" "$SHORT" "$SONG"
until_ok 15 visible_named "^TavikPlay ->$SONG\$" || fail "no window playing the playlist"
until_ok 10 has_synth_ports || fail "no synthesizer ports for the playlist: $(jack_lsp)"
LEFT=$(synth_ports | head -1)
connected "$LEFT" system:playback_2 && fail "$LEFT is already connected to system:playback_2"
jack_connect "$LEFT" system:playback_2 || fail "could not connect $LEFT to system:playback_2"
W=$(visible_named "^TavikPlay ->")
xdotool windowactivate --sync "$W" && xdotool key --clearmodifiers Next
until_ok 5 visible_named "^TavikPlay ->$SHORT\$" || fail "Next did not go on to the second song"
kept_through "Next"
until_ok 15 visible_named "^TavikPlay ->$SONG\$" || fail "the short song's end did not start the third"
kept_through "the end of a song"
jack_lsp | grep -q '^fluidsynth' && fail "a JACK client of FluidSynth's own name: $(jack_lsp)"
W=$(visible_named "^TavikPlay ->")
xdotool windowactivate --sync "$W" && xdotool key --clearmodifiers alt+F4
until_ok 10 stopped "$TAVIK_PID" || fail "closing did not end the seventh run"

echo "window_e2e: all steps passed; screenshots in $OUT"
