/*
 * Edits the Fundamental settings through member copies that exchange() moves to and from the
 * controls. showSettings loads them from AppConfig and pushes them to the controls, the unit box
 * and browse buttons edit them, and applySettings reads the controls back, validates, stores each
 * value in AppConfig and asks AppUseCase to apply only the ones that changed. Media paths are
 * tested for write access when browsed, and each is shown with the used share and free space of
 * its disk, measured through diskOf. onInitDialog fills the combo boxes whose indexes the members
 * hold before it loads the settings.
 */
#include "apps/station/settings/app_cfg_found_form.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/storage_space.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/settings/settings_ids.h"
#include "platform/base/files.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "shared/folder_chooser.h"

#include <QComboBox>
#include <QProgressBar>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace KLV {

namespace {

// Viewer layouts in the order of the layout box items, so a layout's index here is its box index.
constexpr int32_t kLayoutCounts[] = {36, 16, 13, 9, 6, 4, 1};
constexpr int32_t kUnitMB = 0;
constexpr int32_t kUnitPercent = 1;

// The nearest existing folder of path and the mount point of its file system.
struct Disk {
    std::string folder;
    std::string mountPoint;
};

// Climbs from the absolute, normalised path to the first part stat can see, then keeps climbing
// while the parent lies on the same device. For /data/rec/new with only /data/rec existing and
// /data mounted on its own, folder is /data/rec and the mount point /data. None when even the root
// cannot be stat'ed.
std::optional<Disk> diskOf(const std::wstring& path)
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(toUtf8(path), error).lexically_normal();
    struct stat status {};
    while (::stat(folder.c_str(), &status) != 0) {
        if (folder == folder.root_path())
            return std::nullopt;
        folder = folder.parent_path();
    }
    // A parent with another st_dev belongs to another file system, so the climb stops below it;
    // reaching the root ends it too.
    std::filesystem::path mountPoint = folder;
    struct stat parent {};
    while (mountPoint != mountPoint.root_path() && ::stat(mountPoint.parent_path().c_str(), &parent) == 0 &&
           parent.st_dev == status.st_dev)
        mountPoint = mountPoint.parent_path();
    return Disk{folder.string(), mountPoint.string()};
}

std::wstring keyboardPortText(int32_t port, int32_t baud)
{
    return L"COM" + std::to_wstring(port) + L" / " + std::to_wstring(baud) + L" (Pelco_P or Pelco_D)";
}

} // namespace

AppCfgFoundForm::AppCfgFoundForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

// Box index to layout count; an index outside the table, such as -1 with nothing chosen, gives 36.
int32_t AppCfgFoundForm::layoutCountOf(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(std::size(kLayoutCounts)) ? kLayoutCounts[index] : 36;
}

// Language box index to the stored code: 1 gives 437, 2 gives 936, anything else 0.
// languageIndexOf maps back and sends any other code to index 0.
int32_t AppCfgFoundForm::languageCodeOf(int32_t index)
{
    return index == 1 ? 437 : index == 2 ? 936 : 0;
}

int32_t AppCfgFoundForm::languageIndexOf(int32_t codePage)
{
    return codePage == 437 ? 1 : codePage == 936 ? 2 : 0;
}

