#!/usr/bin/env python3
"""The real window (offscreen) driven as a desktop's media widget drives it.

Run under its own session bus: dbus-run-session -- desktop_e2e.py TAVIK.
A JACK dummy server of its own gives the synthesizer somewhere to play; gdbus
is the client. Every process started here is ended here.
"""
import fcntl
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

TAVIK = sys.argv[1]
MPRIS = ["--dest", "org.mpris.MediaPlayer2.tavik", "--object-path", "/org/mpris/MediaPlayer2"]
PLAYER = "org.mpris.MediaPlayer2.Player"


def song(name, key, ticks=7200):
    """A one-track song named name: one note of ticks at 96 a quarter; 7200 last 37.5 s
    at the player's tempo, so that no song ends while the test runs."""
    length = bytes([0x80 | ticks >> 7, ticks & 0x7F]) if ticks > 0x7F else bytes([ticks])
    events = (b"\x00\xff\x03" + bytes([len(name)]) + name + bytes([0x00, 0x90, key, 0x64]) +
              length + bytes([0x80, key, 0x00, 0x00, 0xFF, 0x2F, 0x00]))
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) +
            b"MTrk" + struct.pack(">I", len(events)) + events)


def hold_jack_name():
    """A name of the tests' small pool of JACK server names and its lock: JACK's
    table of eight servers takes an entry whose server was killed back only for
    a server of the same name (tests/sound/devices/jack_fixture.cpp)."""
    folder = os.path.join(os.environ.get("TMPDIR") or "/tmp", "tavik-jack-names")
    os.makedirs(folder, exist_ok=True)
    for _ in range(600):
        for n in range(6):
            fd = os.open(os.path.join(folder, "%d.lock" % n), os.O_RDWR | os.O_CREAT, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return "tavik_pool_%d" % n, fd
            except OSError:
                os.close(fd)
        time.sleep(0.1)
    return "tavik_desktop_%d" % os.getpid(), None


def gdbus(*args):
    done = subprocess.run(["gdbus", "call", "--session", *MPRIS, "--method", *args],
                          capture_output=True, text=True, timeout=20)
    return done.stdout.strip() if done.returncode == 0 else "error: " + done.stderr.strip()


def get(prop):
    return gdbus("org.freedesktop.DBus.Properties.Get", PLAYER, prop)


def until(what, check, seconds=15):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.1)
    raise AssertionError(what)


