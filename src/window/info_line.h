// The info line: the song's texts, with a line two pixels high along its
// bottom edge, in the text's colour, that shows where the song is. A click or
// a drag on its lower strip asks to seek there.
//
// Threads: the window's thread only.
#pragma once

#include <QLabel>
#include <functional>

class InfoLine final : public QLabel {
  Q_OBJECT

 public:
  explicit InfoLine(QWidget* parent);

  // The part of the song played, 0..1; below 0 no line shows.
  void SetProgress(double fraction);
  double Progress() const { return progress_; }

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

  double progress_ = -1;
  bool dragging_ = false;
  std::function<QString()> tipLines_;
};
