#pragma once

#include <string>
#include <vector>

class QWidget;

// Playlists for the external player: the station plays recordings in a player of the system's,
// never in a window of its own.

// The playlist format follows the player: M3U for the VLC-based player, SMIL otherwise.
enum PlaylistFormat { M3uPlaylist, SmilPlaylist };

struct PlayerChoice {
    std::string program; // empty when no player is registered
    PlaylistFormat format = SmilPlaylist;
    std::vector<std::string> options = {}; // ahead of the playlist's path
};

// Made anew for each request: the VLC-based player ("vlc" in its registered install folder, else
// on the PATH), else the media player found the same way ("wmplayer"); the program is empty when
// neither is found. VLC is asked for its window interface: one that cannot show it ends with an
// error, rather than playing without a window and ending as if the operator had closed it.
PlayerChoice choosePlayer();

// One entry per path, in the given order. A path holding a line break, which would make entries
// of its own in an M3U list, is left out and logged; in SMIL text & < > and " are escaped, and
// every other byte of a path is kept as it is.
std::string buildPlaylist(PlaylistFormat format, const std::vector<std::string>& paths);

// "playlist.m3u" or "playlist.wpl".
const wchar_t* playlistFileName(PlaylistFormat format);

// Replaces the playlist file of the format in the tmp folder of the user data folder by the text,
// each "\n" written as "\r\n", then starts the player with its options and the file's path as arguments,
// without waiting for it. False, with a warning logged, when the file cannot be written (no
// player starts then). A player that cannot be started, or ends with an error at once, is told to
// the operator in a box owned by owner and in the log (false when it could not be started).
bool playPlaylist(const PlayerChoice& player, const std::string& text, QWidget* owner);
