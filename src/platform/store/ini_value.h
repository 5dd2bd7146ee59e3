// One value of the settings file as text, in the escaping QSettings uses for
// INI files, so that files written by earlier versions read the same and
// files written now read the same in QSettings.
//
// Threads: any; no state.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace SettingsStore {

// The text a value's raw bytes (what follows '=' on its line, a trailing
// comment cut off) hold; nullopt when they hold a list or another type
// ("@ByteArray(...)", "@Variant(...)" and the like).
std::optional<QString> TextOfValue(QByteArrayView raw);

// The raw bytes that TextOfValue reads back as text.
QByteArray ValueOfText(const QString& text);

// The blanks around a value, which are not part of it.
constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace SettingsStore
