/*
 * Builds the synthesizer's options from stored text: the soundfont starts as SynthOptions' own
 * default, the driver as empty, which leaves the choice to FluidSynth.
 */
#include "platform/devices/synth_settings.h"

#include "platform/store/settings_store.h"

namespace midi {

SynthOptions StoredSynthOptions() {
  SynthOptions options;
  const SettingsStore::Key key(QStringLiteral("Synth"));
  QString soundfont = QString::fromStdString(options.soundfont);
  QString driver;
  key.ReadText(QStringLiteral("Soundfont"), soundfont);
  key.ReadText(QStringLiteral("AudioDriver"), driver);
  options.soundfont = soundfont.toStdString();
  options.audioDriver = driver.toStdString();
  return options;
}

}  // namespace midi
