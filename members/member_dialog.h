#pragma once
#include <QDialog>

#include "app/guard.h"

class DataMgr;

class AppContext;
class QButtonGroup;
class QLabel;
class QLineEdit;

// The member dialog ("dlg_login", "Espace Membre"): log in to a member
// account or create one. Modal, deletes itself when closed; every opening is
// a new dialog with empty fields. A successful login or account creation
// logs the new member in (the member store announces it) and closes
// the dialog a moment later.
class MemberDialog : public QDialog {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    DataMgr& members;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit MemberDialog(const Services& services, QWidget* parent = nullptr);

 private:
  void do_login();
  void do_reg();
  // Closes the dialog `ms` from now, unless it is gone by then.
  void close_after(int ms);

  DataMgr& members_;
  Guard guard_;
  QLineEdit* login_name_ = nullptr;
  QLineEdit* login_pw_ = nullptr;
  QLabel* login_msg_ = nullptr;
  QButtonGroup* avatars_ = nullptr;
  QLineEdit* reg_name_ = nullptr;
  QLineEdit* reg_pw_ = nullptr;
  QLabel* reg_msg_ = nullptr;
};
