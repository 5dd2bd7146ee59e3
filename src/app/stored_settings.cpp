#include "app/stored_settings.h"

#include <cstdio>

#include "platform/store/settings_store.h"
#include "platform/text/legacy_text.h"

namespace App {

midi::SynthOptions StoredSynthOptions() {
  midi::SynthOptions options;
  const SettingsStore::Key key(QStringLiteral("Synth"));
  QString soundfont = QString::fromStdString(options.soundfont);
  QString driver;
  key.ReadText(QStringLiteral("Soundfont"), soundfont);
  key.ReadText(QStringLiteral("AudioDriver"), driver);
  options.soundfont = soundfont.toStdString();
  options.audioDriver = driver.toStdString();
  return options;
}

void UseStoredCodePage() {
  QString name;
  SettingsStore::Key(QStringLiteral("Text")).ReadText(QStringLiteral("CodePage"), name);
  if (name.isEmpty() || Text::SetLegacyCodePage(name)) return;
  std::fprintf(stderr, "App::UseStoredCodePage: unknown code page '%s'; song texts stay %s\n",
               qPrintable(name), qPrintable(Text::LegacyCodePage()));
}

}  // namespace App
