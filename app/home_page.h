#pragma once
#include <QString>
#include <QWidget>

#include "app/guard.h"

class AppContext;
class Shell;

class ItemCanvas;

// The launch board shown at start ("page_home"): a featured panel
// ("home_featured") that leads to the wheel and six gradient tiles
// ("home_tile_<page key>") that lead to their pages. Everything is drawn on
// canvases, anew on every resize.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    Shell& shell;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit HomePage(const Services& services, QWidget* parent = nullptr);

  // Clears `cv` and fills it with 80 bands from color1 to color2; leaves it
  // untouched for a size under 1 or a colour that is not "#rrggbb".
  static void make_gradient(ItemCanvas* cv, int width, int height, const QString& color1,
                            const QString& color2, Qt::Orientation direction = Qt::Vertical);

 private:
  Shell& shell_;
  Guard guard_;
};
