#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "tools/testsupport/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::com;

// {0E2F2C1D-5A7B-4C3E-9D10-6F2B8A4C7E11}
constexpr IID events{0x0E2F2C1D, 0x5A7B, 0x4C3E, {0x9D, 0x10, 0x6F, 0x2B, 0x8A, 0x4C, 0x7E, 0x11}};

class Source : public ComObject<IConnectionPointContainer> {
public:
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** found) override
    {
        return point.offerFor(iid, found);
    }

    ConnectionPoint point{*this, events};
};

struct Call {
    std::string sink;
    DISPID id;
    int32_t number;
    std::wstring text;
    const wchar_t* textPointer;
};

// Records each call; runs action (when set) during the call.
class Sink : public ComObject<IDispatch> {
public:
    Sink(std::string name, std::vector<Call>& log, bool answersEvents = true)
        : name_(std::move(name)), log_(log), answersEvents_(answersEvents)
    {
    }

    HRESULT GetIDsOfNames(const wchar_t* const*, uint32_t, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT*, uint32_t*) override
    {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(params->cArgs, 2u);
        {
            std::lock_guard guard(lock_);
            log_.push_back({name_, id, params->rgvarg[1].lVal,
                            std::wstring(bstrText(params->rgvarg[0].bstrVal)), params->rgvarg[0].bstrVal});
        }
        if (action) {
            action();
        }
        return E_FAIL; // ignored by the firing side
    }

    std::function<void()> action;

protected:
    void* findInterface(const IID& iid) override
    {
        if (iid == events && answersEvents_) {
            return static_cast<IDispatch*>(this);
        }
        return ComObject::findInterface(iid);
    }

private:
    static inline std::mutex lock_;
    std::string name_;
    std::vector<Call>& log_;
    bool answersEvents_;
};

// The references held on object besides the caller's own.
uint32_t referencesOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

class Events : public ::testing::Test {
protected:
    uint32_t advise(Sink* sink)
    {
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        return cookie;
    }

    std::vector<Call> log;
    ComPtr<Source> source{new Source};
    ComPtr<IConnectionPoint> point;
    ComPtr<Sink> a{new Sink("a", log)}, b{new Sink("b", log)}, c{new Sink("c", log)};

    void SetUp() override { ASSERT_EQ(source->FindConnectionPoint(events, point.put()), S_OK); }
};

TEST_F(Events, EachSinkIsCalledOnceInConnectionOrderWithItsOwnTexts)
{
    const uint32_t cookies[] = {advise(c.get()), advise(a.get()), advise(b.get())};
    EXPECT_NE(cookies[0], cookies[1]);
    EXPECT_NE(cookies[1], cookies[2]);
    const Variant text(L"camera event");
    ASSERT_EQ(source->point.fire(0xFF0003, Variant(5), text), S_OK);
    ASSERT_EQ(log.size(), 3u);
    const char* order[] = {"c", "a", "b"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].sink, order[i]);
        EXPECT_EQ(log[i].id, 0xFF0003);
        EXPECT_EQ(log[i].number, 5);
        EXPECT_EQ(log[i].text, L"camera event");
        EXPECT_NE(log[i].textPointer, text.bstrVal);
    }
    for (const uint32_t cookie : cookies) {
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
    }
    EXPECT_EQ(point->Unadvise(cookies[0]), CONNECT_E_NOCONNECTION);
    for (Sink* sink : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(referencesOf(sink), 1u);
    }
}

TEST_F(Events, ASinkDisconnectedDuringDeliveryIsSkippedAndOneConnectedMeanwhileWaits)
{
    advise(a.get());
    const uint32_t cookieB = advise(b.get());
    advise(c.get());
    ComPtr<Sink> late{new Sink("late", log)};
    a->action = [&] {
        EXPECT_EQ(point->Unadvise(cookieB), S_OK);
        advise(late.get());
    };
    ASSERT_EQ(source->point.fire(1, Variant(1), Variant(L"first")), S_OK);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sink, "a");
    EXPECT_EQ(log[1].sink, "c");
    EXPECT_EQ(referencesOf(b.get()), 1u);

    a->action = nullptr;
    log.clear();
    ASSERT_EQ(source->point.fire(1, Variant(2), Variant(L"second")), S_OK);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].sink, "a");
    EXPECT_EQ(log[1].sink, "c");
    EXPECT_EQ(log[2].sink, "late");
}

