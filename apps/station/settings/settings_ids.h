/*
 * Gives names to the integer ids under which the configuration dialog's texts are stored in the
 * language resources. The ids are grouped by the page or message they belong to.
 */
#pragma once

// Ids of the configuration dialog's strings in the language resources.
namespace SettingsString {

// Each value must equal the id in the language resources; the ids are not consecutive, and none is
// derived from another except where a comment gives a range.
inline constexpr int RenderIn = 1;
inline constexpr int KeyFramesOnly = 2;
inline constexpr int Fps = 165;
inline constexpr int PathNotUsable = 173;
inline constexpr int FreeSpace = 176;
inline constexpr int AudioUploadCaption = 179;
inline constexpr int SystemLanguage = 182;
inline constexpr int English = 183;
inline constexpr int SimplifiedChinese = 184;
inline constexpr int GroupNameRefused = 188;
inline constexpr int ConfigurationNotSaved = 189;
inline constexpr int PasswordNotSaved = 190;
// The 60000 range holds the About box texts and the disk reserve and recycling texts.
inline constexpr int About = 60012;
inline constexpr int ProductName = 60013;
inline constexpr int VersionLabel = 60014;
inline constexpr int ReleaseDateLabel = 60015;
inline constexpr int LegalNotice = 60016;
inline constexpr int ReserveMBTooSmall = 60017;
inline constexpr int ReservePercentOutOfRange = 60018;
inline constexpr int RecycleNowText = 60022;
inline constexpr int Execute = 60023;
// From 61212 on: event checks, user and password messages, save steps and log texts.
inline constexpr int EventNameTooLong = 61212;
inline constexpr int EventNameWithBar = 61213;
inline constexpr int NegativeDuration = 61214;
inline constexpr int Error = 61216;
inline constexpr int NoCurrentUser = 61217;
inline constexpr int OnlyAdministrators = 61218;
inline constexpr int SelectUser = 61219;
inline constexpr int IncorrectPassword = 61220;
inline constexpr int NotConfirmed = 61221;
inline constexpr int PasswordChanged = 61222;
inline constexpr int Ok = 61223;
inline constexpr int SaveFundamental = 61236;
inline constexpr int SaveChannels = 61237;
inline constexpr int SaveEvents = 61238;
inline constexpr int SaveSchedules = 61239;
inline constexpr int NoPrivilegeLog = 61240;
inline constexpr int IncorrectPasswordLog = 61241;
inline constexpr int PasswordChangedLog = 61242;
inline constexpr int Channels = 61274;
inline constexpr int CurrentPasswordLabel = 61275;
inline constexpr int NewPasswordLabel = 61276;
inline constexpr int ConfirmPasswordLabel = 61277;
inline constexpr int ChangePassword = 61278;
// The caption of the dialog, then its six pages, consecutive from 61287 to 61293.
inline constexpr int DialogCaption = 61287;
inline constexpr int FundamentalCaption = 61288;
inline constexpr int ChannelCaption = 61289;
inline constexpr int EventCaption = 61290;
inline constexpr int SchedulingCaption = 61291;
inline constexpr int UserCaption = 61292;
inline constexpr int LogCaption = 61293;
inline constexpr int EventName = 61369;
inline constexpr int TriggerSources = 61370;
inline constexpr int OnBoot = 61371;
inline constexpr int AlarmInput = 61372;
// Pin n is Pin1 + n - 1, so pin 3 is 61375.
inline constexpr int Pin1 = 61373; // to 61376 for pins 2 to 4
inline constexpr int MotionDetection = 61377;
// Motion area n is MotionArea1 + n - 1, so area 3 is 61380.
inline constexpr int MotionArea1 = 61378; // to 61380
inline constexpr int BlindDetection = 61381;
// Blind area n is BlindArea1 + n - 1, so area 3 is 61384.
inline constexpr int BlindArea1 = 61382; // to 61384
inline constexpr int RecordingDuration = 61385;
inline constexpr int Apply = 61386;
inline constexpr int Save = 61387;
inline constexpr int ReservedSpace = 61388;
// Path n is MediaPath1 + n - 1; path 5 is 61394, the id just before Overwrite.
inline constexpr int MediaPath1 = 61390; // to 61394 for paths 2 to 5
inline constexpr int Overwrite = 61395;
inline constexpr int Clear = 61396;
inline constexpr int ViewerMatrixLayout = 61428;
inline constexpr int Browse = 61429;
inline constexpr int EventNote = 61438;

} // namespace SettingsString
