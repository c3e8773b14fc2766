#pragma once
// The small widget builders every page uses: the window's fonts, coloured
// labels, flat buttons with their hover colours, rules, named colour bands
// and the frame of the program's dialogs. Colours come from the palette.
#include <QFont>
#include <QString>
#include <Qt>

class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QSize;
class QVBoxLayout;
class QWidget;

QFont arial(int points, bool bold = false);
QFont helvetica(int points, bool bold = false);

// A label in `color` on its parent's background. Texts are shown as they
// are (member names and song titles are never read as markup).
QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QString& color);

// The colours of a flat button; the hover ones default to the normal ones.
struct ButtonLook {
  QString fg;
  QString bg;
  QString fg_hover = {};
  QString bg_hover = {};
  QString padding = QStringLiteral("6px 14px");
};

// A flat button with a pointing-hand cursor that never takes the keyboard
// focus (the pages' keys stay with the page) and, in dialogs, never answers
// Enter. Its hover colours come from the style sheet.
QPushButton* flat_button(const QString& text, QWidget* parent, const QFont& font, const ButtonLook& look);
QString flat_button_style(const ButtonLook& look);

// A 0–100 level slider on a thin `BG_HOVER` groove, filled in `fill` up to
// a round handle of `handle_px` pixels (in `fill` unless `handle` is given).
struct SliderLook {
  QString fill;
  int width = 120;
  int handle_px = 10;
  QString handle = {};
};
QSlider* level_slider(QWidget* parent, const QString& name, const SliderLook& look);

// A one-pixel line in `color`, across (horizontal) or upright (vertical).
QFrame* rule(QWidget* parent, const QString& color, Qt::Orientation orientation = Qt::Horizontal);

// A frame filled with `color`; the name scopes the colour to the frame, so
// its children keep their own backgrounds.
QFrame* band(QWidget* parent, const QString& color, const QString& name);

// The program's modal dialogs share one frame: a `BG` window with a 4-pixel
// `PURPLE` strip along the top, then a `BG_CARD` band with the heading
// centred in `GOLD`. The dialog deletes itself when closed; its content goes
// into `col`, under the heading.
struct FramedDialog {
  QDialog* dlg;
  QVBoxLayout* col;
};
FramedDialog framed_dialog(QWidget* parent, const QString& name, const QString& title, QSize size,
                           const QString& heading, int heading_points);
// The same frame around a dialog made elsewhere (a dialog class of its own);
// returns the column for its content.
QVBoxLayout* frame_dialog(QDialog* dlg, const QString& name, const QString& title, QSize size,
                          const QString& heading, int heading_points);
