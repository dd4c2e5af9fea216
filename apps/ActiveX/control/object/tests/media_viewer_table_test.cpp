// The dispatch interface of the media-viewer control, called by DISPID without any window: the
// member and event tables against the contract, and the members' value rules.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/object/viewer_events.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/com/dispatch_call.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace platform::com;

// Short aliases keep the contract tables below readable; VARREF and I4REF add VT_BYREF, so the
// member expects a pointer to a VARIANT or to a 32-bit integer rather than the value itself.
constexpr VARTYPE I4 = VT_I4;
constexpr VARTYPE BOOL_ = VT_BOOL;
constexpr VARTYPE TEXT = VT_BSTR;
constexpr VARTYPE VARREF = VT_BYREF | VT_VARIANT;
constexpr VARTYPE I4REF = VT_BYREF | VT_I4;

// One property of the contract: a getter with no parameters that returns type is always expected,
// and a setter taking exactly one parameter of type is expected unless readOnly, in which case no
// PropertyPut member may exist at that DISPID.
struct PropertyRow {
    const wchar_t* name;
    DISPID id;
    VARTYPE type;
    bool readOnly;
};

// The contract's properties.
const PropertyRow kProperties[] = {
    {L"MediaURL", 0x00000001, TEXT, false},
    {L"AutoStart", 0x00000002, BOOL_, false},
    {L"UIMode", 0x00000003, TEXT, false},
    {L"Mute", 0x00000004, BOOL_, false},
    {L"MediaUsername", 0x00000006, TEXT, false},
    {L"MediaPassword", 0x00000007, TEXT, false},
    {L"MediaType", 0x00000009, TEXT, false},
    {L"status", 0x0000000F, I4, true},
    {L"EnableReconnect", 0x00000075, BOOL_, false},
    {L"MediaInfoEnabled", 0x00FF0003, BOOL_, false},
    {L"Rotation", 0x00FF0004, I4, false},
    {L"MediaFilePath", 0x00FF0005, TEXT, false},
    {L"MediaFilePrefix", 0x00FF0006, TEXT, false},
    {L"CfgMDArea", 0x00FF0008, I4, false},
    {L"AudioTransEnc", 0x00FF0009, I4, false},
    {L"AxC", 0x00FF000A, I4, false},
    {L"AutoSaveClientCfg", 0x00FF0010, BOOL_, false},
    {L"SnapshotFilePath", 0x00FF0016, TEXT, false},
    {L"MediaFileFormat", 0x00FF0017, I4, false},
    {L"JitterBufTime", 0x00FF0018, I4, false},
    {L"SnapshotFilePrefix", 0x00FF0019, TEXT, false},
    {L"VideoRenderMode", 0x00FF0020, I4, false},
    {L"ForceGDI", 0x00FF0021, BOOL_, false},
    {L"ForceMulticast", 0x00FF0022, BOOL_, false},
    {L"EnableOverlay", 0x00FF0023, BOOL_, false},
    {L"EnablePopupRecord", 0x00FF0024, BOOL_, false},
    {L"EnablePopupSnapshot", 0x00FF0025, BOOL_, false},
    {L"FullScreen", 0x00FF0026, BOOL_, false},
    {L"PTZControlURL", 0x00FF0027, TEXT, false},
    {L"MotionConfigURL", 0x00FF0028, TEXT, false},
    {L"MotionDataURL", 0x00FF0029, TEXT, false},
    {L"AudioTransmitType", 0x00FF002A, I4, false},
    {L"EnableGetAudio", 0x00FF002B, BOOL_, false},
    {L"EnableGetVideo", 0x00FF002C, BOOL_, false},
    {L"EnableGetEvent", 0x00FF002D, BOOL_, false},
    {L"BackgroundBMP", 0x00FF002E, TEXT, false},
    {L"ConnectingBMP", 0x00FF002F, TEXT, false},
    {L"IsConnected", 0x00FF0030, BOOL_, false},
};

// One method of the contract; parameters lists the argument types in call order and must equal the
// member's vector element by element, so order and count both matter.
struct MethodRow {
    const wchar_t* name;
    DISPID id;
    std::vector<VARTYPE> parameters;
    VARTYPE result;
};

