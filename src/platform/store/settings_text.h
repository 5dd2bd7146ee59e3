// The settings file's text as groups of named values, read as far as it can
// be read, and written back with every line it held: comments ('#' or ';'),
// lines it could not read, groups and keys the program does not know.
//
// A line "[Name]" starts group Name; lines before the first one belong to
// group General, which the empty group name also names. Under a header that
// cannot be read ("[Path") no value can be read until the next good header.
// A value's line is "key=value"; its value is escaped as QSettings escapes
// it (ini_value.h). Of several lines of one key, the last one counts.
//
// Threads: any; each object on one thread at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace SettingsStore {

class SettingsText {
 public:
  SettingsText() = default;
  explicit SettingsText(QByteArrayView bytes);

  // nullopt when the group holds no such key, or its value is not a text.
  std::optional<QString> Text(const QString& group, const QString& key) const;

  // Replaces the key's line, or adds one to the group's last section, or
  // adds the group at the end.
  void SetText(const QString& group, const QString& key, const QString& text);

  QByteArray Bytes() const;

  // True when Bytes() no longer holds all that the bytes read held: a
  // comment behind a value that SetText replaced.
  bool Dropped() const { return dropped_; }
  // Bytes() has been saved: from now on it is what Dropped() compares with.
  void MarkSaved() { dropped_ = false; }

 private:
  struct Section {
    QString name;
    bool readable;
  };
  struct Line {
    QByteArray bytes;  // without its line end
    int section;       // index in sections_
    bool header;
    bool entry;      // a key's line
    bool commented;  // a comment follows its value
    QString key;
    QByteArray value;  // raw, the comment cut off
  };

  void ReadLine(QByteArrayView bytes);
  int FindEntry(const QString& group, const QString& key) const;
  qsizetype PlaceForNewKey(const QString& group);

  QByteArray bom_;
  std::vector<Section> sections_{{QStringLiteral("General"), true}};
  std::vector<Line> lines_;
  bool dropped_ = false;
};

}  // namespace SettingsStore
