#pragma once

#include "apps/station/settings/configuration_page.h"

#include <array>
#include <string>

namespace KLV {

// The Fundamental page of the configuration dialog: viewer layout, reserved space, the five media
// paths with the space of their disks, overwriting, decoding and render rate, the serial keyboard
// port and the language. Apply stores them and applies each changed one at once.
class AppCfgFoundForm : public ConfigurationPage<AppCfgFoundForm> {
public:
    static constexpr int32_t DialogId = 2200;
    static constexpr int32_t LayoutBox = 2201;
    static constexpr int32_t ReserveMB = 2205;
    static constexpr int32_t ReservePercent = 2206;
    static constexpr int32_t ReserveUnitBox = 2743;
    static constexpr int32_t OverwriteCheck = 2704;
    static constexpr int32_t RecycleNowButton = 2707;
    static constexpr int32_t KeyFramesCheck = 2746;
    static constexpr int32_t RenderRateBox = 2747;
    static constexpr int32_t KeyboardPortBox = 2791;
    static constexpr int32_t LanguageBox = 2793;
    static constexpr std::array<int32_t, 5> PathEdits{2690, 2693, 2696, 2699, 2702};
    static constexpr std::array<int32_t, 5> BrowseButtons{2691, 2694, 2697, 2700, 2703};
    static constexpr std::array<int32_t, 5> DiskLabels{2768, 2769, 2770, 2771, 2772};
    static constexpr std::array<int32_t, 5> DiskBars{2773, 2774, 2775, 2776, 2777};

    // Loads the page from the configuration.
    virtual bool showSettings();
    // Validates and stores the page, applying each changed setting; false, storing nothing, when a
    // value is refused.
    virtual bool applySettings();
    virtual int32_t layoutCountOf(int32_t index) const;
    virtual void onLayoutSelected();
    virtual void onReserveUnitSelected();
    void browseMediaPath(int32_t index);
    // True when a folder and a file can be created in folder; otherwise tells the operator.
    bool testMediaPath(const std::wstring& folder);
    // The used share of the disk holding path (or its nearest existing folder) on bar index, and its
    // free space on the label; an empty path clears both, a disk that cannot be measured leaves them.
    void showFreeSpace(const std::wstring& path, int32_t index);
    void onRecycleNow();
    void enable(bool enabled) override;

    // The label of a disk: its mount point and its free space, in GB above 1024 MB.
    static std::wstring freeSpaceText(const std::wstring& mountPoint, uint64_t freeBytes);
    static int32_t languageCodeOf(int32_t index);
    static int32_t languageIndexOf(int32_t codePage);

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    friend class ConfigurationPage<AppCfgFoundForm>;
    explicit AppCfgFoundForm(QWidget* parent);
    bool exchange(bool fromControls);
    void showAllFreeSpace();

    int32_t layoutCount_ = 36;
    int32_t reserveMB_ = 0;
    int32_t reservePercent_ = 0;
    std::array<std::wstring, 5> mediaPaths_;
    int32_t overwrite_ = 0;
    int32_t keyFramesOnly_ = 0;
    int32_t renderRateIndex_ = 0;
    int32_t keyboardPortIndex_ = 0;
    int32_t languageIndex_ = 0;
    int32_t layoutIndex_ = 0;
    int32_t reserveUnit_ = 0;
    // The language box as last loaded: only an operator's change of it changes the stored language.
    int32_t languageIndexShown_ = 0;
};

} // namespace KLV
