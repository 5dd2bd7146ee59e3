#!/usr/bin/python3
"""The command line and the headless modes on hostile ground, on the real binary:
options, failed and closed output, real-time lines, signals, the render's OUT,
and file names that are not plain text. Songs are made here; each test works in
its own temporary folder, with its own settings folder."""
import os
import re
import select
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

TAVIK = os.environ['TAVIK']
VERSION = os.environ['TAVIK_VERSION']
SOUNDFONT = '/usr/share/sounds/sf2/default-GM.sf2'
LINE = re.compile(r'^(#( .*)?|\d+( [0-9A-F]{2})+)$')  # a comment or a message


def song(notes, ticks=96):
    """A format-0 song of `notes` quarter notes, at the player's load tempo."""
    events = b''
    for i in range(notes):
        key = 60 + i % 12
        events += bytes([0x00, 0x90, key, 0x64]) + bytes([0x60, 0x80, key, 0x40])
    events += b'\x00\xff\x2f\x00'
    return (b'MThd' + (6).to_bytes(4, 'big') + (0).to_bytes(2, 'big') + (1).to_bytes(2, 'big') +
            ticks.to_bytes(2, 'big') + b'MTrk' + len(events).to_bytes(4, 'big') + events)


def messages(text):
    return [l for l in text.splitlines() if l and not l.startswith('#')]


