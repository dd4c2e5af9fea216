#include "shared/req_service_task.h"

#include "tools/simcam/http/http_server.h"

#include "tools/testsupport/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/tcp.h> // tcp_info with the bytes received
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using simcam::HttpAction;
using simcam::HttpScript;
using simcam::scriptedAction;
using simcam::scriptedAnswer;
using simcam::scriptedLength;

enum class Call { Start, Done, Failed };

struct Event {
    Call call = Call::Start;
    int32_t uid = 0;
    int32_t status = 0;       // as passed to done or failed
    std::string data;         // as passed to done
    int32_t storedStatus = 0; // the request's own fields at that moment
    std::optional<std::string> storedResponse;
};

// Records every call and releases each request it is handed, as the listener owns it from then on.
class RecordingListener : public ReqServiceTaskMAO {
public:
    bool onRequestStart(ServiceRequest* request) override
    {
        Event event;
        event.uid = request->getUid();
        add(std::move(event));
        return true;
    }
    bool onRequestDone(ServiceRequest* request, int32_t status, const unsigned char* data,
                       int32_t length) override
    {
        Event event = finished(Call::Done, request, status);
        event.data.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        add(std::move(event));
        request->release();
        return true;
    }
    bool onRequestFailed(ServiceRequest* request, int32_t status) override
    {
        add(finished(Call::Failed, request, status));
        request->release();
        return true;
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Event> finals() const
    {
        std::vector<Event> result = events();
        std::erase_if(result, [](const Event& e) { return e.call == Call::Start; });
        return result;
    }
    bool waitForFinals(size_t count) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::count_if(events_.begin(), events_.end(), [](const Event& e) {
                       return e.call != Call::Start;
                   }) >= static_cast<long>(count);
        });
    }

private:
    static Event finished(Call call, const ServiceRequest* request, int32_t status)
    {
        Event event;
        event.call = call;
        event.uid = request->getUid();
        event.status = status;
        event.storedStatus = request->getStatus();
        if (request->getResponse())
            event.storedResponse.emplace(reinterpret_cast<const char*>(request->getResponse()),
                                         static_cast<size_t>(request->getResponseLength()));
        return event;
    }
    void add(Event event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// What this process has read so far from its TCP connection to 127.0.0.1:port (the task's own
// socket): bytes received less those still waiting in the socket. 0 without such a connection.
uint64_t bytesReadFrom(uint16_t port)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        int unread = 0;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 &&
            ::ioctl(fd, FIONREAD, &unread) == 0)
            return info.tcpi_bytes_received - static_cast<uint64_t>(unread);
    }
    return 0;
}

class ReqServiceTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.start());
        task = ReqServiceTask::create(0);
        ASSERT_NE(task, nullptr);
        task->setListener(&listener);
        task->setTimeouts(2000, 5000);
    }
    void TearDown() override
    {
        if (task) {
            EXPECT_TRUE(task->stopAndDelete());
        }
    }

    ServiceRequest* request(int32_t uid, const wchar_t* path, bool binary = false) const
    {
        ServiceRequest* made = ServiceRequest::create(uid, binary);
        made->setHost(L"127.0.0.1");
        made->setPort(camera.port());
        made->setPath(path);
        return made;
    }

    std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(camera.port()) + "\r\n"; }

    simcam::HttpServer camera;
    RecordingListener listener;
    ReqServiceTask* task = nullptr;
};

TEST_F(ReqServiceTaskTest, SendsTheExactHeaderBlockWithBasicAuthorization)
{
    const std::string longBody(256, 'b');
    const struct {
        const wchar_t* user;
        const wchar_t* password;
        const char* body;
        const char* credentials;
        std::string sentBody;
    } cases[] = {
        {L"user", L"pass", "pan=10&tilt=5", "dXNlcjpwYXNz", "pan=10&tilt=5"},
        {nullptr, nullptr, nullptr, "Og==", ""},
        {L"", L"", nullptr, "Og==", ""},
        {L"\u00fc", L"\u00e9", "x", "w7w6w6k=", "x"},
        {L"user", L"pass", longBody.c_str(), "dXNlcjpwYXNz", ""}, // a body above 255 characters is refused
    };
    int32_t uid = 0;
    for (const auto& c : cases) {
        ServiceRequest* r = request(++uid, L"/ptz.cgi?cmd=move");
        r->setUser(c.user);
        r->setPassword(c.password);
        r->setBody(c.body);
        ASSERT_TRUE(task->post(r));
    }
    ASSERT_TRUE(listener.waitForFinals(std::size(cases)));

    const auto records = camera.requests();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].head, "POST /ptz.cgi?cmd=move HTTP/1.1\r\n" + hostLine() +
                                       "User-Agent: ReqServiceTask\r\n"
                                       "Accept: */*\r\n"
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "Content-Length: " +
                                       std::to_string(cases[i].sentBody.size()) +
                                       "\r\n"
                                       "Authorization: Basic " +
                                       cases[i].credentials + "\r\n\r\n");
        EXPECT_EQ(records[i].body, cases[i].sentBody);
    }
}

