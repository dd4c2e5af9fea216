/*
 * Turns recording paths into a playlist file and hands it to an external player. choosePlayer
 * picks the program and, with it, the playlist format. buildPlaylist writes one entry per path in
 * that format. playPlaylist converts the text to CR LF line ends and writes it to the tmp folder,
 * replacing the previous file by a rename. It then starts the player with its options followed by
 * the file's path. The helpers in the anonymous namespaces do the escaping, the line-end
 * conversion and the complete write.
 */
#include "apps/station/recording/playback/playlist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/station/core/app/outside_program.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "platform/base/files.h"
#include "platform/base/process.h"
#include "platform/ui/resources.h"

#include "apps/station/recording/playback/string_ids.h"

namespace {

bool holdsLineBreak(const std::string& path)
{
    // Any CR or LF counts, so a path holding a lone "\r" is left out as well.
    return path.find_first_of("\r\n") != std::string::npos;
}

// Only the four characters that could end the double-quoted src attribute or start markup are
// replaced; "a&b.mp4" becomes "a&amp;b.mp4".
std::string escapedForAttribute(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string withCarriageReturns(const std::string& text)
{
    std::string out;
    // Reserves one extra byte per 16 of text as a guess at the line breaks; more breaks only make
    // the string grow again.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        // Each LF gets a CR in front of it, so "a\nb\n" becomes "a\r\nb\r\n".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        // Loops because write may take fewer bytes than asked. A call interrupted by a signal is
        // tried again, while an error or a write of zero bytes gives false.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return true;
}

// Written beside the file and renamed over it, so that a player still reading the previous list
// never sees a half-written one.
bool replaceFile(const std::string& path, const std::string& bytes)
{
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the six X's in place by a unique suffix and creates the file, so the
    // temporary lies in the same folder as the playlist it is renamed over.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    // The result of close counts as well, so a failure reported only at close also keeps the new
    // file from replacing the old one.
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary is removed and the previous playlist stays as it was.
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

namespace {

// The player's program in its registered install folder, else the program of that name on the PATH.
std::string installedProgram(const std::wstring& registeredPath, const char* name)
{
    const std::string path = toUtf8(registeredPath);
    // An empty registered path, or one that is not an executable file, falls through to the PATH
    // search.
    if (!path.empty() && platform::process::isExecutableFile(path))
        return path;
    return platform::process::findOnPath(name);
}

} // namespace

PlayerChoice choosePlayer()
{
    const KLV::AppConfig* config = KLV::AppConfig::getInstance();
    // VLC wins whenever either lookup finds it. The media player's lookup result is returned even
    // when empty, and that empty program is the "no player" case.
    if (std::string vlc = installedProgram(config->getVlcPlayerPath(), "vlc"); !vlc.empty())
        return {std::move(vlc), M3uPlaylist, {"--intf", "qt"}};
    return {installedProgram(config->getMediaPlayerPath(), "wmplayer"), SmilPlaylist};
}

std::string buildPlaylist(PlaylistFormat format, const std::vector<std::string>& paths)
{
    // SMIL text gets its smil, body and seq frame even when no path is kept; M3U text starts empty
    // and stays empty then.
    std::string text = format == SmilPlaylist ? "<smil>\n<body>\n<seq>\n" : "";
    for (const std::string& path : paths) {
        if (holdsLineBreak(path)) {
            logWarn("a recording whose path holds a line break is left out of the playlist");
            continue;
        }
        if (format == SmilPlaylist)
            text += "<media src=\"" + escapedForAttribute(path) + "\"/> \n";
        else
            text += path + "\n";
    }
    if (format == SmilPlaylist)
        text += "</seq>\n</body>\n</smil>\n";
    return text;
}

const wchar_t* playlistFileName(PlaylistFormat format)
{
    // Any format other than M3U gives the .wpl name, the file that buildPlaylist's SMIL text is
    // written to.
    return format == M3uPlaylist ? L"playlist.m3u" : L"playlist.wpl";
}

bool playPlaylist(const PlayerChoice& player, const std::string& text, QWidget* owner)
{
    const wchar_t* name = playlistFileName(player.format);
    const std::string path = toUtf8(KLV::AppConfig::getInstance()->getTmpPath(name));
    // An empty path is treated like a failed write: nothing is written and no player starts.
    if (path.empty() || !replaceFile(path, withCarriageReturns(text))) {
        logWarn("the playlist %s cannot be written; no player is started",
                (path.empty() ? toUtf8(name) : path).c_str());
        return false;
    }
    // Options first and the playlist path last, e.g. "--intf", "qt", ".../playlist.m3u" for VLC.
    std::vector<std::string> arguments = player.options;
    arguments.push_back(path);
    // Both message texts are loaded here, so that startForOperator can show them in a box owned by
    // owner.
    return KLV::startForOperator(owner,
                                 {.program = player.program,
                                  .arguments = std::move(arguments),
                                  .notStarted = platform::ui::loadString(StringId::NoPlayer),
                                  .endedAtOnce = platform::ui::loadString(StringId::PlayerEndedAtOnce)});
}
