#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/event_definition_text.h"
#include "apps/station/liveview/secret_box.h"
#include "apps/station/liveview/tests/channel_fixture.h"

namespace {

using KLV::Channel;
using KLV::getChannel;
using liveview_test::ChannelFixture;

class ChannelStoreTest : public ChannelFixture {
protected:
    // Channel n freshly read from the file, as after a restart.
    Channel* reload(int32_t number)
    {
        KLV::freeChannelRegistry();
        Channel* channel = getChannel(number);
        EXPECT_TRUE(channel->load(nullptr));
        return channel;
    }
};

TEST_F(ChannelStoreTest, LoadClampsValuesAndFillsDefaultEventDefinitions)
{
    writeConfig("[CHANNEL3]\nIP=10.1.1.3\nControlPort=8080\nStreamingURL=/live\nLoginID=op\nPassword=legacy\n"
                "Jitter=1000\nZoomInLimit=50\nAudioUploadCodec=0\nRecLimitType=7\nRecLimitValue=120\n"
                "MediaFileFormat=2\n");
    Channel* channel = getChannel(3);
    ASSERT_TRUE(channel->load(nullptr));

    EXPECT_EQ(channel->getIP(), L"10.1.1.3");
    EXPECT_EQ(channel->getPort(0), 8080);
    EXPECT_EQ(channel->getPort(1), 554);
    EXPECT_EQ(channel->getPort(2), 0);
    EXPECT_EQ(channel->getPassword(), L"legacy");
    EXPECT_EQ(channel->getMediaType(), L"udp");
    EXPECT_EQ(channel->getJitter(), 300);
    EXPECT_EQ(channel->getZoomInLimit(), 100);
    EXPECT_EQ(channel->getAudioUploadCodec(), 2);
    EXPECT_EQ(channel->getRecLimitType(), 1);
    EXPECT_EQ(channel->getRecLimitValue(), 120u);
    EXPECT_EQ(channel->getMediaFileFormat(), 1);
    EXPECT_EQ(channel->getMediaFilePath(), mediaPath() + L"/03/video");
    EXPECT_EQ(channel->getSnapshotFilePath(), mediaPath() + L"/03/snapshot");

    const int32_t sources[] = {1, 0, 3, 3, 3, 5, 5, 5};
    const int32_t areas[] = {-1, -1, 0, 1, 2, 0, 1, 2};
    for (int32_t index = 0; index < 8; ++index) {
        const EventRecord& record = *channel->getEventRecord(index);
        EXPECT_EQ(record.Channel, index);
        EXPECT_EQ(eventName(record), "ch[3] event");
        EXPECT_EQ(record.Enabled, 0) << index;
        EXPECT_EQ(record.SWInputSource, sources[index]) << index;
        EXPECT_EQ(record.SWInputChannel, areas[index]) << index;
        EXPECT_EQ(record.IncludeBestEffort, 1);
        EXPECT_EQ(record.BestEffortDuration, 10);
    }

    // The viewer got the settings, the folders and every event definition.
    auto& viewer = window.viewer(3);
    EXPECT_EQ(viewer.applyCount, 1);
    EXPECT_EQ(viewer.appliedHost, L"10.1.1.3");
    EXPECT_EQ(viewer.mediaFilePath, mediaPath() + L"/03/video");
    EXPECT_EQ(viewer.eventSources.size(), 8u);
}

TEST_F(ChannelStoreTest, SaveAndLoadRoundTrip)
{
    Channel* channel = getChannel(3);
    channel->setIP(L"cam3.local");
    channel->setPort(0, 81);
    channel->setPort(1, 8554);
    channel->setStreamingURL(L"/h264");
    channel->setLoginID(L"viewer");
    channel->setPassword(L"pä|ss=wörd");
    channel->setMediaType(L"tcp");
    channel->setJitter(120);
    channel->setZoomInLimit(1200);
    channel->setAudioUploadCodec(5);
    channel->setRecLimit(1, 300);
    EXPECT_TRUE(channel->save(nullptr)) << "an unmodified channel is left alone";
    EXPECT_EQ(configText(), "");
    channel->setModified(true);
    ASSERT_TRUE(channel->save(nullptr));
    EXPECT_FALSE(channel->isModified());

    const std::string text = configText();
    EXPECT_NE(text.find("EventBoot=0|ch[3] event|T|0|xxxx|1|-1|x|10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EventBD3=7|ch[3] event|T|0|xxxx|5|2|x|10\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("MediaFilePath"), std::string::npos);
    EXPECT_EQ(text.find("SnapshotFilePath"), std::string::npos);

    Channel* loaded = reload(3);
    EXPECT_EQ(loaded->getIP(), L"cam3.local");
    EXPECT_EQ(loaded->getPort(0), 81);
    EXPECT_EQ(loaded->getPort(1), 8554);
    EXPECT_EQ(loaded->getStreamingURL(), L"/h264");
    EXPECT_EQ(loaded->getLoginID(), L"viewer");
    EXPECT_EQ(loaded->getPassword(), L"pä|ss=wörd");
    EXPECT_EQ(loaded->getMediaType(), L"tcp");
    EXPECT_EQ(loaded->getJitter(), 120);
    EXPECT_EQ(loaded->getZoomInLimit(), 1200);
    EXPECT_EQ(loaded->getAudioUploadCodec(), 5);
    EXPECT_EQ(loaded->getRecLimitType(), 1);
    EXPECT_EQ(loaded->getRecLimitValue(), 300u);
}

TEST_F(ChannelStoreTest, PasswordIsStoredEncryptedInOwnerOnlyFiles)
{
    Channel* channel = getChannel(1);
    channel->setPassword(L"s3cret-camera-pw");
    channel->setModified(true);
    ASSERT_TRUE(channel->save(nullptr));

    const std::string text = configText();
    EXPECT_EQ(text.find("s3cret-camera-pw"), std::string::npos);
    EXPECT_NE(text.find("Password=" + toUtf8(SecretBox::Marker)), std::string::npos) << text;
    EXPECT_EQ(fileMode(configFile()), 0600u);
    EXPECT_EQ(fileMode(home.userData() / SecretBox::KeyFileName), 0600u);
    EXPECT_EQ(reload(1)->getPassword(), L"s3cret-camera-pw");

    // Without its key the value cannot be read: the password is empty, nothing else is lost.
    std::filesystem::remove(home.userData() / SecretBox::KeyFileName);
    KLV::ChannelDAO::getInstance()->release();
    Channel* withoutKey = reload(1);
    EXPECT_EQ(withoutKey->getPassword(), L"");
    EXPECT_EQ(withoutKey->getPort(1), 554);
}

TEST_F(ChannelStoreTest, EventDefinitionIsStoredByItsOwnIndex)
{
    writeConfig("[CHANNEL2]\nEventMD1=5|moved|T|1|xxxx|5|0|x|20\nEventBD1=2|swapped|T|0|xxxx|3|0|x|10\n");
    Channel* channel = getChannel(2);
    ASSERT_TRUE(channel->load(nullptr));
    EXPECT_EQ(eventName(*channel->getEventRecord(5)), "moved");
    EXPECT_EQ(channel->getEventRecord(5)->Enabled, 1);
    EXPECT_EQ(eventName(*channel->getEventRecord(2)), "swapped");

    channel->setModified(true);
    ASSERT_TRUE(channel->save(nullptr));
    const std::string text = configText();
    EXPECT_NE(text.find("EventBD1=5|moved|T|1|xxxx|5|0|x|20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EventMD1=2|swapped|T|0|xxxx|3|0|x|10\n"), std::string::npos) << text;
}

TEST_F(ChannelStoreTest, EmptyAndOverlongNamesSurviveARestart)
{
    Channel* channel = getChannel(4);
    for (int32_t index = 0; index < 8; ++index) {
        EventRecord record = *channel->getEventRecord(index);
        setEventName(record, "");
        ASSERT_TRUE(channel->setEventRecord(&record));
    }
    channel->setModified(true);
    ASSERT_TRUE(channel->save(nullptr));

    Channel* loaded = reload(4);
    const int32_t sources[] = {1, 0, 3, 3, 3, 5, 5, 5};
    for (int32_t index = 0; index < 8; ++index) {
        const EventRecord& record = *loaded->getEventRecord(index);
        EXPECT_EQ(eventName(record), "") << index;
        // Still disabled and on its own input: an empty name must not make an alarm trigger.
        EXPECT_EQ(record.Enabled, 0) << index;
        EXPECT_EQ(record.SWInputSource, sources[index]) << index;
        EXPECT_EQ(record.BestEffortDuration, 10) << index;
    }

    // A hand-edited name of 40 bytes keeps 31, a name of 3-byte characters is cut before the one
    // that does not fit.
    writeConfig("[CHANNEL4]\nEventBoot=0|" + std::string(40, 'n') +
                "|T|0|xxxx|1|-1|x|10\nEventHWInput=1|通道通道通道通道通道通道|T|0|xxxx|0|-1|x|10\n");
    loaded = reload(4);
    EXPECT_EQ(eventName(*loaded->getEventRecord(0)), std::string(31, 'n'));
    EXPECT_EQ(eventName(*loaded->getEventRecord(1)), "通道通道通道通道通道");
}

// A character field (Type, the pins, SWInputStatus) keeps what the stored text can give back: a
// printable ASCII character other than '|'. Anything else would shift the fields of the text (U+017C
// is '|' in its low byte) and the definition would load as defaults; it is kept as 'x' instead, and
// the rest of the definition survives a restart.
TEST_F(ChannelStoreTest, CharacterFieldsKeepOnlyCharactersTheStoredTextCanHold)
{
    const struct {
        int32_t value;
        int32_t kept;
    } rows[] = {
        {'S', 'S'}, {' ', ' '},  {'~', '~'},  {0x17C, 'x'}, {0x154, 'x'},
        {'|', 'x'}, {0x1F, 'x'}, {0x7F, 'x'}, {-1, 'x'},    {0x10000 + '0', 'x'},
    };
    const auto characters = [](const EventRecord& record) {
        return std::vector<int32_t>{record.Type,       record.HWInputsP1, record.HWInputsP2,
                                    record.HWInputsP3, record.HWInputsP4, record.SWInputStatus};
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "character " << row.value);
        Channel* channel = getChannel(5);
        EventRecord record = *channel->getEventRecord(2);
        setEventName(record, "gate");
        record.Enabled = 1;
        record.BestEffortDuration = 45;
        record.Type = record.HWInputsP1 = record.HWInputsP2 = record.HWInputsP3 = record.HWInputsP4 =
            record.SWInputStatus = row.value;
        ASSERT_TRUE(channel->setEventRecord(&record));
        const std::vector<int32_t> kept(6, row.kept);
        EXPECT_EQ(characters(*channel->getEventRecord(2)), kept);
        channel->setModified(true);
        ASSERT_TRUE(channel->save(nullptr));

        const EventRecord& loaded = *reload(5)->getEventRecord(2);
        EXPECT_EQ(characters(loaded), kept);
        EXPECT_EQ(eventName(loaded), "gate");
        EXPECT_EQ(loaded.Enabled, 1);
        EXPECT_EQ(loaded.BestEffortDuration, 45);
    }

    writeConfig("[CHANNEL5]\nEventMD1=2|gate|\u017c|1|x\u00e9\tx|3|0|\u20ac|45\n");
    const EventRecord& edited = *reload(5)->getEventRecord(2);
    EXPECT_EQ(characters(edited), (std::vector<int32_t>{'x', 'x', 'x', 'x', 'x', 'x'}));
    EXPECT_EQ(eventName(edited), "gate");
    EXPECT_EQ(edited.Enabled, 1);
    EXPECT_EQ(edited.SWInputSource, 3);
    EXPECT_EQ(edited.BestEffortDuration, 45);
}

TEST_F(ChannelStoreTest, WithoutAMainWindowLoadingFails)
{
    KLV::setChannelViewers(nullptr);
    EXPECT_FALSE(getChannel(1)->load(nullptr));
    EventRecord record = *KLV::getChannel(1)->getEventRecord(0);
    setEventName(record, "changed");
    EXPECT_FALSE(getChannel(1)->setEventRecord(&record));
    EXPECT_EQ(eventName(*getChannel(1)->getEventRecord(0)), "ch[1] event");
}

TEST_F(ChannelStoreTest, SettersClampAndKeepTextsForNull)
{
    Channel* channel = getChannel(6);
    struct Row {
        int32_t value;
        int32_t jitter;
        int32_t zoom;
        int32_t codec;
    };
    const Row rows[] = {
        {-5, 0, 100, 2}, {0, 0, 100, 2}, {250, 250, 250, 8}, {5000, 300, 1600, 8}, {4, 4, 100, 4}};
    for (const Row& row : rows) {
        EXPECT_EQ(channel->setJitter(row.value), row.jitter) << row.value;
        EXPECT_EQ(channel->setZoomInLimit(row.value), row.zoom) << row.value;
        EXPECT_EQ(channel->setAudioUploadCodec(row.value), row.codec) << row.value;
    }
    channel->setIP(L"host");
    EXPECT_EQ(channel->setIP(nullptr), L"host");
    EXPECT_EQ(channel->setPort(7, 99), 0);
    EXPECT_EQ(channel->getEventRecord(8), nullptr);
    EventRecord outOfRange = *channel->getEventRecord(0);
    outOfRange.Channel = 8;
    EXPECT_FALSE(channel->setEventRecord(&outOfRange));
    EXPECT_FALSE(channel->setEventRecord(nullptr));
}

} // namespace
