#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app.h"
#include "app/item_canvas.h"

namespace {

constexpr const char* BAR_DISC_LAUNCH = "#0a2a10";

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
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

QLabel* small_label(QWidget* parent, const QString& text, int size) {
  auto* l = new QLabel(text, parent);
  l->setFont(QFont("Helvetica", size));
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  set_label_color(l, TXT_DIM);
  return l;
}

// A frame with a 34x34 canvas `top` pixels below its top and a label under it.
struct BarButton {
  QFrame* frame;
  ItemCanvas* cv;
  QLabel* lbl;
};

BarButton bar_button(QWidget* parent, const QString& key, int margin, int top, const QString& label,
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
  auto* lbl = small_label(frame, label, label_size);
  lbl->setObjectName(QStringLiteral("bar_%1_lbl").arg(key));
  col->addWidget(lbl, 0, Qt::AlignHCenter);
  col->addStretch(1);
  return {frame, cv, lbl};
}

QWidget* separator(QWidget* parent, int space) {
  auto* box = new QWidget(parent);
  auto* lay = new QHBoxLayout(box);
  lay->setContentsMargins(space, 10, space, 10);
  auto* line = new QFrame(box);
  line->setFixedWidth(1);
  line->setStyleSheet(QStringLiteral("background-color: %1;").arg(SEPARATOR));
  lay->addWidget(line);
  return box;
}

}  // namespace

