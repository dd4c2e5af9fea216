// The control's settings file "client_cfg.ini" through the control's members, with the user's
// settings folder pointed at a temporary folder (this executable changes XDG_CONFIG_HOME).
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/base/profile.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"
#include "platform/com/dispatch_call.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace platform::com;

constexpr DISPID kMediaType = 0x09, kMediaFilePath = 0x00FF0005, kMediaFilePrefix = 0x00FF0006,
                 kSnapshotFilePath = 0x00FF0016, kSnapshotFilePrefix = 0x00FF0019, kSaveCurrentImage = 0x6F,
                 kAutoSave = 0x00FF0010, kLoadClientCfg = 0x00FF001B, kSaveClientCfg = 0x00FF001C,
                 kApplyAllSavedClientCfg = 0x00FF001D;

// A control without a window.
class Control {
public:
    Control()
    {
        ViewerEnvironment environment;
        environment.makeClient = [this] { return client_ = MediaClient::create(0); };
        viewer_ = new MediaViewer(std::move(environment));
        viewer_->AddRef();
    }
    ~Control() { viewer_->Release(); }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    MediaViewer& viewer() { return *viewer_; }
    MediaClient& client() { return *client_; }

    std::wstring load(const std::wstring& key)
    {
        Variant result;
        EXPECT_EQ(callMethod(viewer_, kLoadClientCfg, &result, Variant(key)), S_OK);
        EXPECT_EQ(result.vt, VT_BSTR);
        return std::wstring(bstrText(result.bstrVal));
    }
    bool save(std::wstring_view key, std::wstring_view value)
    {
        Variant result;
        EXPECT_EQ(callMethod(viewer_, kSaveClientCfg, &result, Variant(key), Variant(value)), S_OK);
        return result.boolVal == VARIANT_TRUE;
    }
    bool applyAll()
    {
        Variant result;
        EXPECT_EQ(callMethod(viewer_, kApplyAllSavedClientCfg, &result), S_OK);
        return result.boolVal == VARIANT_TRUE;
    }
    void put(DISPID id, const Variant& value) { EXPECT_EQ(putProperty(viewer_, id, value), S_OK); }
    std::wstring text(DISPID id)
    {
        Variant value;
        EXPECT_EQ(getProperty(viewer_, id, &value), S_OK);
        return std::wstring(bstrText(value.bstrVal));
    }

private:
    MediaViewer* viewer_ = nullptr;
    MediaClient* client_ = nullptr;
};

class ClientSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        ::setenv("XDG_CONFIG_HOME", home_.root().c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string file() const { return home_.path("Pavexa/client_cfg.ini"); }
    std::wstring fileValue(const wchar_t* key) const
    {
        wchar_t buffer[600];
        const std::wstring path = platform::utf8::toWide(file());
        const uint32_t length = platform::profile::getString(L"CONFIG1", key, L"<missing>", buffer,
                                                             std::size(buffer), path.c_str());
        return std::wstring(buffer, length);
    }

    TempFolder home_;
    std::optional<std::string> saved_;
};

TEST_F(ClientSettings, WithoutAFileNothingIsApplied)
{
    Control control;
    control.put(kMediaType, Variant(L"TCP"));
    EXPECT_EQ(control.viewer().GetClientCfgPath(), platform::utf8::toWide(file()));
    EXPECT_EQ(control.load(L"MediaFilePath"), L"");
    EXPECT_FALSE(control.applyAll());
    EXPECT_EQ(control.text(kMediaType), L"TCP");
    EXPECT_EQ(control.client().transportType(), 2);
    EXPECT_FALSE(readFile(file()).has_value());
}

TEST_F(ClientSettings, SavedTransportIsAppliedAndTheFirstReadSticks)
{
    Control control;
    ASSERT_TRUE(control.save(L"MediaType", L"tcp"));
    EXPECT_EQ(control.load(L"MediaType"), L"tcp");
    EXPECT_EQ(control.client().transportType(), 1);
    ASSERT_TRUE(control.applyAll());
    EXPECT_EQ(control.client().transportType(), 2);
    EXPECT_EQ(control.text(kMediaType), L"tcp");
    EXPECT_EQ(fileValue(L"MediaType"), L"tcp");

    EXPECT_EQ(control.viewer().ReadClientCfg(L"Colour", L"red"), L"red");
    EXPECT_EQ(control.viewer().ReadClientCfg(L"Colour", L"blue"), L"red");
    EXPECT_EQ(control.viewer().ReadClientCfg(L"", L"red"), std::nullopt);

    // Another control that has not read the key yet sees what the first one wrote.
    ASSERT_TRUE(control.viewer().WriteClientCfgInt(L"Count", 42));
    Control other;
    EXPECT_EQ(other.load(L"Count"), L"42");
    EXPECT_EQ(other.load(L"count"), L"42"); // keys compare without case in the file
}

