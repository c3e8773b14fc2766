#pragma once
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "core/shared_value.h"

// The songs of the moment: the twelve on the wheel, the one the wheel has
// selected, the one chosen for the player page. Anyone may read and observe
// them; they change only through the operations below.
class NowPlaying {
 public:
  const SharedValue<std::vector<Song>>& wheel_songs() const { return wheel_songs_; }
  const SharedValue<std::optional<Song>>& wheel_selection() const { return wheel_selection_; }
  const SharedValue<std::optional<Song>>& current_song() const { return current_song_; }

  // New songs on the wheel (a new draw, or a list sent to the wheel).
  void put_on_wheel(std::vector<Song> songs) { wheel_songs_.set(std::move(songs)); }
  // The wheel's selection: where it landed, or the song sent to it.
  void select_on_wheel(std::optional<Song> song) { wheel_selection_.set(std::move(song)); }
  // The song the player page shows.
  void show_in_player(std::optional<Song> song) { current_song_.set(std::move(song)); }

 private:
  SharedValue<std::vector<Song>> wheel_songs_;
  SharedValue<std::optional<Song>> wheel_selection_;
  SharedValue<std::optional<Song>> current_song_;
};
