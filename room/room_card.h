#pragma once
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

// What the room's card shows, as plain values.
struct RoomCardView {
  struct Singer {
    QString singer, title, artist;
    bool operator==(const Singer&) const = default;
  };
  std::optional<Singer> next;      // "À suivre": the next singer, title and performer
  std::optional<int> countdown_s;  // seconds left before it starts; none while the host holds it
  QStringList later;               // the singers after that (the first three shown)
  QString guests_url;              // the guests' address; empty while guests are off
  QString message;                 // "Message à la salle", one line of plain text; may be empty
  bool operator==(const RoomCardView&) const = default;
};

// The room's screen between songs and when nothing plays: who sings next and
// after, the guests' code and the host's message, in type read from across
// the room. Everything scales with the widget's height (1080 lines: the
// sizes as written here). It paints from its view alone.
class RoomCard : public QWidget {
  Q_OBJECT
 public:
  explicit RoomCard(QWidget* parent = nullptr);

  // Repaints only when `view` differs from the one shown; a new countdown
  // alone repaints only its figure.
  void set_view(const RoomCardView& view);
  const RoomCardView& view() const { return view_; }

  // Where the countdown's figure is drawn (empty when none is).
  QRect countdown_rect() const { return lay_.countdown; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Text {
    QRect rect;
    QString text;  // already elided to the rect's width
    const QFont* font = nullptr;
    QColor color;
    int flags = 0;
  };
  struct Layout {
    QRect panel;      // the gradient card: "À suivre", or the idle card (empty: none)
    QRect qr_panel;   // the dark card around the code (empty: none)
    QRect message;    // the band under the card (empty: no message)
    QRect countdown;  // the countdown's pill (empty: none)
    QBrush panel_brush;
    std::vector<QRect> chips;  // the singers after the next one
    QPoint qr_at;              // top-left of the code's image
    std::vector<Text> texts;
    Text countdown_text;
  };
  void relayout();
  // These two also make the code's image at the size they give it.
  void layout_next(Layout& l, int bottom);
  void layout_empty_guests(Layout& l, int bottom);
  void layout_idle(Layout& l, int bottom) const;
  void layout_countdown(Layout& l) const;
  void make_qr(int module_px);
  void make_fonts();  // and the background's bands, for a new size
  int px(double at_1080) const;
  Text text(const QRect& r, const QString& s, const QFont& f, const QColor& c, int flags) const;

  RoomCardView view_;
  Layout lay_;
  // The code as painted, made again only for a new address or module size.
  QImage qr_;
  QString qr_url_;
  int qr_module_px_ = 0;
  // The background's bands, made again on a resize.
  struct Band {
    QRect rect;
    QColor color;
  };
  std::vector<Band> bands_;
  QSize made_for_;  // the size the fonts and bands were made for
  QFont heading_, singer_, title_, artist_, later_, url_, message_, count_, brand_, idle_;
};
