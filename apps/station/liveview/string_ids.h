#pragma once

// Ids of the strings that the live view takes from the language resources.
namespace StringId {

inline constexpr int MoveChannel = 7;
inline constexpr int SwitchChannels = 8;
inline constexpr int CpuOverload = 12;
inline constexpr int StatusCpuLoad = 174;
inline constexpr int FreeSpace = 176;
inline constexpr int TalkOff = 180;
inline constexpr int TalkOn = 181;
inline constexpr int DeviceBoot = 60000;
inline constexpr int VideoAlive = 60001;
inline constexpr int VideoLoss = 60002;
inline constexpr int MotionStart = 60003;
inline constexpr int MotionStop = 60004;
inline constexpr int CameraBlind = 60005;
inline constexpr int ManualRecordingStart = 60006;
inline constexpr int ManualRecordingStop = 60007;
inline constexpr int ScheduledRecordingStart = 60008;
inline constexpr int AlarmInput = 60009;
// A trigger source by its name alone, for a state that is neither start nor stop.
inline constexpr int VideoSignal = 61318;
inline constexpr int MotionDetection = 61319;
inline constexpr int ManualRecording = 61320;
inline constexpr int QuitProgram = 61231;
inline constexpr int StopRecordingFailed = 61245;
inline constexpr int StartRecordingFailed = 61246;
inline constexpr int ChannelMessage = 61248;
inline constexpr int SnapshotSpaceFull = 61270;
inline constexpr int MaxConnectionsReached = 61332;
inline constexpr int PaintFailed = 61333;
inline constexpr int NoAudioInputDevice = 61334;
inline constexpr int RecordingStoppedSpaceFull = 61335;
inline constexpr int NoAudioOutputDevice = 61336;
inline constexpr int AudioOutputOpenFailed = 61337;
inline constexpr int SnapshotFailed = 61338;
inline constexpr int ColorDepthFailed = 61339;
inline constexpr int RebootForDisplayMode = 61340;
// A loss of pictures on a viewer's tile, its end, and the losses of a flood told together.
inline constexpr int PictureLoss = 61440;
inline constexpr int PicturesBack = 61441;
inline constexpr int PictureLossesGathered = 61442;
// Why the pictures are lost.
inline constexpr int NoPicturesSent = 61443;
inline constexpr int PicturesRefused = 61444;
inline constexpr int PicturesDamaged = 61445;
inline constexpr int PicturesLostOnTheWay = 61446;
inline constexpr int PicturesTooFast = 61447;

} // namespace StringId
