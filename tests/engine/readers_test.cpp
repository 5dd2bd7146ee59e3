/*
 * Feeds hand-written bytes to the code that reads songs and checks the results, with no player or
 * stream involved. Number readers come first, then whole track events read through a SongCursor;
 * cut input there raises ReadFault. The rest covers the texts and the playing or failing verdict
 * of result codes, the decoding of song text, and the title taken from a track name or else the
 * file name. The legacy code page is a process-wide setting, so the tests that change it set CP932
 * again at their end.
 */
#include <gtest/gtest.h>

#include "engine/mdl_midi.h"
#include "engine/song_texts.h"
#include "engine/track_event.h"
#include "smf_bytes.h"
#include "platform/text/legacy_text.h"
#include "platform/text/song_encoding.h"

namespace {

using Mdl_Midi::ReadFault;

QByteArray Raw(std::initializer_list<uint8_t> bytes) {
  QByteArray out;
  for (uint8_t b : bytes) out.append(static_cast<char>(b));
  return out;
}

TEST(Readers, VarLenValuesAndCounts) {
  struct Case {
    const char* name;
    QByteArray bytes;
    int32_t value;
    int32_t count;
  };
  // Each byte gives seven bits, high group first: 0x81 0x00 is 1 * 128 + 0 = 128. The limit is on
  // the value and not on the byte count, so five zero groups ahead of 0x05 are accepted, and 0x87
  // followed by four full groups gives 7 * 2^28 + 2^28 - 1, the largest signed 32-bit number.
  const Case cases[] = {
      {"one byte", Raw({0x00}), 0, 1},
      {"two bytes", Raw({0x81, 0x00}), 128, 2},
      {"four bytes", Raw({0xFF, 0xFF, 0xFF, 0x7F}), (1 << 28) - 1, 4},
      {"no limit on leading zero groups", Raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x05}), 5, 6},
      {"largest 32-bit value", Raw({0x87, 0xFF, 0xFF, 0xFF, 0x7F}), INT32_MAX, 5},
  };
  for (const Case& c : cases) {
    int32_t pos = 0;
    int32_t count = -1;
    EXPECT_EQ(Mdl_Midi::ReadVarLen(c.bytes, pos, true, count), c.value) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(pos, c.count) << c.name;
  }
}

TEST(Readers, VarLenWithoutAdvanceLeavesPos) {
  // The read starts at the second byte. With advance off, the count alone tells the caller how far
  // to move: 2 bytes for the value 128, with pos still 1.
  const QByteArray bytes = Raw({0x00, 0x81, 0x00});
  int32_t pos = 1;
  int32_t count = 0;
  EXPECT_EQ(Mdl_Midi::ReadVarLen(bytes, pos, false, count), 128);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pos, 1);
}

TEST(Readers, VarLenFaults) {
  // In the first case 0x88 contributes 8 * 2^28 = 2^31, one more than INT32_MAX.
  int32_t pos = 0;
  int32_t count = 0;
  // Beyond the signed 32-bit range.
  EXPECT_THROW(Mdl_Midi::ReadVarLen(Raw({0x88, 0x80, 0x80, 0x80, 0x00}), pos, true, count),
               ReadFault);
  // Continuation bytes up to the end of the data.
  EXPECT_THROW(Mdl_Midi::ReadVarLen(Raw({0x81, 0x81}), pos, true, count), ReadFault);
  EXPECT_THROW(Mdl_Midi::ReadVarLen(QByteArray(), pos, true, count), ReadFault);
}

TEST(Readers, BigEndianNumbers) {
  // Four bytes are read as a signed number, two bytes as an unsigned one: FF FF FF FE is -2, but
  // FF FE stays 0xFFFE.
  EXPECT_EQ(Mdl_Midi::ReadLongBE(Raw({0xFF, 0xFF, 0xFF, 0xFE}), 0), -2);
  EXPECT_EQ(Mdl_Midi::ReadLongBE(Raw({0x00, 0x00, 0x01, 0x00}), 0), 256);
  EXPECT_EQ(Mdl_Midi::ReadLongBE(Raw({0x80, 0x00, 0x00, 0x00}), 0), INT32_MIN);
  EXPECT_EQ(Mdl_Midi::ReadWordBE(Raw({0x00, 0xFF, 0xFE}), 1), 0xFFFE);
  // Only the low byte survives the shift: 0x180 loses its upper 1, and 0x80 lands in the top byte,
  // which sets the sign bit alone.
  EXPECT_EQ(Mdl_Midi::ShiftToTopByte(0x180), INT32_MIN);
  EXPECT_EQ(Mdl_Midi::ShiftToTopByte(1), 0x01000000);
  EXPECT_THROW(Mdl_Midi::ReadLongBE(Raw({0x00, 0x00, 0x01}), 0), ReadFault);
  EXPECT_THROW(Mdl_Midi::ReadWordBE(Raw({0x00, 0x01}), 1), ReadFault);
  EXPECT_THROW(Mdl_Midi::ReadWordBE(Raw({0x00, 0x01}), -1), ReadFault);
}

