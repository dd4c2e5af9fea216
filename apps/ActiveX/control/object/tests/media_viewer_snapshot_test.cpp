// SaveCurrentImage and GetCurrentImage on a control whose client sees a clock and free disk space
// of the test's own: file names, folders, refusals and their messages.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"
#include "platform/base/files.h"
#include "platform/base/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform::com;

constexpr uint64_t kGb = 1024ull * 1024 * 1024;
constexpr const wchar_t* kFolderFailed = L"fail to create snapshot directory path";
constexpr const wchar_t* kNoSpace = L"fail to snapshot due to insufficient free space";
constexpr const wchar_t* kFailed = L"failed to snapshot";

// 2009-03-05 14:07:09.250 in the test's time zone (UTC).
int64_t snapshotTimeMs()
{
    std::tm fields{};
    fields.tm_year = 109;
    fields.tm_mon = 2;
    fields.tm_mday = 5;
    fields.tm_hour = 14;
    fields.tm_min = 7;
    fields.tm_sec = 9;
    return static_cast<int64_t>(timegm(&fields)) * 1000 + 250;
}

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A small packed picture of the given size.
std::vector<uint8_t> picture(int width, int height)
{
    return std::vector<uint8_t>(static_cast<size_t>(pictureLayout(kOutputBgr24, width, height).totalBytes),
                                0x80);
}

class MediaViewerSnapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        previousFolder = platform::fs::currentDirectory();
        ASSERT_TRUE(platform::fs::setCurrentDirectory(folder.root()));
        MediaClientParts parts;
        parts.snapshotEnvironment.wallClockMs = [] { return snapshotTimeMs(); };
        parts.snapshotEnvironment.availableBytes = [this](const std::string&) { return freeBytes; };
        ViewerEnvironment environment;
        environment.makeClient = [this, &parts] { return client = MediaClient::create(0, std::move(parts)); };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
    }
    void TearDown() override
    {
        viewer->Release();
        platform::fs::setCurrentDirectory(previousFolder);
    }

    void offerPicture(int width, int height)
    {
        const std::vector<uint8_t> bytes = picture(width, height);
        client->setCurrentImage(bytes.data(), static_cast<int64_t>(bytes.size()), width, height, 24,
                                kOutputBgr24);
    }
    bool save(const std::wstring& name, int32_t format = 0)
    {
        BSTR text = newBstr(name);
        VARIANT_BOOL result = 0;
        EXPECT_EQ(viewer->SaveCurrentImage(format, text, &result), S_OK);
        SysFreeString(text);
        return result == VARIANT_TRUE;
    }
    std::vector<ClientMessage> messages()
    {
        std::vector<ClientMessage> queued;
        while (std::optional<ClientMessage> message = client->messages().pop()) {
            queued.push_back(*message);
        }
        return queued;
    }

    TempFolder folder;
    std::string previousFolder;
    std::optional<uint64_t> freeBytes = 10 * kGb; // read on the test's thread, where snapshots are taken
    MediaClient* client = nullptr;
    MediaViewer* viewer = nullptr;
};

struct SnapshotCase {
    const char* what;
    std::string folder; // relative to the test's folder unless absolute; "-" leaves the default
    std::wstring prefix;
    std::string name; // relative to the test's folder unless empty or absolute
    int32_t minimumMb;
    std::optional<uint64_t> freeBytes;
    bool taken;
    std::string expectedFile; // relative to the test's folder
    const wchar_t* message;   // queued instead when refused
    int32_t level;
};

std::string longFolderName()
{
    // 300 characters of folders below the test's folder, none of them longer than a name may be.
    return std::string(99, 'a') + "/" + std::string(99, 'b') + "/" + std::string(99, 'c');
}

