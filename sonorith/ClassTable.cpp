#include "sonorith/ClassTable.h"

#include <utility>

#include "common/engine/Engine.h"
#include "sonorith/core/EditJournal.h"
#include "sonorith/core/StorageFile.h"

namespace sonorith {
namespace {
std::vector<ComClassInfo>& Table() {
    static std::vector<ComClassInfo> table;
    return table;
}
std::vector<std::pair<HRESULT (*)(), HRESULT (*)()>>& Hooks() {
    static std::vector<std::pair<HRESULT (*)(), HRESULT (*)()>> hooks;
    return hooks;
}
}  // namespace

const std::vector<ComClassInfo>& Classes() { return Table(); }

ClassRegistration::ClassRegistration(const ComClassInfo& info) { Table().push_back(info); }
ClassRegistration::ClassRegistration(const std::vector<ComClassInfo>& infos) {
    Table().insert(Table().end(), infos.begin(), infos.end());
}

RegistryHook::RegistryHook(HRESULT (*registerFn)(), HRESULT (*unregisterFn)()) {
    Hooks().emplace_back(registerFn, unregisterFn);
}

HRESULT RunRegisterHooks() {
    for (auto& [reg, unreg] : Hooks())
        if (reg) {
            if (HRESULT hr = reg(); FAILED(hr)) return hr;
        }
    return S_OK;
}

HRESULT RunUnregisterHooks() {
    HRESULT result = S_OK;
    for (auto& [reg, unreg] : Hooks())
        if (unreg) {
            if (HRESULT hr = unreg(); FAILED(hr)) result = hr;
        }
    return result;
}
}  // namespace sonorith

COM_LIBRARY_EXPORTS(sonorith::Classes, &sonorith::RunRegisterHooks, &sonorith::RunUnregisterHooks)

extern "C" void SonorithRegisterStaticClasses() {
    for (const ComClassInfo& c : sonorith::Classes()) RegisterStaticClass(c.clsid, c.creator);
}

extern "C" HRESULT SonorithShutdown() {
    sonorith::ShutdownEditJournals();
    return sonorith::ShutdownStorageFiles();
}

extern "C" HRESULT SonorithEndSession() {
    return sonorith::ShutdownStorageFilesExcept(sonorith::KeepChangedEditJournals());
}
