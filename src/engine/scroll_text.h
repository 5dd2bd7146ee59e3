// The info text the marquee scrolls (the shared ScrollText). A turn moves
// where the text begins instead of moving its characters, so it costs what
// the label shows, not what the text holds; every read sees the turned text.
//
// Threads: the engine's thread only, which is the window's.
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <vector>

#include "platform/text/legacy_text.h"

namespace Mdl_Midi {

class ScrollingText {
 public:
  // Once this many characters are held, label-and-text runs are no longer taken:
  // a song that repeats would otherwise grow the text on every pass.
  static constexpr qsizetype kRunLimit = 65536;

  ScrollingText() = default;
  ScrollingText(const QString& text) : text_(text), pieces_{{text, {}, false}} {}  // stands for the text it holds
  ScrollingText& operator=(const QString& text);

  // Appends tail behind the turned text's last character.
  ScrollingText& operator+=(const QString& tail);
  // Appends label and the song text bytes read in encoding, on one line, as
  // one run, unless kRunLimit characters are held.
  void AppendRun(QLatin1String label, const QByteArray& bytes, const Text::SongEncoding& encoding);
  // The text made anew from its start, with every run read in encoding.
  void Redecode(const Text::SongEncoding& encoding);
  // The first n characters go behind the last, as mid(n) + left(n) of the
  // turned text does; a text of n characters or fewer stays as it is.
  void TurnLeft(qsizetype n);

  QString left(qsizetype n) const;
  qsizetype size() const { return text_.size(); }
  bool isEmpty() const { return text_.isEmpty(); }
  operator QString() const;  // the whole turned text

  friend bool operator==(const ScrollingText& a, const QString& b) { return QString(a) == b; }

 private:
  // What the text was made of, in order: a run keeps its song text's bytes.
  struct Piece {
    QString text;  // a run's label
    QByteArray bytes;
    bool run = false;
  };

  QString text_;
  qsizetype start_ = 0;  // where the turned text begins in text_
  std::vector<Piece> pieces_;
};

}  // namespace Mdl_Midi
