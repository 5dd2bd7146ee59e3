/*
 * Splits the settings text into lines that keep their exact bytes, notes each line's section and
 * where its value stands, and joins the lines again on output. The constructor parses line by line
 * through ReadLine(); lookups and edits then work on the parsed fields. Text() reads those fields
 * while Bytes() writes the raw bytes, so an edit has to keep both in step. Lines refer to sections
 * by index, which stays valid because sections_ only grows at its end.
 */
#include "platform/store/settings_text.h"

#include "platform/store/ini_value.h"

namespace SettingsStore {

namespace {

constexpr QByteArrayView kBom("\xEF\xBB\xBF");

QString GroupName(const QString& group) {
  return group.isEmpty() ? QStringLiteral("General") : group;
}

// Where c first stands outside quotes (a backslash escapes the next byte);
// -1 when it never does.
qsizetype FindUnquoted(QByteArrayView text, char c) {
  // In "a;b";c the ';' at 2 is quoted, so the one at 5 is found. A quote left open hides
  // everything behind it.
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == c && !quoted)
      return i;
  }
  return -1;
}

bool IsBlankAt(QByteArrayView text, qsizetype i) { return IsBlank(static_cast<uint8_t>(text[i])); }

}  // namespace

SettingsText::SettingsText(QByteArrayView bytes) {
  // Taken off first, or it would become part of the first key or hide a '[' behind it; Bytes()
  // puts it back.
  if (bytes.startsWith(kBom)) {
    bom_ = kBom.toByteArray();
    bytes = bytes.sliced(kBom.size());
  }
  while (!bytes.isEmpty()) {
    const qsizetype end = bytes.indexOf('\n');
    ReadLine(end < 0 ? bytes : bytes.first(end));
    // "a=1\nb=2" gives two lines, the second not ended; a final '\n' adds no empty line.
    lines_.back().ended = end >= 0;
    bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
  }
}

void SettingsText::ReadLine(QByteArrayView bytes) {
  Line line{bytes.toByteArray(), static_cast<int>(sections_.size()) - 1};
  // content is only ever cut at its end, so positions in it are also positions in line.bytes,
  // where the '\r' and the comment remain.
  QByteArrayView content = bytes.endsWith('\r') ? bytes.chopped(1) : bytes;
  const qsizetype comment = FindUnquoted(content, ';');
  if (comment >= 0) content = content.first(comment);
  const QByteArrayView trimmed = content.trimmed();
  if (trimmed.startsWith('[')) {
    const bool closed = trimmed.size() > 2 && trimmed.endsWith(']');
    const QString name =
        closed ? QString::fromUtf8(trimmed.sliced(1).chopped(1).trimmed()) : QString();
    // An unreadable header, "[]" included, still gets a section; otherwise the values below it
    // would count for the group before.
    sections_.push_back({name, !name.isEmpty()});
    line.section = static_cast<int>(sections_.size()) - 1;
    line.header = true;
  } else if (!trimmed.isEmpty() && !trimmed.startsWith('#')) {
    const qsizetype equals = FindUnquoted(content, '=');
    const QByteArrayView key = equals < 0 ? QByteArrayView() : content.first(equals).trimmed();
    if (!key.isEmpty()) {
      line.entry = true;
      line.key = QString::fromUtf8(key);
      // The raw value keeps its blanks; only the range leaves them out. In "k = 5 ;x" the range
      // starts as 3 to 6 and narrows to 4 to 5.
      line.value = content.sliced(equals + 1).toByteArray();
      // An empty value is put right behind the '='.
      line.valueBegin = equals + 1;
      line.valueEnd = content.size();
      while (line.valueEnd > line.valueBegin && IsBlankAt(content, line.valueEnd - 1)) --line.valueEnd;
      while (line.valueBegin < line.valueEnd && IsBlankAt(content, line.valueBegin)) ++line.valueBegin;
    }
  }
  lines_.push_back(std::move(line));
}

int SettingsText::FindEntry(const QString& group, const QString& key) const {
  const QString name = GroupName(group);
  // Searching backwards finds the last of several equal keys, also across repeated sections of one
  // name, and SetText() changes that same line.
  for (auto i = static_cast<int>(lines_.size()) - 1; i >= 0; --i) {
    const Line& line = lines_[i];
    const Section& section = sections_[line.section];
    if (line.entry && section.readable && section.name == name && line.key == key) return i;
  }
  return -1;
}

std::optional<QString> SettingsText::Text(const QString& group, const QString& key) const {
  const int found = FindEntry(group, key);
  if (found < 0) return std::nullopt;
  return TextOfValue(lines_[found].value);
}

// After the group's last value or header; a new section at the end when the
// group has neither.
qsizetype SettingsText::PlaceForNewKey(const QString& group) {
  const QString name = GroupName(group);
  // Comments and blank lines that trail the section are passed over, so they stay below the new
  // key.
  for (auto i = static_cast<qsizetype>(lines_.size()) - 1; i >= 0; --i) {
    const Line& line = lines_[i];
    const Section& section = sections_[line.section];
    if ((line.header || line.entry) && section.readable && section.name == name) return i + 1;
  }
  const auto end = static_cast<qsizetype>(lines_.size());
  if (!lines_.empty() && !lines_.back().bytes.trimmed().isEmpty())
    Insert(end, Line{{}, lines_.back().section});
  // Pushed before the header line is made, since that line takes the index of the newest section.
  sections_.push_back({name, true});
  Line header{'[' + name.toUtf8() + ']', static_cast<int>(sections_.size()) - 1};
  header.header = true;
  Insert(static_cast<qsizetype>(lines_.size()), std::move(header));
  return static_cast<qsizetype>(lines_.size());
}

void SettingsText::Insert(qsizetype place, Line line) {
  // The file's last line may lack its '\n'; without one, the new line would run on from it.
  if (place > 0) lines_[place - 1].ended = true;
  lines_.insert(lines_.begin() + place, std::move(line));
}

void SettingsText::SetText(const QString& group, const QString& key, const QString& text) {
  const QByteArray value = ValueOfText(text);
  if (const int found = FindEntry(group, key); found >= 0) {
    Line& line = lines_[found];
    // Compares decoded texts, so a value spelled differently but meaning the same keeps its bytes.
    if (TextOfValue(line.value) == text) return;
    line.bytes.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
    // The next replacement relies on this: in "k=5" the range is 2 to 3, and a three-byte value
    // makes it 2 to 5.
    line.valueEnd = line.valueBegin + value.size();
    line.value = value;
    return;
  }
  const qsizetype place = PlaceForNewKey(group);
  // place is at least 1, as it follows a header or entry of the group, whose section the new line
  // takes over.
  Line line{key.toUtf8() + '=' + value, lines_[place - 1].section};
  line.entry = true;
  line.key = key;
  line.value = value;
  line.valueBegin = line.bytes.size() - value.size();
  line.valueEnd = line.bytes.size();
  Insert(place, std::move(line));
}

// Without edits this gives back exactly the bytes parsed, which is how Save() sees that nothing
// changed.
QByteArray SettingsText::Bytes() const {
  QByteArray out = bom_;
  for (const Line& line : lines_) {
    out += line.bytes;
    if (line.ended) out += '\n';
  }
  return out;
}

}  // namespace SettingsStore
