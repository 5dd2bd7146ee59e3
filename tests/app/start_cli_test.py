#!/usr/bin/python3
"""--start as a user gives it: a dump from a second of the song on against
the whole song's dump, and the values that are refused."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'support'))
from make_fixtures import meta, smf, tempo, track  # noqa: E402  the fixtures' own SMF writer

TAVIK = os.environ['TAVIK']


def timed(events):
    """(tick, bytes) in tick order as (delta, bytes)."""
    out, last = [], 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        out.append((tick - last, data))
        last = tick
    return out


def chase_song():
    """Three channels, programs, controllers, bend, RPN data, a GM reset and
    a tempo map at 96 ticks a quarter: 0.5 s a quarter, 0.25 s from 1 s
    (tick 192), 0.8 s from 1.5 s (tick 384); the last message at 4.6333 s."""
    conductor = [(0, tempo(500000)), (192, tempo(250000)), (384, tempo(800000))]
    keys = [(0, bytes([0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7])),
            (0, bytes([0xB0, 101, 0])), (0, bytes([0xB0, 100, 0])), (0, bytes([0xB0, 6, 7]))]
    for step, tick in enumerate(range(0, 768, 48)):
        channel = step % 3
        keys += [(tick, bytes([0xC0 | channel, step])),
                 (tick + 5, bytes([0xB0 | channel, 7, 60 + step])),
                 (tick + 7, bytes([0xE0 | channel, 0, 64 + step])),
                 (tick + 10, bytes([0x90 | channel, 60 + step, 100])),
                 (tick + 40, bytes([0x80 | channel, 60 + step, 0]))]
    return smf(1, 96, [track(timed(conductor)), track(timed(keys))])


def dump(*args):
    run = subprocess.run([TAVIK, '--dump', *args], capture_output=True, timeout=60)
    lines = [l for l in run.stdout.decode().splitlines() if not l.startswith('#')]
    return run.returncode, [(int(l.split()[0]), l.split(None, 1)[1]) for l in lines], run.stderr


def is_note_on(message):
    data = message[1].split()
    return data[0].startswith('9') and data[2] != '00'


class StartCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.song = os.path.join(cls.dir.name, 'chase.mid')
        with open(cls.song, 'wb') as f:
            f.write(chase_song())

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_dump_from_start_is_the_whole_dump_from_there(self):
        code, whole, _ = dump(self.song)
        self.assertEqual(code, 0)
        # At 0, before, on and between the tempo changes, between two ticks.
        for start in ('0', '0.6', '1', '1.1', '1.5', '2.5', '3.3337', '.75'):
            with self.subTest(start=start):
                code, seeked, _ = dump('--start', start, self.song)
                self.assertEqual(code, 0)
                s = round(float(start) * 1e6)
                rest = [m for m in whole if m[0] >= s - 1]
                rest = rest[next(i for i, m in enumerate(rest) if is_note_on(m)):]
                first = next(i for i, m in enumerate(seeked) if is_note_on(m))
                self.assertEqual([m[1] for m in seeked[first:]], [m[1] for m in rest])
                for (t, _), (w, _) in zip(seeked[first:], rest):
                    self.assertLessEqual(abs(t - (w - s)), 1000)
                chase = [m for m in seeked[:first] if m[0] == 0]
                if float(start) > 0:  # the GM reset first, every channel's program after it
                    self.assertEqual(chase[0][1], 'F0 7E 7F 09 01 F7')
                    programs = {m[1][1] for m in chase if m[1].startswith('C')}
                    self.assertEqual(programs, {'0', '1', '2'})

    def test_past_the_end_plays_nothing(self):
        for start in ('4.6334', '60'):
            with self.subTest(start=start):
                code, seeked, _ = dump('--start', start, self.song)
                self.assertEqual((code, seeked), (0, []))

    def test_only_the_first_entry_starts_late(self):
        _, whole, _ = dump(self.song)
        code, both, _ = dump('--start', '2', self.song, self.song)
        self.assertEqual(code, 0)
        self.assertEqual(both[-len(whole):], whole)

    def test_refused_values(self):
        for start in ('-1', '-0.5', 'abc', '1e3', '1.2.3', 'inf', 'nan', '', '1,5', ' 1'):
            with self.subTest(start=start):
                code, seeked, err = dump('--start', start, self.song)
                self.assertEqual(code, 64)
                self.assertEqual(seeked, [])
                self.assertIn(b'--start', err)


if __name__ == '__main__':
    unittest.main()