class Cli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix='tavik-cli-')
        self.addCleanup(self.dir.cleanup)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
        self.env['XDG_CONFIG_HOME'] = self.path('config')
        self.song = self.write('song.mid', song(4))
        self.long = self.write('long.mid', song(40))  # 16 s

    def path(self, name):
        return os.path.join(os.fsencode(self.dir.name), os.fsencode(name))

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def run_tavik(self, *args, stdout=subprocess.PIPE, env=None):
        return subprocess.run([TAVIK, *args], stdout=stdout, stderr=subprocess.PIPE,
                              cwd=self.dir.name, env=env or self.env, timeout=60)

    def start(self, *args):
        run = subprocess.Popen([TAVIK, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               cwd=self.dir.name, env=self.env)
        self.addCleanup(self.end, run)
        return run

    @staticmethod
    def end(run):
        if run.poll() is None:
            run.kill()
        run.communicate()

    def test_options(self):
        offscreen = dict(self.env, QT_QPA_PLATFORM='offscreen')
        cases = [  # (name, args, status, on stdout, on stderr, env)
            ('help', ['--help'], 0, 'usage: tavik', '', None),
            ('short help', ['-h'], 0, 'usage: tavik', '', None),
            ('help of a mode', ['--dump', '--help'], 0, 'usage: tavik', '', None),
            ('version', ['--version'], 0, f'tavik {VERSION}\n', '', None),
            ('unknown option, window', ['--bogus', 'x.mid'], 64, '', 'usage:', None),
            ('unknown option after Qt took its own', ['-platform', 'offscreen', '--bogus'],
             64, '', 'usage:', offscreen),
            ('help after Qt took its own', ['-platform', 'offscreen', '--help'],
             0, 'usage: tavik', '', offscreen),
            ('unknown option, dump', ['--dump', '--bogus', self.song], 64, '', 'usage:', None),
            ('a single dash is an option', ['--dump', '-x'], 64, '', 'usage:', None),
            ('an option of another mode', ['--play', '--realtime', self.song],
             64, '', '--dump', None),
            ('a playing option in the window', ['--tempo', '50', self.song],
             64, '', 'usage:', None),
            ('two modes', ['--dump', '--play', self.song], 64, '', 'one at a time', None),
            ('devices take no file', ['--list-devices', self.song], 64, '', 'usage:', None),
            ('render without OUT', ['--render', '--tempo', '50', self.song], 64, '', 'OUT', None),
            ('a render format it does not know', ['--render', 'out.aiff', self.song],
             64, '', '.wav, .flac, .ogg, .oga, .opus, .mp3', None),
            ('missing value', ['--dump', self.song, '--tempo'], 64, '', 'usage:', None),
            ('no such device', ['--play', '--device', '999', self.song],
             64, '', 'no such device', None),
            ('a soundfont for the dump', ['--dump', '--soundfont', 'x.sf2', self.song],
             64, '', 'only with the window, --play or --render', None),
        ]
        for name, args, status, out, err, env in cases:
            with self.subTest(name):
                run = self.run_tavik(*args, env=env)
                self.assertEqual(run.returncode, status, run.stderr.decode())
                self.assertIn(out, run.stdout.decode())
                self.assertIn(err, run.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir.name)), ['long.mid', 'song.mid'])

    def test_headless_modes_need_no_module_and_the_others_say_which_is_missing(self):
        alone = self.path('tavik')
        with open(TAVIK, 'rb') as source, open(alone, 'wb') as copy:
            copy.write(source.read())
        os.chmod(alone, 0o755)
        for args, status, missing in [(['--dump', self.song], 0, None),
                                      (['--info', self.song], 0, None),
                                      (['--list-devices'], 1, b'tavik-sound.so'),
                                      (['--play', self.song], 1, b'tavik-sound.so'),
                                      (['--render', 'out.wav', self.song], 1, b'tavik-sound.so'),
                                      ([self.song], 1, b'tavik-window.so')]:
            with self.subTest(args=args):
                run = subprocess.run([alone, *args], capture_output=True, cwd=self.dir.name,
                                     env=self.env, timeout=60)
                self.assertEqual(run.returncode, status, run.stderr)
                if missing:
                    self.assertIn(b'Shell::ModuleEntry: ' + missing, run.stderr)
                else:
                    self.assertEqual(run.stderr, b'')
        self.assertFalse(os.path.exists(self.path('out.wav')))

    def test_synth_numbers_outside_their_range_fall_back_with_a_message(self):
        os.makedirs(self.path('config/Velmar'))
        self.write('config/Velmar/Tavik.ini',
                   b'[Synth]\nPolyphony=8\nMinVelocity=128\n')
        run = self.run_tavik('--list-devices')
        err = run.stderr.decode()
        self.assertEqual(run.returncode, 0, err)
        self.assertIn('[Synth] Polyphony=8 is outside 16..4096; 128 is used', err)
        self.assertIn('[Synth] MinVelocity=128 is outside 0..127; 0 is used', err)

    def test_value_forms_and_end_of_options(self):
        self.write('-x', song(4))
        joined = self.run_tavik('--dump', '--tempo=50', self.song)
        apart = self.run_tavik('--dump', self.song, '--tempo', '50')
        dashed = self.run_tavik('--dump', '--tempo', '50', '--', '-x')
        self.assertEqual([r.returncode for r in (joined, apart, dashed)], [0, 0, 0])
        self.assertEqual(joined.stdout, apart.stdout)
        self.assertEqual(messages(dashed.stdout.decode()), messages(joined.stdout.decode()))
        plain = self.run_tavik('--dump', self.song)
        last = [int(messages(r.stdout.decode())[-1].split()[0]) for r in (joined, plain)]
        self.assertEqual(last[0], 2 * last[1])

    def test_failed_output(self):
        cases = [  # (name, args)
            ('dump', ['--dump', self.song]),
            ('dump in real time', ['--dump', '--realtime', '--tempo', '200', self.song]),
            ('help', ['--help']),
        ]
        for name, args in cases:
            with self.subTest(name), open('/dev/full', 'wb') as full:
                run = self.run_tavik(*args, stdout=full)
                self.assertEqual(run.returncode, 74)
                self.assertIn('standard output: No space left on device', run.stderr.decode())

    def test_closed_pipe_ends_quietly(self):
        run = self.start('--dump', '--loops', '1000000', self.song)
        run.stdout.readline()
        run.stdout.close()
        _, err = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 128 + signal.SIGPIPE)
        self.assertEqual(err, b'')

    def test_real_time_lines_come_as_sent(self):
        # The song lasts 16 s; a held-back output would show nothing before its end.
        run = self.start('--dump', '--realtime', self.long)
        got = b''
        while len(messages(got.decode())) < 2:
            ready, _, _ = select.select([run.stdout], [], [], 10)
            self.assertTrue(ready, f'no line yet, after {got!r}')
            got += os.read(run.stdout.fileno(), 4096)
        self.assertIsNone(run.poll())

    def test_signals_stop_and_give_128_plus_their_number(self):
        # -16 frames a second is no SMPTE rate: the device refuses it (6), the song plays on.
        odd_division = self.write('odd.mid', song(4, ticks=0xF060))
        cases = [  # (name, args, signal)
            ('Ctrl-C in a real-time dump', ['--dump', '--realtime', self.long], signal.SIGINT),
            ('SIGTERM in a real-time dump', ['--dump', '--realtime', self.long], signal.SIGTERM),
            ('SIGHUP in a real-time dump', ['--dump', '--realtime', self.long], signal.SIGHUP),
            ('after an entry that gave 6', ['--dump', '--realtime', odd_division, self.long],
             signal.SIGINT),
            ('a virtual dump', ['--dump', '--loops', '1000000', self.song], signal.SIGTERM),
        ]
        for name, args, number in cases:
            with self.subTest(name):
                run = self.start(*args)
                first = '#'
                while first.startswith('#'):
                    first = run.stdout.readline().decode()
                    self.assertTrue(first, 'ended before its first message')
                run.send_signal(number)
                rest, _ = run.communicate(timeout=30)
                self.assertEqual(run.returncode, 128 + number)
                lines = (first + rest.decode()).splitlines()
                self.assertTrue(all(LINE.match(l) for l in lines), lines[-3:])
                self.assertEqual(self.sounding(lines), set())

    @staticmethod
    def sounding(lines):
        """The notes a dump leaves on: note-ons without their note-off."""
        on = set()
        for line in messages('\n'.join(lines)):
            data = [int(b, 16) for b in line.split()[1:]]
            if len(data) == 3 and data[0] & 0xF0 == 0x90 and data[2] > 0:
                on.add((data[0] & 0x0F, data[1]))
            elif len(data) == 3 and (data[0] & 0xF0 == 0x80 or data[0] & 0xF0 == 0x90):
                on.discard((data[0] & 0x0F, data[1]))
        return on

    def test_render_out(self):
        if not os.path.exists(SOUNDFONT):
            self.skipTest(f'no soundfont at {SOUNDFONT}')
        keep = self.write('keep.wav', b'keep')
        os.chmod(keep, 0o640)
        os.symlink(b'keep.wav', self.path('link.wav'))
        cases = [  # (name, OUT, files, status, what keep.wav holds after)
            ('a missing song leaves OUT', keep, ['nosuch.mid'], 9, b'keep'),
            ('through a link that fails', self.path('link.wav'), ['nosuch.mid'], 9, b'keep'),
            ('through a link, its target replaced', self.path('link.wav'), [self.song], 0, b'RIFF'),
        ]
        for name, out, files, status, held in cases:
            with self.subTest(name):
                run = self.run_tavik('--render', out, *files)
                self.assertEqual(run.returncode, status, run.stderr.decode())
                with open(keep, 'rb') as f:
                    self.assertTrue(f.read().startswith(held))
                self.assertEqual(sorted(os.listdir(self.dir.name)),
                                 ['keep.wav', 'link.wav', 'long.mid', 'song.mid'])
        self.assertTrue(os.path.islink(self.path('link.wav')))
        self.assertEqual(stat.S_IMODE(os.stat(keep).st_mode), 0o640)

    def test_render_passes_over_a_corrupt_soundfont_found_first(self):
        if not os.path.exists(SOUNDFONT):
            self.skipTest(f'no soundfont at {SOUNDFONT}')
        # A good header over a body that is none: found before the system's soundfont.
        body = b'sfbk' + b'LIST' + (4).to_bytes(4, 'little') + b'INFO' + bytes(64)
        os.makedirs(self.path('data/soundfonts'))
        corrupt = self.write('data/soundfonts/default-GM.sf2',
                             b'RIFF' + len(body).to_bytes(4, 'little') + body)
        env = dict(self.env, XDG_DATA_HOME=self.path('data').decode())
        run = self.run_tavik('--render', 'out.wav', self.song, env=env)
        err = run.stderr.decode()
        self.assertEqual(run.returncode, 0, err)
        self.assertIn(corrupt.decode() + ': Failed to load SoundFont', err)
        self.assertNotIn('CRITICAL', err)
        with open(self.path('out.wav'), 'rb') as f:
            self.assertEqual(f.read(4), b'RIFF')

    def test_interrupted_render_keeps_what_it_rendered(self):
        if not os.path.exists(SOUNDFONT):
            self.skipTest(f'no soundfont at {SOUNDFONT}')
        run = self.start('--render', 'out.flac', '--loops', '1000000', self.song)
        deadline = time.monotonic() + 30
        while self.rendered() < 100000:  # bytes: the song is playing
            self.assertIsNone(run.poll())
            self.assertLess(time.monotonic(), deadline, 'no render beside OUT')
            time.sleep(0.01)
        run.send_signal(signal.SIGINT)
        run.communicate(timeout=30)
        self.assertEqual(run.returncode, 128 + signal.SIGINT)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ['long.mid', 'out.flac', 'song.mid'])
        with open(self.path('out.flac'), 'rb') as f:
            self.assertEqual(f.read(4), b'fLaC')

    def rendered(self):
        """The size of the file a render writes before it takes OUT's place."""
        names = [n for n in os.listdir(self.dir.name) if n.startswith('.')]
        return os.path.getsize(self.path(names[0])) if names else 0

    def test_render_writes_other_outs_directly(self):
        if not os.path.exists(SOUNDFONT):
            self.skipTest(f'no soundfont at {SOUNDFONT}')
        fifo = self.path('fifo.flac')  # a WAV needs a file it can seek in
        os.mkfifo(fifo)
        got = []

        def read():
            with open(fifo, 'rb') as f:
                got.append(f.read())
        reader = threading.Thread(target=read)
        reader.start()
        run = self.run_tavik('--render', fifo, self.song)
        reader.join(timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertTrue(got and got[0].startswith(b'fLaC'))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ['fifo.flac', 'long.mid', 'song.mid'])

    def test_names_that_are_not_plain_text(self):
        newline = self.write('a\nb.mid', song(2))
        self.write(b'bad\xff.mid', song(2))
        cases = [  # (name, FILE, status, on stdout, on stderr)
            ('a newline in the name', newline, 0, 'a\\nb.mid', ''),
            ('a missing file, named as given', self.path('nosuch/x.mid'), 9, '',
             os.fsdecode(self.path('nosuch/x.mid')) + ': 指定ファイルが開けません'),
            ('a name that is not UTF-8', b'bad\xff.mid', 9, '',
             'bad\\xFF.mid: 指定ファイルが開けません'),
            ('not UTF-8 and a newline, missing', b'no\xfe\n.mid', 9, '', 'no\\xFE\\n.mid: '),
        ]
        for name, file, status, out, err in cases:
            with self.subTest(name):
                run = self.run_tavik('--dump', file)
                self.assertEqual(run.returncode, status)
                text = run.stdout.decode()
                self.assertTrue(all(LINE.match(l) for l in text.splitlines()), text)
                self.assertIn(out, text)
                self.assertIn(err, run.stderr.decode())


if __name__ == '__main__':
    unittest.main()