TEST_F(ReqServiceTaskTest, AnswersReachTheListenerAndTheRequest)
{
    const std::string body123(123, 'x');
    const std::string body10000(10000, 'y');
    const std::string binaryBody("\x01\x00\x02", 3);
    const struct {
        const char* name;
        HttpScript script;
        bool binary;
        Call call;
        int32_t status;
        std::string data;
        int32_t storedStatus;
        std::optional<std::string> storedResponse;
    } cases[] = {
        {"200 with length", scriptedAnswer(200, body123), false, Call::Done, 200, body123, 200,
         body123 + '\0'},
        {"200 without length", scriptedAnswer(200, body10000, false), false, Call::Done, 200, body10000, 200,
         body10000 + '\0'},
        {"200 binary", scriptedAnswer(200, binaryBody), true, Call::Done, 200, binaryBody, 200, binaryBody},
        {"200 empty", scriptedAnswer(200, ""), false, Call::Done, 200, "", 200, std::string(1, '\0')},
        {"401 with body", scriptedAnswer(401, "Unauthorized"), false, Call::Failed, 401, "", 401,
         "Unauthorized" + std::string(1, '\0')},
        {"closed before the status",
         scriptedAction(HttpAction::CloseBeforeStatus),
         false,
         Call::Failed,
         0,
         "",
         0,
         {}},
        {"never answers", scriptedAction(HttpAction::Stall), false, Call::Failed, 0, "", 0, {}},
        {"length above the cap", scriptedLength("2000000"), false, Call::Failed, 200, "", 0, {}},
        {"malformed length", scriptedLength("10abc"), false, Call::Failed, 200, "", 0, {}},
        {"body shorter than its length", scriptedLength("100"), false, Call::Failed, 200, "", 0, {}},
    };
    task->setTimeouts(2000, 1500); // short, for the peer that never answers
    int32_t uid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera.setScript("/case", c.script);
        ASSERT_TRUE(task->post(request(++uid, L"/case", c.binary)));
        ASSERT_TRUE(listener.waitForFinals(static_cast<size_t>(uid)));
        const auto events = listener.events();
        ASSERT_EQ(events.size(), 2u * static_cast<size_t>(uid));
        const Event& start = events[events.size() - 2];
        const Event& end = events.back();
        EXPECT_EQ(start.call, Call::Start);
        EXPECT_EQ(start.uid, uid);
        EXPECT_EQ(end.uid, uid);
        EXPECT_EQ(end.call, c.call);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.data, c.data);
        EXPECT_EQ(end.storedStatus, c.storedStatus);
        EXPECT_EQ(end.storedResponse, c.storedResponse);
    }
}

TEST_F(ReqServiceTaskTest, RefusesControlCharactersAndSpacesInHostOrPath)
{
    const struct {
        const wchar_t* host;
        const wchar_t* path;
    } cases[] = {
        {L"127.0.0.1\r\nX-Injected: 1", L"/ptz.cgi"},
        {L"127.0.0.1 ", L"/ptz.cgi"},
        {L"127.0.0.1", L"/ptz.cgi HTTP/1.1\r\nX-Injected: 1\r\n"},
        {L"127.0.0.1", L"/ptz.cgi?a=b\tc"},
        {L"127.0.0.1", L"/ptz cgi"},
        {L"127.0.0.1", nullptr},
    };
    int32_t uid = 0;
    for (const auto& c : cases) {
        ServiceRequest* r = request(++uid, c.path);
        r->setHost(c.host);
        ASSERT_TRUE(task->post(r));
    }
    ASSERT_TRUE(listener.waitForFinals(std::size(cases)));
    for (const Event& end : listener.finals()) {
        EXPECT_EQ(end.call, Call::Failed);
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_TRUE(camera.requests().empty());
}

TEST_F(ReqServiceTaskTest, PostsAreSentInOrderAndAPausedTaskRestarts)
{
    camera.setScript("/first", scriptedAnswer(200, "1"));
    camera.setScript("/second", scriptedAnswer(200, "2"));
    camera.setScript("/third", scriptedAnswer(200, "3"));
    ASSERT_TRUE(task->post(request(1, L"/first")));
    ASSERT_TRUE(task->post(request(2, L"/second")));
    ASSERT_TRUE(task->post(request(3, L"/third")));
    ASSERT_TRUE(listener.waitForFinals(3));

    const auto events = listener.events();
    ASSERT_EQ(events.size(), 6u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[2 * i].call, Call::Start);
        EXPECT_EQ(events[2 * i].uid, i + 1);
        EXPECT_EQ(events[2 * i + 1].call, Call::Done);
        EXPECT_EQ(events[2 * i + 1].uid, i + 1);
        EXPECT_EQ(events[2 * i + 1].data, std::to_string(i + 1));
    }
    const auto records = camera.requests();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].target, "/first");
    EXPECT_EQ(records[1].target, "/second");
    EXPECT_EQ(records[2].target, "/third");

    // With its queue empty the task pauses itself; the next post wakes it.
    EXPECT_TRUE(task->waitForState(TaskState::Paused, 10, 1000));
    ASSERT_TRUE(task->post(request(4, L"/first")));
    ASSERT_TRUE(listener.waitForFinals(4));
    EXPECT_EQ(listener.finals().back().call, Call::Done);
}

