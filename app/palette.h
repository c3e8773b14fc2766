#pragma once
// The program's colours. Pages use these names; the shell adds a few of its own.

namespace pal {
inline constexpr const char* BG = "#0d0d1a";
inline constexpr const char* BG_CARD = "#13131f";
inline constexpr const char* BG_PANEL = "#1a1a2e";
inline constexpr const char* BG_HOVER = "#22223a";
inline constexpr const char* ACCENT = "#e94560";
inline constexpr const char* PURPLE = "#7c3aed";
inline constexpr const char* GOLD = "#f59e0b";
inline constexpr const char* CYAN = "#06b6d4";
inline constexpr const char* GREEN = "#10b981";
inline constexpr const char* BLUE = "#3b82f6";
inline constexpr const char* ORANGE = "#f97316";
inline constexpr const char* TXT = "#f1f5f9";
inline constexpr const char* TXT_DIM = "#64748b";
inline constexpr const char* TEAL = "#14b8a6";
inline constexpr const char* PINK = "#ec4899";
inline constexpr const char* BAR_BG = "#0a0a14";
// Darker shades for the sung-voice buttons.
inline constexpr const char* DEEP_GREEN = "#2e7d32";
inline constexpr const char* DEEP_BLUE = "#0d47a1";
inline constexpr const char* MID_BLUE = "#1565c0";
// The player page: its pause button, the dark grey of its stop button and
// of the empty video's icon, and the hint under that icon.
inline constexpr const char* DEEP_ORANGE = "#e65100";
inline constexpr const char* SLATE = "#333344";
inline constexpr const char* HINT_GREY = "#444455";

inline constexpr const char* HEADER_BG = "#080810";
inline constexpr const char* FOOTER_BG = "#060610";
inline constexpr const char* SEPARATOR = "#1e1e30";

// Text on the coloured buttons.
inline constexpr const char* WHITE = "#ffffff";
// Hover shades of the buttons drawn in ACCENT, PURPLE and DARK_BUTTON.
inline constexpr const char* ACCENT_HOVER = "#ff2d55";
inline constexpr const char* PURPLE_HOVER = "#9333ea";
inline constexpr const char* DARK_BUTTON = "#1e1e30";
inline constexpr const char* DARK_BUTTON_HOVER = "#2d2d44";
inline constexpr const char* SCROLL_HANDLE = "#333344";
// The bottom bar's discs behind its icons.
inline constexpr const char* BAR_VOL_DISC = "#14294a";
inline constexpr const char* BAR_LAUNCH_DISC = "#0a2a10";
inline constexpr const char* BAR_SETTINGS_DISC = "#222222";
inline constexpr const char* BAR_SETTINGS_RING = "#444444";
inline constexpr const char* BAR_AUDIO_DISC = "#1e1e10";
// The home page's gradients: each tile runs from a dark shade to its colour,
// the featured panel from violet to magenta on a deep purple ground.
inline constexpr const char* HOME_TEAL_TOP = "#0a5c57";
inline constexpr const char* HOME_TEAL = "#00b8ae";
inline constexpr const char* HOME_AMBER_TOP = "#b86e00";
inline constexpr const char* HOME_AMBER = "#f5a623";
inline constexpr const char* HOME_VIOLET_TOP = "#4a1a9e";
inline constexpr const char* HOME_GREEN_TOP = "#065f3e";
inline constexpr const char* HOME_RED_TOP = "#8b0c22";
inline constexpr const char* HOME_SLATE = "#2d2d45";
inline constexpr const char* FEATURED_BG = "#1e0533";
inline constexpr const char* FEATURED_TOP = "#2d0b5e";
inline constexpr const char* FEATURED_BOTTOM = "#a3195b";
}  // namespace pal