// The contract's methods.
const MethodRow kMethods[] = {
    {L"Play", 0x00000065, {}, BOOL_},
    {L"Stop", 0x00000066, {}, BOOL_},
    {L"StartRecord", 0x00000068, {TEXT}, BOOL_},
    {L"StopRecord", 0x00000069, {}, BOOL_},
    {L"SaveCurrentImage", 0x0000006F, {I4, TEXT}, BOOL_},
    {L"AudioTransmitStart", 0x00000076, {}, BOOL_},
    {L"AudioTransmitStop", 0x00000079, {}, BOOL_},
    {L"StartScheduledRecord", 0x00000080, {TEXT, I4, I4, I4, I4}, BOOL_},
    {L"RequestService", 0x00FF0001, {TEXT, TEXT}, I4},
    {L"ZoomDigitally", 0x00FF0002, {I4, I4, I4}, BOOL_},
    {L"SetRecLimit", 0x00FF0007, {I4, I4}, I4},
    {L"GetPort", 0x00FF000B, {I4}, I4},
    {L"SetPort", 0x00FF000C, {I4, I4}, I4},
    {L"GetMirror", 0x00FF000D, {I4}, BOOL_},
    {L"SetMirror", 0x00FF000E, {I4, BOOL_}, BOOL_},
    {L"ShowFileFolderDialog", 0x00FF000F, {TEXT, I4}, TEXT},
    {L"SetMDArea", 0x00FF0011, {I4, I4, I4, I4, I4}, BOOL_},
    {L"GetMDAreaX", 0x00FF0012, {I4}, I4},
    {L"GetMDAreaY", 0x00FF0013, {I4}, I4},
    {L"GetMDAreaWidth", 0x00FF0014, {I4}, I4},
    {L"GetMDAreaHeight", 0x00FF0015, {I4}, I4},
    {L"ControlDecoding", 0x00FF001A, {I4, I4}, BOOL_},
    {L"LoadClientCfg", 0x00FF001B, {TEXT}, TEXT},
    {L"SaveClientCfg", 0x00FF001C, {TEXT, TEXT}, BOOL_},
    {L"ApplyAllSavedClientCfg", 0x00FF001D, {}, BOOL_},
    {L"GetRGB", 0x00FF001E, {I4, I4}, I4},
    {L"GetVideoRenderInfo", 0x00FF001F, {}, TEXT},
    {L"GetEstimatedJitter", 0x00FF0050, {}, I4},
    {L"GetExpectedVideoRenderDelay", 0x00FF0051, {}, I4},
    {L"GetExpectedAudioPlayDelay", 0x00FF0052, {}, I4},
    {L"MouseWheel", 0x00FF0053, {I4, I4, I4, I4}, BOOL_},
    {L"SetZoomInLimit", 0x00FF0054, {I4}, BOOL_},
    {L"GetZoomInLimit", 0x00FF0055, {}, I4},
    {L"ConfigEventName", 0x00FF0056, {I4, TEXT}, BOOL_},
    {L"ConfigEventEnabled", 0x00FF0057, {I4, BOOL_}, BOOL_},
    {L"ConfigEventActive", 0x00FF0058, {I4, BOOL_}, BOOL_},
    {L"ConfigEventHWInputs", 0x00FF0059, {I4, I4, I4, I4, I4}, BOOL_},
    {L"ConfigEventSWInput", 0x00FF005A, {I4, I4, I4, I4}, BOOL_},
    {L"ConfigEventBestEffort", 0x00FF005B, {I4, I4, I4}, BOOL_},
    {L"RemoveEvent", 0x00FF005C, {I4}, BOOL_},
    {L"SetFreeSpaceRecycle", 0x00FF005D, {BOOL_}, BOOL_},
    {L"SetFreeSpaceLimit", 0x00FF005E, {I4}, BOOL_},
    {L"SetDebug", 0x00FF005F, {BOOL_}, BOOL_},
    {L"SetBackground", 0x00FF0060, {BOOL_}, BOOL_},
    {L"SetFullScreenEnabled", 0x00FF0061, {BOOL_}, BOOL_},
    {L"SetRenderFPSFactor", 0x00FF0062, {I4}, BOOL_},
    {L"GetCurrentImage", 0x00FF0063, {I4, VARREF, I4REF}, BOOL_},
    {L"SetAudioTransmitData", 0x00FF0064, {VARREF}, BOOL_},
};

