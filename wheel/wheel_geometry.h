#pragma once
#include <QSize>
#include <QString>
#include <array>
#include <vector>

#include "app/canvas_item.h"
#include "catalogue/catalogue.h"

// The wheel's drawing as a pure function of its state, and the spin maths.
// No widgets here: the Wheel widget hands these items to its canvas.

inline constexpr int WHEEL_MAX_SONGS = 12;
// Wedge colours by song index; the last two repeat the first two.
inline constexpr std::array<const char*, 12> WHEEL_COLORS = {"#e94560", "#533483", "#118ab2", "#06d6a0",
                                                             "#f5a623", "#c0392b", "#1a6a8a", "#8e44ad",
                                                             "#e67e22", "#1abc9c", "#e94560", "#533483"};

// Sizes derived from the canvas size (a reported 0 stands for 700 × 660).
struct WheelLayout {
  int width = 0;
  int height = 0;
  int cx = 0;
  int cy = 0;
  int radius = 0;        // R
  int inner_radius = 0;  // of the lighter inner wedges
  int font_size = 0;     // of the labels
  int max_label = 0;     // longest label shown whole, in characters
};
WheelLayout wheel_layout(QSize size);

// x mod m in [0, m) for any real x.
double wheel_mod(double x, double m);
// The title, or its first max_chars − 1 characters and "." when longer.
QString wheel_label(const QString& title, int max_chars);
// Rotation of a label whose wedge is centred on `mid`: along the radius,
// never upside down.
double wheel_label_rotation(double mid);
// Radius of the innermost glow ring for the glow phase.
int wheel_glow_radius(int radius, double glow);
// Hub disc colour for radius r (42 … 2): ACCENT mixed into PURPLE.
QString wheel_hub_color(int r);
double wheel_next_glow(double glow);

// Every item of one redraw, in drawing order. Only the first twelve songs show.
std::vector<CanvasItem> wheel_items(QSize size, double angle, double glow, const std::vector<Song>& songs);

// Degrees turned by the frame that starts after `done` of `total` degrees.
double wheel_spin_step(int total, double done, double speed);
// Index of the song under the pointer (at 0°) when the wheel rests at `angle`.
int wheel_result_index(double angle, int n);
