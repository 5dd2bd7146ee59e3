#include "engine/scroll_text.h"

#include <algorithm>

namespace Mdl_Midi {

ScrollingText& ScrollingText::operator=(const QString& text) {
  text_ = text;
  start_ = 0;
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
  return *this;
}

void ScrollingText::AppendRun(QLatin1String label, const QString& text) {
  if (text_.size() >= kRunLimit) return;
  *this += label + text;
}

void ScrollingText::TurnLeft(qsizetype n) {
  if (n > 0 && text_.size() > n) start_ = (start_ + n) % text_.size();
}

QString ScrollingText::left(qsizetype n) const {
  QString shown = text_.mid(start_, n);
  return shown + text_.left(std::min(n - shown.size(), start_));
}

ScrollingText::operator QString() const {
  return start_ == 0 ? text_ : text_.mid(start_) + text_.left(start_);
}

}  // namespace Mdl_Midi
