#!/usr/bin/env python3
"""The real window (offscreen) against its settings file, as a user meets it.

settings_e2e.py TAVIK runs: two runs over a hand-commented file, and an edit
made while the window runs; every setting and comment must stay.
settings_e2e.py TAVIK --full-disk closes the window on a full disk: a small
tmpfs of its own, mounted in a private mount namespace (unshare), so nothing
outside this process sees it and it is gone when the test ends. The previous
file must stay byte for byte and the window must say once why it could not
write. Exits 77 (skipped) where no mount namespace can be made.

Each window gets no session bus (no hand-over to a window running elsewhere)
and an audio driver that never opens (no sound), and a file that is no song:
its failure on stderr tells that the window has read its settings and loaded.
Every process started here is ended here.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COMMENTED = (b"; Tavik's settings, kept by hand\n"
             b"[General]\n"
             b"DeviceType=1 ; the synthesizer\n"
             b"# the window, not the tray\n"
             b"WindowView=0 ; shown\n"
             b"a line of my own\n"
             b"[Path]\n"
             b"LastFolder=/nowhere/ ; where my songs were\n"
             b"[Synth]\n"
             b"AudioDriver=file ; never a sound here\n"
             b"Reverb=on\n")


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


class Window:
    """One run of the window, ended by SIGTERM as a desktop's session end does."""

    def __init__(self, tavik, work):
        self.log_path = os.path.join(work, "tavik-%d.log" % time.monotonic_ns())
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=work, QT_QPA_PLATFORM="offscreen")
        song = os.path.join(work, "not-a-song.mid")
        with open(song, "wb") as f:
            f.write(b"no song")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([tavik, song], env=env, cwd=work,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + 30
        while "Frm_Main::PlayResult" not in self.output():
            if self.process.poll() is not None or time.monotonic() > end:
                self.process.kill()
                fail("the window never loaded:\n" + self.output())
            time.sleep(0.05)

    def output(self):
        with open(self.log_path) as f:
            return f.read()

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the window did not close:\n" + self.output())
        self.log.close()
        return self.output()


def settings_folder(work):
    return os.path.join(work, "config", "Velmar")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def kept_parts(text):
    """The lines and comments a user wrote: each line, or its comment when it has one."""
    return [line[line.index(b";"):] if b";" in line else line
            for line in text.split(b"\n") if line]


def expect_kept(before, after, what):
    for part in kept_parts(before):
        if part not in after:
            fail("%s lost %r:\n%s" % (what, part, after.decode(errors="replace")))


def two_runs_over_a_commented_file(tavik, work):
    ini = os.path.join(settings_folder(work), "Tavik.ini")
    write(ini, COMMENTED)
    for run in (1, 2):
        out = Window(tavik, work).close()
        if "SettingsStore" in out:
            fail("run %d: %s" % (run, out))
        expect_kept(COMMENTED, read(ini), "run %d" % run)
        if run == 1:
            first = read(ini)
            if b"DeviceName=" not in first:
                fail("the close wrote no device name:\n" + first.decode())
    if read(ini) != first:
        fail("the second run, with nothing changed, changed the file")
    if os.listdir(settings_folder(work)) != ["Tavik.ini"]:
        fail("files beside Tavik.ini: %s" % os.listdir(settings_folder(work)))


def edit_while_the_window_runs(tavik, work):
    ini = os.path.join(settings_folder(work), "Tavik.ini")
    write(ini, COMMENTED)
    window = Window(tavik, work)
    edited = (b"# added while the window ran\n" +
              COMMENTED.replace(b"Reverb=on", b"Reverb=off ; changed meanwhile") +
              b"[Mine]\nColour=green\n")
    write(ini, edited)
    out = window.close()
    if "SettingsStore" in out:
        fail(out)
    expect_kept(edited, read(ini), "the close after an edit")


def full_disk_at_close(tavik, work):
    """In a private mount namespace: the settings folder on a tmpfs filled to the last byte."""
    config = os.path.join(work, "config")
    os.makedirs(config)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tavik-full", config],
                   check=True)
    try:
        os.makedirs(settings_folder(work))
        ini = os.path.join(settings_folder(work), "Tavik.ini")
        write(ini, COMMENTED)
        filler = open(os.path.join(config, "filler"), "wb", buffering=0)
        for size in (4096, 1):
            try:
                while True:
                    filler.write(b"\0" * size)
            except OSError:
                pass
        filler.close()
        out = Window(tavik, work).close()
        if read(ini) != COMMENTED:
            fail("the file changed on a full disk:\n" + read(ini).decode(errors="replace"))
        said = out.count("cannot write")
        if said != 1 or "No space left on device" not in out:
            fail("the window should say once that it cannot write, and why:\n" + out)
        if os.listdir(settings_folder(work)) != ["Tavik.ini"]:
            fail("files beside Tavik.ini: %s" % os.listdir(settings_folder(work)))
    finally:
        subprocess.run(["umount", config], check=True)


def in_private_namespace(argv):
    """Runs this script again in a mount namespace of its own, as root of a user
    namespace when not root; 77 when neither can be made."""
    for prefix in (["unshare", "--mount", "--propagation", "private"],
                   ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]):
        if subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
            return subprocess.run(prefix + [sys.executable] + argv).returncode
    print("SKIP: no mount namespace can be made here", file=sys.stderr)
    return 77


def main():
    tavik = os.path.abspath(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    if mode == "--full-disk":
        return in_private_namespace([os.path.abspath(__file__), tavik, "--inside"])
    work = tempfile.mkdtemp(prefix="tavik-settings-")
    try:
        if mode == "--inside":
            full_disk_at_close(tavik, work)
        else:
            for test in (two_runs_over_a_commented_file, edit_while_the_window_runs):
                os.makedirs(settings_folder(work), exist_ok=True)
                test(tavik, work)
                shutil.rmtree(os.path.join(work, "config"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
