#pragma once
#include <QWidget>

class AccountLabel;
class AppContext;
class QPushButton;
class QVBoxLayout;

// The settings page: the video folder, the volumes, the equalizer, the pitch,
// the member account and a reset of every audio value. It keeps no setting
// of its own: every control edits the context's values or calls its
// operations, and follows them whoever else changes them.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(AppContext& ctx, QWidget* parent = nullptr);

 private:
  AppContext& ctx_;
  AccountLabel* account_ = nullptr;
  QPushButton* logout_ = nullptr;

  void build_folder_row(QVBoxLayout* body);
  void build_pitch_row(QVBoxLayout* body);
  void build_account_row(QVBoxLayout* body);
  // The member line and the logout button, as the member store has them now.
  void refresh_account();
};