void App::_build_bottom_bar() {
  _bottom_bar_frame = new QFrame(_footer);
  _bottom_bar_frame->setObjectName("bottom_bar");
  _bottom_bar_frame->setFixedHeight(72);
  _bottom_bar_frame->setStyleSheet(
      QStringLiteral("QFrame#bottom_bar { background-color: %1; }").arg(FOOTER_BG));
  _footer->layout()->addWidget(_bottom_bar_frame);
  auto* col = new QVBoxLayout(_bottom_bar_frame);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* top_line = new QFrame(_bottom_bar_frame);
  top_line->setFixedHeight(1);
  top_line->setStyleSheet(QStringLiteral("background-color: %1;").arg(SEPARATOR));
  col->addWidget(top_line);
  auto* bar = new QWidget(_bottom_bar_frame);
  col->addWidget(bar, 1);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // 1. Navigation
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
  _nav_icons.clear();
  _nav_labels.clear();
  _nav_keys.clear();
  for (const Nav& n : navs) {
    const QString key = QString::fromLatin1(n.key);
    BarButton b = bar_button(bar, key, 6, 6, n.label, 7);
    b.frame->setCursor(Qt::PointingHandCursor);
    b.cv->create_text(17, 17, n.icon, {.font = QFont("Arial", 16), .fill = TXT_DIM, .tags = {"icon"}});
    auto color = [b](const QString& c) {
      b.cv->set_fill_for_tag(QStringLiteral("icon"), c);
      b.cv->set_outline_for_tag(QStringLiteral("icon_line"), c);
      set_label_color(b.lbl, c);
    };
    auto go = [this, key] { _guard([&] { _tab(key); }); };
    auto enter = [color] { color(TXT); };
    auto leave = [this, color, key] { color(ctx().current_tab() == key ? ACCENT : TXT_DIM); };
    for (QWidget* w :
         {static_cast<QWidget*>(b.frame), static_cast<QWidget*>(b.cv), static_cast<QWidget*>(b.lbl)})
      new PointerHooks(w, go, enter, leave);
    row->addWidget(b.frame);
    _nav_icons.append(b.cv);
    _nav_labels.append(b.lbl);
    _nav_keys.append(key);
  }

  // 2.
  row->addWidget(separator(bar, 10));

  // The six controls. Only the canvas reacts to the pointer; the frame's
  // margin takes no click.
  auto control = [&](const char* key, const QString& icon, const QString& label, const char* rest,
                     const char* disc, void (App::*action)(), std::function<QString()> state_color) {
    BarButton b = bar_button(bar, QString::fromLatin1(key), 4, 5, label, 6);
    b.frame->setCursor(Qt::PointingHandCursor);
    if (disc) b.cv->create_oval(4, 4, 30, 30, {.fill = disc});
    b.cv->create_text(17, 17, icon, {.font = QFont("Arial", 14), .fill = rest, .tags = {"ic"}});
    auto run = [this, action] { _guard([&] { (this->*action)(); }); };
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

  // 3-5. Volume steps around the indicator
  control("vol_down", QStringLiteral("−"), QStringLiteral("Vol−"), TXT_DIM, nullptr, &App::_vol_down, {});
  {
    BarButton b = bar_button(bar, QStringLiteral("vol"), 4, 5, QStringLiteral("Vol"), 6);
    b.cv->create_oval(4, 4, 30, 30, {.fill = "#14294a", .outline = CYAN});
    b.cv->create_text(17, 17, QStringLiteral("🔊"),
                      {.font = QFont("Arial", 13), .fill = CYAN, .tags = {"vi"}});
    _vol_cv = b.cv;
    _vol_lbl = b.lbl;
    row->addWidget(b.frame);
    vol_general.observe([this](int) { _update_vol_icon(); });
  }
  control("vol_up", QStringLiteral("+"), QStringLiteral("Vol+"), TXT_DIM, nullptr, &App::_vol_up, {});

  // 6-8.
  row->addWidget(separator(bar, 6));
  _vocal_cv =
      control("vocal", QStringLiteral("♩"), QStringLiteral("Vocal"), TXT_DIM, nullptr, &App::_toggle_vocal,
              [this] { return QString::fromLatin1(_vocal_mode ? CYAN : TXT_DIM); });
  control("lancer", QStringLiteral("▶"), QStringLiteral("Lancer"), GREEN, BAR_DISC_LAUNCH, &App::_lancer_sel,
          {});
  control("suivant", QStringLiteral("⏭"), QStringLiteral("Suivant"), TXT_DIM, nullptr, &App::_suivant, {});
  row->addWidget(separator(bar, 6));

  // 9.
  _mute_cv =
      control("muet", QStringLiteral("🔊"), QStringLiteral("Muet"), TXT_DIM, nullptr, &App::_toggle_mute,
              [this] { return QString::fromLatin1(_muted.get() ? ACCENT : TXT_DIM); });

  // 10. Shortcuts at the right edge. The canvas and the frame act; the
  // label does not.
  row->addStretch(1);
  struct Shortcut {
    const char* key;
    QString label;
    int margin;
    const char* fill;
    const char* outline;
    QString icon;
    int icon_size;
    const char* icon_color;
    std::function<void()> action;
  };
  const Shortcut shortcuts[] = {
      {"reglages", QStringLiteral("Réglages"), 6, "#222222", "#444444", QStringLiteral("⚙"), 14, TXT_DIM,
       [this] { _tab(QStringLiteral("settings")); }},
      {"compte", QStringLiteral("Compte"), 6, PURPLE, "", QStringLiteral("👤"), 12, "black",
       [this] { ctx()._dlg_login(); }},
      {"audio", QStringLiteral("Audio"), 8, "#1e1e10", GOLD, QStringLiteral("⚡"), 14, GOLD,
       [this] { _toggle_audio_bar(); }},
  };
  for (const Shortcut& s : shortcuts) {
    BarButton b = bar_button(bar, QString::fromLatin1(s.key), s.margin, 5, s.label, 6);
    b.frame->setCursor(Qt::PointingHandCursor);
    b.cv->create_oval(3, 3, 31, 31, {.fill = s.fill, .outline = s.outline});
    b.cv->create_text(17, 17, s.icon,
                      {.font = QFont("Arial", s.icon_size), .fill = s.icon_color, .tags = {"ic"}});
    auto run = [this, action = s.action] { _guard(action); };
    new PointerHooks(b.cv, run);
    new PointerHooks(b.frame, run);
    new PointerHooks(b.lbl, nullptr, {}, {}, true);
    row->addWidget(b.frame);
  }
}

void App::_update_vol_icon() {
  if (!_vol_cv || !_vol_lbl) return;
  const int v = vol_general.get();
  const QString icon = v == 0 ? QStringLiteral("🔇") : v < 50 ? QStringLiteral("🔉") : QStringLiteral("🔊");
  _vol_cv->delete_tag(QStringLiteral("vi"));
  _vol_cv->create_text(17, 17, icon, {.font = QFont("Arial", 13), .fill = CYAN, .tags = {"vi"}});
  _vol_lbl->setText(QStringLiteral("Vol %1%").arg(v));
}

void App::_vol_down() {
  // Written even at the bound: the indicator and the player follow each click.
  vol_general.set(std::max(0, vol_general.get() - 5));
}

void App::_vol_up() { vol_general.set(std::min(100, vol_general.get() + 5)); }

void App::_toggle_vocal() {
  _vocal_mode = !_vocal_mode;
  if (_vocal_cv) _vocal_cv->set_fill_for_tag(QStringLiteral("ic"), _vocal_mode ? CYAN : TXT_DIM);
  _toast(_vocal_mode ? QStringLiteral("🎤  Mode voix activé") : QStringLiteral("🎼  Mode karaoké"));
}

void App::_lancer_sel() {
  // A copy: the launch replaces the player page's song.
  const std::optional<Song> song = _pl_current_song.get() ? _pl_current_song.get() : sel_song.get();
  if (!song) {
    _toast(QStringLiteral("⚠  Sélectionnez d'abord une chanson"));
    return;
  }
  const QString voix = _vocal_mode ? QStringLiteral("chante") : QStringLiteral("normal");
  // The entry is recorded whatever the launch achieved, in the bar's own
  // form: "normal mp4" or "chante mp4".
  ctx()._launch(*song, _version(voix, QStringLiteral("mp4")), AppContext::History::after_launch,
                voix + QStringLiteral(" mp4"));
}

void App::_suivant() {
  if (cat.songs().empty()) return;
  const std::optional<Song> current = sel_song.get() ? sel_song.get() : _pl_current_song.get();
  const Song next = current ? cat.next(*current) : cat.songs().front();
  sel_song.set(next);
  _pl_current_song.set(next);
  _toast(QStringLiteral("⏭  %1 — %2").arg(next.title, next.artist));
}

void App::_toggle_mute() {
  _muted.set(!_muted.get());  // the player follows
  if (_mute_cv) {
    _mute_cv->delete_tag(QStringLiteral("ic"));
    _mute_cv->create_text(
        17, 17, _muted.get() ? QStringLiteral("🔇") : QStringLiteral("🔊"),
        {.font = QFont("Arial", 14), .fill = _muted.get() ? ACCENT : TXT_DIM, .tags = {"ic"}});
  }
  _toast(_muted.get() ? QStringLiteral("🔇  Son coupé") : QStringLiteral("🔊  Son rétabli"));
}