void AppCfgFoundForm::onInitDialog()
{
    const auto fill = [this](int32_t id, const std::vector<std::wstring>& items) {
        if (auto* box = item<QComboBox>(id)) {
            box->clear();
            for (const std::wstring& text : items)
                box->addItem(QString::fromStdWString(text));
        }
    };
    fill(LayoutBox, {L"36", L"16", L"13", L"9", L"6", L"4", L"1"});
    fill(ReserveUnitBox, {L"MB", L"%"});
    fill(RenderRateBox, {L"full", L"1/2", L"1/3", L"1/4", L"1/5"});
    // None at index 0, then ports 1 to 6 at three rates each, 19 items: index 1 is COM1 at 2400
    // and index 4 COM2 at 2400. The stored joystick port is used as this index as it stands.
    std::vector<std::wstring> ports{L"None"};
    for (int32_t port = 1; port <= 6; ++port)
        for (int32_t baud : {2400, 4800, 9600})
            ports.push_back(keyboardPortText(port, baud));
    fill(KeyboardPortBox, ports);
    // The order matches languageCodeOf: system language, English, Simplified Chinese.
    fill(LanguageBox, {loadString(SettingsString::SystemLanguage), loadString(SettingsString::English),
                       loadString(SettingsString::SimplifiedChinese)});
    for (int32_t id : {KeyboardPortBox, LanguageBox})
        if (auto* box = item<QComboBox>(id))
            box->setCurrentIndex(0);

    // Static label texts by control id; the five media path labels take consecutive strings
    // starting at MediaPath1.
    const std::pair<int32_t, int> texts[] = {
        {2202, SettingsString::ViewerMatrixLayout},
        {2203, SettingsString::ReservedSpace},
        {2689, SettingsString::MediaPath1},
        {2692, SettingsString::MediaPath1 + 1},
        {2695, SettingsString::MediaPath1 + 2},
        {2698, SettingsString::MediaPath1 + 3},
        {2701, SettingsString::MediaPath1 + 4},
        {OverwriteCheck, SettingsString::Overwrite},
        {2744, SettingsString::RecycleNowText},
        {RecycleNowButton, SettingsString::Execute},
        {2601, SettingsString::RenderIn},
        {2207, SettingsString::Fps},
        {KeyFramesCheck, SettingsString::KeyFramesOnly},
    };
    for (const auto& [id, stringId] : texts)
        setItemText(id, loadString(stringId));
    for (int32_t id : BrowseButtons)
        setItemText(id, loadString(SettingsString::Browse));
    // Placeholder names Disk1 to Disk5, replaced by showSettings wherever the disk can be
    // measured.
    for (size_t index = 0; index < DiskLabels.size(); ++index)
        setItemText(DiskLabels[index], L"Disk" + std::to_wstring(index + 1));

    if (auto* box = item<QComboBox>(LayoutBox))
        connect(box, &QComboBox::activated, this, [this] { onLayoutSelected(); });
    if (auto* box = item<QComboBox>(ReserveUnitBox))
        connect(box, &QComboBox::activated, this, [this] { onReserveUnitSelected(); });
    // The refresh finds the page only while it exists; the manager may outlive it.
    if (AppObject* app = AppObject::getInstance())
        if (StorageSpace* storage = app->getStorageSpaceManager())
            storage->setFreeSpaceDisplay([] {
                if (AppCfgFoundForm* page = AppCfgFoundForm::instance())
                    page->showAllFreeSpace();
            });
    showSettings();
}

// One direction per call: true reads the controls into the members, false writes the members to
// the controls. The result is the exchange's own success.
bool AppCfgFoundForm::exchange(bool fromControls)
{
    using platform::ui::DataExchange;
    DataExchange exchange(*this, fromControls ? DataExchange::Direction::FromControls
                                              : DataExchange::Direction::ToControls);
    exchange.selection(LayoutBox, layoutIndex_);
    exchange.selection(ReserveUnitBox, reserveUnit_);
    exchange.number(ReserveMB, reserveMB_);
    exchange.number(ReservePercent, reservePercent_);
    for (size_t index = 0; index < PathEdits.size(); ++index)
        exchange.text(PathEdits[index], mediaPaths_[index]);
    exchange.check(OverwriteCheck, overwrite_);
    exchange.check(KeyFramesCheck, keyFramesOnly_);
    exchange.selection(RenderRateBox, renderRateIndex_);
    exchange.selection(KeyboardPortBox, keyboardPortIndex_);
    exchange.selection(LanguageBox, languageIndex_);
    return exchange.finish();
}