// One event of the contract; only the first parameterCount entries of the matching signature are
// compared with parameters, so an event with no arguments, such as OnNewImage, matches an empty
// list.
struct EventRow {
    const wchar_t* name;
    DISPID id;
    std::vector<VARTYPE> parameters;
};

// The contract's events.
const EventRow kEvents[] = {
    {L"OnError", 0x00000001, {I4, TEXT}},
    {L"OnNewImage", 0x00000002, {}},
    {L"OnClick", 0x00000003, {I4, I4}},
    {L"OnDoubleClick", 0x00000004, {I4, I4}},
    {L"OnMouseDown", 0x00000005, {I4, I4, I4, I4}},
    {L"OnMouseUp", 0x00000006, {I4, I4, I4, I4}},
    {L"OnMouseMove", 0x00000007, {I4, I4, I4, I4}},
    {L"OnMouseWheel", 0x00000008, {I4, I4, I4, I4}},
    {L"OnStatusChange", 0x00000009, {I4, I4}},
    {L"OnRequestResponsed", 0x00FF0001, {I4, I4, TEXT}},
    {L"OnMediaInfo", 0x00FF0002, {TEXT}},
    {L"OnEvent", 0x00FF0003, {TEXT}},
    {L"OnReconnect", 0x00FF0004, {I4, BOOL_}},
    {L"OnSpaceRecycled", 0x00FF0005, {BOOL_}},
    {L"OnMediaRecorded", 0x00FF0006, {TEXT}},
    {L"OnFullScreen", 0x00FF0007, {}},
    {L"OnRecord", 0x00FF0008, {I4}},
    {L"OnSnapshot", 0x00FF0009, {I4}},
    {L"OnNewAudioFrame", 0x00FF000A, {VT_VARIANT}},
    {L"OnNewVideoFrame", 0x00FF000B, {VT_VARIANT, I4, I4, I4, I4}},
    {L"OnNewEventFrame", 0x00FF000C, {TEXT}},
};

// Counts the control's members of one kind across the whole table; returns zero when the kind is
// absent, and lets the tests catch members that no contract row names.
size_t countOf(MemberKind kind)
{
    size_t count = 0;
    for (const Member& member : MediaViewer::members().members()) {
        count += member.kind == kind ? 1 : 0;
    }
    return count;
}

// Each property row must resolve to a getter and, unless read-only, a setter, both under the row's
// name and type; the counts also rule out extra members.
TEST(MediaViewerTable, PropertiesMatchTheContract)
{
    // Checking the table's own length makes a row added or dropped here fail loudly instead of
    // silently shrinking the check; 38 rows give 38 getters and 37 setters because status is the
    // one read-only row.
    EXPECT_EQ(std::size(kProperties), 38u);
    EXPECT_EQ(countOf(MemberKind::PropertyGet), 38u);
    EXPECT_EQ(countOf(MemberKind::PropertyPut), 37u);
    for (const PropertyRow& row : kProperties) {
        // Each failure names the DISPID in hex, so a broken row can be found among the 38 that
        // share this loop.
        SCOPED_TRACE(testing::Message() << std::hex << row.id);
        const Member* get = MediaViewer::members().find(row.id, MemberKind::PropertyGet);
        ASSERT_NE(get, nullptr);
        EXPECT_EQ(get->name, row.name);
        EXPECT_TRUE(get->parameters.empty());
        EXPECT_EQ(get->result, row.type);
        const Member* put = MediaViewer::members().find(row.id, MemberKind::PropertyPut);
        // A read-only property must have no setter at all; continue skips the setter checks that
        // would otherwise dereference a null pointer.
        if (row.readOnly) {
            EXPECT_EQ(put, nullptr);
            continue;
        }
        ASSERT_NE(put, nullptr);
        EXPECT_EQ(put->name, row.name);
        EXPECT_EQ(put->parameters, std::vector<VARTYPE>{row.type});
    }
}

