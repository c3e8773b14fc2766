#pragma once
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/guard.h"

class Catalogue;
class DataMgr;
class NowPlaying;
class Party;
class Shell;
struct SongSearch;
class VideoLibrary;

class AppContext;
class QLabel;
class QTableView;
class SongFilter;
class SongTableModel;
struct Song;
struct Version;

// The whole catalogue in a table the user searches, filters by album and
// performer, and sorts by any column. The selected song is launched in one
// of its versions, made a favourite or sent to the wheel; a double-click
// opens the launch dialog with the four versions of that song.
//
// The search text and both choices are the shared song search's values: every
// write re-runs the filter, whoever makes it (the header's search field
// writes the same text).
class SongsPage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    const Catalogue& catalogue;
    SongSearch& search;
    VideoLibrary& videos;
    NowPlaying& now_playing;
    Party& party;
    Shell& shell;
    DataMgr& members;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit SongsPage(const Services& services, QWidget* parent = nullptr);
  ~SongsPage() override;

 private:
  void fill_tree(const std::vector<const Song*>& songs);
  void do_search();
  void sort(const QString& heading);
  void tree_dbl();
  void play_tree(Version version);
  // The selected song, or nothing after telling the user to select one.
  std::optional<Song> selected_or_tell();
  // "➕ File": the selected song goes to the singer queue.
  void queue_tree();
  void fav_tree();
  void to_wheel();
  void dlg_play(const Song& song);
  // The catalogue song of the selected row, or null.
  const Song* tree_selected() const;
  // The version buttons say which versions of the selected song have no
  // video in the folder ("pas de vidéo"); they still play (a search of the
  // whole folder or a pick by hand may find it).
  void mark_versions();

  const Catalogue& catalogue_;
  SongSearch& search_;
  VideoLibrary& videos_;
  NowPlaying& now_playing_;
  Party& party_;
  Shell& shell_;
  DataMgr& members_;
  Guard guard_;
  std::unique_ptr<SongFilter> filter_;
  std::optional<QString> sort_col_;  // heading of the last sort
  bool sort_rev_ = false;            // whether it was descending
  QTableView* tree_ = nullptr;       // row id = decimal sid
  SongTableModel* model_ = nullptr;  // reset on every fill
  QLabel* count_ = nullptr;
  QWidget* version_buttons_[4] = {};  // by Version::index()
};