TEST_F(Events, RefusedSinksAndArgumentsCallNobody)
{
    ComPtr<Sink> deaf{new Sink("deaf", log, false)};
    uint32_t cookie = 7;
    EXPECT_EQ(point->Advise(deaf.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(referencesOf(deaf.get()), 1u);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, none.put()), CONNECT_E_NOCONNECTION);

    advise(a.get());
    Variant unmade(L"x");
    VariantClear(&unmade);
    unmade.vt = VT_ERROR;
    unmade.scode = E_OUTOFMEMORY;
    EXPECT_EQ(source->point.fire(1, Variant(1), unmade), E_OUTOFMEMORY);
    EXPECT_TRUE(log.empty());
}

TEST_F(Events, TheContainerReleasesItsSinksAndThePointSharesItsReferences)
{
    advise(a.get());
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(point->GetConnectionPointContainer(&container), S_OK);
    EXPECT_EQ(container, static_cast<IConnectionPointContainer*>(source.get()));
    container->Release();
    point.reset();
    source.reset(); // the last reference: the point goes with its owner
    EXPECT_EQ(referencesOf(a.get()), 1u);
}

TEST_F(Events, FiringFromThreadsWhileSinksComeAndGo)
{
    // Sinks connected before a leave one by one while events are being delivered, some from this
    // thread, some from the sink connected right before a while it is being called; a stays throughout.
    std::mutex leavingLock;
    std::vector<ComPtr<Sink>> leaving;
    std::vector<uint32_t> leavingCookies;
    const auto leaveOne = [&] {
        std::lock_guard guard(leavingLock);
        if (!leavingCookies.empty()) {
            EXPECT_EQ(point->Unadvise(leavingCookies.back()), S_OK);
            leavingCookies.pop_back();
        }
    };
    for (int i = 0; i < 20; ++i) {
        leaving.emplace_back(new Sink("leaving", log));
        leavingCookies.push_back(advise(leaving.back().get()));
    }
    ComPtr<Sink> remover{new Sink("remover", log)};
    remover->action = leaveOne;
    const uint32_t removerCookie = advise(remover.get());
    advise(a.get());
    std::atomic<bool> stop{false};
    std::atomic<int> fired{0};
    std::vector<std::thread> firing;
    for (int i = 0; i < 3; ++i) {
        firing.emplace_back([&] {
            while (!stop) {
                source->point.fire(1, Variant(1), Variant(L"busy"));
                ++fired;
            }
        });
    }
    std::vector<ComPtr<Sink>> passed;
    for (int round = 0; round < 300; ++round) {
        ComPtr<Sink> passing{new Sink("passing", log)};
        const uint32_t cookie = advise(passing.get());
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        passed.push_back(passing);
        if (round % 30 == 0) // ten from here, the other ten from the remover
            leaveOne();
    }
    EXPECT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard guard(leavingLock);
        return leavingCookies.empty();
    }));
    stop = true;
    for (std::thread& thread : firing) {
        thread.join();
    }

    // a heard every event once, every call carried its arguments whole, and every reference a
    // firing took was given back.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const Call& call) { return call.sink == "a"; }),
              fired.load());
    for (const Call& call : log) {
        ASSERT_EQ(call.number, 1);
        ASSERT_EQ(call.text, L"busy");
    }
    for (const ComPtr<Sink>& sink : passed) {
        EXPECT_EQ(referencesOf(sink.get()), 1u);
    }
    for (const ComPtr<Sink>& sink : leaving) {
        EXPECT_EQ(referencesOf(sink.get()), 1u);
    }
    EXPECT_EQ(referencesOf(a.get()), 2u) << "ours and the point's";
    EXPECT_EQ(point->Unadvise(removerCookie), S_OK);
    EXPECT_EQ(referencesOf(remover.get()), 1u);
    // Only the sink still connected hears the next event.
    log.clear();
    source->point.fire(1, Variant(2), Variant(L"last"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sink, "a");
}

} // namespace
