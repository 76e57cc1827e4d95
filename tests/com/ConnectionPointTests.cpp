/*
 * Tests a connection-point implementation in which a container object serves one event interface,
 * and sinks built by DispatchSink::Create receive FireEvent calls through IDispatch.
 * ConnectionAdvise and ConnectionUnadvise go through the container's FindConnectionPoint, and each
 * Advise hands out a cookie that Unadvise takes back. The tests cover cookies and COM error codes
 * on refusal, and unadvising from inside a handler while an event is being fired. They also check
 * who keeps sinks alive, that each sink gets its own copy of the arguments, and firing while
 * another thread advises and unadvises.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/Com.h"

// Interface ids are specialisations at global scope, so the interfaces live there too.
struct IPlayerEvents : IDispatch {};
COM_INTERFACE_ID(IPlayerEvents, "{A3C5E7F9-1B2D-4F60-8A9C-0E1F2A3B4C5D}");
struct IOtherEvents : IDispatch {};
COM_INTERFACE_ID(IOtherEvents, "{5D4C3B2A-1F0E-4C9A-8B06-F4D2B1E9C7A3}");

namespace {

// The DISPID passed to FireEvent; the recording sink checks that it arrives unchanged.
constexpr DISPID kPositionChanged = 7;

// An event source with one connection point, the way components declare theirs.
class Player final : public ComObject<Player, IConnectionPointContainer> {
public:
    // The connection point is given this object as its container and the one interface it serves.
    Player() : events_(this, IID_IPlayerEvents) {}
    // A null out pointer gives E_POINTER; otherwise *out is cleared first so every failure leaves
    // it null, any other interface gives CONNECT_E_NOCONNECTION, and the point is returned through
    // QueryInterface, which adds a reference.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IPlayerEvents) return CONNECT_E_NOCONNECTION;
        return events_.QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(out));
    }
    // Gives the tests direct access to FireEvent and HasSinks.
    ConnectionPoint& Events() { return events_; }

private:
    ConnectionPoint events_;
};

// A sink that answers nothing but IUnknown.
class Deaf final : public ComObject<Deaf, IUnknown> {};

struct Received {
    DISPID id = 0;
    std::vector<std::string> args;
};

// Converts each argument to text with VariantChangeType and appends one record per event to a log
// held by shared_ptr, so the test can read the log while the sink holds it.
CComPtr<IDispatch> RecordingSink(std::shared_ptr<std::vector<Received>> log) {
    return DispatchSink::Create(IID_IPlayerEvents, [log](DISPID id, DISPPARAMS* p, VARIANT*) {
        Received r{id, {}};
        // Counts down from cArgs - 1 to 0, so the first argument comes first; with cArgs 0 the
        // test i-- > 0 fails at once, without wrapping.
        for (UINT i = p->cArgs; i-- > 0;) {  // rgvarg holds them last first
            CComVariant text;
            VariantChangeType(&text, &p->rgvarg[i], 0, VT_BSTR);
            r.args.push_back(BstrToUtf8(text.bstrVal));
        }
        log->push_back(r);
        return S_OK;
    });
}

TEST(ConnectionPoint, AdviseFireUnadvise) {
    auto player = MakeComObject<Player>();
    auto log = std::make_shared<std::vector<Received>>();
    CComPtr<IDispatch> sink = RecordingSink(log);

    DWORD cookie = 0;
    ASSERT_TRUE(ConnectionAdvise(player->GetUnknown(), IID_IPlayerEvents, sink, &cookie));
    EXPECT_NE(cookie, 0u);
    EXPECT_TRUE(player->Events().HasSinks());

    player->Events().FireEvent(kPositionChanged, {CComVariant(LONG(44100)), CComVariant("Spur 2"), CComVariant(true)});
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0].id, kPositionChanged);
    // A true VARIANT_BOOL converts to "-1", because VARIANT_TRUE is -1.
    EXPECT_EQ((*log)[0].args, (std::vector<std::string>{"44100", "Spur 2", "-1"}));

    ASSERT_TRUE(ConnectionUnadvise(player->GetUnknown(), IID_IPlayerEvents, cookie));
    EXPECT_FALSE(player->Events().HasSinks());
    player->Events().FireEvent(kPositionChanged, {});
    EXPECT_EQ(log->size(), 1u);
    // A cookie works for one Unadvise only.
    EXPECT_FALSE(ConnectionUnadvise(player->GetUnknown(), IID_IPlayerEvents, cookie)) << "already gone";
}

TEST(ConnectionPoint, RefusalsAndErrors) {
    auto player = MakeComObject<Player>();
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(player->FindConnectionPoint(IID_IPlayerEvents, &point), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID_IPlayerEvents);
    CComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    EXPECT_TRUE(back.IsEqualObject(player->GetUnknown()));

    // Preset to a nonzero value so the next check proves a refused Advise writes 0.
    DWORD cookie = 123;
    auto deaf = MakeComObject<Deaf>();
    EXPECT_EQ(point->Advise(deaf->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    // Neither 0 nor a cookie that was never issued names a connection.
    EXPECT_EQ(point->Unadvise(4711), CONNECT_E_NOCONNECTION);

    // A sink for another interface still connects through IDispatch, as Windows allows.
    CComPtr<IDispatch> other = DispatchSink::Create(IID_IOtherEvents, nullptr);
    EXPECT_EQ(point->Advise(other, &cookie), S_OK);
    DWORD second = 0;
    EXPECT_EQ(point->Advise(other, &second), S_OK);
    // Advising the same sink twice gives two connections with distinct cookies.
    EXPECT_NE(second, cookie);
    // A handler-less sink answers DISP_E_MEMBERNOTFOUND and firing goes on.
    player->Events().FireEvent(1, {CComVariant(LONG(1))});

    // The container has no point for this interface, so the helper fails and writes a cookie of 0.
    EXPECT_FALSE(ConnectionAdvise(player->GetUnknown(), IID_IOtherEvents, other, &cookie));
    EXPECT_EQ(cookie, 0u);
    EXPECT_FALSE(ConnectionAdvise(deaf->GetUnknown(), IID_IPlayerEvents, other, &cookie)) << "no container";
    EXPECT_FALSE(ConnectionAdvise(nullptr, IID_IPlayerEvents, other, &cookie));
}

TEST(ConnectionPoint, HandlersMayUnadviseDuringTheEvent) {
    auto player = MakeComObject<Player>();
    int firstCalls = 0, secondCalls = 0;
    DWORD firstCookie = 0, secondCookie = 0;
    IUnknown* source = player->GetUnknown();
    // The first sink unadvises itself and the second one while being called.
    CComPtr<IDispatch> first = DispatchSink::Create(IID_IPlayerEvents, [&](DISPID, DISPPARAMS*, VARIANT*) {
        ++firstCalls;
        EXPECT_TRUE(ConnectionUnadvise(source, IID_IPlayerEvents, firstCookie));
        EXPECT_TRUE(ConnectionUnadvise(source, IID_IPlayerEvents, secondCookie));
        return S_OK;
    });
    CComPtr<IDispatch> second = DispatchSink::Create(IID_IPlayerEvents, [&](DISPID, DISPPARAMS*, VARIANT*) {
        ++secondCalls;
        return S_OK;
    });
    ASSERT_TRUE(ConnectionAdvise(source, IID_IPlayerEvents, first, &firstCookie));
    ASSERT_TRUE(ConnectionAdvise(source, IID_IPlayerEvents, second, &secondCookie));
    first.Release();  // the connection holds the only reference now
    second.Release();

    player->Events().FireEvent(1, {});
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1) << "the event was sent to the sinks connected when it fired";
    EXPECT_FALSE(player->Events().HasSinks());
    player->Events().FireEvent(1, {});
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
}

TEST(ConnectionPoint, SinkReleasedOnUnadviseAndWithTheSource) {
    // Only the sink's lambda keeps a copy of alive once the test resets its own, so watch expires
    // exactly when the sink is destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    auto player = MakeComObject<Player>();
    DWORD cookie = 0;
    {
        CComPtr<IDispatch> sink =
            DispatchSink::Create(IID_IPlayerEvents, [alive](DISPID, DISPPARAMS*, VARIANT*) { return S_OK; });
        ASSERT_TRUE(ConnectionAdvise(player->GetUnknown(), IID_IPlayerEvents, sink, &cookie));
    }
    alive.reset();
    EXPECT_FALSE(watch.expired()) << "the connection keeps the sink";
    ASSERT_TRUE(ConnectionUnadvise(player->GetUnknown(), IID_IPlayerEvents, cookie));
    EXPECT_TRUE(watch.expired());

    auto kept = std::make_shared<int>(0);
    watch = kept;
    {
        CComPtr<IDispatch> sink =
            DispatchSink::Create(IID_IPlayerEvents, [kept](DISPID, DISPPARAMS*, VARIANT*) { return S_OK; });
        ASSERT_TRUE(ConnectionAdvise(player->GetUnknown(), IID_IPlayerEvents, sink, &cookie));
    }
    kept.reset();
    player.Release();  // the source goes and takes its connections along
    EXPECT_TRUE(watch.expired());
}

TEST(ConnectionPoint, EachSinkGetsItsOwnArguments) {
    auto player = MakeComObject<Player>();
    std::vector<std::string> seen;
    // The handler clears its argument, yet both sinks read "Name", so FireEvent gives each sink
    // its own copy.
    auto handler = [&](DISPID, DISPPARAMS* p, VARIANT*) {
        seen.push_back(BstrToUtf8(p->rgvarg[0].bstrVal));
        VariantClear(&p->rgvarg[0]);  // a careless sink
        return S_OK;
    };
    CComPtr<IDispatch> a = DispatchSink::Create(IID_IPlayerEvents, handler);
    CComPtr<IDispatch> b = DispatchSink::Create(IID_IPlayerEvents, handler);
    DWORD ca, cb;
    ASSERT_TRUE(ConnectionAdvise(player->GetUnknown(), IID_IPlayerEvents, a, &ca));
    ASSERT_TRUE(ConnectionAdvise(player->GetUnknown(), IID_IPlayerEvents, b, &cb));
    player->Events().FireEvent(2, {CComVariant("Name")});
    EXPECT_EQ(seen, (std::vector<std::string>{"Name", "Name"}));
}

TEST(ConnectionPoint, FiringWhileOtherThreadsAdviseAndUnadvise) {
    auto player = MakeComObject<Player>();
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    // Makes 2000 advise and unadvise pairs while the main thread fires until stop is set;
    // afterwards no sink may remain.
    std::thread churn([&] {
        for (int i = 0; i < 2000; ++i) {
            CComPtr<IDispatch> sink = DispatchSink::Create(IID_IPlayerEvents, [&](DISPID, DISPPARAMS*, VARIANT*) {
                ++calls;
                return S_OK;
            });
            DWORD cookie = 0;
            EXPECT_TRUE(ConnectionAdvise(player->GetUnknown(), IID_IPlayerEvents, sink, &cookie));
            EXPECT_TRUE(ConnectionUnadvise(player->GetUnknown(), IID_IPlayerEvents, cookie));
        }
        stop = true;
    });
    while (!stop) player->Events().FireEvent(3, {CComVariant(LONG(1))});
    churn.join();
    EXPECT_FALSE(player->Events().HasSinks());
}

}  // namespace