bool AppCfgFoundForm::showSettings()
{
    AppConfig* config = AppConfig::getInstance();
    if (!config)
        return false;
    // The render factor is stored counting from 1 and its box index from 0, so factor 2 shows as
    // item 1, 1/2.
    layoutCount_ = config->getViewerLayout();
    renderRateIndex_ = config->getRenderFPSFactor() - 1;
    keyboardPortIndex_ = config->getJoystickPort();
    keyFramesOnly_ = config->getPlayKeyFrameOnly() ? 1 : 0;
    languageIndex_ = languageIndexOf(config->readLanguage());
    languageIndexShown_ = languageIndex_;
    // A stored layout not in the table falls back to index 0, the 36 layout, while layoutCount_
    // keeps the stored value until an item is chosen.
    layoutIndex_ = 0;
    for (size_t index = 0; index < std::size(kLayoutCounts); ++index)
        if (kLayoutCounts[index] == layoutCount_)
            layoutIndex_ = static_cast<int32_t>(index);
    reserveMB_ = static_cast<int32_t>(config->getReservedSpace());
    reservePercent_ = static_cast<int32_t>(config->getReservedSpacePercentage());
    // Only one unit is kept: a nonzero MB value wins and clears the percent. With both zero the
    // unit stays as it was, MB on the first load.
    if (reserveMB_ != 0) {
        reserveUnit_ = kUnitMB;
        reservePercent_ = 0;
    }
    if (reservePercent_ != 0) {
        reserveUnit_ = kUnitPercent;
        reserveMB_ = 0;
    }
    if (auto* box = item<QComboBox>(ReserveUnitBox))
        box->setCurrentIndex(reserveUnit_);
    overwrite_ = config->getArchiveOverwritable() ? 1 : 0;
    for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index)
        mediaPaths_[index] = config->getMediaPath(index);
    // Reads the unit back from the box just set, hides the unused field and pushes the members to
    // the controls.
    onReserveUnitSelected();
    showAllFreeSpace();
    return exchange(false);
}

void AppCfgFoundForm::onLayoutSelected()
{
    if (auto* box = item<QComboBox>(LayoutBox))
        layoutCount_ = layoutCountOf(box->currentIndex());
}

void AppCfgFoundForm::onReserveUnitSelected()
{
    auto* box = item<QComboBox>(ReserveUnitBox);
    // With no box the unit is -1: both values are kept and only the MB field is shown.
    reserveUnit_ = box ? box->currentIndex() : -1;
    // The number the fields hold is carried over to the other unit unchanged.
    if (reserveUnit_ == kUnitMB) {
        // Example: 20 in the percent field becomes 20 MB. A zero or negative value leaves the
        // other field as it was, and the unused one is set to 0.
        if (reservePercent_ > 0)
            reserveMB_ = reservePercent_;
        reservePercent_ = 0;
    } else if (reserveUnit_ == kUnitPercent) {
        if (reserveMB_ > 0)
            reservePercent_ = reserveMB_;
        reserveMB_ = 0;
    }
    if (QWidget* edit = item(ReserveMB))
        edit->setVisible(reserveUnit_ != kUnitPercent);
    if (QWidget* edit = item(ReservePercent))
        edit->setVisible(reserveUnit_ == kUnitPercent);
    exchange(false);
}

