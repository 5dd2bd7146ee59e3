// Texts from song data: bytes in UTF-8 or in a legacy code page, decoded to
// QString (the legacy ones with the C library's iconv). The code page is a
// setting: CP932 (Japanese) unless told otherwise, or Auto, where each song's
// texts choose their own (platform/text/song_encoding.h).
//
// Threads: any; the setting and the converters are shared under a lock.
#pragma once

#include <QString>
#include <cstddef>

namespace Text {

constexpr const char* kDefaultCodePage = "CP932";
// The setting's name for each song choosing its code page by its texts.
constexpr const char* kAutoCodePage = "Auto";

// Makes name the code page setting: an iconv code page name, such as "CP932"
// or "CP1252", or kAutoCodePage (in any case). An unknown name keeps the
// current setting and returns false.
bool SetLegacyCodePage(const QString& name);
// The setting: an iconv name, or kAutoCodePage.
QString LegacyCodePage();
bool AutoCodePage();

// How one song's texts read: in codePage, but with utf8Texts each text that
// is well-formed UTF-8 with a multi-byte sequence as UTF-8.
struct SongEncoding {
  QString name = kDefaultCodePage;      // as the song's facts show it: "UTF-8", "Shift_JIS", ...
  QString codePage = kDefaultCodePage;  // iconv's name for the page
  bool utf8Texts = true;
};

// The one decoder of a song's texts: size bytes as encoding says. Each byte
// or sequence that does not decode becomes one U+FFFD; a sequence cut off at
// the end is one.
QString Decode(const SongEncoding& encoding, const char* bytes, size_t size);

// Whether size bytes are well-formed UTF-8 with at least one multi-byte
// sequence.
bool IsMultiByteUtf8(const char* bytes, size_t size);

}  // namespace Text
