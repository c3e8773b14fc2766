/*
 * Shows the program's messages, questions and file choosers as modal Qt dialogs, parented to a
 * visible full-screen window if there is one, otherwise to the stored parent.
 */
#pragma once
#include <QPointer>
#include <QWidget>

#include "core/dialogs.h"

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }
  void information(const QString& title, const QString& text) override;
  void warning(const QString& title, const QString& text) override;
  void error(const QString& title, const QString& text) override;
  bool yes_no(const QString& title, const QString& text) override;
  QString choose_directory(const QString& title) override;
  QString choose_file(const QString& title, const QStringList& filters, const QString& start_dir) override;

 private:
  /* Turns null by itself if the window is destroyed first. */
  QPointer<QWidget> parent_;
};