bool AppCfgFoundForm::applySettings()
{
    AppConfig* config = AppConfig::getInstance();
    // The controls are read first; a failed read stores nothing.
    if (!config || !exchange(true))
        return false;
    // Shows the refusal, moves the focus to the offending field and gives false for the caller to
    // return.
    const auto refuse = [this](int stringId, int32_t edit) {
        platform::ui::messageBox(this, loadString(stringId));
        if (QWidget* control = item(edit))
            control->setFocus();
        return false;
    };
    // A negative reserve is refused like any other out of range: taken as unsigned it would reserve
    // the whole disk, and recycling would delete every recording.
    if (reserveUnit_ == kUnitMB && reserveMB_ < 100)
        return refuse(SettingsString::ReserveMBTooSmall, ReserveMB);
    // Only the field of the shown unit is checked: at least 100 MB, or 1 to 90 percent.
    if (reserveUnit_ == kUnitPercent && (reservePercent_ < 1 || reservePercent_ > 90))
        return refuse(SettingsString::ReservePercentOutOfRange, ReservePercent);
    const uint32_t megabytes = static_cast<uint32_t>(std::max(reserveMB_, 0));
    const uint32_t percent = static_cast<uint32_t>(std::max(reservePercent_, 0));

    // Each changed flag compares with the stored value before the setters below overwrite it;
    // computed after them, every flag would be false.
    const bool spaceChanged =
        megabytes != config->getReservedSpace() || percent != config->getReservedSpacePercentage();
    const bool overwriteChanged = config->getArchiveOverwritable() != (overwrite_ == 1);
    const bool keyFramesChanged = config->getPlayKeyFrameOnly() != (keyFramesOnly_ == 1);
    const bool renderRateChanged = config->getRenderFPSFactor() != renderRateIndex_ + 1;
    const bool keyboardPortChanged = config->getJoystickPort() != keyboardPortIndex_;
    // A stored language the box cannot show stays until the operator chooses another item.
    const bool languageChanged = languageIndex_ != languageIndexShown_;

    config->setViewerLayout(layoutCount_);
    config->setReservedSpace(megabytes);
    config->setReservedSpacePercentage(percent);
    config->setPlayKeyFrameOnly(keyFramesOnly_ != 0);
    config->setRenderFPSFactor(renderRateIndex_ + 1);
    config->setJoystickPort(keyboardPortIndex_);
    if (languageChanged) {
        config->writeLanguage(languageCodeOf(languageIndex_));
        languageIndexShown_ = languageIndex_;
    }
    // Every path is written back, but the folders are applied only when one of them differs.
    bool pathsChanged = false;
    for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index) {
        if (config->getMediaPath(index) != mediaPaths_[index])
            pathsChanged = true;
        config->setMediaPath(index, mediaPaths_[index].c_str());
    }
    config->setArchiveOverwritable(overwrite_ != 0);

    AppUseCase* useCase = AppUseCase::getInstance();
    if (spaceChanged)
        useCase->applyFreeSpaceLimit();
    if (pathsChanged) {
        // The paths are read back from the configuration after the apply and shown again, so the
        // edits match what is stored.
        useCase->applyMediaFolders();
        for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index)
            mediaPaths_[index] = config->getMediaPath(index);
        exchange(false);
    }
    if (overwriteChanged)
        useCase->applyArchiveOverwritable();
    if (keyFramesChanged)
        useCase->applyPlayKeyFrameOnly();
    if (renderRateChanged)
        useCase->applyRenderFPSFactor();
    if (keyboardPortChanged)
        useCase->applyJoystickPort();
    if (languageChanged)
        useCase->warnLanguageChanged();
    return true;
}

// A choice only updates the member and the edit; the configuration changes at Apply.
void AppCfgFoundForm::browseMediaPath(int32_t index)
{
    if (index < 0 || index >= AppConfig::MediaPathCount)
        return;
    // The edit shows the full path of what was typed; the chooser starts there.
    const std::wstring typed = itemText(PathEdits[index]);
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(toUtf8(typed), error).lexically_normal();
    // The edit is rewritten only when the typed text is non-empty, resolves without error and fits
    // the chooser's buffer; otherwise the chooser starts from the text as typed.
    if (!typed.empty() && !error && fromUtf8(full.string()).size() < FolderBufferLength)
        setItemText(PathEdits[index], fromUtf8(full.string()));
    wchar_t chosen[FolderBufferLength];
    if (!chooseFolder(this, itemText(PathEdits[index]).c_str(), chosen, FolderBufferLength))
        return;
    const std::wstring folder = chosen;
    if (!testMediaPath(folder))
        return;
    mediaPaths_[index] = folder;
    setItemText(PathEdits[index], folder);
    showFreeSpace(folder, index);
    // The storage manager rescans its archives after each accepted choice, before anything is
    // applied.
    if (AppObject* app = AppObject::getInstance())
        if (StorageSpace* storage = app->getStorageSpaceManager())
            storage->scanArchives(true);
}