// One event read from the start of bytes with running status 0x90: what it
// decodes to and where the cursor ends up.
TEST(TrackEvents, DecodeAndEndBehindTheEvent) {
  struct Case {
    const char* name;
    QByteArray bytes;
    uint8_t status, data0, data1, metaType;
    // from and length locate the payload of a meta or SysEx event: in FF 01 02 'h' 'i' it starts
    // at 3 and is 2 long. Channel events leave both at 0. tempo is three bytes taken as one
    // number, 0x07A120 = 500000.
    int32_t from, length, tempo;
    // The cursor's position after the read, which can lie beyond the data: a lone F2 ends at 3
    // without a fault.
    int64_t end;
  };
  const Case cases[] = {
      {"note in running status", Raw({0x3C, 0x40}), 0x90, 0x3C, 0x40, 0, 0, 0, 0, 2},
      {"program change: one data byte", Raw({0xC1, 0x05, 0x77}), 0xC1, 0x05, 0, 0, 0, 0, 0, 2},
      {"channel pressure: one data byte", Raw({0xD2, 0x06}), 0xD2, 0x06, 0, 0, 0, 0, 0, 2},
      {"text", Raw({0xFF, 0x01, 0x02, 'h', 'i'}), 0xFF, 0, 0, 0x01, 3, 2, 0, 5},
      {"tempo", Raw({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), 0xFF, 0, 0, 0x51, 3, 3, 500000, 6},
      {"tempo of length 0: its three bytes read, none passed",
       Raw({0xFF, 0x51, 0x00, 0x07, 0xA1, 0x20}), 0xFF, 0, 0, 0x51, 3, 0, 500000, 3},
      {"SysEx", Raw({0xF0, 0x03, 0x7E, 0x7F, 0xF7}), 0xF0, 0, 0, 0, 2, 3, 0, 5},
      {"escape of length 0", Raw({0xF7, 0x00}), 0xF7, 0, 0, 0, 2, 0, 0, 2},
      {"song position: two bytes passed unread", Raw({0xF2}), 0xF2, 0, 0, 0, 0, 0, 0, 3},
      {"real-time byte", Raw({0xF8, 0x00}), 0xF8, 0, 0, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mdl_Midi::SongCursor track(c.bytes, 0);
    uint8_t running = 0x90;
    const Mdl_Midi::TrackEvent e = Mdl_Midi::ReadEvent(track, running);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.data[0], c.data0);
    EXPECT_EQ(e.data[1], c.data1);
    EXPECT_EQ(e.metaType, c.metaType);
    EXPECT_EQ(e.from, c.from);
    EXPECT_EQ(e.length, c.length);
    EXPECT_EQ(e.tempo, c.tempo);
    EXPECT_EQ(track.Pos(), c.end);
    // A channel status becomes the running status, while F0 and above leave the earlier one in
    // force, here 0x90.
    EXPECT_EQ(running, c.status < 0xF0 ? c.status : 0x90);
  }
}

TEST(TrackEvents, CutEventsFault) {
  // The tempo case declares one byte and holds two; it still faults because three are read
  // whatever the length says.
  const QByteArray cut[] = {
      Raw({0x90, 0x3C}),                     // second data byte missing
      Raw({0x3C}),                           // the same in running status
      Raw({0xFF}),                           // no meta type
      Raw({0xFF, 0x01, 0x03, 'h', 'i'}),     // text shorter than its length
      Raw({0xFF, 0x51, 0x01, 0x07, 0xA1}),   // tempo without its three bytes
      Raw({0xF0, 0x81}),                     // length cut
      Raw({0xF0, 0x05, 0x01}),               // data shorter than its length
  };
  for (const QByteArray& bytes : cut) {
    Mdl_Midi::SongCursor track(bytes, 0);
    uint8_t running = 0x90;
    EXPECT_THROW(Mdl_Midi::ReadEvent(track, running), ReadFault) << bytes.toHex().constData();
  }
}

TEST(PlayResultText, EveryCodeAndStrangers) {
  // The position in the array is the code, so the order matters. Codes on either side of 0 to 9
  // share one fallback text.
  const char* const texts[] = {
      "正常に演奏されました",
      "midiStreamOpenが失敗しました",
      "midiOutPrepareHeaderが失敗しました",
      "MIDIファイルではありません",
      "対応していないフォーマットです",
      "midiStreamPropertyでテンポの設定に失敗しました",
      "midiStreamPropertyで時分割の設定に失敗しました",
      "トラックヘッダーが不正です",
      "データ長がたりません",
      "指定ファイルが開けません",
  };
  for (int32_t code = 0; code <= 9; ++code) {
    EXPECT_EQ(Mdl_Midi::PlayResultText(code), QString::fromUtf8(texts[code])) << code;
  }
  EXPECT_EQ(Mdl_Midi::PlayResultText(10), QStringLiteral("不正なエラーコードです"));
  EXPECT_EQ(Mdl_Midi::PlayResultText(-1), QStringLiteral("不正なエラーコードです"));
}

// A refused tempo or division still plays; every other failure leaves no song.
TEST(PlayResultText, OnlyPlayedAndTheRefusedPropertiesPlay) {
  // Codes 7 to 9 fail although they come after 5 and 6, so a simple threshold would not do.
  for (int32_t code = 0; code <= 9; ++code) {
    EXPECT_EQ(Mdl_Midi::Plays(static_cast<Mdl_Midi::PlayCode>(code)),
              code == 0 || code == 5 || code == 6)
        << code;
  }
}

TEST(LegacyText, DecodesCp932AndReplacesWhatDoesNotDecode) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString text;
  };
  // A byte that cannot be decoded costs one U+FFFD and no neighbours: 0x80 and 0xFF turn into two
  // marks and the B after them survives. The expected text with NUL is given an explicit length of
  // 3 so that it does not end at A.
  const Case cases[] = {
      {"ascii", "Tavik", QStringLiteral("Tavik")},
      {"double-byte kana", Raw({0x82, 0xA0, 0x82, 0xA2}), QStringLiteral("あい")},
      {"half-width kana", Raw({0xB1, 0xB2}), QStringLiteral("ｱｲ")},
      {"undecodable bytes, one each", Raw({0x41, 0x80, 0xFF, 0x42}), QStringLiteral("A\uFFFD\uFFFDB")},
      {"lead byte cut off at the end", Raw({0x41, 0x82}), QStringLiteral("A\uFFFD")},
      {"NUL kept", Raw({0x41, 0x00, 0x42}), QString::fromUtf16(u"A\u0000B", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::Decode(Text::SongEncoding{}, c.bytes.constData(), static_cast<size_t>(c.bytes.size())), c.text)
        << c.name;
  }
}