TEST(MediaViewerTable, MethodsMatchTheContract)
{
    EXPECT_EQ(std::size(kMethods), 48u);
    EXPECT_EQ(countOf(MemberKind::Method), 48u);
    // 38 getters, 37 setters and 48 methods add up to 123, so the table may hold no member of any
    // other kind.
    EXPECT_EQ(MediaViewer::members().members().size(), 123u);
    for (const MethodRow& row : kMethods) {
        SCOPED_TRACE(testing::Message() << std::hex << row.id);
        const Member* method = MediaViewer::members().find(row.id, MemberKind::Method);
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(method->name, row.name);
        EXPECT_EQ(method->parameters, row.parameters);
        EXPECT_EQ(method->result, row.result);
    }
}

TEST(MediaViewerTable, EventsMatchTheContract)
{
    // ASSERT rather than EXPECT: a length mismatch stops the test before the per-row lookups run.
    ASSERT_EQ(std::size(kEvents), 21u);
    ASSERT_EQ(pavexa::kViewerEventSignatures.size(), 21u);
    for (const EventRow& row : kEvents) {
        SCOPED_TRACE(testing::Message() << std::hex << row.id);
        const pavexa::EventSignature* signature = pavexa::findEventSignature(row.id);
        ASSERT_NE(signature, nullptr);
        EXPECT_EQ(signature->name, row.name);
        // The signature's parameter storage may be longer than the event needs, so a vector is
        // built from just the first parameterCount entries before comparing.
        EXPECT_EQ(std::vector<VARTYPE>(signature->parameters.begin(),
                                       signature->parameters.begin() + signature->parameterCount),
                  row.parameters);
    }
}

// A control without a window, its client never started.
class MediaViewerMembers : public ::testing::Test {
protected:
    // The viewer builds its client through makeClient; the lambda stores the pointer in client_ so
    // tests can inspect it. No window is created, and the AddRef here is balanced by the Release
    // in TearDown.
    void SetUp() override
    {
        ViewerEnvironment environment;
        environment.makeClient = [this] { return client_ = MediaClient::create(0); };
        viewer_ = new MediaViewer(std::move(environment));
        viewer_->AddRef();
    }
    void TearDown() override { viewer_->Release(); }

    // Calls made through this pointer go through the dispatch path by DISPID, not through the
    // typed C++ methods.
    IDispatch* dispatch() { return viewer_; }

    // A failed read is reported by the EXPECT, yet the value is still returned, so the calling
    // test keeps running.
    Variant get(DISPID id)
    {
        Variant value;
        EXPECT_EQ(getProperty(dispatch(), id, &value), S_OK);
        return value;
    }
    // Returns the HRESULT unchecked, so a test can tell an accepted put (S_OK) from a refused one
    // (S_FALSE or a dispatcher error).
    HRESULT put(DISPID id, const VARIANT& value) { return putProperty(dispatch(), id, value); }

    MediaViewer* viewer_ = nullptr;
    // Null until the viewer calls makeClient.
    MediaClient* client_ = nullptr;
};

// DISPIDs taken from the property table above, named for the value tests.
constexpr DISPID kAutoStart = 0x02, kUIMode = 0x03, kMute = 0x04, kMediaType = 0x09, kStatus = 0x0F,
                 kEnableReconnect = 0x75, kMediaInfoEnabled = 0x00FF0003, kCfgMDArea = 0x00FF0008,
                 kAudioTransEnc = 0x00FF0009, kAutoSave = 0x00FF0010, kJitterBufTime = 0x00FF0018,
                 kForceMulticast = 0x00FF0022, kPopupRecord = 0x00FF0024, kPopupSnapshot = 0x00FF0025,
                 kFullScreen = 0x00FF0026, kEnableGetAudio = 0x00FF002B, kEnableGetVideo = 0x00FF002C,
                 kEnableGetEvent = 0x00FF002D, kIsConnected = 0x00FF0030;

