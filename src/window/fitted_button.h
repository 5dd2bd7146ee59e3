// A push button whose text always shows whole: the window's buttons are a
// few pixels taller than their font, and a style that centres the text's
// line (ascent and descent) cuts the descenders off ("Plav"). The text is
// centred by its ink instead, and drawn smaller only when even that does not
// fit.
//
// Threads: the window's thread only.
#pragma once

#include <QPushButton>

class FittedButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

  // Where the text may draw: inside the bevel's line.
  QRect LabelRoom() const;
  // The button's font, or the largest smaller one whose text fits LabelRoom.
  QFont LabelFont() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
};
