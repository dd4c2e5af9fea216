/*
 * Maps the configuration model to the section FOUNDAMENTAL of a configuration file. Key names are
 * looked up by FoundamentalKey index in a fixed table, and both load and save resolve the file
 * through the model's getConfigFilePath, failing when no file can be opened there. load reads each
 * key with its default and passes it through the model's setters, so their rules also apply to
 * values from the file. save reads the getters and stops at the first failed write, and the store
 * itself is a process-wide object that AppConfig::release frees when the last object goes.
 */
#include "apps/station/core/config/app_config_dao.h"

#include <mutex>
#include <optional>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"

namespace KLV {
namespace {
constexpr wchar_t Section[] = L"FOUNDAMENTAL";
// The order matters: FoundamentalKey values index this table, and MediaPath1 + index must reach
// the five media path keys in a row.
constexpr const wchar_t* KeyNames[] = {L"Name",
                                       L"Ver",
                                       L"ViewerLayout",
                                       L"ReservedSpace",
                                       L"ReservedSpacePercentage",
                                       L"MediaPath1",
                                       L"MediaPath2",
                                       L"MediaPath3",
                                       L"MediaPath4",
                                       L"MediaPath5",
                                       L"ArchiveOverwritable",
                                       L"PlayKeyFrameOnly",
                                       L"RenderFPSFactor",
                                       L"JoystickPort"};
constexpr int32_t KeyCount = static_cast<int32_t>(std::size(KeyNames));

std::mutex instanceMutex;
AppCfgPlainDAO* instance = nullptr;

std::optional<ConfigurationFile> fileOf(const AppConfig* config, const wchar_t* file)
{
    if (config == nullptr)
        return std::nullopt;
    return ConfigurationFile::atPath(config->getConfigFilePath(file));
}
} // namespace

const wchar_t* AppConfigDAO::keyName(int32_t index) const
{
    // An index outside the table gives an empty name rather than reading past the array.
    return index >= 0 && index < KeyCount ? KeyNames[index] : L"";
}

bool AppConfigDAO::load(AppConfig*, const wchar_t*)
{
    return true;
}

bool AppConfigDAO::save(AppConfig*, const wchar_t*)
{
    return true;
}

AppCfgPlainDAO* AppCfgPlainDAO::getInstance()
{
    std::lock_guard lock(instanceMutex);
    if (instance == nullptr)
        instance = new AppCfgPlainDAO();
    return instance;
}

bool AppCfgPlainDAO::releaseInstance()
{
    std::lock_guard lock(instanceMutex);
    delete instance;
    instance = nullptr;
    return true;
}

bool AppCfgPlainDAO::load(AppConfig* config, const wchar_t* file)
{
    const auto ini = fileOf(config, file);
    if (!ini)
        return false;
    const auto batch = ini->readBatch();
    using Key = FoundamentalKey;
    config->setViewerLayout(
        ini->readInt(Section, keyName(Key::ViewerLayout), AppConfig::DefaultViewerLayout));

    uint32_t space = static_cast<uint32_t>(ini->readInt(Section, keyName(Key::ReservedSpace), 0));
    const uint32_t percent =
        static_cast<uint32_t>(ini->readInt(Section, keyName(Key::ReservedSpacePercentage), 0));
    // When both are missing or zero, the reserve becomes 100; a file that sets only a percentage
    // keeps 0 for the size.
    if (space + percent == 0)
        space = 100;
    config->setReservedSpace(space);
    config->setReservedSpacePercentage(percent);

    int32_t firstSet = -1;
    for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index) {
        const std::wstring path =
            ini->readString(Section, keyName(Key::MediaPath1 + index), L"", AppConfig::MaxTextLength);
        // Only a path that was stored and is not empty can count as the first one set; a rejected
        // path is cleared so that the slot does not keep the value from an earlier load.
        if (!config->setMediaPath(index, path.c_str()))
            config->setMediaPath(index,
                                 L""); // too long once resolved: never keep another configuration's path
        else if (firstSet < 0 && !path.empty())
            firstSet = index;
    }
    // With no path set, slot 0 becomes media under the user data folder and no handler is told;
    // otherwise the handler learns the first slot that was set.
    if (firstSet < 0)
        config->setMediaPath(0, L"media");
    else
        config->announceFirstMediaPath(firstSet);

    config->setArchiveOverwritable(ini->readInt(Section, keyName(Key::ArchiveOverwritable), 0) != 0);
    config->setPlayKeyFrameOnly(ini->readInt(Section, keyName(Key::PlayKeyFrameOnly), 0) != 0);
    config->setRenderFPSFactor(ini->readInt(Section, keyName(Key::RenderFPSFactor), 1));
    config->setJoystickPort(ini->readInt(Section, keyName(Key::JoystickPort), 0));
    // Refreshes the language from the registry and writes it back, so a missing value is written
    // as 0.
    config->writeLanguage(config->readLanguage());
    return true;
}

bool AppCfgPlainDAO::save(AppConfig* config, const wchar_t* file)
{
    const auto ini = fileOf(config, file);
    if (!ini)
        return false;
    using Key = FoundamentalKey;
    // The && chain stops at the first failed write, leaving the later keys as they were in the
    // file; the media loop and the final chain both test written as well.
    bool written =
        ini->writeInt(Section, keyName(Key::ViewerLayout), config->getViewerLayout()) &&
        ini->writeInt(Section, keyName(Key::ReservedSpace), config->getReservedSpace()) &&
        ini->writeInt(Section, keyName(Key::ReservedSpacePercentage), config->getReservedSpacePercentage());
    for (int32_t index = 0; written && index < AppConfig::MediaPathCount; ++index)
        written = ini->writeString(Section, keyName(Key::MediaPath1 + index), config->getMediaPath(index));
    return written &&
           ini->writeInt(Section, keyName(Key::ArchiveOverwritable), config->getArchiveOverwritable()) &&
           ini->writeInt(Section, keyName(Key::PlayKeyFrameOnly), config->getPlayKeyFrameOnly()) &&
           ini->writeInt(Section, keyName(Key::RenderFPSFactor), config->getRenderFPSFactor()) &&
           ini->writeInt(Section, keyName(Key::JoystickPort), config->getJoystickPort());
}

} // namespace KLV
