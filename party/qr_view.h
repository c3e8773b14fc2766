#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

// A QR code drawn as large as its room allows in whole pixels per module
// (a fraction of a pixel would blur the edges a camera looks for), centred,
// with its quiet zone. A click says so (to show it larger).
class QrView : public QWidget {
  Q_OBJECT
 public:
  explicit QrView(QWidget* parent = nullptr, int min_module_px = 4);

  void set_text(const QString& text);
  const QString& text() const { return text_; }
  // Pixels per module at the present size; 0 when there is nothing to draw
  // or no room for it.
  int module_px() const;
  // The code exactly as drawn now.
  QImage image() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString text_;
  int modules_ = 0;
  int min_module_px_;
};
