#pragma once

#include <cstdint>

namespace KLV {

class AppConfig;

// FOUNDAMENTAL key names by index: 0 Name, 1 Ver, 2 ViewerLayout, 3 ReservedSpace,
// 4 ReservedSpacePercentage, 5 to 9 MediaPath1 to MediaPath5, 10 ArchiveOverwritable,
// 11 PlayKeyFrameOnly, 12 RenderFPSFactor, 13 JoystickPort.
struct FoundamentalKey {
    static constexpr int32_t Name = 0;
    static constexpr int32_t Ver = 1;
    static constexpr int32_t ViewerLayout = 2;
    static constexpr int32_t ReservedSpace = 3;
    static constexpr int32_t ReservedSpacePercentage = 4;
    static constexpr int32_t MediaPath1 = 5;
    static constexpr int32_t ArchiveOverwritable = 10;
    static constexpr int32_t PlayKeyFrameOnly = 11;
    static constexpr int32_t RenderFPSFactor = 12;
    static constexpr int32_t JoystickPort = 13;
};

// Persistence of the configuration object; the base stores nothing.
class AppConfigDAO {
public:
    virtual ~AppConfigDAO() = default;
    // The key of that index; the empty text outside 0 to 13.
    virtual const wchar_t* keyName(int32_t index) const;
    virtual bool load(AppConfig* config, const wchar_t* file);
    virtual bool save(AppConfig* config, const wchar_t* file);
};

// Keeps the fundamental settings in section FOUNDAMENTAL of a configuration file.
class AppCfgPlainDAO : public AppConfigDAO {
public:
    // The one store, created on first use.
    static AppCfgPlainDAO* getInstance();
    // Deletes the store and clears the instance.
    static bool releaseInstance();

    // Reads the keys through the object's setters (missing keys take their defaults); when all
    // five media paths are empty MediaPath1 becomes "media", otherwise the first one that is set
    // is announced; finally writes the registry's language value back. False for a null object
    // or when the file's path cannot be built.
    bool load(AppConfig* config, const wchar_t* file) override;
    // Writes keys 2 to 13 in index order.
    bool save(AppConfig* config, const wchar_t* file) override;
};

} // namespace KLV
