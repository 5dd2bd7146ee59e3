#include "platform/text/song_encoding.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <memory>

namespace Text {
namespace {

// The detector's answers, by the code page of ours each belongs to: a page
// of the same script that reads the same letters, the Windows page that
// holds the standard one where there is one.
struct Family {
  const char* name;
  const char* codePage;
  std::vector<const char*> answers;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"Shift_JIS", "CP932", {"SHIFT_JIS"}},
      {"windows-1252", "CP1252",
       {"WINDOWS-1252", "ISO-8859-1", "ISO-8859-15", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4",
        "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-16", "WINDOWS-1250", "WINDOWS-1257",
        "MAC-CENTRALEUROPE", "IBM852"}},
      {"GB18030", "GB18030", {"GB18030", "GB2312", "GBK"}},
      {"Big5", "CP950", {"BIG5"}},
      {"EUC-KR", "CP949", {"EUC-KR", "UHC", "CP949"}},
      {"windows-1251", "CP1251",
       {"WINDOWS-1251", "ISO-8859-5", "KOI8-R", "IBM866", "IBM855", "MAC-CYRILLIC"}},
  };
  return families;
}

bool HasHighByte(QByteArrayView text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool ReadsAsUtf8(QByteArrayView text) {
  return IsMultiByteUtf8(text.data(), static_cast<size_t>(text.size()));
}

// What the detector tells of the texts, for every one of them (a short
// legacy text may happen to be well-formed UTF-8); CP932 when it cannot
// tell, or tells a page outside our families.
SongEncoding Detect(const std::vector<QByteArrayView>& texts) {
  const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                        uchardet_delete);
  if (!detector) return {};
  for (const QByteArrayView text : texts) {
    uchardet_handle_data(detector.get(), text.data(), static_cast<size_t>(text.size()));
    uchardet_handle_data(detector.get(), "\n", 1);  // no sequence runs from one text into the next
  }
  uchardet_data_end(detector.get());
  const QByteArray answer = QByteArray(uchardet_get_charset(detector.get())).toUpper();
  for (const Family& family : Families()) {
    for (const char* known : family.answers) {
      if (answer == known) {
        return {QString::fromLatin1(family.name), QString::fromLatin1(family.codePage), false};
      }
    }
  }
  return SongEncoding{QString::fromLatin1(kDefaultCodePage), QString::fromLatin1(kDefaultCodePage), false};
}

SongEncoding ChooseAuto(const std::vector<QByteArrayView>& texts) {
  std::vector<QByteArrayView> told;  // the texts that are not ASCII alone
  bool utf8 = true;
  for (const QByteArrayView text : texts) {
    if (!HasHighByte(text)) continue;
    told.push_back(text);
    utf8 = utf8 && ReadsAsUtf8(text);
  }
  if (told.empty()) return {};
  return utf8 ? SongEncoding{QStringLiteral("UTF-8"), QStringLiteral("UTF-8"), true} : Detect(told);
}

}  // namespace

SongEncoding ChooseEncoding(const std::vector<QByteArrayView>& texts) {
  if (AutoCodePage()) return ChooseAuto(texts);
  const QString page = LegacyCodePage();
  const bool utf8 = std::any_of(texts.begin(), texts.end(), ReadsAsUtf8);
  return {utf8 ? QStringLiteral("UTF-8") : page, page};
}

}  // namespace Text