// How one boolean property reads back; trueAnswer is the boolVal a getter returns after a true
// put, which is VARIANT_TRUE (-1) for some properties and 1 for others.
struct BoolCase {
    DISPID id;
    bool onlyMinusOne; // else any non-zero value
    VARIANT_BOOL trueAnswer;
};

// Each property receives -1, then 1, then 0. AutoStart reads VARIANT_TRUE after -1, VARIANT_FALSE
// after 1 and VARIANT_FALSE after 0; EnableGetAudio reads 1 after both -1 and 1, and 0 after 0.
TEST_F(MediaViewerMembers, BoolPutsCountTrueByTheirRule)
{
    const BoolCase cases[] = {
        {kAutoStart, true, VARIANT_TRUE},
        {kEnableReconnect, true, VARIANT_TRUE},
        {kMediaInfoEnabled, true, VARIANT_TRUE},
        {kAutoSave, true, VARIANT_TRUE},
        {kForceMulticast, true, 1},
        {kPopupRecord, true, 1},
        {kPopupSnapshot, true, 1},
        {kEnableGetAudio, false, 1},
        {kEnableGetVideo, false, 1},
        {kEnableGetEvent, false, 1},
    };
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        // Raw boolean values let the test pass 1, which is neither VARIANT_TRUE nor VARIANT_FALSE,
        // and observe how each setter treats it.
        ASSERT_EQ(put(c.id, Variant::rawBool(VARIANT_TRUE)), S_OK);
        Variant value = get(c.id);
        EXPECT_EQ(value.vt, VT_BOOL);
        EXPECT_EQ(value.boolVal, c.trueAnswer);
        ASSERT_EQ(put(c.id, Variant::rawBool(1)), S_OK);
        // The second put always follows a true one, so a property that refuses 1 as true must read
        // false here rather than keep its previous value.
        EXPECT_EQ(get(c.id).boolVal, c.onlyMinusOne ? VARIANT_FALSE : c.trueAnswer);
        ASSERT_EQ(put(c.id, Variant::rawBool(0)), S_OK);
        EXPECT_EQ(get(c.id).boolVal, VARIANT_FALSE);
    }
}

// The put results are not checked here; only the stored text shows whether a value was taken.
// MediaType starts as UDP, accepts HTTP and then keeps HTTP when given rtsp. UIMode ignores
// MDCONFIG but takes MDConfig, so its match depends on letter case.
TEST_F(MediaViewerMembers, TextPropertiesTakeOnlyKnownValues)
{
    EXPECT_EQ(bstrText(get(kMediaType).bstrVal), L"UDP");
    put(kMediaType, Variant(L"HTTP"));
    EXPECT_EQ(bstrText(get(kMediaType).bstrVal), L"HTTP");
    put(kMediaType, Variant(L"rtsp"));
    EXPECT_EQ(bstrText(get(kMediaType).bstrVal), L"HTTP");

    EXPECT_EQ(bstrText(get(kUIMode).bstrVal), L"none");
    put(kUIMode, Variant(L"MDCONFIG"));
    EXPECT_EQ(bstrText(get(kUIMode).bstrVal), L"none");
    put(kUIMode, Variant(L"MDConfig"));
    EXPECT_EQ(bstrText(get(kUIMode).bstrVal), L"MDConfig");
    // After UIMode becomes MDConfig, CfgMDArea reads 1.
    EXPECT_EQ(get(kCfgMDArea).lVal, 1);
}

