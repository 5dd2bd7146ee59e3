// The settings file's text as groups of named values, read as far as it can
// be read, and written back with every byte it held but the values set anew:
// comments ('#' or ';', also behind a value), lines it could not read, groups
// and keys the program does not know, line ends.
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
#include <utility>
#include <vector>

namespace SettingsStore {

class SettingsText {
 public:
  SettingsText() = default;
  explicit SettingsText(QByteArrayView bytes);

  // nullopt when the group holds no such key, or its value is not a text.
  std::optional<QString> Text(const QString& group, const QString& key) const;

  // Replaces the value in the key's line, keeping the rest of the line (its
  // comment above all), or adds a line to the group's last section, or adds
  // the group at the end. A line that already holds text stays as it is.
  void SetText(const QString& group, const QString& key, const QString& text);

  QByteArray Bytes() const;

 private:
  struct Section {
    QString name;
    bool readable;
  };
  struct Line {
    Line(QByteArray text, int sectionIndex) : bytes(std::move(text)), section(sectionIndex) {}
    QByteArray bytes;  // without its '\n'
    int section;       // index in sections_
    bool header = false;
    bool entry = false;  // a key's line
    bool ended = true;   // a '\n' follows (all but perhaps the file's last line)
    QString key;
    QByteArray value;  // raw, the comment cut off
    // Where in bytes the value stands, blanks around it left out: what a
    // new value replaces.
    qsizetype valueBegin = 0, valueEnd = 0;
  };

  void ReadLine(QByteArrayView bytes);
  int FindEntry(const QString& group, const QString& key) const;
  qsizetype PlaceForNewKey(const QString& group);
  void Insert(qsizetype place, Line line);

  QByteArray bom_;
  std::vector<Section> sections_{{QStringLiteral("General"), true}};
  std::vector<Line> lines_;
};

}  // namespace SettingsStore
