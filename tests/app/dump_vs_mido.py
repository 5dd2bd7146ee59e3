#!/usr/bin/python3
"""Compares `tavik --dump` with an independent reader (mido) on the songs of
a folder's valid/ subfolder:

    dump_vs_mido.py TAVIK FOLDER
    dump_vs_mido.py TAVIK --corpus [DEFAULT]

The second form compares the public corpus: $TAVIK_CORPUS_DIR when it is set,
else DEFAULT; with neither it reports itself skipped (exit status 77).

The player's own rules are applied to mido's reading: a song starts at
500000 microseconds per quarter note, meta events and system bytes other than
exclusive messages are not sent, an escape with no bytes sends nothing,
events due at the same tick go out track by track, and a stop at the end may
add note-offs and sustain-offs.
"""
import os
import pathlib
import subprocess
import sys

import mido

LOAD_TEMPO = 500000


def expected_timeline(path):
    """[(microseconds, bytes)] of what the player sends, or None if mido cannot read it."""
    try:
        song = mido.MidiFile(path, clip=True)
    except Exception:
        return None
    if song.type > 1 or song.ticks_per_beat <= 0 or song.ticks_per_beat & 0x8000:
        return None
    events = []
    for index, track in enumerate(song.tracks):
        tick = 0
        for order, msg in enumerate(track):
            tick += msg.time
            events.append((tick, index, order, msg))
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    out, tempo, last_tick, now = [], LOAD_TEMPO, 0, 0.0
    for tick, _, _, msg in events:
        now += (tick - last_tick) * tempo / song.ticks_per_beat
        last_tick = tick
        if msg.type == 'set_tempo':
            tempo = msg.tempo
        elif msg.type == 'sysex':
            if msg.data:
                out.append((now, ('sysex', bytes(msg.data))))
        elif not msg.is_meta and msg.type not in ('end_of_track',):
            out.append((now, bytes(msg.bytes())))
    return out


def dumped_timeline(tavik, path):
    run = subprocess.run([tavik, '--dump', str(path)], capture_output=True, timeout=120)
    lines = [l for l in run.stdout.decode().splitlines() if not l.startswith('#')]
    got = []
    for line in lines:
        fields = line.split()
        data = bytes(int(f, 16) for f in fields[1:])
        if data[0] == 0xF0 or data[0] < 0x80 or data[0] > 0xF0:
            # mido reads exclusive messages and escapes alike, the bytes of an
            # escape clipped to 7 bits: compare their contents so
            body = data[1:] if data[0] == 0xF0 else data
            body = body[:-1] if body.endswith(b'\xf7') else body
            data = ('sysex', bytes(min(b, 0x7F) for b in body))
        got.append((int(fields[0]), data))
    return run.returncode, got


def is_stop_message(data):
    return isinstance(data, bytes) and (
        data[0] & 0xF0 == 0x80 or (data[0] & 0xF0 == 0xB0 and data[1] == 64 and data[2] == 0))


def compare(tavik, path):
    want = expected_timeline(path)
    if want is None:
        return None
    code, got = dumped_timeline(tavik, path)
    if code != 0:
        return f'exit status {code}'
    if len(got) < len(want):
        return f'{len(got)} messages dumped, {len(want)} expected'
    for i, ((wt, wd), (gt, gd)) in enumerate(zip(want, got)):
        if wd != gd:
            return f'message {i}: {gd!r} dumped, {wd!r} expected'
        if abs(wt - gt) > 1.0:
            return f'message {i} ({gd!r}): at {gt} us, expected {wt:.1f} us'
    extra = [d for _, d in got[len(want):] if not is_stop_message(d)]
    if extra:
        return f'unexpected messages after the song: {extra[:3]!r}'
    return ''


SKIPPED = 77


def folder_to_compare(args):
    """The folder named by the arguments, or None when there is no corpus."""
    if args[0] != '--corpus':
        return args[0]
    return os.environ.get('TAVIK_CORPUS_DIR', args[1] if len(args) > 1 else '') or None


def main():
    tavik = sys.argv[1]
    folder = folder_to_compare(sys.argv[2:])
    if folder is None:
        print('SKIPPED: no corpus (set TAVIK_CORPUS_DIR to the public MIDI corpus)')
        return SKIPPED
    failures, compared = [], 0
    for path in sorted((pathlib.Path(folder) / 'valid').iterdir()):
        if path.suffix.lower() not in ('.mid', '.midi', '.kar'):
            continue
        verdict = compare(tavik, path)
        if verdict is None:
            print(f'skipped (mido cannot read it the same way): {path.name}')
            continue
        compared += 1
        if verdict:
            failures.append(f'{path.name}: {verdict}')
    print(f'{compared} files compared')
    for f in failures:
        print('FAIL', f)
    return 1 if failures or compared == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
