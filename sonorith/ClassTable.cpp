/*
 * Gathers COM class descriptions and pairs of registry hooks into two vectors, filled by static
 * registration objects that other source files declare, and feeds them to the library exports,
 * static class registration and the session entry points. Each vector is a function-local static,
 * so it exists before the first registration object's constructor uses it, whatever order the
 * files are initialized in. Register hooks stop at the first failure, while every unregister hook
 * runs. Ending a session keeps the files of changed journals and open recordings.
 */
#include "sonorith/ClassTable.h"

#include <utility>

#include "common/engine/Engine.h"
#include "sonorith/core/EditJournal.h"
#include "sonorith/core/StorageFile.h"
#include "sonorith/core/StoreWriter.h"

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

// Runs while the declaring file's static objects are initialized, so the order of entries across
// files is unspecified.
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
            // The first failing hook's code is returned and later hooks do not run.
            if (HRESULT hr = reg(); FAILED(hr)) return hr;
        }
    return S_OK;
}

HRESULT RunUnregisterHooks() {
    HRESULT result = S_OK;
    for (auto& [reg, unreg] : Hooks())
        if (unreg) {
            // A failure does not stop the loop, so every hook runs and the last failure is
            // returned; for example S_OK, E_FAIL, S_OK gives E_FAIL.
            if (HRESULT hr = unreg(); FAILED(hr)) result = hr;
        }
    return result;
}
}  // namespace sonorith

COM_LIBRARY_EXPORTS(sonorith::Classes, &sonorith::RunRegisterHooks, &sonorith::RunUnregisterHooks)

extern "C" void SonorithRegisterStaticClasses() {
    // Registers every table entry, including those added whole by class lists, with the engine's
    // static class table.
    for (const ComClassInfo& c : sonorith::Classes()) RegisterStaticClass(c.clsid, c.creator);
}

extern "C" HRESULT SonorithShutdown() {
    sonorith::ShutdownEditJournals();
    return sonorith::ShutdownStorageFiles();
}

extern "C" HRESULT SonorithSaveSession() {
    // The paths that KeepOpenRecordings returns are dropped here, and the result is S_OK whatever
    // happened.
    sonorith::SyncEditJournals();
    sonorith::StoreWriter::KeepOpenRecordings();  // their frames so far reach the disk
    return S_OK;
}

extern "C" HRESULT SonorithEndSession() {
    std::vector<std::string> keep = sonorith::KeepChangedEditJournals();
    // A recording in progress stays as a crash leaves it, for the next start to offer.
    const std::vector<std::string> recordings = sonorith::StoreWriter::KeepOpenRecordings();
    keep.insert(keep.end(), recordings.begin(), recordings.end());
    // Storage files named in keep, from journals and from recordings, stay in place and the rest
    // are shut down.
    return sonorith::ShutdownStorageFilesExcept(keep);
}
