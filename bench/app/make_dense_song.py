#!/usr/bin/python3
"""Writes a dense format-1 song for the benchmarks.

make_dense_song.py OUT SECONDS RATE [TRACKS]
RATE is messages per second over all tracks; each track plays note-on/note-off
pairs on its own channel at 120 bpm, 480 ticks per quarter note, with one
tempo event in the first track. The messages of each track are spread at their
own steady step, so the song is dense but not all on the same ticks.
"""
import struct
import sys

DIVISION = 480
TEMPO = 500000  # the first track sets 120 bpm explicitly


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(index, tracks, seconds, per_track_rate):
    ticks_per_second = DIVISION * 1_000_000 / TEMPO
    step = ticks_per_second / per_track_rate
    body = bytearray()
    if index == 0:
        body += b'\x00\xff\x51\x03' + TEMPO.to_bytes(3, 'big')
    channel = index % 16
    count = int(seconds * per_track_rate) // 2 * 2
    last = 0
    for i in range(count):
        tick = round((i + index / tracks) * step)
        note = 36 + (i // 2 + index * 3) % 48
        status = (0x90 if i % 2 == 0 else 0x80) | channel
        body += varlen(tick - last) + bytes([status, note, 100 if i % 2 == 0 else 0])
        last = tick
    body += b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(body)) + bytes(body)


def main():
    out, seconds, rate = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    tracks = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    with open(out, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 1, tracks, DIVISION))
        for t in range(tracks):
            f.write(track(t, tracks, seconds, rate / tracks))


if __name__ == '__main__':
    main()
