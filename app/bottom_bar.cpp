#include "app/bottom_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "app/context.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "app/widgets.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "party/queue.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"

using namespace pal;

namespace {

// Press, enter and leave hooks on a plain widget. A press with a hook is
// consumed, so it never reaches the parent frame as well; `swallow` makes a
// widget without an action keep its presses from the parent too. Qt turns
// the second press of a quick pair into a double click: it is a press like
// any other, so quick series of clicks all count.
class PointerHooks : public QObject {
 public:
  PointerHooks(QWidget* w, std::function<void()> press, std::function<void()> enter = {},
               std::function<void()> leave = {}, bool swallow = false)
      : QObject(w),
        press_(std::move(press)),
        enter_(std::move(enter)),
        leave_(std::move(leave)),
        swallow_(swallow),
        type_(w->metaObject()) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    // Qt still sends a widget being destroyed a Leave, when it is no more
    // than a QWidget: its hooks, which reach it as what it was, stay out.
    if (o->metaObject() != type_) return QObject::eventFilter(o, e);
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) break;
        if (press_) {
          press_();
          return true;
        }
        if (swallow_) return true;
        break;
      case QEvent::Enter:
        if (enter_) enter_();
        break;
      case QEvent::Leave:
        if (leave_) leave_();
        break;
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> press_, enter_, leave_;
  bool swallow_;
  const QMetaObject* type_;
};

void set_label_color(QLabel* l, const QString& color) {
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
}

// A frame with a 34x34 canvas `top` pixels below its top and a label under it.
struct BarButton {
  QFrame* frame;
  ItemCanvas* cv;
  QLabel* lbl;
};

BarButton bar_button(QWidget* parent, const QString& key, int margin, int top, const QString& text,
                     int label_size) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("bar_") + key);
  auto* col = new QVBoxLayout(frame);
  col->setContentsMargins(margin, top, margin, 0);
  col->setSpacing(1);
  auto* cv = new ItemCanvas(frame);
  cv->setObjectName(QStringLiteral("bar_%1_cv").arg(key));
  cv->setFixedSize(34, 34);
  cv->set_background(FOOTER_BG);
  col->addWidget(cv, 0, Qt::AlignHCenter);
  QLabel* lbl = label(text, frame, helvetica(label_size), TXT_DIM);
  lbl->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lbl->setObjectName(QStringLiteral("bar_%1_lbl").arg(key));
  col->addWidget(lbl, 0, Qt::AlignHCenter);
  col->addStretch(1);
  return {frame, cv, lbl};
}

// An upright rule inset 10 px top and bottom, `space` px clear on each side.
QWidget* separator(QWidget* parent, int space) {
  auto* box = new QWidget(parent);
  auto* lay = new QHBoxLayout(box);
  lay->setContentsMargins(space, 10, space, 10);
  lay->addWidget(rule(box, SEPARATOR, Qt::Vertical));
  return box;
}

}  // namespace

