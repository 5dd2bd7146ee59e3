// The info line: the song's texts, with a line two pixels high along its
// bottom edge, in the text's colour, that shows where the song is. A click or
// a drag on its lower strip asks to seek there.
//
// Threads: the window's thread only.
#pragma once

#include <QLabel>
#include <QString>
#include <functional>

class QPainter;

class InfoLine final : public QLabel {
  Q_OBJECT

 public:
  explicit InfoLine(QWidget* parent);

  // The part of the song played, 0..1; below 0 no line shows.
  void SetProgress(double fraction);
  double Progress() const { return progress_; }

  // A lyric line shows in place of the text, the first lit characters (those
  // sung) in the text's colour and the rest dimmer, moved along as it is sung
  // when it is longer than the line; an empty one gives the text back.
  void ShowLyric(const QString& line, int lit);
  const QString& Lyric() const { return lyric_; }
  int LyricLit() const { return lit_; }

  // What the tooltip adds below the text set with setToolTip, asked for as it shows.
  void UseTipLines(std::function<QString()> lines) { tipLines_ = std::move(lines); }

  // The strip that takes seeks, from the bottom edge up.
  static constexpr int kStripHeight = 6;
  static constexpr int kLineHeight = 2;

 signals:
  // The user asks for the place fraction (0..1) of the song.
  void SeekAsked(double fraction);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  // The line runs under the text only, not under the margin kept free.
  QRect LineSpan() const;
  double FractionAt(int x) const;
  void PaintLyric(QPainter& painter) const;

  double progress_ = -1;
  bool dragging_ = false;
  QString lyric_;
  int lit_ = 0;
  std::function<QString()> tipLines_;
};
