/*
 * Reads the start-up settings from the store, each over a default that stays when nothing usable
 * is stored. StoredSynthOptions builds and returns a value, while UseStoredCodePage changes the
 * code page that song texts are read in, so it has to run before songs are loaded. Numbers out of
 * range and unknown code pages are reported on standard error, and the run goes on.
 */
#include "app/stored_settings.h"

#include <cstdio>

#include "platform/store/settings_store.h"
#include "platform/text/legacy_text.h"

namespace App {

namespace {

// name from key, within low..high; fallback when missing, and when outside,
// said on standard error.
int NumberWithin(const SettingsStore::Key& key, const char* name, int low, int high, int fallback) {
  // Starting from the fallback lets a missing entry pass the range test without a message.
  // MinVelocity=200 is outside 0..127, so it is reported and the default returned.
  int32_t value = fallback;
  key.ReadNumber(QLatin1String(name), value);
  if (value >= low && value <= high) return value;
  std::fprintf(stderr, "App::StoredSynthOptions: [Synth] %s=%d is outside %d..%d; %d is used\n", name,
               value, low, high, fallback);
  return fallback;
}

}  // namespace

midi::SynthOptions StoredSynthOptions(const std::string& givenSoundfont) {
  midi::SynthOptions options;
  const SettingsStore::Key key(QStringLiteral("Synth"));
  QString soundfont = QString::fromStdString(options.soundfont);
  QString driver;
  key.ReadText(QStringLiteral("Soundfont"), soundfont);
  key.ReadText(QStringLiteral("AudioDriver"), driver);
  options.soundfont = givenSoundfont.empty() ? soundfont.toStdString() : givenSoundfont;
  options.audioDriver = driver.toStdString();
  options.polyphony = NumberWithin(key, "Polyphony", midi::kMinPolyphony, midi::kMaxPolyphony,
                                   options.polyphony);
  options.minVelocity = NumberWithin(key, "MinVelocity", 0, 127, options.minVelocity);
  return options;
}

void UseStoredCodePage() {
  QString name;
  SettingsStore::Key(QStringLiteral("Text")).ReadText(QStringLiteral("CodePage"), name);
  // An empty name returns before SetLegacyCodePage is called; a refused one is reported together
  // with the code page in force.
  if (name.isEmpty() || Text::SetLegacyCodePage(name)) return;
  std::fprintf(stderr, "App::UseStoredCodePage: unknown code page '%s'; song texts stay %s\n",
               qPrintable(name), qPrintable(Text::LegacyCodePage()));
}

}  // namespace App
