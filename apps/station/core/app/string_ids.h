#pragma once

// Ids of the strings the station core takes from the language resources.
namespace StringId {

inline constexpr int RemoveDefaultConfiguration = 166;
inline constexpr int LoadConfigurationFailed = 167;
inline constexpr int WrongLogin = 168;
inline constexpr int NoMatchingDisplay = 169;
inline constexpr int NameNotAccepted = 170;
inline constexpr int OnlyAdministratorCreates = 171;
inline constexpr int LanguageChanged = 185;
inline constexpr int NoDocumentOpener = 213;  // "%s": the file or address
inline constexpr int OpenerEndedAtOnce = 214; // "%s": the file or address, "%d": the exit code
inline constexpr int PicturesMissing = 216;   // followed by the folder on a line of its own
inline constexpr int AppTitle = 57344;
inline constexpr int Error = 61216;
inline constexpr int PleaseRestart = 61224;
inline constexpr int Warning = 61225;
inline constexpr int CannotUnlock = 61230;
inline constexpr int UserLogin = 61243;
inline constexpr int UserLoginFailed = 61244;
inline constexpr int SystemStartUp = 61268;
inline constexpr int SystemShutdown = 61269;
inline constexpr int LoginIdLabel = 61279;
inline constexpr int PasswordLabel = 61280;
inline constexpr int LoginButton = 61281;
inline constexpr int UnlockButton = 61282;
inline constexpr int LoginCaption = 61294;
inline constexpr int LockCaption = 61296;

} // namespace StringId
