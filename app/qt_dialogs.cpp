#include "app/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void QtDialogs::information(const QString& title, const QString& text) {
  QMessageBox::information(parent_, title, text);
}
void QtDialogs::warning(const QString& title, const QString& text) {
  QMessageBox::warning(parent_, title, text);
}
void QtDialogs::error(const QString& title, const QString& text) {
  QMessageBox::critical(parent_, title, text);
}
bool QtDialogs::yes_no(const QString& title, const QString& text) {
  return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
QString QtDialogs::choose_directory(const QString& title) {
  return QFileDialog::getExistingDirectory(parent_, title);
}
QString QtDialogs::choose_file(const QString& title, const QStringList& filters, const QString& start_dir) {
  return QFileDialog::getOpenFileName(parent_, title, start_dir, filters.join(";;"));
}