TEST_F(ClientSettings, RefusedKeysAndValuesLeaveTheFileAlone)
{
    Control control;
    ASSERT_TRUE(control.save(L"MediaFilePath", L"/srv/video"));
    const std::optional<std::string> before = readFile(file());
    ASSERT_TRUE(before.has_value());

    struct Case {
        std::wstring key;
        std::wstring value;
    };
    const Case cases[] = {
        {L"", L"x"},
        {L"a=b", L"x"},
        {L"[CONFIG2", L"x"},
        {L"a]", L"x"},
        {L"a\rb", L"x"},
        {L"a\nb", L"x"},
        {std::wstring(L"a\0b", 3), L"x"},
        {L"MediaFilePath", L"x\r\n[CONFIG2]\r\nk=v"},
        {L"MediaFilePath", L"x\ny"},
        {L"MediaFilePath", std::wstring(L"x\0y", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::utf8::fromWide(c.key) + " = " + platform::utf8::fromWide(c.value));
        EXPECT_FALSE(control.save(c.key, c.value));
        EXPECT_EQ(readFile(file()), before);
    }
    EXPECT_EQ(control.load(L"MediaFilePath"), L"/srv/video");
}

TEST_F(ClientSettings, AReadOnlyFileFailsTheSaveButTheControlKeepsTheValue)
{
    Control control;
    ASSERT_TRUE(control.save(L"SnapshotFilePrefix", L"gate"));
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    EXPECT_FALSE(control.save(L"SnapshotFilePrefix", L"door"));
    EXPECT_EQ(control.load(L"SnapshotFilePrefix"), L"door");
    EXPECT_EQ(fileValue(L"SnapshotFilePrefix"), L"gate");
}

TEST_F(ClientSettings, ManyControlsOnManyThreadsLoseNoKey)
{
    constexpr int kControls = 36;
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<Control>> controls;
    for (int i = 0; i < kControls; ++i)
        controls.push_back(std::make_unique<Control>());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < kControls; i += kThreads)
                EXPECT_TRUE(controls[i]->save(L"Tile" + std::to_wstring(i), L"camera " + std::to_wstring(i)));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kControls; ++i)
        EXPECT_EQ(fileValue((L"Tile" + std::to_wstring(i)).c_str()), L"camera " + std::to_wstring(i));
}

// A host thread reading a key while another saves it: each read is one whole value, never one
// freed or half replaced meanwhile. A read-only file keeps the saves quick (the control still
// takes each value).
TEST_F(ClientSettings, ReadsWhileAnotherThreadSavesSeeWholeValues)
{
    Control control;
    const std::wstring first(4000, L'a'), second(4000, L'b');
    ASSERT_TRUE(control.save(L"MediaFilePrefix", first));
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 10000; ++i)
            control.save(L"MediaFilePrefix", i % 2 == 0 ? second : first);
        done = true;
    });
    int torn = 0;
    while (!done) {
        const std::wstring value = control.load(L"MediaFilePrefix");
        torn += value != first && value != second;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(ClientSettings, AutoSaveWritesWhatTheControlKept)
{
    Control control;
    control.put(kMediaType, Variant(L"http"));
    EXPECT_FALSE(readFile(file()).has_value()) << "saved without AutoSaveClientCfg";

    control.put(kAutoSave, Variant::rawBool(VARIANT_TRUE));
    control.put(kMediaType, Variant(L"tcp"));
    EXPECT_EQ(fileValue(L"MediaType"), L"tcp");

    // A refused text saves the text the control kept, over whatever the file held meanwhile.
    const std::wstring path = platform::utf8::toWide(file());
    ASSERT_TRUE(platform::profile::writeString(L"CONFIG1", L"MediaType", L"UDP", path.c_str()));
    control.put(kMediaType, Variant(L"rtsp"));
    EXPECT_EQ(fileValue(L"MediaType"), L"tcp");

    control.put(kSnapshotFilePrefix, Variant(L"door"));
    EXPECT_EQ(fileValue(L"SnapshotFilePrefix"), L"door");

    // Applying with auto-save on writes each applied key back, defaults included.
    ASSERT_TRUE(control.applyAll());
    EXPECT_EQ(fileValue(L"MediaType"), L"tcp");
    EXPECT_EQ(fileValue(L"SnapshotFilePath"), L"./snapshot");
    EXPECT_EQ(control.text(kSnapshotFilePath), L"./snapshot");
    EXPECT_EQ(fileValue(L"MediaFilePath"), L"./video");
    EXPECT_EQ(control.text(kMediaFilePath), L"./video");
    control.put(kMediaFilePrefix, Variant(L"gate"));
    EXPECT_EQ(fileValue(L"MediaFilePrefix"), L"gate");

    // A snapshot saves the snapshot folder too, taken or not.
    ASSERT_TRUE(platform::profile::writeString(L"CONFIG1", L"SnapshotFilePath", L"/elsewhere", path.c_str()));
    Variant taken;
    ASSERT_EQ(callMethod(&control.viewer(), kSaveCurrentImage, &taken, Variant(0), Variant(L"")), S_OK);
    EXPECT_EQ(taken.boolVal, VARIANT_FALSE) << "no picture yet";
    EXPECT_EQ(fileValue(L"SnapshotFilePath"), L"./snapshot");
}

} // namespace
