/*
 * Draws a label made of a head and a tail on one line, shortening the head before the tail when
 * room runs out. set_parts keeps both halves, and the size hints, the painting and the tooltip are
 * worked out from them afresh. Painting and tooltip both go through shown_text, so the tooltip
 * appears exactly when the drawn line differs from the full one.
 */
#include "members/account_label.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "members/data_mgr.h"

AccountLabel::AccountLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // A name that contains markup is shown as typed, not interpreted.
  setTextFormat(Qt::PlainText);
  set_parts(text);
}

void AccountLabel::set_parts(const QString& head, const QString& tail) {
  head_ = head;
  tail_ = tail;
  setText(head + tail);
  updateGeometry();
  update_tooltip();
}

QString AccountLabel::drawable_head() const {
  QString out;
  out.reserve(head_.size());
  // Goes by code point, so that a surrogate pair is tested and copied as one character.
  for (const uint c : head_.toUcs4()) {
    const char32_t shown = DataMgr::forbidden_in_name(c) ? U'\uFFFD' : char32_t(c);
    out += QString::fromUcs4(&shown, 1);
  }
  return out;
}

QString AccountLabel::shown_text() const {
  const QFontMetrics fm(font());
  const QString head = drawable_head();
  const int width = contentsRect().width() - 2 * margin();
  if (fm.horizontalAdvance(head + tail_) <= width) return head + tail_;
  const int tail_width = fm.horizontalAdvance(tail_);
  // With 100 pixels, a head of 90 and a tail of 30, the head is elided to 70 and the tail stays
  // whole. A tail of 100 or more leaves the head nothing, so the joined line is cut at its right
  // end instead.
  if (tail_width < width) return fm.elidedText(head, Qt::ElideRight, width - tail_width) + tail_;
  return fm.elidedText(head + tail_, Qt::ElideRight, width);
}

QSize AccountLabel::sizeHint() const {
  const QFontMetrics fm(font());
  const int extra = 2 * margin() + contentsMargins().left() + contentsMargins().right();
  return {fm.horizontalAdvance(drawable_head() + tail_) + extra,
          fm.height() + 2 * margin() + contentsMargins().top() + contentsMargins().bottom()};
}

// Room for an ellipsis and the counter: the name gives way first.
QSize AccountLabel::minimumSizeHint() const {
  const QFontMetrics fm(font());
  const QSize full = sizeHint();
  // A line shorter than the ellipsis and tail keeps its own width, so the minimum never exceeds
  // the preferred size.
  return {std::min(full.width(), fm.horizontalAdvance(QStringLiteral("…") + tail_) + 2 * margin()),
          full.height()};
}

void AccountLabel::paintEvent(QPaintEvent*) {
  // The style sheet's background is drawn before this, as for any label.
  QPainter p(this);
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&p, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown_text(),
                        foregroundRole());
}

void AccountLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  update_tooltip();
}

void AccountLabel::update_tooltip() {
  const QString shown = shown_text();
  setToolTip(shown == drawable_head() + tail_ ? QString() : drawable_head() + tail_);
}