TEST(LegacyText, CodePageIsASetting) {
  EXPECT_FALSE(Text::SetLegacyCodePage(QStringLiteral("NO-SUCH-PAGE")));
  EXPECT_EQ(Text::LegacyCodePage(), QStringLiteral("CP932"));
  ASSERT_TRUE(Text::SetLegacyCodePage(QStringLiteral("CP1252")));
  // These two bytes are not well-formed UTF-8, so the code page decides: in CP1252 0x80 is the
  // euro sign.
  const QByteArray euro = Raw({0x80, 0xE9});
  EXPECT_EQ(Text::Decode(Text::ChooseEncoding({}), euro.constData(), 2), QStringLiteral("€é"));
  ASSERT_TRUE(Text::SetLegacyCodePage(QStringLiteral("CP932")));
}

// Each text in its own encoding, read with the code page a user of it sets;
// well-formed UTF-8 holding a multi-byte sequence is UTF-8 whatever the page.
TEST(LegacyText, Utf8OrTheCodePage) {
  struct Case {
    const char* name;
    const char* codePage;
    QByteArray bytes;
    QString text;
  };
  // The malformed cases guard the UTF-8 check: C0 AF spells '/' in two bytes where one is enough,
  // ED A0 80 is the surrogate U+D800, and a final C3 lacks its second byte. Each is then read as
  // Latin-1, one character per byte.
  const Case cases[] = {
      {"UTF-8 under CP932", "CP932", Raw({0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}), QStringLiteral("日本")},
      {"UTF-8 under Latin-1", "ISO-8859-1", Raw({0x63, 0x61, 0x66, 0xC3, 0xA9}), QStringLiteral("café")},
      {"UTF-8 four-byte sequence", "CP932", Raw({0xF0, 0x9F, 0x8E, 0xB5}), QStringLiteral("🎵")},
      {"Shift-JIS", "CP932", Raw({0x93, 0xFA, 0x96, 0x7B}), QStringLiteral("日本")},
      {"GBK", "GBK", Raw({0xD6, 0xD0, 0xCE, 0xC4}), QStringLiteral("中文")},
      {"EUC-KR", "EUC-KR", Raw({0xC7, 0xD1, 0xB1, 0xB9}), QStringLiteral("한국")},
      {"Latin-1", "ISO-8859-1", Raw({0x63, 0x61, 0x66, 0xE9}), QStringLiteral("café")},
      {"overlong UTF-8 form is not UTF-8", "ISO-8859-1", Raw({0xC0, 0xAF}), QStringLiteral("À¯")},
      {"UTF-8 surrogate is not UTF-8", "ISO-8859-1", Raw({0xED, 0xA0, 0x80}), QStringLiteral("í\u00A0\u0080")},
      {"UTF-8 cut off at the end is not UTF-8", "ISO-8859-1", Raw({0x41, 0xC3}), QStringLiteral("AÃ")},
      {"ASCII alone takes the code page's way", "CP932", "abc", QStringLiteral("abc")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Text::SetLegacyCodePage(QString::fromLatin1(c.codePage))) << c.name;
    EXPECT_EQ(Text::Decode(Text::ChooseEncoding({}), c.bytes.constData(),
                           static_cast<size_t>(c.bytes.size())),
              c.text)
        << c.name;
  }
  ASSERT_TRUE(Text::SetLegacyCodePage(QStringLiteral("CP932")));
}