bool AppCfgFoundForm::testMediaPath(const std::wstring& folder)
{
    // Usable means the subfolder DacroTestFolder can be created and a file opened for appending
    // inside it; both are removed again. create_directory gives false when the folder already
    // exists, so a leftover folder of that name makes the path fail as well.
    const std::filesystem::path testFolder = std::filesystem::path(toUtf8(folder)) / "DacroTestFolder";
    std::error_code error;
    bool fileOpened = false;
    if (std::filesystem::create_directory(testFolder, error)) {
        const std::filesystem::path testFile = testFolder / "DacroTestFile.txt";
        if (std::FILE* file = std::fopen(testFile.c_str(), "a")) {
            std::fclose(file);
            std::filesystem::remove(testFile, error);
            fileOpened = true;
        }
        std::filesystem::remove(testFolder, error);
    }
    if (!fileOpened)
        platform::ui::messageBox(this, loadString(SettingsString::PathNotUsable));
    return fileOpened;
}

void AppCfgFoundForm::showAllFreeSpace()
{
    for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index)
        showFreeSpace(mediaPaths_[index], index);
}

void AppCfgFoundForm::showFreeSpace(const std::wstring& path, int32_t index)
{
    if (index < 0 || index >= AppConfig::MediaPathCount)
        return;
    auto* bar = item<QProgressBar>(DiskBars[index]);
    // An empty path clears the bar and the label; a disk that cannot be measured returns with both
    // as they were.
    if (path.empty()) {
        if (bar)
            bar->setValue(0);
        setItemText(DiskLabels[index], L"");
        return;
    }
    const std::optional<Disk> disk = diskOf(path);
    const std::optional<platform::fs::SpaceInfo> space =
        disk ? platform::fs::space(disk->folder) : std::nullopt;
    if (!space || space->totalBytes == 0)
        return;
    if (bar)
        bar->setValue(static_cast<int>((space->totalBytes - space->freeBytes) * 100 / space->totalBytes));
    // The label names the mount point, not the chosen folder.
    setItemText(DiskLabels[index], freeSpaceText(fromUtf8(disk->mountPoint), space->freeBytes));
}

std::wstring AppCfgFoundForm::freeSpaceText(const std::wstring& mountPoint, uint64_t freeBytes)
{
    // Whole mebibytes: the integer division drops the remainder before the conversion, so 1.5 MiB
    // counts as 1. Above 1024 the amount is shown in GB: 1536 gives 1.50 GB, while exactly 1024
    // stays 1024.00 MB.
    const double freeMB = static_cast<double>(freeBytes / (1024 * 1024));
    char amount[64];
    if (freeMB > 1024)
        std::snprintf(amount, sizeof amount, "%.02f GB", freeMB / 1024);
    else
        std::snprintf(amount, sizeof amount, "%.02f MB", freeMB);
    // The loaded text holds a %s for the mount point and a %.02f for the amount. The first
    // occurrence of each is replaced as plain text, and a text without one simply lacks that part.
    std::wstring label = platform::ui::loadString(SettingsString::FreeSpace);
    if (const size_t at = label.find(L"%s"); at != std::wstring::npos)
        label.replace(at, 2, mountPoint);
    if (const size_t at = label.find(L"%.02f"); at != std::wstring::npos)
        label.replace(at, 5, fromUtf8(amount));
    return label;
}

void AppCfgFoundForm::onRecycleNow()
{
    if (AppObject* app = AppObject::getInstance())
        if (StorageSpace* storage = app->getStorageSpaceManager())
            storage->requestRecycleNow();
}

void AppCfgFoundForm::enable(bool enabled)
{
    // The keyboard port and language boxes are not in this list, so their enabled state is left
    // alone.
    std::vector<int32_t> ids{LayoutBox,      ReserveUnitBox,   ReserveMB,     ReservePercent,
                             OverwriteCheck, RecycleNowButton, RenderRateBox, KeyFramesCheck};
    ids.insert(ids.end(), PathEdits.begin(), PathEdits.end());
    ids.insert(ids.end(), BrowseButtons.begin(), BrowseButtons.end());
    for (int32_t id : ids)
        if (QWidget* control = item(id))
            control->setEnabled(enabled);
}

void AppCfgFoundForm::onCommand(int id)
{
    if (id == RecycleNowButton) {
        onRecycleNow();
        return;
    }
    for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index)
        if (id == BrowseButtons[index])
            browseMediaPath(index);
}

} // namespace KLV
