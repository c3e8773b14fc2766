#pragma once
#include <QRect>
#include <QWidget>
#include <chrono>

#include "app/guard.h"
#include "party/queue.h"

class BreakMusic;
class Catalogue;
class Party;
class Shell;

class AppContext;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QTimer;
class QrView;
class QueueTableModel;

// "Soirée": the night's singer queue. The waiting songs in play order with
// ↑ ↓ "Passer" "Absent" ✕ on each row, the choice between arrival order and fair rotation,
// "▶  Lancer le suivant", "Vider la file" and how many songs each singer
// has waiting. Each row says when its song should start ("Attente"), from
// the lengths of the songs before it and the countdowns between singers,
// every WAITS_EVERY while shown. It follows the queue through the night's
// queue_changed, whoever changed it. The guests' block lets the phones in: the address
// and its QR code, and how many phones were heard from lately. A guest's
// row (a right click, or a click on its 📱) offers "Bloquer ce téléphone".
// Under the queue, "Message à la salle": a line for the room's screen,
// written to the night's room_message as the host types and following it.
class SoireePage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    const Catalogue& catalogue;
    Party& party;
    Shell& shell;
    BreakMusic& music;  // the music between singers
    Guard guard;        // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit SoireePage(const Services& services, QWidget* parent = nullptr);

  // How often the rows' waiting times are worked out again while shown.
  static constexpr std::chrono::seconds WAITS_EVERY{30};

  // The row buttons of the actions column, in a cell of `cell`'s size.
  // "Passer" and "Absent" / "De retour" sit between ↓ and ✕.
  enum class RowAction { up, down, pass, absent, remove };
  static QRect action_rect(const QRect& cell, RowAction action);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  // Only the rows' waiting times, as the song being sung goes on.
  void refresh_waits();
  SingerQueue::Timed timed_entries() const;
  // The singer's and artist's columns follow the table's width.
  void fit_columns();
  void row_action(quint64 id, RowAction action);
  // The host's own pick of a marked entry's video.
  void pick_file(quint64 id);
  void clear_queue();
  void change_limit(int delta);
  void change_phone_limit(int delta);
  // A guest's row: the menu that shuts its phone out.
  void phone_menu(int row, const QPoint& where);
  void block_phone(const QString& address);
  QFrame* build_guests();
  // "Message à la salle": the line the room's screen shows under its card.
  QFrame* build_message();
  void message_edited(const QString& typed);
  void refresh_guests();
  void refresh_phones();
  void show_big_code();
  // Shares the side column's height: every waiting singer's line first,
  // then the guests' code if it still fits readable ("Afficher le code en
  // grand" alone otherwise).
  void fit_side();

  const Catalogue& catalogue_;
  Party& party_;
  Shell& shell_;
  Guard guard_;
  QueueTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* singers_ = nullptr;
  QWidget* side_ = nullptr;  // the host's side column
  QFrame* guests_card_ = nullptr;
  QFrame* singers_card_ = nullptr;
  QScrollArea* singers_scroll_ = nullptr;
  QLabel* limit_ = nullptr;
  QLabel* phone_limit_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* arrival_ = nullptr;
  QPushButton* rotation_ = nullptr;
  // The guests' phones: the switch, the address and its code.
  QPushButton* guests_ = nullptr;
  QLabel* guests_hint_ = nullptr;
  QLabel* guest_url_ = nullptr;
  QrView* qr_ = nullptr;
  QPushButton* big_ = nullptr;
  QLabel* phones_ = nullptr;
  QTimer* phones_timer_ = nullptr;
  QTimer* waits_timer_ = nullptr;
  QLineEdit* message_ = nullptr;
  QPushButton* message_clear_ = nullptr;
};
