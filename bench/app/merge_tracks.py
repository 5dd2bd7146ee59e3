#!/usr/bin/env python3
"""Writes a format-1 song as format 0: its tracks merged into one, in the order
the player sends them (the earliest event first; on a tie the lower track,
each track's own order kept). For comparing with players that take only a
few tracks.

merge_tracks.py IN OUT
"""
import heapq
import struct
import sys


def read_vlq(data, pos):
    value = 0
    while True:
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, pos


def write_vlq(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def track_events(data, pos, end):
    """(tick, message bytes) of one track, its end-of-track left out."""
    tick = 0
    status = 0
    while pos < end:
        delta, pos = read_vlq(data, pos)
        tick += delta
        b = data[pos]
        if b == 0xFF:
            kind = data[pos + 1]
            length, body = read_vlq(data, pos + 2)
            message, pos = data[pos:body + length], body + length
            if kind == 0x2F:
                return
        elif b in (0xF0, 0xF7):
            length, body = read_vlq(data, pos + 1)
            message, pos = data[pos:body + length], body + length
        else:
            if b & 0x80:
                status, pos = b, pos + 1
            size = 1 if status >> 4 in (0xC, 0xD) else 2
            message, pos = bytes([status]) + data[pos:pos + size], pos + size
        yield tick, message


def main(source, target):
    data = open(source, 'rb').read()
    division = data[12:14]
    tracks = []
    pos = 14
    while pos + 8 <= len(data):
        length = struct.unpack('>I', data[pos + 4:pos + 8])[0]
        if data[pos:pos + 4] == b'MTrk':
            tracks.append(track_events(data, pos + 8, pos + 8 + length))
        pos += 8 + length
    body = bytearray()
    last = 0
    for tick, message in heapq.merge(*tracks, key=lambda event: event[0]):
        body += write_vlq(tick - last)
        body += message
        last = tick
    body += b'\x00\xFF\x2F\x00'
    with open(target, 'wb') as out:
        out.write(b'MThd' + struct.pack('>IHH', 6, 0, 1) + division)
        out.write(b'MTrk' + struct.pack('>I', len(body)) + body)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit('usage: merge_tracks.py IN OUT')
    main(sys.argv[1], sys.argv[2])