def main():
    work = tempfile.mkdtemp(prefix="tavik-desktop-")
    jack_name, jack_lock = hold_jack_name()
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=work, QT_QPA_PLATFORM="offscreen",
               JACK_DEFAULT_SERVER=jack_name)
    os.makedirs(os.path.join(work, "config", "Velmar"))
    with open(os.path.join(work, "config", "Velmar", "Tavik.ini"), "w") as ini:
        ini.write("[Synth]\nAudioDriver=jack\n")
    songs = []
    for name, key in ((b"First Song", 60), (b"Second Song", 64), (b"Third Song", 67)):
        path = os.path.join(work, name.decode().replace(" ", "_") + ".mid")
        with open(path, "wb") as f:
            f.write(song(name, key))
        songs.append(path)
    short = []
    for name, key in ((b"Short One", 60), (b"Short Two", 64)):
        path = os.path.join(work, name.decode().replace(" ", "_") + ".mid")
        with open(path, "wb") as f:
            f.write(song(name, key, 240))  # 1.25 s
        short.append(path)
    url = lambda path: "'file://%s'" % path

    started = []
    log = open(os.path.join(work, "tavik.log"), "w")
    try:
        jack = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000",
                                 "-p", "1024"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL,
                                pass_fds=() if jack_lock is None else (jack_lock,))
        started.append(jack)
        # jack_wait's status is 0 either way: its words tell.
        until("no JACK server", lambda: subprocess.run(
            ["jack_wait", "-c"], env=env, capture_output=True, text=True).stdout.strip() == "running")
        window = subprocess.Popen([TAVIK, songs[0], songs[1]], env=env, cwd=work,
                                  stdout=log, stderr=subprocess.STDOUT)
        started.append(window)
        until("the window never played", lambda: get("PlaybackStatus") == "(<'Playing'>,)")

        metadata = get("Metadata")
        for part in ("'xesam:title': <'First Song'>", "'mpris:length': <int64 37500000>",
                     "'xesam:url': <%s>" % url(songs[0])):
            assert part in metadata, metadata
        assert get("CanGoNext") == "(<true>,)", get("CanGoNext")

        gdbus(PLAYER + ".Pause")
        until("Pause", lambda: get("PlaybackStatus") == "(<'Paused'>,)")
        gdbus(PLAYER + ".Next")  # held paused at the next song's start
        until("Next while paused", lambda: "Second Song" in get("Metadata"))
        assert get("PlaybackStatus") == "(<'Paused'>,)", get("PlaybackStatus")
        gdbus(PLAYER + ".PlayPause")
        until("PlayPause", lambda: get("PlaybackStatus") == "(<'Playing'>,)")
        gdbus(PLAYER + ".Previous")
        until("Previous", lambda: "First Song" in get("Metadata"))

        gdbus("org.freedesktop.DBus.Properties.Set", PLAYER, "Rate", "<0.5>")
        until("Rate", lambda: get("Rate") == "(<0.5>,)")
        gdbus("org.freedesktop.DBus.Properties.Set", PLAYER, "Rate", "<0.0>")
        until("Rate 0 pauses", lambda: get("PlaybackStatus") == "(<'Paused'>,)")
        gdbus(PLAYER + ".Play")
        until("Play resumes", lambda: get("PlaybackStatus") == "(<'Playing'>,)")
        gdbus("org.freedesktop.DBus.Properties.Set", PLAYER, "Volume", "<0.5>")
        until("Volume", lambda: get("Volume") == "(<0.5>,)")

        # A second launch hands its file over and ends; the window plays it alone.
        second = subprocess.run([TAVIK, os.path.basename(songs[2])], env=env, cwd=work,
                                capture_output=True, text=True, timeout=20)
        assert second.returncode == 0, second.stderr
        until("the second launch's file", lambda: "Third Song" in get("Metadata"))
        assert get("LoopStatus") == "(<'Playlist'>,)", get("LoopStatus")  # one entry wraps
        bare = subprocess.run([TAVIK], env=env, cwd=work, capture_output=True, timeout=20)
        assert bare.returncode == 0, bare.stderr
        # The headless modes neither hand over nor take the name.
        dump = subprocess.run([TAVIK, "--dump", songs[0]], env=env, capture_output=True,
                              text=True, timeout=20)
        assert dump.returncode == 0 and " 90 3C 64" in dump.stdout, dump.stderr
        assert "Third Song" in get("Metadata")

        # A pipe is read by its own start, which opens a window of its own.
        with open(songs[0], "rb") as data:
            piped = subprocess.Popen([TAVIK, "/dev/stdin"], env=env, cwd=work, stdin=data,
                                     stdout=log, stderr=subprocess.STDOUT)
        started.append(piped)
        time.sleep(3)
        assert piped.poll() is None, "the piped start did not open a window of its own"
        assert "Third Song" in get("Metadata"), get("Metadata")
        piped.terminate()
        assert piped.wait(timeout=15) == 0, piped.returncode

        # A window too busy to answer in time: the later start opens its own,
        # and the busy one, once awake, leaves the request alone.
        window.send_signal(signal.SIGSTOP)
        late = subprocess.Popen([TAVIK, songs[0]], env=env, cwd=work, stdout=log,
                                stderr=subprocess.STDOUT)
        started.append(late)
        time.sleep(12)
        window.send_signal(signal.SIGCONT)
        assert late.poll() is None, "the later start did not open a window of its own"
        time.sleep(2)
        assert "Third Song" in get("Metadata"), "two windows play: " + get("Metadata")
        late.terminate()
        assert late.wait(timeout=15) == 0, late.returncode

        # Repeat off and shuffled: a list of two plays each once from its first,
        # then stops. Both are stored at once.
        gdbus("org.freedesktop.DBus.Properties.Set", PLAYER, "LoopStatus", "<'None'>")
        gdbus("org.freedesktop.DBus.Properties.Set", PLAYER, "Shuffle", "<true>")
        assert get("LoopStatus") == "(<'None'>,)", get("LoopStatus")
        assert get("Shuffle") == "(<true>,)", get("Shuffle")
        with open(os.path.join(work, "config", "Velmar", "Tavik.ini")) as ini:
            stored = ini.read()
        assert "Repeat=Off" in stored and "Shuffle=1" in stored, stored
        handed = subprocess.run([TAVIK, short[0], short[1]], env=env, cwd=work,
                                capture_output=True, text=True, timeout=20)
        assert handed.returncode == 0, handed.stderr
        until("the second song", lambda: "Short Two" in get("Metadata"))
        until("a stop at the list's end", lambda: get("PlaybackStatus") == "(<'Stopped'>,)")
        time.sleep(2)  # long enough for the first song to have come round again
        assert get("PlaybackStatus") == "(<'Stopped'>,)", get("PlaybackStatus")
        assert "Short Two" in get("Metadata"), get("Metadata")
        for prop, value in (("Rate", "<'fast'>"), ("LoopStatus", "<'Bogus'>")):
            refused = gdbus("org.freedesktop.DBus.Properties.Set", PLAYER, prop, value)
            assert "org.freedesktop.DBus.Error.InvalidArgs" in refused, refused

        gdbus("org.mpris.MediaPlayer2.Quit")
        window.wait(timeout=15)
        assert window.returncode == 0, window.returncode

        # A signal to end at any moment of start-up ends it, and leaves the
        # bus name free for the next start.
        stops = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
        for n, delay in enumerate([0, 0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.45, 0.7, 1.0]):
            early = subprocess.Popen([TAVIK, songs[0]], env=env, cwd=work, stdout=log,
                                     stderr=subprocess.STDOUT)
            started.append(early)
            time.sleep(delay)
            early.send_signal(stops[n % 3])
            try:
                early.wait(timeout=15)
            except subprocess.TimeoutExpired:
                raise AssertionError("a signal %.2f s into start-up did not end it" % delay)
        owner = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.NameHasOwner", "org.velmar.Tavik"],
                               capture_output=True, text=True, timeout=20).stdout.strip()
        assert owner == "(false,)", "the bus name is still held: " + owner
        print("desktop_e2e: all steps passed")
    except AssertionError as failure:
        log.flush()
        with open(log.name) as f:
            sys.exit("desktop_e2e: %s\n--- tavik's output ---\n%s" % (failure, f.read()))
    finally:
        # Asked to end, not killed: a JACK server killed keeps its place in
        # JACK's small table of servers.
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


main()
