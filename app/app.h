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
class Room;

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
  Room& room() { return *room_; }

  // The program-wide operations, as the pages reach them through the context.
  void show_page(const QString& name);
  void notify(const QString& msg);
  // A notification with a button ("Annuler") that runs `action`, shown
  // for `shown_ms`.
  void toast_with_action(const QString& msg, const QString& label, const std::function<void()>& action,
                         int shown_ms = 5000);
  void guard(const std::function<void()>& body);
  void choose_video_folder();
  void launch(const Song& song, Version version);
  void open_member_dialog();
  // Asks who sings `song`, then queues it.
  void open_singer_dialog(const Song& song);
  // "📶  Wifi": how phones reach the program.
  void open_wifi_dialog();
  // Shows the audio panel above the bottom bar, or takes it away.
  void toggle_audio_panel();

 private:
  void build_ui();
  void build_header();
  void build_content();
  // Adds a page to the page area, hidden, under `key`.
  void add_page(const QString& key, QWidget* page);
  // Shows the page `name` and hides the others (an unknown key shows none).
  void switch_page(const QString& name);

  QWidget* root;
  std::unique_ptr<AppContext> ctx_;
  std::unique_ptr<Room> room_;  // the room's screen; goes before the services it reaches
  QFrame* outer_ = nullptr;
  QFrame* top_zone_ = nullptr;
  QFrame* main_ = nullptr;
  QFrame* footer_ = nullptr;
  QHash<QString, QWidget*> frames_;
  QLineEdit* search_entry_ = nullptr;
  bool ph_active_ = true;  // the header field still waits for its first focus
  QWidget* audio_bar_ = nullptr;
  bool audio_bar_visible_ = false;
  QPointer<QDialog> login_dlg_;   // the member dialog while it is open
  QPointer<QDialog> singer_dlg_;  // the singer dialog while it is open
  QPointer<QDialog> wifi_dlg_;    // the Wifi dialog while it is open
};
