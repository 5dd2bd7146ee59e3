/*
 * Offers the code pages for song texts as a choice menu built from one table. A row's position
 * ties everything together: it is the menu item's position, the one checked at the start, and the
 * index the callback uses to find the text to store. A choice goes to the settings first, then to
 * the text conversion, then to the player and the caller.
 */
#include "window/text_encoding_menu.h"

#include <QMenu>
#include <algorithm>
#include <iterator>

#include "platform/text/legacy_text.h"
#include "window/choice_menu.h"
#include "window/settings/settings_steps.h"

namespace TextEncodingMenu {
namespace {

const QString kText = QStringLiteral("Text");
const QString kCodePage = QStringLiteral("CodePage");

struct Choice {
  const char* item;
  const char* stored;  // "" leaves the default rule
};

constexpr Choice kChoices[] = {
    {"Default", ""},
    {"Auto", Text::kAutoCodePage},
    {"Japanese (CP932)", "CP932"},
    {"Japanese (Shift_JIS)", "SHIFT_JIS"},
    {"Western (windows-1252)", "CP1252"},
    {"Chinese Simplified (GB18030)", "GB18030"},
    {"Chinese Traditional (Big5)", "BIG5"},
    {"Korean (EUC-KR)", "EUC-KR"},
    {"Cyrillic (windows-1251)", "CP1251"},
};

// Upper and lower case are the same here, so a hand-written "cp932" checks the Japanese (CP932)
// item. A text that no row has gives -1, which checks nothing.
int StoredPosition() {
  const QString stored = Settings::ReadChoice(kText, kCodePage);
  const auto* at = std::find_if(std::begin(kChoices), std::end(kChoices), [&](const Choice& c) {
    return stored.compare(QLatin1String(c.stored), Qt::CaseInsensitive) == 0;
  });
  return at == std::end(kChoices) ? -1 : static_cast<int>(at - std::begin(kChoices));
}

}  // namespace

QMenu* Add(QMenu* menu, Mdl_Midi::Player& player, std::function<void()> reread) {
  QStringList items;
  for (const Choice& c : kChoices) items << QString::fromLatin1(c.item);
  return AddChoiceMenu(menu, QStringLiteral("Text Encoding"), items, StoredPosition(),
                       [&player, reread](int position) {
                         const QString stored = QString::fromLatin1(kChoices[position].stored);
                         Settings::WriteChoice(kText, kCodePage, stored);
                         Text::SetLegacyCodePage(stored.isEmpty() ? QString::fromLatin1(Text::kDefaultCodePage)
                                                                  : stored);
                         // Must follow SetLegacyCodePage, since the texts are read again under the
                         // code page set there; reread comes last so that it meets the new texts.
                         player.RereadSongTexts();
                         reread();
                       });
}

}  // namespace TextEncodingMenu