QByteArray Song(const std::vector<smf::Bytes>& tracks) {
  const smf::Bytes bytes = smf::Smf(1, 96, tracks);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST(SongTitle, FirstTrackNameOfTheFirstTrackElseTheFileName) {
  using smf::Bytes;
  using smf::Cat;
  using smf::Text;
  using smf::Track;
  const Bytes name = Cat({{0x00, 0xFF, 0x03, 0x05}, Text("Title")});
  const Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00};  // running status
  struct Case {
    const char* name;
    QByteArray song;
    QString title;
  };
  // A broken track is no error to the caller: a length of 127 with two bytes left, or a data byte
  // before any status, gives the file name. In the latter case the valid name behind it is not
  // reached either. CR LF inside a name becomes a single space.
  const Case cases[] = {
      {"name first", Song({Track(name)}), "Title"},
      {"name after notes in running status and a sysex",
       Song({Track(Cat({notes, {0x00, 0xF0, 0x02, 0x7E, 0xF7}, {0x00, 0xFF, 0x01, 0x01, 'x'}, name}))}),
       "Title"},
      {"the first of two names",
       Song({Track(Cat({name, {0x00, 0xFF, 0x03, 0x01, 'B'}}))}), "Title"},
      {"UTF-8 name on one line",
       Song({Track(Cat({{0x00, 0xFF, 0x03, 0x08}, Text("\xE6\x97\xA5\r\n\xE6\x9C\xAC")}))}), "日 本"},
      {"Shift-JIS name", Song({Track(Cat({{0x00, 0xFF, 0x03, 0x02, 0x82, 0xA0}}))}), "あ"},
      {"only in the second track", Song({Track(notes), Track(name)}), "song.mid"},
      {"after the end of track", Song({Track(Cat({{0x00, 0xFF, 0x2F, 0x00}, name}), false)}), "song.mid"},
      {"blank name", Song({Track(Cat({{0x00, 0xFF, 0x03, 0x02}, Text("  ")}))}), "song.mid"},
      {"name longer than its track", Song({Track(Cat({{0x00, 0xFF, 0x03, 0x7F}, Text("ab")}), false)}),
       "song.mid"},
      {"data byte with no status", Song({Track(Cat({{0x00, 0x3C, 0x64}, name}))}), "song.mid"},
      {"not a song", QByteArray("RIFF....WAVE"), "song.mid"},
      {"empty", QByteArray(), "song.mid"},
  };
  for (const Case& c : cases) {
    const auto name = Mdl_Midi::TrackName(c.song, Text::SongEncoding{});
    // The directory is dropped from the fallback; a source without a slash, such as #7, is used as
    // it is.
    EXPECT_EQ(Mdl_Midi::SongTitle(name, "/music/song.mid"), c.title) << c.name;
  }
  EXPECT_EQ(Mdl_Midi::SongTitle(std::nullopt, "#7"), "#7");
}

TEST(LegacyText, AnyBytesDecodeWithoutFault) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  // Decoding starts once at each of the 256 offsets, so each byte value is met as a first byte,
  // down to the single 0xFF at the end. Even that one gives a character rather than an empty text.
  for (int start = 0; start < 256; ++start) {
    const QString text =
        Text::Decode(Text::SongEncoding{}, all.constData() + start, static_cast<size_t>(256 - start));
    EXPECT_FALSE(text.isEmpty());
  }
  // A null pointer is allowed when the length is 0.
  EXPECT_TRUE(Text::Decode(Text::SongEncoding{}, nullptr, 0).isEmpty());
}

}  // namespace
