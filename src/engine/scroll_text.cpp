/*
 * Holds the text as characters, read from start_ and wrapping round, and as the pieces it was made
 * of. Appending adds to both, while a turn moves start_ alone. Redecode rebuilds the characters
 * from the pieces, so a new encoding also reaches runs taken earlier.
 */
#include "engine/scroll_text.h"

#include <algorithm>

#include "engine/song_texts.h"

namespace Mdl_Midi {

namespace {

QString RunText(const QByteArray& bytes, const Text::SongEncoding& encoding) {
  return OneLine(Text::Decode(encoding, bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace

ScrollingText& ScrollingText::operator=(const QString& text) {
  text_ = text;
  start_ = 0;
  pieces_ = {{text, {}, false}};
  return *this;
}

// The tail goes in where the turned text wraps round, and the start moves
// past it, so it reads last.
ScrollingText& ScrollingText::operator+=(const QString& tail) {
  if (start_ == 0) {
    text_ += tail;
  } else {
    text_.insert(start_, tail);
    start_ += tail.size();
  }
  pieces_.push_back({tail, {}, false});
  return *this;
}

void ScrollingText::AppendRun(QLatin1String label, const QByteArray& bytes,
                              const Text::SongEncoding& encoding) {
  if (text_.size() >= kRunLimit) return;
  *this += label + RunText(bytes, encoding);
  // The append filed the decoded text as a plain piece; the raw bytes replace it so that Redecode
  // can read them again.
  pieces_.back() = {label, bytes, true};
}

void ScrollingText::Redecode(const Text::SongEncoding& encoding) {
  text_.clear();
  start_ = 0;
  for (const Piece& piece : pieces_) {
    text_ += piece.text;
    if (piece.run) text_ += RunText(piece.bytes, encoding);
  }
}

void ScrollingText::TurnLeft(qsizetype n) {
  if (n > 0 && text_.size() > n) start_ = (start_ + n) % text_.size();
}

QString ScrollingText::left(qsizetype n) const {
  QString shown = text_.mid(start_, n);
  // With 10 characters and start_ 7, left(5) joins 3 from the end and 2 from the front; the cap at
  // start_ keeps a larger n from repeating characters.
  return shown + text_.left(std::min(n - shown.size(), start_));
}

ScrollingText::operator QString() const {
  return start_ == 0 ? text_ : text_.mid(start_) + text_.left(start_);
}

}  // namespace Mdl_Midi
