/*
 * Builds the Wi-Fi dialog, which shows whether guest access is on, the machine's local addresses,
 * the port and a count of recent phones, with a button that switches access on or off. The
 * constructor lays out empty labels, and refresh() fills them from the party's guest server. After
 * that, Party::guests_changed triggers a full refresh, while a one-second timer updates just the
 * phone count.
 */
#include "party/wifi_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/context.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/widgets.h"
#include "party/guest_server.h"

using namespace pal;

WifiDialog::Services WifiDialog::Services::of(AppContext& ctx) {
  return {.party = ctx.party(), .guard = ctx.guard()};
}

WifiDialog::WifiDialog(const Services& services, QWidget* parent)
    : QDialog(parent), party_(services.party), guard_(services.guard) {
  // Closing destroys the dialog, so it has to be created with new, and a pointer kept to it
  // dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  QVBoxLayout* col = frame_dialog(this, QStringLiteral("dlg_wifi"), QStringLiteral("Wifi"), {460, 330},
                                  QStringLiteral("📶  WIFI"), 13);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(28, 16, 28, 8);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(10);
  col->addLayout(grid);
  // Pairs each heading with the address of the member it fills, so the loop both creates the label
  // and stores it; the members can't be used before the loop has run.
  const std::pair<const char*, QLabel**> rows[] = {
      {"Invités", &state_}, {"Adresses", &addresses_}, {"Port", &port_}, {"Téléphones", &phones_}};
  int r = 0;
  for (const auto& [heading, field] : rows) {
    // Top alignment keeps the heading level with the first line when the value runs over several,
    // as with two addresses.
    grid->addWidget(label(QString::fromUtf8(heading), this, arial(10), TXT_DIM), r, 0, Qt::AlignTop);
    *field = label(QString(), this, arial(10, true), TXT);
    (*field)->setWordWrap(true);
    (*field)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(*field, r++, 1);
  }
  state_->setObjectName(QStringLiteral("wifi_state"));
  addresses_->setObjectName(QStringLiteral("wifi_addresses"));
  port_->setObjectName(QStringLiteral("wifi_port"));
  phones_->setObjectName(QStringLiteral("wifi_phones"));
  grid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(28, 8, 28, 18);
  toggle_ = flat_button(QString(), this, arial(10, true),
                        {.fg = WHITE, .bg = PURPLE, .bg_hover = PURPLE_HOVER, .padding = "8px 16px"});
  toggle_->setObjectName(QStringLiteral("wifi_toggle"));
  // The server's state is read at click time, not taken from the button's text, which changes only
  // in refresh().
  connect(toggle_, &QPushButton::clicked, this,
          [this] { guard_([this] { party_.set_guests(!party_.guests().running()); }); });
  QPushButton* close_b = flat_button(QStringLiteral("Fermer"), this, arial(10),
                                     {.fg = TXT_DIM, .bg = BG_PANEL, .padding = "8px 22px"});
  close_b->setObjectName(QStringLiteral("wifi_close"));
  connect(close_b, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(toggle_);
  buttons->addStretch(1);
  buttons->addWidget(close_b);
  col->addStretch(1);
  col->addLayout(buttons);

  connect(&party_, &Party::guests_changed, this, &WifiDialog::refresh);
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, &WifiDialog::refresh_phones);
  timer->start();
  // Has to come after the labels and toggle_ exist, since it writes to them all.
  refresh();
}

void WifiDialog::refresh() {
  GuestServer& server = party_.guests();
  const bool on = server.running();
  state_->setText(on ? QStringLiteral("activés") : QStringLiteral("désactivés"));
  state_->setStyleSheet(QStringLiteral("color: %1;").arg(on ? GREEN : TXT_DIM));
  const QStringList lan = GuestServer::lan_addresses();
  addresses_->setText(lan.isEmpty() ? QStringLiteral("aucun réseau local (Wi-Fi ou câble) trouvé")
                                    : lan.join(QStringLiteral("\n")));
  // While off there is no bound port to show, so the text gives the first one to be tried: a
  // first_port of 8000 reads "8000 (ou le suivant libre), à l'activation".
  port_->setText(
      on ? QString::number(server.port())
         : QStringLiteral("%1 (ou le suivant libre), à l'activation").arg(server.options().first_port));
  toggle_->setText(on ? QStringLiteral("Invités : désactiver") : QStringLiteral("Invités : activer"));
  refresh_phones();
}

void WifiDialog::refresh_phones() {
  GuestServer& server = party_.guests();
  // A stopped server counts as 0 phones, without asking its api().
  const int n = server.running() ? server.api().phones_seen() : 0;
  phones_->setText(QStringLiteral("%1 dans la dernière minute").arg(n));
}
