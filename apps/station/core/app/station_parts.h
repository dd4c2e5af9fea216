#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace KLV {

class Form;

// The parts of the station that the live view opens but other modules build: the configuration
// dialog, the playback window, the eMap, the IP finder, the audio-upload groups and the
// microphone's talk-back. Each default does nothing, so the main window works before the module
// that implements it is plugged in. GUI thread.

// The configuration dialog.
class ConfigurationDialog {
public:
    virtual ~ConfigurationDialog() = default;
    virtual bool isVisible() const { return false; }
    // Shows the dialog at the page of channel number (1 to 36).
    virtual void showChannelPage(int32_t /*channel*/) {}
    virtual void showLogPage() {}
    virtual void hide() {}
};

// The file playback window.
class PlaybackWindow {
public:
    virtual ~PlaybackWindow() = default;
    // Centres the window on the selected display at its current size, shows it on top and
    // restored, and refreshes its lists.
    virtual void showCentred() {}
    virtual void hide() {}
    // The window's Media page, the file playback form, made with that parent on first use.
    virtual Form* getFilePlaybackForm(QWidget* /*parent*/) { return nullptr; }
};

// The eMap window.
class EMapWindow {
public:
    virtual ~EMapWindow() = default;
    virtual void showOnTop() {}
    virtual void hide() {}
};

// The IP finder dialog.
class IpFinderDialog {
public:
    virtual ~IpFinderDialog() = default;
    virtual void show(QWidget* /*parent*/) {}
};

// The configured audio-upload groups: the cameras that talk-back reaches together.
class AudioUploadGroups {
public:
    virtual ~AudioUploadGroups() = default;
    virtual int32_t getGroupCount() const { return 0; }
    // Empty outside 0 to count - 1.
    virtual std::wstring getGroupName(int32_t /*index*/) const { return {}; }
    // 36 characters, character i '1' when channel i + 1 belongs to the group; empty for a name
    // that is no group.
    virtual std::wstring getGroupChannels(const std::wstring& /*name*/) const { return {}; }
};

// Talk-back from the station's microphone: the distributor that hands each captured block to the
// viewers in talk-back mode, and the capture that feeds it.
class TalkBackPair {
public:
    virtual ~TalkBackPair() = default;
    // Starts the capture; false when no capture could be made or it did not start.
    virtual bool start() = 0;
    virtual void stop() = 0;
};

// One part made by its factory on first use and kept until reset; without a factory, or when the
// factory makes nothing, the interface's own default stands in.
template <class Part> class PluggablePart {
public:
    using Factory = std::function<std::unique_ptr<Part>()>;

    void setFactory(Factory factory)
    {
        made_.reset();
        factory_ = std::move(factory);
    }
    Part& get()
    {
        if (!made_ && factory_)
            made_ = factory_();
        return made_ ? *made_ : fallback_;
    }
    // Deletes what the factory made.
    void reset() { made_.reset(); }

private:
    Factory factory_;
    std::unique_ptr<Part> made_;
    Part fallback_;
};

} // namespace KLV