TEST_F(ReqServiceTaskTest, APostWhileTheTaskPausesItselfIsStillSent)
{
    // Each post lands while the worker finds its queue empty and pauses; none may wait for the next post.
    for (int32_t uid = 1; uid <= 300; ++uid) {
        ASSERT_TRUE(task->post(request(uid, L"/fast")));
        ASSERT_TRUE(listener.waitForFinals(static_cast<size_t>(uid))) << "request " << uid << " was not sent";
    }
}

TEST_F(ReqServiceTaskTest, AStopDuringTheAnswerReportsFailedWithoutPartialData)
{
    HttpScript partial = scriptedLength("100"); // ten of the hundred bytes, then silence
    partial.action = HttpAction::AnswerAndStall;
    camera.setScript("/partial", partial);
    task->setTimeouts(2000, 600000);
    ASSERT_TRUE(task->post(request(1, L"/partial")));
    // The task has read the first bytes (they came in one piece) before it is stopped.
    ASSERT_TRUE(camera.waitForAnswers(1, 10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return bytesReadFrom(camera.port()) > 0; }));

    ASSERT_TRUE(task->stopAndDelete());
    task = nullptr;
    const auto finals = listener.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].call, Call::Failed);
    EXPECT_EQ(finals[0].status, 200);
    EXPECT_EQ(finals[0].storedResponse, std::nullopt);
}

TEST_F(ReqServiceTaskTest, PostAndStopRaceNeverHangsOrLosesARequest)
{
    camera.setScript("/fast", scriptedAnswer(200, "ok"));
    camera.setScript("/stall", scriptedAction(HttpAction::Stall));
    constexpr int rounds = 30;
    constexpr int postsPerRound = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        RecordingListener roundListener;
        ReqServiceTask* racing = ReqServiceTask::create(0);
        ASSERT_NE(racing, nullptr);
        racing->setListener(&roundListener);
        racing->setTimeouts(2000, 600000); // only the stop ends a stalled transfer
        std::vector<int32_t> accepted;
        std::thread poster([&] {
            for (int i = 0; i < postsPerRound; ++i) {
                // Every other round one request stalls, so that the stop meets a transfer in progress.
                const bool stall = round % 2 == 1 && i == 1;
                ServiceRequest* r = request(i + 1, stall ? L"/stall" : L"/fast");
                if (racing->post(r))
                    accepted.push_back(i + 1);
                else
                    r->release();
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
        racing->stop();
        poster.join();
        ServiceRequest* late = request(postsPerRound + 1, L"/fast");
        EXPECT_FALSE(racing->post(late)); // a stopped task takes no request; the caller keeps it
        late->release();
        ASSERT_TRUE(racing->stopAndDelete());

        // Every accepted request got exactly one done or failed call; none was left unreported.
        std::vector<int32_t> reported;
        for (const Event& end : roundListener.finals())
            reported.push_back(end.uid);
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, accepted);
    }
}

TEST(ReqServiceTaskIdTest, IdZeroTakesTheNextValueOfTheClassOwnCounter)
{
    ReqServiceTask* first = ReqServiceTask::create(0);
    Task* other = Task::create(0);
    ReqServiceTask* second = ReqServiceTask::create(0);
    ReqServiceTask* given = ReqServiceTask::create(42);
    EXPECT_GT(first->getId(), 0);
    EXPECT_EQ(second->getId(), first->getId() + 1);
    EXPECT_EQ(given->getId(), 42);
    for (Task* task :
         {static_cast<Task*>(first), other, static_cast<Task*>(second), static_cast<Task*>(given)})
        EXPECT_TRUE(task->stopAndDelete());
}

// Counts live requests, to show that a task without a listener releases every request it took.
class CountedRequest : public ServiceRequest {
public:
    explicit CountedRequest(int32_t uid) : ServiceRequest(uid, false) { ++alive; }
    ~CountedRequest() override { --alive; }
    static inline std::atomic<int> alive{0};
};

TEST_F(ReqServiceTaskTest, WithoutAListenerTheTaskReleasesEveryRequest)
{
    camera.setScript("/stall", scriptedAction(HttpAction::Stall));
    task->setListener(nullptr);
    task->setTimeouts(2000, 600000);
    for (const wchar_t* path : {L"/fast", L"/stall", L"/fast"}) {
        auto* r = new CountedRequest(1);
        r->setHost(L"127.0.0.1");
        r->setPort(camera.port());
        r->setPath(path);
        ASSERT_TRUE(task->post(r));
    }
    ASSERT_TRUE(camera.waitForRequests(2, 10000)); // the second request now stalls, the third waits
    EXPECT_EQ(CountedRequest::alive.load(), 2);
    EXPECT_TRUE(task->stopAndDelete());
    task = nullptr;
    EXPECT_EQ(CountedRequest::alive.load(), 0);
}

} // namespace
