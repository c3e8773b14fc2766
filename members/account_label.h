#pragma once
#include <QLabel>

// The account line of the settings page: the member name, then "  |  N
// chansons". A long name is elided, so that the line never pushes the
// buttons beside it out of the window; the counter stays whole. text() is
// the whole line; the tooltip shows it while part of it is hidden.
//
// Characters that new names may not hold (control and bidirectional
// characters, in names stored before that rule) are drawn as "�": they
// would break the line or reorder what follows the name.
class AccountLabel : public QLabel {
 public:
  explicit AccountLabel(const QString& text, QWidget* parent = nullptr);

  // `head` may be elided; `tail` is always shown whole when it fits.
  void set_parts(const QString& head, const QString& tail = QString());
  // The line as drawn at the current width.
  QString shown_text() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString head_, tail_;
  QString drawable_head() const;
  void update_tooltip();
};