TEST_F(MediaViewerSnapshots, NamesFoldersSpaceAndFailuresFollowTheTable)
{
    const std::string stamp = "20090305_140709_250.jpg";
    const std::string file = folder.path("file");
    writeFile(file, "not a folder");
    const SnapshotCase cases[] = {
        {"default folder, created", "-", L"", "", 100, 10 * kGb, true, "snapshot/" + stamp, nullptr, 0},
        {"empty folder: no separator", "", L"", "", 100, 10 * kGb, true, stamp, nullptr, 0},
        {"folder with prefix", "shots", L"cam1_", "", 100, 10 * kGb, true, "shots/cam1_" + stamp, nullptr, 0},
        {"given name", "shots", L"cam1_", "given.jpg", 100, 10 * kGb, true, "given.jpg", nullptr, 0},
        {"300-character name", "-", L"", longFolderName() + "/x.jpg", 100, 10 * kGb, true,
         longFolderName() + "/x.jpg", nullptr, 0},
        {"a name no file system takes", "-", L"", std::string(300, 'n') + ".jpg", 100, 10 * kGb, false, "",
         kFailed, kMessageError},
        {"3000 MB of 10 GB", "-", L"", "", 3000, 10 * kGb, true, "snapshot/" + stamp, nullptr, 0},
        {"3000 MB of 2 GB", "-", L"", "", 3000, 2 * kGb, false, "", kNoSpace, kMessageWarning},
        {"free space unknown", "-", L"", "", 100, std::nullopt, false, "", kNoSpace, kMessageWarning},
        {"folder through a file", file + "/sub", L"", "", 100, 10 * kGb, false, "", kFolderFailed,
         kMessageError},
        // No one may create files in /proc, root included.
        {"unwritable folder", "/proc", L"", "", 0, 10 * kGb, false, "", kFailed, kMessageError},
    };
    offerPicture(33, 17);
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.what);
        client->snapshots().setFolder(c.folder == "-" ? ClientSnapshots::kDefaultFolder : wide(c.folder));
        client->snapshots().setPrefix(c.prefix);
        client->setFreeSpaceLimit(c.minimumMb);
        freeBytes = c.freeBytes;
        EXPECT_EQ(save(wide(c.name), 1), c.taken);
        const std::vector<ClientMessage> queued = messages();
        if (c.taken) {
            const std::optional<std::string> written = readFile(folder.path(c.expectedFile));
            ASSERT_TRUE(written);
            EXPECT_EQ(written->substr(0, 3), "\xFF\xD8\xFF"); // a JPEG whatever the format asked
            EXPECT_TRUE(queued.empty());
            std::remove(folder.path(c.expectedFile).c_str());
        } else {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0].text, c.message);
            EXPECT_EQ(queued[0].level, c.level);
        }
    }
}

TEST_F(MediaViewerSnapshots, WithoutAPictureNothingIsSavedOrEncoded)
{
    EXPECT_FALSE(save(L""));
    const std::vector<ClientMessage> queued = messages();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].text, kFailed);

    Variant buffer;
    int32_t size = 7;
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(viewer->GetCurrentImage(0, &buffer, &size, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(buffer.vt, VT_BYREF | VT_UI1);
    EXPECT_EQ(buffer.pbVal, nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(MediaViewerSnapshots, GetCurrentImageEncodesJpegOrBmpAndRefusesOtherFormats)
{
    offerPicture(33, 17);
    struct FormatCase {
        int32_t format;
        bool encoded;
        std::string magic;
    };
    for (const FormatCase& c : {FormatCase{0, true, "\xFF\xD8\xFF"}, FormatCase{1, true, "BM"},
                                FormatCase{2, false, ""}, FormatCase{-1, false, ""}}) {
        SCOPED_TRACE(c.format);
        Variant buffer;
        int32_t size = 7;
        VARIANT_BOOL result = 0;
        EXPECT_EQ(viewer->GetCurrentImage(c.format, &buffer, &size, &result), S_OK);
        EXPECT_EQ(result, c.encoded ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(buffer.vt, VT_BYREF | VT_UI1);
        if (!c.encoded) {
            EXPECT_EQ(buffer.pbVal, nullptr);
            EXPECT_EQ(size, 0);
            continue;
        }
        ASSERT_NE(buffer.pbVal, nullptr);
        ASSERT_GT(size, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.pbVal), c.magic.size()), c.magic);
    }
}

TEST_F(MediaViewerSnapshots, TheCurrentImageIsReplacedAgainAfterARefusedSnapshot)
{
    offerPicture(33, 17);
    client->setFreeSpaceLimit(3000);
    freeBytes = 2 * kGb;
    EXPECT_FALSE(save(L""));
    // The next picture the decode thread offers becomes the current image.
    offerPicture(40, 30);
    std::vector<uint8_t> bitmap;
    const std::optional<video_test::BitmapInfo> info = video_test::currentBitmap(*client, bitmap);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 40);
    EXPECT_EQ(info->height, 30);
}

TEST_F(MediaViewerSnapshots, TheSnapshotFolderAndPrefixAreTheControlsProperties)
{
    BSTR value = nullptr;
    ASSERT_EQ(viewer->get_SnapshotFilePath(&value), S_OK);
    EXPECT_EQ(std::wstring(bstrText(value)), L"./snapshot");
    SysFreeString(value);
    ASSERT_EQ(viewer->put_SnapshotFilePath(nullptr), S_OK);
    ASSERT_EQ(viewer->get_SnapshotFilePath(&value), S_OK);
    EXPECT_EQ(value, nullptr); // null as empty, and an empty text comes back null
    BSTR prefix = newBstr(L"door_");
    ASSERT_EQ(viewer->put_SnapshotFilePrefix(prefix), S_OK);
    SysFreeString(prefix);
    ASSERT_EQ(viewer->get_SnapshotFilePrefix(&value), S_OK);
    EXPECT_EQ(std::wstring(bstrText(value)), L"door_");
    SysFreeString(value);
}

} // namespace