// Cases run in order, and each starts from the value the case before it stored, so a refused put
// shows up as the previous value left unchanged.
TEST_F(MediaViewerMembers, NumberPutsAcceptOrRefuse)
{
    EXPECT_EQ(get(kAudioTransEnc).lVal, 1);
    struct Case {
        int32_t value;
        HRESULT result;
        int32_t stored;
    };
    // AudioTransEnc starts at 1. 0 and 1 are accepted but stored as 2, 7 is stored as given, and 9
    // and -1 return S_FALSE and leave 7 in place.
    for (const Case& c :
         {Case{0, S_OK, 2}, Case{7, S_OK, 7}, Case{9, S_FALSE, 7}, Case{-1, S_FALSE, 7}, Case{1, S_OK, 2}}) {
        EXPECT_EQ(put(kAudioTransEnc, Variant(c.value)), c.result) << c.value;
        EXPECT_EQ(get(kAudioTransEnc).lVal, c.stored) << c.value;
    }
    // JitterBufTime accepts every value shown: 100 is raised to 150, 501 is lowered to 500, and -1
    // and 0 are stored as given.
    for (const Case& c : {Case{100, S_OK, 150}, Case{500, S_OK, 500}, Case{501, S_OK, 500},
                          Case{-1, S_OK, -1}, Case{0, S_OK, 0}}) {
        EXPECT_EQ(put(kJitterBufTime, Variant(c.value)), c.result);
        EXPECT_EQ(get(kJitterBufTime).lVal, c.stored) << c.value;
    }
    // Full screen is refused while not playing, whatever the value.
    EXPECT_EQ(put(kFullScreen, Variant::rawBool(VARIANT_TRUE)), S_FALSE);
    // Both -1 and 1 are refused.
    EXPECT_EQ(put(kFullScreen, Variant::rawBool(1)), S_FALSE);
}

