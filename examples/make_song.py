#!/usr/bin/env python3
"""Writes frere_jacques.mid: the traditional round "Frere Jacques" in three
voices, with a slower close, as a format 1 Standard MIDI File.

The tune is traditional and in the public domain; so is this arrangement.
Usage: make_song.py [OUT]   (default: frere_jacques.mid beside this script)
"""
import os
import struct
import sys

DIVISION = 480  # ticks per quarter note
Q = DIVISION
E = Q // 2
H = Q * 2

# One pass of the tune: (MIDI note, length in ticks), eight bars of 4/4.
TUNE = (
    [(60, Q), (62, Q), (64, Q), (60, Q)] * 2
    + [(64, Q), (65, Q), (67, H)] * 2
    + [(67, E), (69, E), (67, E), (65, E), (64, Q), (60, Q)] * 2
    + [(60, Q), (55, Q), (60, H)] * 2
)
BAR = 4 * Q
PASSES = 2
# (track name, program, octave shift, entry bar, velocity, pan)
VOICES = [
    ("Flute", 73, 12, 0, 96, 40),
    ("Clarinet", 71, 0, 2, 88, 64),
    ("Bassoon", 70, -12, 4, 92, 88),
]
SLOW_FROM_BAR = 16  # the last four bars, where the third voice ends alone


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def meta(kind, data):
    return bytes([0xFF, kind]) + varlen(len(data)) + data


def tempo(bpm):
    return meta(0x51, struct.pack(">I", round(60_000_000 / bpm))[1:])


def track(events):
    """events: (absolute tick, bytes); written in tick order, then as given."""
    body = b""
    now = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        body += varlen(tick - now) + data
        now = tick
    body += varlen(0) + meta(0x2F, b"")
    return b"MTrk" + struct.pack(">I", len(body)) + body


def conductor():
    return track([
        (0, meta(0x03, b"Frere Jacques")),
        (0, meta(0x02, b"Traditional; this arrangement is in the public domain")),
        (0, meta(0x01, b"A round in three voices")),
        (0, meta(0x58, bytes([4, 2, 24, 8]))),
        (0, tempo(100)),
        (SLOW_FROM_BAR * BAR, tempo(84)),
    ])


def voice(channel, name, program, shift, entry, velocity, pan):
    events = [
        (0, meta(0x03, name.encode("ascii"))),
        (0, bytes([0xC0 | channel, program])),
        (0, bytes([0xB0 | channel, 10, pan])),
        (0, bytes([0xB0 | channel, 91, 40])),
    ]
    tick = entry * BAR
    for _ in range(PASSES):
        for note, length in TUNE:
            # Slightly detached, as sung: the note ends before the next begins.
            events.append((tick, bytes([0x90 | channel, note + shift, velocity])))
            events.append((tick + length - E // 4, bytes([0x80 | channel, note + shift, 64])))
            tick += length
    return track(events)


def song():
    tracks = [conductor()] + [voice(i, *v) for i, v in enumerate(VOICES)]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    return header + b"".join(tracks)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "frere_jacques.mid")
    with open(out, "wb") as f:
        f.write(song())


if __name__ == "__main__":
    main()
