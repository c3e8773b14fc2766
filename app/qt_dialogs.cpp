#include "app/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// A full-screen window of ours (the player's): a box asked while it shows
// opens over it and leaves it on top, where the room sees it.
QWidget* full_screen_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isFullScreen() && !w->inherits("QDialog")) return w;
  return nullptr;
}

// The parent for a box, and what is put back on top once it closes.
class Over {
 public:
  explicit Over(QWidget* main) : full_(full_screen_window()), parent_(full_ ? full_.data() : main) {}
  ~Over() {
    if (full_ && full_->isVisible()) {
      full_->raise();
      full_->activateWindow();
    }
  }
  Over(const Over&) = delete;
  Over& operator=(const Over&) = delete;
  QWidget* parent() const { return parent_; }

 private:
  QPointer<QWidget> full_;
  QWidget* parent_;
};

}  // namespace

void QtDialogs::information(const QString& title, const QString& text) {
  Over over(parent_);
  QMessageBox::information(over.parent(), title, text);
}
void QtDialogs::warning(const QString& title, const QString& text) {
  Over over(parent_);
  QMessageBox::warning(over.parent(), title, text);
}
void QtDialogs::error(const QString& title, const QString& text) {
  Over over(parent_);
  QMessageBox::critical(over.parent(), title, text);
}
bool QtDialogs::yes_no(const QString& title, const QString& text) {
  Over over(parent_);
  return QMessageBox::question(over.parent(), title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
QString QtDialogs::choose_directory(const QString& title) {
  Over over(parent_);
  return QFileDialog::getExistingDirectory(over.parent(), title);
}
QString QtDialogs::choose_file(const QString& title, const QStringList& filters, const QString& start_dir) {
  Over over(parent_);
  return QFileDialog::getOpenFileName(over.parent(), title, start_dir, filters.join(";;"));
}