// With no stream playing, the status reads 1, IsConnected is false, Mute reads VARIANT_TRUE, and a
// put of 1 leaves Mute reading VARIANT_TRUE.
TEST_F(MediaViewerMembers, IdleControlAnswersNeutralValues)
{
    EXPECT_EQ(get(kStatus).lVal, 1);
    EXPECT_EQ(get(kIsConnected).boolVal, 0);
    EXPECT_EQ(get(kMute).boolVal, VARIANT_TRUE);
    put(kMute, Variant::rawBool(1));
    EXPECT_EQ(get(kMute).boolVal, VARIANT_TRUE);

    // One dispatch call with its expected result type; answer is compared with lVal or with
    // boolVal according to that type.
    struct Call {
        DISPID id;
        std::vector<Variant> arguments;
        VARTYPE type;
        int32_t answer;
    };
    // Order matters: SetPort(1, 8080) returns 8080, the later GetPort(1) reads it back, and port 2
    // answers 0 both before and after SetPort(2, 99). SetDebug and SetFullScreenEnabled answer -1,
    // which is VARIANT_TRUE.
    const Call calls[] = {
        {0x00FF000B, {Variant(2)}, VT_I4, 0},                   // GetPort(2)
        {0x00FF000C, {Variant(2), Variant(99)}, VT_I4, 0},      // SetPort(2, 99)
        {0x00FF000C, {Variant(1), Variant(8080)}, VT_I4, 8080}, // SetPort(1, 8080)
        {0x00FF000B, {Variant(1)}, VT_I4, 8080},                // GetPort(1)
        {0x00FF0012, {Variant(0)}, VT_I4, -1},                  // GetMDAreaX(0)
        {0x00FF0012, {Variant(5)}, VT_I4, -1},                  // GetMDAreaX(5)
        {0x00FF0055, {}, VT_I4, 100},                           // GetZoomInLimit
        {0x00FF005F, {Variant::rawBool(1)}, VT_BOOL, -1},       // SetDebug(1)
        {0x00FF0061, {Variant::rawBool(0)}, VT_BOOL, -1},       // SetFullScreenEnabled(0)
        {0x00FF0054, {Variant(200)}, VT_BOOL, 0},               // SetZoomInLimit without painter
        {0x00000068, {Variant(L"x.avi")}, VT_BOOL, 0},          // StartRecord while idle
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(testing::Message() << std::hex << call.id);
        // callMethod takes a span of pointers; they point into call.arguments, which outlives the
        // call.
        std::vector<const VARIANT*> arguments;
        for (const Variant& argument : call.arguments) {
            arguments.push_back(&argument);
        }
        Variant result;
        ASSERT_EQ(callMethod(dispatch(), call.id, &result, std::span<const VARIANT* const>(arguments)), S_OK);
        EXPECT_EQ(result.vt, call.type);
        // boolVal widens to int32_t, so -1 compares equal to VARIANT_TRUE.
        EXPECT_EQ(call.type == VT_I4 ? result.lVal : result.boolVal, call.answer);
    }

    // GetCurrentImage writes through its by-reference arguments; size starts at 12345, so the test
    // sees 0 written back while idle, along with a false result.
    Variant buffer;
    int32_t size = 12345;
    Variant result;
    ASSERT_EQ(callMethod(dispatch(), 0x00FF0063, &result, Variant(0), Variant::reference(&buffer),
                         Variant::reference(&size)),
              S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    EXPECT_EQ(size, 0);

    ASSERT_EQ(callMethod(dispatch(), 0x00FF001F, &result), S_OK);
    // GetVideoRenderInfo returns four fields joined by "||"; all are zero while idle.
    EXPECT_EQ(bstrText(result.bstrVal), L"0||0||0||0.00");
}

// ControlDecoding with a second argument of 40 sets the client's decoding mode from its first
// argument: 9901, 9902 and 9903 give modes 1, 2 and 3, and 10901 gives 0. Each call returns
// VARIANT_TRUE.
TEST_F(MediaViewerMembers, DisplayMethodsReachTheClient)
{
    struct Case {
        int32_t arg;
        int32_t mode;
    };
    for (const Case& c : {Case{9901, 1}, Case{9902, 2}, Case{9903, 3}, Case{10901, 0}}) {
        Variant result;
        ASSERT_EQ(callMethod(dispatch(), 0x00FF001A, &result, Variant(c.arg), Variant(40)), S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
        EXPECT_EQ(client_->decodingMode(), c.mode) << c.arg;
    }
    Variant result;
    // SetBackground treats only VARIANT_TRUE as true: a raw 1 leaves background off, while -1
    // turns it on.
    ASSERT_EQ(callMethod(dispatch(), 0x00FF0060, &result, Variant::rawBool(1)), S_OK);
    EXPECT_FALSE(client_->background());
    ASSERT_EQ(callMethod(dispatch(), 0x00FF0060, &result, Variant::rawBool(VARIANT_TRUE)), S_OK);
    EXPECT_TRUE(client_->background());
    // SetRenderFPSFactor(9) stores a factor of 5 on the client.
    ASSERT_EQ(callMethod(dispatch(), 0x00FF0062, &result, Variant(9)), S_OK);
    EXPECT_EQ(client_->renderFpsFactor(), 5);
}

// The dispatcher rejects an unknown DISPID, a wrong argument count (zero or two for the
// one-argument GetPort), and a put to a property that has only a getter. Name lookup ignores case,
// as getport resolves to GetPort's DISPID.
TEST_F(MediaViewerMembers, BadCallsAreRefusedByTheDispatcher)
{
    Variant result;
    EXPECT_EQ(callMethod(dispatch(), 0x00FF00FF, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(callMethod(dispatch(), 0x00FF000B, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(callMethod(dispatch(), 0x00FF000B, &result, Variant(1), Variant(2)), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(put(kStatus, Variant(3)), DISP_E_MEMBERNOTFOUND);
    DISPID id = 0;
    const wchar_t* name = L"getport";
    EXPECT_EQ(dispatch()->GetIDsOfNames(&name, 1, &id), S_OK);
    EXPECT_EQ(id, 0x00FF000B);
}

TEST_F(MediaViewerMembers, AnswersItsInterfaces)
{
    void* object = nullptr;
    // A successful QueryInterface adds a reference, hence the Release below; the returned pointer
    // is the viewer's IDispatch.
    ASSERT_EQ(viewer_->QueryInterface(pavexa::IID_IZorvelMediaViewer, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDispatch*>(viewer_));
    viewer_->Release();
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(viewer_->FindConnectionPoint(pavexa::DIID__IMediaViewerEvents, &point), S_OK);
    point->Release();
    // Only the event interface has a connection point; any other IID, such as IID_IDispatch, gets
    // CONNECT_E_NOCONNECTION.
    EXPECT_EQ(viewer_->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
}

} // namespace
