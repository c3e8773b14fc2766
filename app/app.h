#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"

class QDialog;
class QFrame;
class QLineEdit;
class QWidget;

// The main window's shell: the header with the search field and the folder
// chooser, the page area, the footer with the audio panel and the bottom
// bar. It makes the context, composes the pages in order and answers the
// context's program-wide requests: page switching, notifications, the member
// dialog. The pages themselves know nothing of it.
class App : public QObject {
  Q_OBJECT
 public:
  explicit App(QWidget* root, AppOptions options = {});
  ~App() override;

  AppContext& ctx() { return *ctx_; }

  // The program-wide operations, as the pages reach them through the context.
  void _tab(const QString& name);
  void _toast(const QString& msg);
  // A notification with a button ("Annuler") that runs `action`; 5 s.
  void toast_with_action(const QString& msg, const QString& label, const std::function<void()>& action);
  void _guard(const std::function<void()>& body);
  void _browse();
  void _launch(const Song& song, Version version);
  void _dlg_login();
  // Asks who sings `song`, then queues it.
  void _dlg_singer(const Song& song);
  // "📶  Wifi": how phones reach the program.
  void _dlg_wifi();
  // Shows the audio panel above the bottom bar, or takes it away.
  void _toggle_audio_bar();

 private:
  void _ui();
  void _header();
  void _content();
  // Adds a page to the page area, hidden, under `key`.
  void _add_page(const QString& key, QWidget* page);
  // Shows the page `name` and hides the others (an unknown key shows none).
  void _show_page(const QString& name);

  QWidget* root;
  std::unique_ptr<AppContext> ctx_;
  QFrame* _outer = nullptr;
  QFrame* _top_zone = nullptr;
  QFrame* _main = nullptr;
  QFrame* _footer = nullptr;
  QHash<QString, QWidget*> _frames;
  QLineEdit* _search_entry = nullptr;
  bool _ph_active = true;  // the header field still waits for its first focus
  QWidget* _audio_bar = nullptr;
  bool _audio_bar_visible = false;
  QPointer<QDialog> _login_dlg;   // the member dialog while it is open
  QPointer<QDialog> _singer_dlg;  // the singer dialog while it is open
  QPointer<QDialog> _wifi_dlg;    // the Wifi dialog while it is open
};
