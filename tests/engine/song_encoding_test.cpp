// Each song's texts read in one encoding, chosen at its load by the code page
// setting: Auto tells it from the texts themselves.
#include <gtest/gtest.h>

#include "engine/song_facts.h"
#include "engine_fixture.h"
#include "platform/text/legacy_text.h"
#include "test_songs.h"

namespace enginetest {
namespace {

// The code page setting for one test; the default again after it.
class CodePage {
 public:
  explicit CodePage(const char* name) { EXPECT_TRUE(Text::SetLegacyCodePage(QString::fromLatin1(name))); }
  ~CodePage() { Text::SetLegacyCodePage(QString::fromLatin1(Text::kDefaultCodePage)); }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
};

Mdl_Midi::SongFacts FactsOf(const QString& path) {
  Mdl_Midi::SongFacts facts;
  EXPECT_EQ(Mdl_Midi::LoadSongFacts(path, facts), Mdl_Midi::kPlayed) << qPrintable(path);
  return facts;
}

struct Texts {
  const char* fixture;  // written by make_fixtures.py in the code page its name says
  const char* encoding;
  const char* title;
  const char* copyright;
  const char* text;
};

const Texts kTexts[] = {
    {"text-kana-title", "Shift_JIS", "さくらさくら", "Public domain", "Traditional"},
    {"text-shift-jis", "Shift_JIS", "さくら", "作者不詳 (パブリックドメイン)", "弥生の空は"},
    {"text-cp1252", "windows-1252", "Menuet", "Copyright © 1995 M. Dubois", "Minuet in G"},
    {"text-latin1", "windows-1252", "Frère Jacques", "© personne", "Dormez-vous? Sonnez les matines"},
    {"text-cp1251", "windows-1251", "Калинка", "© 1860 И. Ларионов", "Русская народная песня"},
    {"text-gb18030", "GB18030", "茉莉花", "江苏民歌", "好一朵美丽的茉莉花"},
    {"text-gbk", "GB18030", "茉莉花", "民歌", "好一朵美丽的茉莉花"},
    {"text-big5", "Big5", "望春風", "鄧雨賢 作曲", "台灣民謠"},
    {"text-euc-kr", "EUC-KR", "아리랑", "작자 미상", "한국 민요"},
    {"text-utf8", "UTF-8", "Frère Jacques — 輪唱", "© nobody", "Dormez-vous? ♪"},
};

QString FixtureOf(const Texts& c) {
  return testsongs::Fixture(QStringLiteral("valid/%1.mid").arg(QLatin1String(c.fixture)));
}

TEST(SongEncoding, AutoReadsEachSongInItsOwnCodePage) {
  const CodePage page(Text::kAutoCodePage);
  for (const Texts& c : kTexts) {
    const Mdl_Midi::SongFacts facts = FactsOf(FixtureOf(c));
    EXPECT_EQ(facts.encoding.name, QString::fromUtf8(c.encoding)) << c.fixture;
    EXPECT_EQ(facts.trackName, QString::fromUtf8(c.title)) << c.fixture;
    EXPECT_EQ(facts.title, QString::fromUtf8(c.title)) << c.fixture;
    EXPECT_EQ(facts.copyright, QString::fromUtf8(c.copyright)) << c.fixture;
    EXPECT_EQ(facts.firstText, QString::fromUtf8(c.text)) << c.fixture;
  }
}

// Without Auto every song reads as before: UTF-8 texts as UTF-8, the rest in
// the page set, CP932 unless told otherwise.
TEST(SongEncoding, WithoutAutoThePageSetReadsEverySong) {
  for (const Texts& c : kTexts) {
    const Mdl_Midi::SongFacts facts = FactsOf(FixtureOf(c));
    const bool ownPage = QByteArray(c.encoding) == "UTF-8" || QByteArray(c.encoding) == "Shift_JIS";
    EXPECT_EQ(facts.encoding.name, QByteArray(c.encoding) == "UTF-8" ? "UTF-8" : "CP932") << c.fixture;
    EXPECT_EQ(facts.copyright == QString::fromUtf8(c.copyright), ownPage) << c.fixture;
  }
  const CodePage page("CP1251");
  const Mdl_Midi::SongFacts cyrillic = FactsOf(testsongs::Fixture(QStringLiteral("valid/text-cp1251.mid")));
  EXPECT_EQ(cyrillic.encoding.name, "CP1251");
  EXPECT_EQ(cyrillic.trackName, "Калинка");
}

Bytes Named(uint8_t type, const std::string& text) {
  return Cat({{0x00, 0xFF, type}, Vlq(static_cast<uint32_t>(text.size())), Text(text)});
}

// 床前明月光疑是地上霜 in GB2312, named 静夜思, its last syllable the copyright.
Bytes GbSyllables() {
  const char* syllables[] = {"\xB4\xB2", "\xC7\xB0", "\xC3\xF7", "\xD4\xC2", "\xB9\xE2",
                             "\xD2\xC9", "\xCA\xC7", "\xB5\xD8", "\xC9\xCF"};
  Bytes events = Named(0x03, "\xBE\xB2\xD2\xB9\xCB\xBC");
  for (const char* s : syllables) events = Cat({events, Named(0x05, s)});
  return Cat({events, Named(0x02, "\xCB\xAA")});
}

using SongEncodingTest = EngineTest;

TEST_F(SongEncodingTest, AutoTakesTheSongsTextsTogether) {
  const CodePage page(Text::kAutoCodePage);
  struct Case {
    const char* name;
    Bytes events;
    const char* encoding;
    const char* copyright;
  };
  const Case cases[] = {
      {"ASCII alone: the design's page", Cat({Named(0x03, "Menuet"), Named(0x02, "(c) 1995")}),
       "CP932", "(c) 1995"},
      {"every text UTF-8", Cat({Named(0x03, "Caf\xC3\xA9"), Named(0x02, "\xC2\xA9 1995")}), "UTF-8",
       "© 1995"},
      // One syllable a text, as lyrics come: two of them (前, 霜) happen to be
      // well-formed UTF-8, and read in the song's page all the same.
      {"GB18030 syllables", GbSyllables(), "GB18030", "霜"},
      // A marker and a lyric count as much as the name.
      {"Cyrillic in a marker and a lyric only",
       Cat({Named(0x02, "\xA9 1938"), Named(0x06, "\xCA\xE0\xF2\xFE\xF8\xE0"),
            Named(0x05, "\xD0\xE0\xF1\xF6\xE2\xE5\xF2\xE0\xEB\xE8 \xFF\xE1\xEB\xEE\xED\xE8")}),
       "windows-1251", "© 1938"},
  };
  for (const Case& c : cases) {
    const Mdl_Midi::SongFacts facts = FactsOf(Write(Song(c.events)));
    EXPECT_EQ(facts.encoding.name, c.encoding) << c.name;
    EXPECT_EQ(facts.copyright, QString::fromUtf8(c.copyright)) << c.name;
  }
}


// The texts the song shows as it plays read as its facts do.
TEST_F(SongEncodingTest, PlayingSongShowsItsTextsInItsEncoding) {
  const CodePage page(Text::kAutoCodePage);
  ASSERT_EQ(PlayList({testsongs::Fixture(QStringLiteral("valid/text-big5.mid"))}), 0);
  EXPECT_EQ(player.Song().encoding.name, "Big5");
  EXPECT_TRUE(QString(player.ScrollText).contains(QStringLiteral("     text->台灣民謠")));
  EXPECT_TRUE(QString(player.ScrollText).contains(QStringLiteral("     Copyright->鄧雨賢 作曲")));
}

// A change of the setting reads the song's texts anew, those of the passes
// before too, which a seek in a repeat shows again.
TEST_F(SongEncodingTest, RereadTextsReadInTheNewEncoding) {
  view.songsToPlay = 2;
  ASSERT_EQ(PlayList({testsongs::Fixture(QStringLiteral("valid/text-big5.mid"))}), 0);
  ASSERT_TRUE(queue.RunUntil([&] { return State().Looped; }));
  EXPECT_FALSE(QString(player.ScrollText).contains(QStringLiteral("台灣民謠")));
  const CodePage page(Text::kAutoCodePage);
  player.RereadSongTexts();
  EXPECT_EQ(player.Song().encoding.name, "Big5");
  EXPECT_EQ(player.Song().title, "望春風");
  const QString pass = QStringLiteral("     text->台灣民謠     Copyright->鄧雨賢 作曲");
  const QString head = QStringLiteral("     FileName->text-big5.mid");
  EXPECT_EQ(QString(player.ScrollText), head + pass);
  ASSERT_TRUE(player.SeekTo(0.5));  // the repeat's start again, and its texts up to there
  EXPECT_EQ(QString(player.ScrollText), head + pass + pass);
}

}  // namespace
}  // namespace enginetest