BottomBar::Services BottomBar::Services::of(AppContext& ctx) {
  return {.catalogue = ctx.catalogue(),
          .audio = ctx.audio(),
          .now_playing = ctx.now_playing(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .guard = ctx.guard()};
}

BottomBar::BottomBar(const Services& services, QWidget* parent)
    : QFrame(parent),
      catalogue_(services.catalogue),
      audio_(services.audio),
      now_playing_(services.now_playing),
      party_(services.party),
      shell_(services.shell),
      guard_(services.guard) {
  setObjectName(QStringLiteral("bottom_bar"));
  setFixedHeight(72);
  setStyleSheet(QStringLiteral("QFrame#bottom_bar { background-color: %1; }").arg(FOOTER_BG));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(rule(this, SEPARATOR));
  auto* bar = new QWidget(this);
  col->addWidget(bar, 1);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Navigation. The buttons start dim whatever page is shown: the first
  // page is shown before the bar exists, and page requests colour them.
  struct Nav {
    const char* key;
    QString icon, label;
  };
  const Nav navs[] = {
      {"home", QStringLiteral("⌂"), QStringLiteral("Accueil")},
      {"songs", QStringLiteral("♪"), QStringLiteral("Chansons")},
      {"wheel", QStringLiteral("◎"), QStringLiteral("Roue")},
      {"history", QStringLiteral("≡"), QStringLiteral("Historique")},
      {"favorites", QStringLiteral("♥"), QStringLiteral("Favoris")},
  };
  for (const Nav& n : navs) {
    const QString key = QString::fromLatin1(n.key);
    BarButton b = bar_button(bar, key, 6, 6, n.label, 7);
    b.frame->setCursor(Qt::PointingHandCursor);
    b.cv->create_text(17, 17, n.icon, {.font = arial(16), .fill = TXT_DIM, .tags = {"icon"}});
    const NavButton nav{key, b.cv, b.lbl};
    auto go = [this, key] { guard_([&] { shell_.show_page(key); }); };
    auto enter = [this, nav] { color_nav(nav, TXT); };
    auto leave = [this, nav] { color_nav(nav, shell_.current_page() == nav.key ? ACCENT : TXT_DIM); };
    for (QWidget* w :
         {static_cast<QWidget*>(b.frame), static_cast<QWidget*>(b.cv), static_cast<QWidget*>(b.lbl)})
      new PointerHooks(w, go, enter, leave);
    row->addWidget(b.frame);
    nav_.append(nav);
  }
  connect(&shell_, &Shell::page_requested, this, &BottomBar::color_for_page);

  row->addWidget(separator(bar, 10));

  // The six controls. Only the canvas reacts to the pointer; the frame's
  // margin takes no click.
  auto control = [&](const char* key, const QString& icon, const QString& text, const char* rest,
                     const char* disc, void (BottomBar::*action)(),
                     const std::function<QString()>& state_color) {
    BarButton b = bar_button(bar, QString::fromLatin1(key), 4, 5, text, 6);
    b.frame->setCursor(Qt::PointingHandCursor);
    if (disc) b.cv->create_oval(4, 4, 30, 30, {.fill = disc});
    b.cv->create_text(17, 17, icon, {.font = arial(14), .fill = rest, .tags = {"ic"}});
    auto run = [this, action] { guard_([&] { (this->*action)(); }); };
    const QString rest_color = QString::fromLatin1(rest);
    auto enter = [b] {
      b.cv->set_fill_for_tag(QStringLiteral("ic"), TXT);
      set_label_color(b.lbl, TXT);
    };
    auto leave = [b, rest_color, state_color] {
      set_label_color(b.lbl, TXT_DIM);
      b.cv->set_fill_for_tag(QStringLiteral("ic"), state_color ? state_color() : rest_color);
    };
    new PointerHooks(b.cv, run, enter, leave);
    new PointerHooks(b.lbl, run);
    new PointerHooks(b.frame, nullptr, {}, {}, true);
    row->addWidget(b.frame);
    return b.cv;
  };

  // Volume steps around the indicator, which takes no click.
  control("vol_down", QStringLiteral("−"), QStringLiteral("Vol−"), TXT_DIM, nullptr, &BottomBar::volume_down,
          {});
  {
    BarButton b = bar_button(bar, QStringLiteral("vol"), 4, 5, QStringLiteral("Vol"), 6);
    b.cv->create_oval(4, 4, 30, 30, {.fill = BAR_VOL_DISC, .outline = CYAN});
    b.cv->create_text(17, 17, QStringLiteral("🔊"), {.font = arial(13), .fill = CYAN, .tags = {"vi"}});
    vol_cv_ = b.cv;
    vol_lbl_ = b.lbl;
    row->addWidget(b.frame);
    // Whoever writes the volume (these steps, the sliders, the audio
    // reset), the indicator follows; it keeps its built look until then.
    QPointer<BottomBar> guard(this);
    audio_.volume.observe(this, [guard](int) {
      if (guard) guard->update_vol_icon();
    });
  }
  control("vol_up", QStringLiteral("+"), QStringLiteral("Vol+"), TXT_DIM, nullptr, &BottomBar::volume_up, {});

  row->addWidget(separator(bar, 6));
  vocal_cv_ =
      control("vocal", QStringLiteral("♩"), QStringLiteral("Vocal"), TXT_DIM, nullptr,
              &BottomBar::toggle_vocal, [this] { return QString::fromLatin1(vocal_mode_ ? CYAN : TXT_DIM); });
  control("lancer", QStringLiteral("▶"), QStringLiteral("Lancer"), GREEN, BAR_LAUNCH_DISC,
          &BottomBar::launch_selection, {});
  control("suivant", QStringLiteral("⏭"), QStringLiteral("Suivant"), TXT_DIM, nullptr, &BottomBar::play_next,
          {});
  row->addWidget(separator(bar, 6));

  mute_cv_ =
      control("muet", QStringLiteral("🔊"), QStringLiteral("Muet"), TXT_DIM, nullptr, &BottomBar::toggle_mute,
              [this] { return QString::fromLatin1(audio_.muted.get() ? ACCENT : TXT_DIM); });
  update_mute_icon();
  {
    QPointer<BottomBar> guard(this);
    audio_.muted.observe(this, [guard](bool) {
      if (guard) guard->update_mute_icon();
    });
  }

  // Shortcuts at the right edge. The canvas and the frame act; the label
  // does not.
  row->addStretch(1);
  struct Shortcut {
    const char* key;
    QString label;
    int margin;
    const char* fill;
    const char* outline;
    QString icon;
    int icon_size;
    const char* icon_color;  // null: the canvas's own text colour
    std::function<void()> action;
  };
  const Shortcut shortcuts[] = {
      {"reglages", QStringLiteral("Réglages"), 6, BAR_SETTINGS_DISC, BAR_SETTINGS_RING, QStringLiteral("⚙"),
       14, TXT_DIM, [this] { shell_.show_page(QStringLiteral("settings")); }},
      {"compte", QStringLiteral("Compte"), 6, PURPLE, "", QStringLiteral("👤"), 12, nullptr,
       [this] { shell_.ask_login(); }},
      {"audio", QStringLiteral("Audio"), 8, BAR_AUDIO_DISC, GOLD, QStringLiteral("⚡"), 14, GOLD,
       [this] { emit audio_panel_requested(); }},
  };
  for (const Shortcut& s : shortcuts) {
    BarButton b = bar_button(bar, QString::fromLatin1(s.key), s.margin, 5, s.label, 6);
    b.frame->setCursor(Qt::PointingHandCursor);
    b.cv->create_oval(3, 3, 31, 31, {.fill = s.fill, .outline = s.outline});
    TextStyle icon_style{.font = arial(s.icon_size), .tags = {"ic"}};
    if (s.icon_color) icon_style.fill = s.icon_color;
    b.cv->create_text(17, 17, s.icon, icon_style);
    auto run = [this, action = s.action] { guard_(action); };
    new PointerHooks(b.cv, run);
    new PointerHooks(b.frame, run);
    new PointerHooks(b.lbl, nullptr, {}, {}, true);
    row->addWidget(b.frame);
  }
}

void BottomBar::color_nav(const NavButton& b, const QString& color) {
  b.cv->set_fill_for_tag(QStringLiteral("icon"), color);
  b.cv->set_outline_for_tag(QStringLiteral("icon_line"), color);
  set_label_color(b.lbl, color);
}

void BottomBar::color_for_page(const QString& key) {
  // Pages without a button (player, settings) leave all five dim.
  for (const NavButton& b : std::as_const(nav_)) color_nav(b, b.key == key ? ACCENT : TXT_DIM);
}

void BottomBar::update_vol_icon() {
  const int v = audio_.volume.get();
  const QString icon = v == 0 ? QStringLiteral("🔇") : v < 50 ? QStringLiteral("🔉") : QStringLiteral("🔊");
  vol_cv_->delete_tag(QStringLiteral("vi"));
  vol_cv_->create_text(17, 17, icon, {.font = arial(13), .fill = CYAN, .tags = {"vi"}});
  vol_lbl_->setText(QStringLiteral("Vol %1%").arg(v));
}

void BottomBar::update_mute_icon() {
  const bool muted = audio_.muted.get();
  mute_cv_->delete_tag(QStringLiteral("ic"));
  mute_cv_->create_text(17, 17, muted ? QStringLiteral("🔇") : QStringLiteral("🔊"),
                        {.font = arial(14), .fill = muted ? ACCENT : TXT_DIM, .tags = {"ic"}});
}

void BottomBar::volume_down() {
  // Written and applied even at the bound: the indicator and the player
  // follow each click.
  audio_.volume.set(std::max(0, audio_.volume.get() - 5));
}

void BottomBar::volume_up() { audio_.volume.set(std::min(100, audio_.volume.get() + 5)); }

void BottomBar::toggle_vocal() {
  vocal_mode_ = !vocal_mode_;
  vocal_cv_->set_fill_for_tag(QStringLiteral("ic"), vocal_mode_ ? CYAN : TXT_DIM);
  shell_.notify(vocal_mode_ ? QStringLiteral("🎤  Mode voix activé") : QStringLiteral("🎼  Mode karaoké"));
}

void BottomBar::launch_selection() {
  // A copy: the launch replaces the player page's song.
  const std::optional<Song> song = now_playing_.current_song().get() ? now_playing_.current_song().get()
                                                                     : now_playing_.wheel_selection().get();
  if (!song) {
    shell_.notify(QStringLiteral("⚠  Sélectionnez d'abord une chanson"));
    return;
  }
  // Always with the lyrics; the voice mode alone picks the voice.
  const Version version{vocal_mode_ ? Voice::sung : Voice::original, Lyrics::shown};
  // The history keeps the bar's own form of the version: "normal mp4" or
  // "chante mp4".
  party_.launch(*song, version, Party::History::after_launch,
                version.voix() + QStringLiteral(" ") + version.ext());
}

void BottomBar::play_next() {
  // With singers waiting, the next one is the head of the queue.
  if (party_.queue().next_waiting()) {
    if (party_.play_next()) queue_launched_.start();
    return;
  }
  // The song just launched stays the one the bar and the pages name.
  if (party_.launching() ||
      (queue_launched_.isValid() && queue_launched_.elapsed() < QApplication::doubleClickInterval()))
    return;
  const Catalogue& cat = catalogue_;
  if (cat.songs().empty()) return;
  // The wheel's selection first, unlike "Lancer".
  const std::optional<Song> current = now_playing_.wheel_selection().get()
                                          ? now_playing_.wheel_selection().get()
                                          : now_playing_.current_song().get();
  const Song next = current ? cat.next(*current) : cat.songs().front();
  now_playing_.select_on_wheel(next);
  now_playing_.show_in_player(next);
  shell_.notify(QStringLiteral("⏭  %1 — %2").arg(next.title, next.artist));
}

void BottomBar::toggle_mute() {
  audio_.muted.set(!audio_.muted.get());  // the player and the icon follow
  shell_.notify(audio_.muted.get() ? QStringLiteral("🔇  Son coupé") : QStringLiteral("🔊  Son rétabli"));
}
