#include "apps/ActiveX/control/streaming/media_client.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each URL is set on a client that already holds rtsp://previous:1554/x.
struct UrlCase {
    std::wstring url;
    bool taken;
    std::wstring host; // empty when not taken
    int32_t port;
};

class MediaUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_ = MediaClient::create(0);
        ASSERT_NE(client_, nullptr);
        client_->setUrl(kPrevious);
    }
    void TearDown() override { client_->shutdown(); }

    static constexpr const wchar_t* kPrevious = L"rtsp://previous:1554/x";
    MediaClient* client_ = nullptr;
};

// A URL that cannot be taken is kept as asked for, naming no camera: the previous one is not kept.
TEST_F(MediaUrlTest, SetUrlKeepsHostAndPortOrNamesNoCamera)
{
    const std::wstring host40(40, L'h');
    const std::wstring host255(255, L'a');
    const std::wstring host256(256, L'a');
    const UrlCase cases[] = {
        {L"rtsp://camera/live.sdp", true, L"camera", 554},
        {L"rtsp://camera:8554/live.sdp", true, L"camera", 8554},
        {L"rtsp://10.1.2.3:554", true, L"10.1.2.3", 554},
        {L"rtsp://" + host40 + L":8554/x", true, host40, 8554},
        {L"rtsp://" + host255 + L"/x", true, host255, 554},
        {L"http://cam/x", true, L"cam", 554}, // the scheme is not checked
        {L"rtsp://" + host256 + L"/x", false, L"", 0},
        {L"rtsp://h:99999/x", false, L"", 0},
        {L"rtsp://h:0/x", false, L"", 0},
        {L"rtsp://h:abc/x", false, L"", 0},
        {L"rtsp://h:/x", false, L"", 0},
        {L"rtsp:///path/x", false, L"", 0},
        {L"camera:554/live", false, L"", 0}, // no "://"
        {L"schemes://h/x", false, L"", 0},   // scheme longer than 4
        {L"rtsp://10.1.2.3:8554:554/x", false, L"", 0},
        {L"rtsp://[fe80::1]:554/x", false, L"", 0},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        client_->setUrl(kPrevious);
        const std::wstring result = client_->setUrl(c.url.c_str());
        EXPECT_EQ(result, c.url);
        EXPECT_EQ(client_->host(), c.host);
        if (c.taken) {
            EXPECT_EQ(client_->rtspPort(), c.port);
        }
    }
}

TEST_F(MediaUrlTest, NullAndShortTextsAreIgnored)
{
    EXPECT_EQ(client_->setUrl(nullptr), kPrevious);
    EXPECT_EQ(client_->setUrl(L"rtsp://"), kPrevious); // 7 characters
    EXPECT_EQ(client_->getState(), kClientIdle);       // AutoStart is off
}

TEST(ConnectFailureTextTest, NamesTheUrlWithoutCredentialsAndAtMost256Characters)
{
    const struct {
        std::wstring url;
        std::wstring shown;
    } cases[] = {
        {L"rtsp://cam:554/live.sdp", L"rtsp://cam:554/live.sdp"},
        {L"rtsp://admin:secret@cam:554/live.sdp", L"rtsp://cam:554/live.sdp"},
        {L"rtsp://cam:554/a@b", L"rtsp://cam:554/a@b"},
        {L"rtsp://cam/" + std::wstring(300, L'x'), (L"rtsp://cam/" + std::wstring(300, L'x')).substr(0, 256)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectFailureText(c.url), L"Fail to connect: " + c.shown + L"!");
}

} // namespace
