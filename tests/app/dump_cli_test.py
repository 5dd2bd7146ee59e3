#!/usr/bin/python3
"""The dump mode as a user runs it: playlists, passes, tempo, exit statuses."""
import os
import subprocess
import sys
import unittest

TAVIK = os.environ['TAVIK']
SONGS = os.environ['TAVIK_FIXTURE_DIR']  # our own, from tests/support/make_fixtures.py
SCALE = f'{SONGS}/valid/scale-format0.mid'        # 16 messages, 4 s at the load tempo
TWO_TRACKS = f'{SONGS}/valid/two-tracks-format1.mid'


def dump(*args):
    run = subprocess.run([TAVIK, '--dump', *args], capture_output=True, timeout=60)
    lines = run.stdout.decode().splitlines()
    messages = [(int(l.split()[0]), l.split(None, 1)[1]) for l in lines if not l.startswith('#')]
    comments = [l for l in lines if l.startswith('#')]
    return run.returncode, messages, comments, run.stderr.decode()


class DumpCli(unittest.TestCase):
    def test_line_format(self):
        code, messages, _, _ = dump(SCALE)
        self.assertEqual(code, 0)
        self.assertEqual(messages[0], (0, '90 3C 7F'))
        self.assertEqual(messages[1], (500000, '80 3C 40'))
        self.assertEqual(len(messages), 16)

    def test_passes(self):
        cases = [  # (files, loops, songs started, messages)
            ([SCALE], 1, 1, 16),
            ([SCALE], 3, 1, 48),             # one stream repeats the song
            ([SCALE, TWO_TRACKS], 1, 2, None),
            ([SCALE, TWO_TRACKS], 2, 4, None),
        ]
        for files, loops, songs, count in cases:
            with self.subTest(files=len(files), loops=loops):
                code, messages, comments, _ = dump('--loops', str(loops), *files)
                self.assertEqual(code, 0)
                starts = [c for c in comments if c.startswith('# TavikPlay ->')]
                self.assertEqual(len(starts), songs)
                if count is not None:
                    self.assertEqual(len(messages), count)

    def test_repeat_is_seamless(self):
        # the repeat drops the end-of-track ticks: the second pass follows the last note-off
        _, messages, _, _ = dump('--loops', '2', SCALE)
        self.assertEqual(messages[16][0], messages[15][0])

    def test_tempo_scales_time(self):
        for pct, last in [(100, 4000000), (50, 8000000), (200, 2000000)]:
            with self.subTest(pct=pct):
                _, messages, _, _ = dump('--tempo', str(pct), SCALE)
                self.assertEqual(messages[-1][0], last)

    def test_exit_statuses(self):
        cases = [  # (args, status, message on stderr)
            ([f'{SONGS}/no-such-file.mid'], 9, '指定ファイルが開けません'),
            ([f'{SONGS}/malformed/plain-text.mid'], 3, 'MIDIファイルではありません'),
            ([f'{SONGS}/malformed/smpte-minus-16.mid'], 6, '時分割の設定に失敗しました'),
            ([f'{SONGS}/malformed/bad-track-tag.mid'], 7, 'トラックヘッダーが不正です'),
            ([f'{SONGS}/malformed/cut-last-byte.mid'], 8, 'データ長がたりません'),
            (['#999'], 8, 'データ長がたりません'),
            ([SCALE, f'{SONGS}/malformed/format-2.mid'], 4, '対応していないフォーマットです'),
            ([], 64, 'usage:'),
            (['--tempo', '201', SCALE], 64, 'usage:'),
            (['--loops', '0', SCALE], 64, 'usage:'),
            (['--bogus', SCALE], 64, 'usage:'),
            (['--transpose', '13', SCALE], 64, "--transpose: bad value '13'"),
            (['--transpose=-13', SCALE], 64, "--transpose: bad value '-13'"),
            (['--transpose', 'up', SCALE], 64, "--transpose: bad value 'up'"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                code, _, _, err = dump(*args)
                self.assertEqual(code, status)
                self.assertIn(text, err)

    def test_a_playlist_goes_on_past_what_cannot_play(self):
        missing = f'{SONGS}/no-such-file.mid'
        bad = f'{SONGS}/malformed/plain-text.mid'
        cases = [  # (files, status, songs started, files named on stderr)
            ([SCALE, missing, bad, SCALE], 9, 2, ['no-such-file.mid', 'plain-text.mid']),
            ([missing, bad], 9, 0, ['no-such-file.mid', 'plain-text.mid']),
            # a refused division still plays, and its message names it, not the next entry
            ([f'{SONGS}/malformed/smpte-minus-16.mid', SCALE], 6, 2, ['smpte-minus-16.mid']),
        ]
        for files, status, songs, named in cases:
            with self.subTest(files=[os.path.basename(f) for f in files]):
                code, _, comments, err = dump(*files)
                self.assertEqual(code, status)
                self.assertEqual(len([c for c in comments if c.startswith('# TavikPlay ->')]), songs)
                lines = err.splitlines()
                self.assertEqual(len(lines), len(named), err)
                for line, name in zip(lines, named):
                    self.assertIn(f'{name}: ', line)

    def test_realtime_sends_nothing_early(self):
        _, virtual, _, _ = dump(SCALE)
        _, real, _, _ = dump('--realtime', '--tempo', '200', SCALE)
        _, scaled, _, _ = dump('--tempo', '200', SCALE)
        self.assertEqual([m for _, m in real], [m for _, m in virtual])
        for (t_real, _), (t_ideal, _) in zip(real, scaled):
            self.assertGreaterEqual(t_real, t_ideal)

    def test_reset_leads_each_song(self):
        resets = {'gm': 'F0 7E 7F 09 01 F7', 'gs': 'F0 41 10 42 12 40 00 7F 00 41 F7',
                  'xg': 'F0 43 10 4C 00 00 7E 00 F7'}
        songs = [SCALE, f'{SONGS}/valid/smpte-25.mid', f'{SONGS}/valid/division-32767.mid']
        for name, message in resets.items():
            for song in songs:
                with self.subTest(reset=name, song=os.path.basename(song)):
                    # the song follows 100 ms later, at any tempo, and is otherwise the same
                    _, plain, _, _ = dump('--tempo', '50', song)
                    code, reset, _, _ = dump('--reset', name, '--tempo', '50', song)
                    self.assertEqual(code, 0)
                    self.assertEqual(reset[0], (0, message))
                    self.assertEqual(reset[1:], [(t + 100000, m) for t, m in plain])
        # every song of the list, every pass; a seek's new stream is no new song
        _, messages, _, _ = dump('--reset', 'gs', '--loops', '2', '--start', '1', SCALE, TWO_TRACKS)
        self.assertEqual(sum(m == resets['gs'] for _, m in messages), 4)
        _, messages, _, _ = dump('--reset', 'none', SCALE)
        self.assertEqual(messages, dump(SCALE)[1])

    def test_transpose_moves_notes_and_key_pressure_but_not_the_drums(self):
        edges = f'{SONGS}/valid/key-edges.mid'

        def moved(messages, n):
            # a note or its key pressure, off channel 10, moves by n; one
            # that leaves 0..127 is not sent, nor its note-off
            out = []
            for time, message in messages:
                status, *data = [int(b, 16) for b in message.split()]
                if 0x80 <= status < 0xB0 and status & 0x0F != 9:
                    data[0] += n
                    if not 0 <= data[0] <= 127:
                        continue
                out.append((time, ' '.join(f'{b:02X}' for b in [status, *data])))
            return out

        for song in [edges, SCALE, f'{SONGS}/valid/orchestra.mid']:
            _, plain, _, _ = dump(song)
            for n in [5, -5, 12, -12]:
                with self.subTest(song=os.path.basename(song), transpose=n):
                    code, shifted, _, _ = dump('--transpose', str(n), song)
                    self.assertEqual(code, 0)
                    self.assertEqual(shifted, moved(plain, n))
        self.assertEqual(dump('--transpose', '0', edges)[1], dump(edges)[1])

    def test_lyrics_lines_begin_between_the_messages(self):
        cases = [  # (song, options, where each line begins: after which message)
            ('karaoke.kar', [], [('Twinkle', '0 90 3C 64'), ('little star', '750000 90 40 64')]),
            ('lyric-events.mid', [], [('Hello', '500000 80 3C 00'), ('world', '1000000 80 40 00')]),
            ('lyric-events.mid', ['--tempo', '50'],
             [('Hello', '1000000 80 3C 00'), ('world', '2000000 80 40 00')]),
            # a second pass begins its lines again; a line begun before --start does not
            ('lyric-events.mid', ['--loops', '2', '--start', '0.8'],
             [('world', '200000 80 40 00'), ('Hello', '1200000 80 3C 00'), ('world', '1700000 80 40 00')]),
        ]
        for song, options, lines in cases:
            with self.subTest(song=song, options=options):
                run = subprocess.run([TAVIK, '--dump', *options, f'{SONGS}/valid/{song}'],
                                     capture_output=True, timeout=60)
                out = run.stdout.decode().splitlines()
                found = [(l[len('# lyrics: '):], out[k - 1]) for k, l in enumerate(out)
                         if l.startswith('# lyrics: ')]
                self.assertEqual(found, lines)


if __name__ == '__main__':
    unittest.main()
