#pragma once

// An application object for the main window's tests: a logged-in account of the role the test
// chooses, and the parts of other modules as stand-ins that note what the main window asked of
// them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/station_parts.h"
#include "apps/station/core/app/storage_space.h"
#include "apps/station/core/logging/log_store.h"

namespace station_parts_test {

// What the parts were asked, one line each ("eMap shown", "channel page 3").
using Calls = std::shared_ptr<std::vector<std::string>>;

class NotingConfigurationDialog : public KLV::ConfigurationDialog {
public:
    explicit NotingConfigurationDialog(Calls calls) : calls_(std::move(calls)) {}
    bool isVisible() const override { return visible; }
    void showChannelPage(int32_t channel) override
    {
        calls_->push_back("channel page " + std::to_string(channel));
    }
    void showLogPage() override { calls_->push_back("log page"); }
    void hide() override { calls_->push_back("configuration hidden"); }

    bool visible = false;

private:
    Calls calls_;
};

class NotingPlaybackWindow : public KLV::PlaybackWindow {
public:
    explicit NotingPlaybackWindow(Calls calls) : calls_(std::move(calls)) {}
    void showCentred() override { calls_->push_back("playback shown"); }
    void hide() override { calls_->push_back("playback hidden"); }

private:
    Calls calls_;
};

class NotingEMapWindow : public KLV::EMapWindow {
public:
    explicit NotingEMapWindow(Calls calls) : calls_(std::move(calls)) {}
    void showOnTop() override { calls_->push_back("eMap shown"); }
    void hide() override { calls_->push_back("eMap hidden"); }

private:
    Calls calls_;
};

class NotingIpFinder : public KLV::IpFinderDialog {
public:
    explicit NotingIpFinder(Calls calls) : calls_(std::move(calls)) {}
    void show(QWidget* parent) override
    {
        calls_->push_back(parent != nullptr ? "IP finder shown" : "no parent");
    }

private:
    Calls calls_;
};

// Groups by name with their channel masks, in the order given.
class FixedAudioUploadGroups : public KLV::AudioUploadGroups {
public:
    std::vector<std::pair<std::wstring, std::wstring>> groups;

    int32_t getGroupCount() const override { return int32_t(groups.size()); }
    std::wstring getGroupName(int32_t index) const override
    {
        return index >= 0 && index < getGroupCount() ? groups[size_t(index)].first : std::wstring();
    }
    std::wstring getGroupChannels(const std::wstring& name) const override
    {
        for (const auto& [groupName, mask] : groups) {
            if (groupName == name)
                return mask;
        }
        return {};
    }
};

// Talk-back whose microphone starts, or not, as the test says.
class NotingTalkBack : public KLV::TalkBackPair {
public:
    NotingTalkBack(Calls calls, bool captures) : calls_(std::move(calls)), captures_(captures) {}
    ~NotingTalkBack() override { calls_->push_back("talk-back deleted"); }
    bool start() override
    {
        calls_->push_back("microphone started");
        return captures_;
    }
    void stop() override { calls_->push_back("microphone stopped"); }

private:
    Calls calls_;
    bool captures_;
};

// A storage-space manager whose media paths are full, or not, as the test says.
class SettableStorageSpace final : public KLV::StorageSpace {
public:
    bool stopAndDelete() override
    {
        delete this;
        return true;
    }
    int32_t getCurrentPath() const override { return currentPath; }
    bool setCurrentPath(int32_t index) override
    {
        currentPath = index;
        return true;
    }
    bool isPathFull(int32_t index, uint32_t) override { return index == currentPath && full; }
    uint32_t reserveMB(uint32_t, uint32_t) override { return 0; }
    int32_t scanArchives(bool) override { return 0; }
    void requestRecycleNow() override {}
    void setFreeSpaceDisplay(std::function<void()>) override {}

    int32_t currentPath = 0;
    bool full = false;
};

class TestApp : public KLV::AppObject {
public:
    explicit TestApp(int32_t accountIndex = KLV::User::AdministratorIndex)
    {
        setInstance(this);
        setUser(accountIndex);
        setConfigurationDialogFactory([this] {
            auto dialog = std::make_unique<NotingConfigurationDialog>(calls);
            configurationDialog = dialog.get();
            return dialog;
        });
        setPlaybackWindowFactory([this] { return std::make_unique<NotingPlaybackWindow>(calls); });
        setEMapWindowFactory([this] { return std::make_unique<NotingEMapWindow>(calls); });
        setIpFinderFactory([this] { return std::make_unique<NotingIpFinder>(calls); });
        setAudioUploadGroupsFactory([this] {
            auto groups = std::make_unique<FixedAudioUploadGroups>();
            audioUploadGroups = groups.get();
            return groups;
        });
        setTalkBackFactory([this] { return std::make_unique<NotingTalkBack>(calls, microphoneCaptures); });
        setStorageSpaceFactory([this] {
            storageSpace = new SettableStorageSpace;
            return storageSpace;
        });
    }
    ~TestApp() override
    {
        if (storageSpace != nullptr)
            storageSpace->stopAndDelete();
        if (user_ != nullptr)
            user_->release();
    }
    // Shut-down stops and deletes the storage space itself.
    bool shutdown() override
    {
        storageSpace = nullptr;
        return KLV::AppObject::shutdown();
    }

    // Logs in the administrator (1) or the guest (2).
    void setUser(int32_t accountIndex)
    {
        if (user_ != nullptr)
            user_->release();
        user_ = KLV::User::create(accountIndex, KLV::User::fixedLoginId(accountIndex), L"secret");
        setCurrentUser(user_);
    }

    Calls calls = std::make_shared<std::vector<std::string>>();
    NotingConfigurationDialog* configurationDialog = nullptr;
    FixedAudioUploadGroups* audioUploadGroups = nullptr;
    SettableStorageSpace* storageSpace = nullptr;
    bool microphoneCaptures = true;

private:
    KLV::User* user_ = nullptr;
};

// The lines kept in the log store, newest first.
inline std::vector<std::wstring> logLines()
{
    KLV::LogDAO* store = KLV::LogDAO::getInstance();
    store->lock();
    std::vector<std::wstring> lines(store->lines().begin(), store->lines().end());
    store->unlock();
    return lines;
}

// The log lines that end with text, newest first ("[time] warn: " stripped to the level).
inline std::vector<std::wstring> logLinesEndingWith(const std::wstring& text)
{
    std::vector<std::wstring> found;
    for (const std::wstring& line : logLines()) {
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
            found.push_back(line);
    }
    return found;
}

} // namespace station_parts_test
