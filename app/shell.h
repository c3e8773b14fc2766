#pragma once
#include <QObject>
#include <QString>
#include <functional>

#include "catalogue/catalogue.h"

// What pages ask of the window: show a page, notify, open the member or the
// singer dialog. The window answers the signals.
class Shell : public QObject {
  Q_OBJECT
 public:
  // Shows the page `key`.
  void show_page(const QString& key);
  const QString& current_page() const { return current_page_; }
  // A short notification at the window's lower right.
  void notify(const QString& msg) { emit notify_requested(msg); }
  // The same with a button (e.g. "Annuler") that runs `action`, for 5 s
  // unless `shown_ms` says.
  void notify_with_action(const QString& msg, const QString& label, const std::function<void()>& action,
                          int shown_ms = 5000) {
    emit notify_action_requested(msg, label, action, shown_ms);
  }
  // Opens the member dialog.
  void ask_login() { emit login_requested(); }
  // Asks who sings `song` and in which version, then queues it.
  void ask_singer(const Song& song) { emit singer_requested(song); }

  // While one lives, what happens was not asked for by the host (the queue's
  // countdown launching the next singer): a page it shows does not take the
  // keyboard from a text field the host is typing in.
  class Unattended {
   public:
    explicit Unattended(Shell& shell) : shell_(shell) { ++shell_.unattended_; }
    ~Unattended() { --shell_.unattended_; }
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;

   private:
    Shell& shell_;
  };
  bool unattended() const { return unattended_ > 0; }

 signals:
  void page_requested(const QString& key);
  void notify_requested(const QString& msg);
  void notify_action_requested(const QString& msg, const QString& label, const std::function<void()>& action,
                               int shown_ms);
  void login_requested();
  void singer_requested(const Song& song);

 private:
  QString current_page_ = QStringLiteral("wheel");
  int unattended_ = 0;
};
