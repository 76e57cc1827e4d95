/*
 * Receives audio handed over by other processes through a local socket and hands it to the
 * user-interface thread. StartHandOverChannel gives the server two callbacks. ParsePayload runs on
 * the listener thread and unmarshals the wave from the request's bytes. DeliverToUi posts the
 * request and that wave to the user-interface thread, where RouteHandOver offers it to the
 * registered targets and then to MainFrameHandOver, and the result goes to the answer callback.
 * One static Channel holds the server, the targets and the idle limit, all under its mutex.
 */
#include "services/HandOver.h"

#include <map>
#include <memory>
#include <mutex>

#include "common/engine/WaveMarshal.h"
#include "platform/ui/App.h"
#include "platform/ui/UiHost.h"
#include "services/AppServices.h"

namespace {

// The payload of a request as a read-only stream of exactly n bytes, read from the
// socket as the unmarshalling asks for it.
class PayloadStream final : public ComObject<PayloadStream, IStream> {
public:
    PayloadStream(win::HandOverReader& reader, std::uint64_t size) : reader_(reader), size_(size) {}
    // Reads at most the bytes left in the payload, so the unmarshaller cannot read past it; with
    // nothing left it reports S_FALSE and zero bytes. For example, with size 100 and position 96,
    // a 16-byte request reads 4.
    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (read) *read = 0;
        const std::uint64_t n = std::min<std::uint64_t>(bytes, size_ - position_);
        if (n == 0) return S_FALSE;
        if (!reader_.Read(buffer, std::size_t(n))) return STG_E_READFAULT;
        position_ += n;
        if (read) *read = ULONG(n);
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        // It only tells where it is; a socket goes one way.
        if (move != 0 || origin != STREAM_SEEK_CUR) return STG_E_INVALIDFUNCTION;
        if (newPosition) *newPosition = position_;
        return S_OK;
    }
    HRESULT SetSize(ULONGLONG) override { return STG_E_INVALIDFUNCTION; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    // Only the size is reported; every other field stays zero.
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return E_POINTER;
        *stat = STATSTG{};
        stat->cbSize = size_;
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    win::HandOverReader& reader_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// State of the single channel; every field is used under mutex. idleLimit is kept here so that a
// server started later gets the last value set.
struct Channel {
    std::mutex mutex;
    std::unique_ptr<win::HandOverServer> server;
    std::map<int, HandOverTarget> targets;
    int nextCookie = 1;
    std::chrono::milliseconds idleLimit{10000};
};

Channel& TheChannel() {
    static Channel channel;
    return channel;
}

// On the listener thread: only the audio of a wParam 1 request is read; it is audio by
// value, whatever the sender puts into it.
std::optional<std::shared_ptr<void>> ParsePayload(const win::HandOverRequest& request, win::HandOverReader& reader) {
    // An empty pointer inside the optional means a request without audio; nullopt means the
    // payload could not be unmarshalled.
    if (request.wParam != 1) return std::shared_ptr<void>();
    CComPtr<IWaveMarshal> marshal;
    if (FAILED(::CoCreateInstance(CLSID_WaveMarshal, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&marshal)))) return std::nullopt;
    CComPtr<PayloadStream> stream = MakeComObject<PayloadStream>(reader, reader.Remaining());
    CComPtr<IEditableWave> wave;
    if (FAILED(marshal->Unmarshal(stream, &wave)) || !wave) return std::nullopt;
    // Detach hands the wave's reference to the shared_ptr, whose deleter releases it when the last
    // copy, the one held by the posted task, goes away.
    IEditableWave* raw = wave.Detach();
    return std::shared_ptr<void>(raw, [](void* p) { static_cast<IEditableWave*>(p)->Release(); });
}

void DeliverToUi(const win::HandOverRequest& request, std::shared_ptr<void> payload,
                 std::function<void(std::int32_t)> answer) {
    // Capturing the payload keeps the wave alive until the posted task has run and been destroyed.
    // The handler's LRESULT is narrowed to 32 bits for the answer.
    GetUiHost().Post([request, payload = std::move(payload), answer = std::move(answer)] {
        answer(std::int32_t(RouteHandOver(request, static_cast<IEditableWave*>(payload.get()))));
    });
}

}  // namespace

bool StartHandOverChannel(bool primary) {
    // A running channel is stopped first, so calling this again replaces it.
    StopHandOverChannel();
    const std::string folder = win::HandOverFolder();
    if (folder.empty()) return false;
    auto server = std::make_unique<win::HandOverServer>();
    {
        std::lock_guard lock(TheChannel().mutex);
        server->SetIdleLimit(TheChannel().idleLimit);
    }
    // The server is published only after Start succeeds, so HandOverChannelPath stays empty when
    // listening failed.
    if (!server->Start(folder, win::HandOverSocketName(primary), &ParsePayload, &DeliverToUi)) return false;
    std::lock_guard lock(TheChannel().mutex);
    TheChannel().server = std::move(server);
    return true;
}

void StopHandOverChannel() {
    std::unique_ptr<win::HandOverServer> server;
    {
        std::lock_guard lock(TheChannel().mutex);
        server = std::move(TheChannel().server);
    }
    // Outside the lock: the listener may be waiting for the user-interface thread.
    if (server) server->Stop();
}

void SetHandOverIdleLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(TheChannel().mutex);
    TheChannel().idleLimit = limit;
    // A running server gets the new limit at once; the stored copy serves later starts.
    if (TheChannel().server) TheChannel().server->SetIdleLimit(limit);
}

std::string HandOverChannelPath() {
    std::lock_guard lock(TheChannel().mutex);
    return TheChannel().server ? TheChannel().server->Path() : std::string();
}

int AddHandOverTarget(HandOverTarget target) {
    std::lock_guard lock(TheChannel().mutex);
    // Cookies start at 1 and only grow, so a removed cookie is not handed out again, and erasing
    // an unknown one does nothing.
    const int cookie = TheChannel().nextCookie++;
    TheChannel().targets[cookie] = std::move(target);
    return cookie;
}

void RemoveHandOverTarget(int cookie) {
    std::lock_guard lock(TheChannel().mutex);
    TheChannel().targets.erase(cookie);
}

LRESULT RouteHandOver(const win::HandOverRequest& request, IEditableWave* wave) {
    std::vector<HandOverTarget> targets;
    {
        std::lock_guard lock(TheChannel().mutex);
        // The targets are copied and then called without the lock, so a target may add or remove
        // targets without deadlocking on this non-recursive mutex. The map keeps cookie order, so
        // the earliest added target is asked first.
        for (auto& [cookie, target] : TheChannel().targets) targets.push_back(target);
    }
    for (const HandOverTarget& target : targets)
        if (std::optional<LRESULT> result = target(request, wave)) return *result;
    return MainFrameHandOver(request, wave);
}

LRESULT MainFrameHandOver(const win::HandOverRequest& request, IEditableWave* wave) {
    // A wave is opened only for wParam 1 with a wave, app services and a main window;
    // kHandOverAnswer is returned in every case.
    if (request.wParam == 1 && wave)
        if (IAppServices* app = GetAppServices(); app && AfxGetApp()->m_pMainWnd)
            app->OpenAudioData(std::string(), nullptr, wave, request.channelMask);
    return win::kHandOverAnswer;
}
