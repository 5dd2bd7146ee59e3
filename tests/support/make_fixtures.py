#!/usr/bin/python3
"""Writes the songs the tests, benchmarks and fuzzers play: valid ones in
valid/, broken ones in malformed/, and MANIFEST.tsv, one line per file:

    file  code  format  tracks  what

code is what PlayMidi gives for the file on a device that takes everything
(0, or 3, 4, 6, 7, 8); format and tracks are the header's words.

Every song here is made by this script; none is taken from elsewhere.
Usage: make_fixtures.py OUTDIR
"""
import os
import struct
import sys

# --- bytes of a Standard MIDI File ---------------------------------------


def varlen(n, width=0):
    """n as a variable-length quantity, padded to width bytes with 0x80s."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    while len(out) < width:
        out.append(0x80)
    return bytes(reversed(out))


def chunk(tag, body, length=None):
    return tag + struct.pack('>I', len(body) if length is None else length) + body


def header(fmt, tracks, division, length=6):
    return chunk(b'MThd', struct.pack('>HHH', fmt, tracks, division), length)


def meta(kind, data):
    return bytes([0xFF, kind]) + varlen(len(data)) + data


def tempo(micros):
    return meta(0x51, struct.pack('>I', micros)[1:])


END = b'\x00' + meta(0x2F, b'')


def track(events, end=True):
    """events: (delta, bytes) pairs as written."""
    body = b''.join(varlen(delta) + data for delta, data in events)
    return chunk(b'MTrk', body + (END if end else b''))


def smf(fmt, division, tracks, count=None):
    return header(fmt, len(tracks) if count is None else count, division) + b''.join(tracks)


def notes(keys, length, channel=0, velocity=0x7F, off_velocity=0x40):
    """Each key as a note-on and its note-off, one after the other."""
    events = []
    for key in keys:
        events.append((0, bytes([0x90 | channel, key, velocity])))
        events.append((length, bytes([0x80 | channel, key, off_velocity])))
    return events


SCALE = [60, 62, 64, 65, 67, 69, 71, 72]


def texts(name, text, copyright_, lyric=None):
    events = [(0, meta(0x03, name)), (0, meta(0x01, text)), (0, meta(0x02, copyright_))]
    if lyric is not None:
        events.append((0, meta(0x05, lyric)))
    return events


# --- valid songs ----------------------------------------------------------


def scale_format0():
    # 16 messages: each note 96 ticks, 400 ms at the load tempo; 3.2 s in all.
    return smf(0, 96, [track(texts(b'C major scale', b'Eight notes up', b'Public domain')
                             + notes(SCALE, 96))])


def two_tracks_format1():
    conductor = track([(0, meta(0x58, bytes([4, 2, 24, 8]))), (0, tempo(500000))])
    return smf(1, 96, [conductor, track([(0, bytes([0xC0, 0]))] + notes(SCALE[::-1], 48))])


def running_status():
    events = [(0, bytes([0x90, 60, 100])), (48, bytes([62, 100])), (48, bytes([64, 100])),
              (48, bytes([60, 0])), (0, bytes([62, 0])), (0, bytes([64, 0]))]
    bend = [(0, bytes([0xE0, 0, 64]))] + [(4, bytes([v, 64 + v // 4])) for v in range(0, 128, 8)]
    return smf(0, 96, [track(events + bend + [(24, bytes([0xB0, 64, 127])), (24, bytes([64, 0]))])])


def sysex_and_escapes():
    gm_on = bytes([0x7E, 0x7F, 0x09, 0x01, 0xF7])
    events = [
        (0, bytes([0xF0]) + varlen(len(gm_on)) + gm_on),
        # one exclusive message in two packets: F0 starts it, F7 carries the rest
        (10, bytes([0xF0, 0x03, 0x43, 0x12, 0x00])),
        (5, bytes([0xF7, 0x04, 0x43, 0x12, 0x00, 0xF7])),
        # an escape: bytes sent as they stand (a tune request)
        (5, bytes([0xF7, 0x01, 0xF6])),
        # an empty escape
        (5, bytes([0xF7, 0x00])),
    ] + notes([60], 96)
    return smf(0, 96, [track(events)])


TEXTS = {  # (file, code page, name, text, copyright, lyric)
    'text-shift-jis.mid': ('shift_jis', 'さくら', '弥生の空は', '作者不詳 (パブリックドメイン)', 'さくら さくら'),
    'text-gbk.mid': ('gbk', '茉莉花', '好一朵美丽的茉莉花', '民歌', '芬芳美丽满枝桠'),
    'text-utf8.mid': ('utf-8', 'Frère Jacques — 輪唱', 'Dormez-vous? ♪', '© nobody', 'ding, dang, dong'),
    'text-latin1.mid': ('latin-1', 'Frère Jacques', 'Dormez-vous? Sonnez les matines', '© personne', 'Ding, daing, dong'),
    # short texts, and one of each code page a song's texts are told in
    'text-kana-title.mid': ('shift_jis', 'さくらさくら', 'Traditional', 'Public domain', 'la la'),
    'text-cp1252.mid': ('cp1252', 'Menuet', 'Minuet in G', 'Copyright © 1995 M. Dubois', 'la'),
    'text-cp1251.mid': ('cp1251', 'Калинка', 'Русская народная песня', '© 1860 И. Ларионов', 'Калинка, калинка моя'),
    'text-gb18030.mid': ('gb18030', '茉莉花', '好一朵美丽的茉莉花', '江苏民歌', '芬芳美丽满枝桠'),
    'text-big5.mid': ('big5', '望春風', '台灣民謠', '鄧雨賢 作曲', '獨夜無伴守燈下'),
    'text-euc-kr.mid': ('euc-kr', '아리랑', '한국 민요', '작자 미상', '아리랑 아리랑 아라리요'),
}


def text_song(code_page, name, text, copyright_, lyric):
    words = [s.encode(code_page) for s in (name, text, copyright_, lyric)]
    return smf(1, 96, [track(texts(*words)), track(notes([67, 69, 71], 96))])


def karaoke():
    # The words track holds more plain texts than the first, whose @ lines are
    # headers; the lines begin at 0.5 s and 1 s, before the notes due then.
    info = track([(0, meta(0x01, b'@KMIDI KARAOKE FILE')), (0, meta(0x01, b'@V0100')),
                  (0, meta(0x01, b'made for the tests'))])
    words = track([(0, meta(0x01, b'@LENGL')), (0, meta(0x01, b'@TTwinkle')),
                   (96, meta(0x01, b'\\Twin')), (48, meta(0x01, b'kle')),
                   (48, meta(0x01, b'/lit')), (48, meta(0x01, b'tle star'))])
    tune = [(0, bytes([0x90, 60, 100]))]
    for tick_delta, off, on in [(96, 60, 62), (48, 62, 64), (48, 64, 65), (48, 65, 67)]:
        tune += [(tick_delta, bytes([0x80, off, 0])), (0, bytes([0x90, on, 100]))]
    return smf(1, 96, [info, words, track(tune + [(96, bytes([0x80, 67, 0]))])])


def lyric_events():
    # Each syllable before the note it is sung on; CR and LF end the lines.
    events = [(0, bytes([0x90, 60, 100]))]
    for delta, off, lyric, on in [(96, 60, b'Hel', 62), (48, 62, b'lo\r', 64), (48, 64, b'world\n', 65)]:
        events += [(delta, bytes([0x80, off, 0])), (0, meta(0x05, lyric)), (0, bytes([0x90, on, 100]))]
    return smf(0, 96, [track(events + [(96, bytes([0x80, 65, 0]))])])


def long_tempo_map():
    # an accelerando and a ritardando, a tempo event every 1/16 note
    steps = 2000
    changes = [(0 if i == 0 else 120, tempo(300000 + 200 * abs(i - steps // 2)))
               for i in range(steps)]
    melody = notes([60 + i % 24 for i in range(steps // 4)], 480)
    return smf(1, 480, [track(changes), track(melody)])


def division_song(division, ticks):
    return smf(0, division, [track(notes(SCALE[:4], ticks))])


def vlq_4_byte():
    body = varlen(0, 4) + bytes([0x90, 60, 100])
    body += varlen(96, 4) + bytes([0x80, 60, 64])
    body += varlen(0, 4) + bytes([0xFF, 0x01]) + varlen(4, 4) + b'text'
    body += varlen(0, 4) + bytes([0xFF, 0x2F]) + varlen(0, 4)
    return header(0, 1, 96) + chunk(b'MTrk', body)


def many_tracks(count=64):
    return smf(1, 96, [track(notes([36 + i % 48], 24 + i, channel=i % 16)) for i in range(count)])


def orchestra(voices=12, bars=120):
    """A long, busy format-1 song: 12 voices over 120 bars of 4/4 at 480
    ticks per quarter, each a different rhythm and register."""
    conductor = [(0, meta(0x03, b'Orchestra')), (0, meta(0x58, bytes([4, 2, 24, 8])))]
    quarter = 480
    for bar in range(bars):
        conductor.append((0 if bar == 0 else 4 * quarter, tempo(500000 - 2000 * (bar % 20))))
    tracks = [track(conductor)]
    chords = [[0, 4, 7], [5, 9, 12], [7, 11, 14], [0, 4, 7]]
    for v in range(voices):
        channel = v if v < 9 else v + 1  # channel 10 is the drums
        step = quarter // (1 + v % 4)
        base = 36 + 4 * v  # up to key 106
        events = [(0, bytes([0xC0 | channel, (v * 11) % 128])),
                  (0, bytes([0xB0 | channel, 10, (v * 23) % 128]))]
        for bar in range(bars):
            chord = chords[bar % len(chords)]
            for i in range(4 * quarter // step):
                key = base + chord[i % 3] + 12 * (i % 2)
                events.append((0, bytes([0x90 | channel, key, 60 + (i * 7) % 60])))
                events.append((step, bytes([0x80 | channel, key, 0])))
        tracks.append(track(events))
    drums = []
    for bar in range(bars):
        for i in range(8):
            drums.append((0, bytes([0x99, 36 if i % 4 == 0 else 42, 100])))
            drums.append((quarter // 2, bytes([0x89, 36 if i % 4 == 0 else 42, 0])))
    tracks.append(track(drums))
    return smf(1, quarter, tracks)


def key_edges():
    """Notes and key pressure near both ends of the key range, in running
    status too, beside drums, a controller, a bend and channel pressure."""
    events = [(0, bytes([0xB0, 7, 100])), (0, bytes([0xE0, 0, 0x40])), (0, bytes([0xD0, 0x30])),
              (0, bytes([0x90, 60, 100])), (0, bytes([125, 100])), (0, bytes([3, 100])),
              (0, bytes([0x99, 36, 90])),
              (24, bytes([0xA0, 60, 40])), (0, bytes([125, 40])), (0, bytes([0xA9, 36, 40])),
              (24, bytes([0x90, 125, 0])), (0, bytes([0x80, 3, 64])), (0, bytes([0x89, 36, 0])),
              (24, bytes([0x91, 122, 80])), (24, bytes([0x81, 122, 0])), (0, bytes([0x80, 60, 64]))]
    return smf(0, 96, [track(events)])


VALID = [  # (file, bytes, what)
    ('scale-format0.mid', scale_format0(), 'format 0, 96 ticks, name, text and copyright, 8 notes'),
    ('two-tracks-format1.mid', two_tracks_format1(), 'format 1, conductor and one voice'),
    ('running-status.mid', running_status(), 'notes, note-on 0 and pitch bends in running status'),
    ('sysex-and-escapes.mid', sysex_and_escapes(), 'F0 exclusive, one split over F0/F7, F7 escapes'),
] + [(name, text_song(*texts), f'name, text, copyright and lyric in {texts[0]}')
     for name, texts in TEXTS.items()] + [
    ('karaoke.kar', karaoke(), 'a karaoke file: @ headers, the words in their own track'),
    ('lyric-events.mid', lyric_events(), 'lyric events ending their lines in CR and LF'),
    ('tempo-map-long.mid', long_tempo_map(), '2000 tempo changes in a conductor track'),
    ('smpte-24.mid', division_song(0xE828, 10), 'SMPTE division, 24 frames of 40 ticks'),
    ('smpte-25.mid', division_song(0xE728, 10), 'SMPTE division, 25 frames of 40 ticks'),
    ('smpte-29.mid', division_song(0xE350, 20), 'SMPTE division, 29.97 (drop-frame) frames of 80 ticks'),
    ('smpte-30.mid', division_song(0xE250, 20), 'SMPTE division, 30 frames of 80 ticks'),
    ('division-1.mid', division_song(1, 1), 'one tick per quarter note'),
    ('division-7.mid', division_song(7, 3), 'seven ticks per quarter note'),
    ('division-32767.mid', division_song(32767, 16000), 'the finest division in ticks per quarter'),
    ('vlq-4-byte.mid', vlq_4_byte(), 'every delta and meta length as a padded 4-byte quantity'),
    ('end-of-track-only.mid', smf(0, 96, [track([])]), 'one track with its end-of-track only'),
    ('no-end-of-track.mid', smf(0, 96, [track(notes(SCALE[:2], 48), end=False)]),
     'a track that ends with its chunk, without an end-of-track'),
    ('bytes-after-tracks.mid', smf(0, 96, [track(notes([60], 96))]) + b'tail',
     'bytes behind the last counted track'),
    ('chunk-after-tracks.mid', smf(0, 96, [track(notes([60], 96))]) + chunk(b'XFIH', b'info'),
     'an unknown chunk behind the last counted track'),
    ('many-tracks.mid', many_tracks(), 'format 1 with 64 tracks on all channels'),
    ('orchestra.mid', orchestra(), '13 voices and a conductor, 120 bars: long and busy'),
    ('key-edges.mid', key_edges(), 'notes and key pressure at both ends of the keys, and drums'),
]

# --- broken files -----------------------------------------------------------

NOTE = track(notes([60], 96))
SONG = smf(0, 96, [NOTE])

MALFORMED = [  # (file, bytes, code, what)
    ('riff-rmid.mid', chunk(b'RIFF', b'RMID'), 3, 'a RIFF file, not an SMF'),
    ('plain-text.mid', b'This is not a song.\n', 3, 'text'),
    ('lower-case-tag.mid', b'mthd' + SONG[4:], 3, 'the header tag in lower case'),
    ('empty-file.mid', b'', 8, 'no bytes'),
    ('three-bytes.mid', b'MTh', 8, 'shorter than a tag'),
    ('header-cut.mid', SONG[:10], 8, 'the header cut inside its words'),
    ('format-2.mid', smf(2, 96, [NOTE]), 4, 'format 2'),
    ('format-65535.mid', smf(0xFFFF, 96, [NOTE]), 4, 'format word 65535'),
    ('zero-tracks.mid', header(0, 0, 96) + NOTE, 8, 'no track declared'),
    ('bad-track-tag.mid', header(0, 1, 96) + b'MTrx' + NOTE[4:], 7, 'a track tag of MTrx'),
    ('alien-chunk-first.mid', header(0, 1, 96) + chunk(b'Junk', b'xx') + NOTE, 7,
     'another chunk before the track'),
    ('alien-chunk-between.mid', header(1, 2, 96) + NOTE + chunk(b'Junk', b'xx') + NOTE, 7,
     'another chunk between two tracks'),
    ('header-length-8.mid', header(0, 1, 96, 8) + b'\0\0' + NOTE, 7,
     'a header of 8 bytes: the first track is still looked for at byte 14'),
    ('more-tracks-then-garbage.mid', smf(1, 96, [NOTE], count=2) + b'garbage!', 7,
     'two tracks declared, other bytes after the first'),
    ('cut-last-byte.mid', SONG[:-1], 8, 'one byte short of the last chunk'),
    ('cut-in-note.mid', SONG[:14 + 8 + 3], 8, 'cut inside the first note'),
    ('more-tracks-declared.mid', smf(1, 96, [NOTE], count=2), 8, 'two tracks declared, one there'),
    ('track-length-top-bit.mid', header(0, 1, 96) + chunk(b'MTrk', END, 0x80000004), 8,
     'a track length with its top bit set'),
    ('track-length-huge.mid', header(0, 1, 96) + chunk(b'MTrk', END, 0x7FFFFFF0), 8,
     'a track length far beyond the file'),
    ('first-delta-over-32-bits.mid',
     header(0, 1, 96) + chunk(b'MTrk', bytes([0x88, 0x80, 0x80, 0x80, 0x00]) + END), 8,
     'a first delta time beyond 32 bits'),
    ('division-0.mid', smf(0, 0, [NOTE]), 6, 'time division 0: refused, the song plays'),
    ('smpte-minus-16.mid', smf(0, 0xF004, [NOTE]), 6, 'SMPTE at -16 frames: refused, the song plays'),
    ('data-byte-first.mid', smf(0, 96, [track([(0, bytes([60, 100])), (96, bytes([0x80, 60, 0]))])]),
     0, 'a data byte before any status byte'),
    ('sysex-past-track.mid', smf(0, 96, [track([(0, bytes([0xF0, 0x7F, 1, 2]))], end=False)]), 0,
     'an exclusive message longer than its track'),
    ('meta-past-track.mid', smf(0, 96, [track([(0, bytes([0xFF, 0x01, 0x7F]) + b'abc')], end=False)]),
     0, 'a meta event longer than its track'),
    ('status-at-track-end.mid', smf(0, 96, [track([(0, bytes([0x90]))], end=False)]), 0,
     'a status byte with no data at the end of its track'),
]


def fields(data):
    """The format and track words of the header, or 0s where there are none."""
    fmt = struct.unpack('>H', data[8:10])[0] if len(data) >= 10 else 0
    tracks = struct.unpack('>H', data[10:12])[0] if len(data) >= 12 else 0
    return fmt, tracks


def main():
    out = sys.argv[1]
    rows = [(f'valid/{name}', data, 0, what) for name, data, what in VALID]
    rows += [(f'malformed/{name}', data, code, what) for name, data, code, what in MALFORMED]
    for folder in ('valid', 'malformed'):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
    lines = ['file\tcode\tformat\ttracks\twhat']
    for name, data, code, what in rows:
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
        fmt, tracks = fields(data)
        lines.append(f'{name}\t{code}\t{fmt}\t{tracks}\t{what}')
    with open(os.path.join(out, 'MANIFEST.tsv'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
