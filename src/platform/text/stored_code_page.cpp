/*
 * Applies the code page named in the settings to the song texts. An empty name, or one
 * SetLegacyCodePage refuses, leaves the page in force; only the refusal is reported.
 */
#include "platform/text/stored_code_page.h"

#include <cstdio>

#include "platform/store/settings_store.h"
#include "platform/text/legacy_text.h"

namespace Text {

void UseStoredCodePage() {
  QString name;
  SettingsStore::Key(QStringLiteral("Text")).ReadText(QStringLiteral("CodePage"), name);
  if (name.isEmpty() || SetLegacyCodePage(name)) return;
  std::fprintf(stderr, "Text::UseStoredCodePage: unknown code page '%s'; song texts stay %s\n",
               qPrintable(name), qPrintable(LegacyCodePage()));
}

}  // namespace Text
