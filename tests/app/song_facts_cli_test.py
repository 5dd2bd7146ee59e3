#!/usr/bin/python3
"""A song's own marks on the command line, on the real binary: --info's
blocks, and --dump --loop-points jumping at the loop's end. Songs are made
here, at 480 ticks a quarter and 500000 µs a quarter (a quarter is 0.5 s)."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'support'))
from make_fixtures import meta, smf, tempo, track  # noqa: E402  the fixtures' own SMF writer

TAVIK = os.environ['TAVIK']


def song(*tracks):
    return smf(1, 480, tracks)


def beats(count, start=None):
    """A note on every beat for count beats (key 60 up), controller 111 in front of beat start."""
    events = []
    for i in range(count):
        if i == start:
            events.append((0, bytes([0xB2, 111, 0])))
        events += [(0, bytes([0x90, 60 + i, 100])), (480, bytes([0x80, 60 + i, 0]))]
    return track(events)


CONDUCTOR = (0, tempo(500000))


class SongFacts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix='tavik-facts-')
        self.addCleanup(self.dir.cleanup)
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir.name, 'config'))
        marks = [CONDUCTOR, (1920, meta(0x06, b'loopStart')), (1920, meta(0x06, b'loopEnd'))]
        self.markers = self.write('markers.mid', song(track(marks), beats(12)))
        self.controller = self.write('cc.mid', song(track([CONDUCTOR]), beats(10, start=4)))
        self.plain = self.write('plain.mid', song(track([CONDUCTOR]), beats(12)))

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def tavik(self, *args):
        return subprocess.run([TAVIK, *args], capture_output=True, text=True, env=self.env,
                              cwd=self.dir.name, timeout=60)

    def dump(self, *args):
        run = self.tavik('--dump', *args)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [tuple(l.split(' ', 1)) for l in run.stdout.splitlines() if not l.startswith('#')]

    def test_the_loop_plays_from_its_start_at_its_end(self):
        for name, song, start, end in [('markers', self.markers, 2000000, 4000000),
                                       ('controller 111, no end', self.controller, 2000000, 5000000)]:
            with self.subTest(name):
                once = self.dump(song)
                looped = self.dump('--loop-points', '--loops', '2', song)
                shift = end - start
                expected = [m for m in once if int(m[0]) < end]
                sounding = set()  # the notes the jump silences
                for _, message in expected:
                    kind, key = message.split()[:2]
                    if kind.startswith('9'):
                        sounding.add(key)
                    elif kind.startswith('8'):
                        sounding.discard(key)
                expected += [(str(end), '80 %s 00' % key) for key in sorted(sounding)]
                expected += [(str(int(t) + shift), b) for t, b in once if int(t) >= start]
                self.assertEqual(looped, expected)
        # Without --loop-points the marks change nothing: the song repeats whole.
        self.assertEqual(self.dump('--loops', '2', self.markers), self.dump('--loops', '2', self.plain))
        # A song without loop points plays as without the option.
        self.assertEqual(self.dump('--loop-points', '--loops', '2', self.plain),
                         self.dump('--loops', '2', self.plain))

    def test_the_loop_with_a_reset_and_a_start(self):
        looped = self.dump('--loop-points', '--loops', '2', self.markers)
        gs = 'F0 41 10 42 12 40 00 7F 00 41 F7'
        shifted = lambda by, since=0: [(str(int(t) - by), m) for t, m in looped if int(t) >= since]
        for options, expected in [
                # The reset's settling is the stream's, not the song's: the loop keeps its length.
                (['--reset', 'gs'], [('0', gs)] + shifted(-100000)),
                (['--start', '1'], shifted(1000000, 1000000)),
                # Past the loop's end the loop lies behind: the song plays on to its end.
                (['--start', '5'], [(str(int(t) - 5000000), m)
                                    for t, m in self.dump(self.markers) if int(t) >= 5000000])]:
            with self.subTest(options):
                self.assertEqual(self.dump('--loop-points', '--loops', '2', *options, self.markers),
                                 expected)

    def test_info_blocks(self):
        run = self.tavik('--info', self.markers, 'missing.mid', self.controller)
        self.assertEqual(run.returncode, 9)
        self.assertIn('missing.mid', run.stderr)
        blocks = run.stdout.split('\n\n')
        self.assertEqual(blocks[-1], '')
        self.assertEqual(blocks[0].splitlines(), [
            'file: ' + self.markers, 'format: 1', 'tracks: 2', 'division: 480', 'length: 6.000 s',
            'title: ', 'copyright: ', 'text: ', 'encoding: CP932',
            'loop: 2.000-4.000 s (markers)', 'lyrics: no'])
        self.assertEqual(blocks[1].splitlines(), ['file: missing.mid', 'result: 9 指定ファイルが開けません'])
        self.assertIn('loop: 2.000-5.000 s (controller 111)', blocks[2].splitlines())
        self.assertEqual(self.tavik('--info').returncode, 64)
        self.assertEqual(self.tavik('--info', '--loops', '2', self.plain).returncode, 64)

    def test_info_reads_each_songs_own_encoding(self):
        settings = os.path.join(self.env['XDG_CONFIG_HOME'], 'Velmar')
        os.makedirs(settings)
        with open(os.path.join(settings, 'Tavik.ini'), 'w') as f:
            f.write('[Text]\nCodePage=Auto\n')
        cases = [('windows-1252', 'cp1252', 'Für Elise', 'Copyright © 1996 Élise Müller', 'Bagatelle'),
                 ('Shift_JIS', 'shift_jis', 'ふるさと', '作詞 高野辰之', 'うさぎ追いし'),
                 ('UTF-8', 'utf-8', 'Für Elise — エリーゼ', '© 1996', 'Bagatelle ♪')]
        for encoding, code_page, title, copyright_, text in cases:
            with self.subTest(encoding):
                texts = [(0, meta(kind, s.encode(code_page)))
                         for kind, s in [(0x03, title), (0x02, copyright_), (0x01, text)]]
                path = self.write(encoding + '.mid', song(track([CONDUCTOR] + texts), beats(4)))
                run = self.tavik('--info', path)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.splitlines()[4:], [
                    'length: 2.000 s', 'title: ' + title, 'copyright: ' + copyright_,
                    'text: ' + text, 'encoding: ' + encoding, 'loop: none', 'lyrics: no', ''])

if __name__ == '__main__':
    unittest.main()
