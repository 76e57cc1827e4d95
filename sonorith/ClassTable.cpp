#include "sonorith/ClassTable.h"

#include "common/engine/Engine.h"
#include "sonorith/core/StorageFile.h"

namespace sonorith {
namespace {
std::vector<ComClassInfo>& Table() {
    static std::vector<ComClassInfo> table;
    return table;
}
}  // namespace

const std::vector<ComClassInfo>& Classes() { return Table(); }

ClassRegistration::ClassRegistration(const ComClassInfo& info) { Table().push_back(info); }
}  // namespace sonorith

COM_LIBRARY_EXPORTS(sonorith::Classes, nullptr, nullptr)

extern "C" void SonorithRegisterStaticClasses() {
    for (const ComClassInfo& c : sonorith::Classes()) RegisterStaticClass(c.clsid, c.creator);
}

extern "C" HRESULT SonorithShutdown() { return sonorith::ShutdownStorageFiles(); }
