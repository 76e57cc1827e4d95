// Effect-chain files on arbitrary bytes: both readers, with the engine's effects
// registered so that well-formed records create and load real effects. Questions about
// library paths are declined (the built-in prompt answers none).
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes chains there: ".qfc" files
// as the chain saves them (empty; three effects, one disabled), and a "Generic Data
// File" (no writer of its own any more) with a built-in effect's saved state and a VST path.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "platform/com/Stream.h"
#include "processing/TransformChain.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void PutUtf16(Bytes& out, const std::string& ascii) {
    for (char c : ascii) Put(out, std::uint8_t(c), 2);
}

// A Generic Data File field: tag, length, bytes.
void Field(Bytes& out, std::uint16_t tag, const Bytes& value) {
    Put(out, tag, 2);
    Put(out, value.size(), 4);
    out.insert(out.end(), value.begin(), value.end());
}

Bytes GenericDataFile(const CLSID& clsid, const Bytes& state) {
    Bytes out;
    for (char c : std::string("Generic Data File")) out.push_back(std::uint8_t(c));
    out.push_back(0);
    Put(out, 1000, 4);
    const GUID format = MakeGuid("{06851165-C192-4185-9599-0046A876D82B}");
    Put(out, format.Data1, 4);
    Put(out, format.Data2, 2);
    Put(out, format.Data3, 2);
    out.insert(out.end(), format.Data4, format.Data4 + 8);
    Put(out, 2, 4);
    Bytes text;
    PutUtf16(text, GuidToString(clsid));
    Put(out, 3, 2);  // built-in effect: kind, class, state
    Field(out, 1, {3});
    Field(out, 4, text);
    Field(out, 6, state);
    Bytes path;
    PutUtf16(path, "$INSTALLDIR/vst/plugin.so");
    Put(out, 2, 2);  // VST plug-in: kind, path
    Field(out, 1, {1});
    Field(out, 3, path);
    return out;
}

void WriteSeeds(const std::string& folder) {
    CTransformChain empty;
    empty.Save(folder + "/empty.qfc");
    CTransformChain chain;
    for (const CLSID& clsid : {CLSID_Echo, CLSID_Equalizer, CLSID_Volume}) {
        chain.AddTail(std::make_unique<CTransformInfo>(nullptr, clsid));
        chain.GetAt(chain.GetCount() - 1)->m_nEnabled = clsid != CLSID_Equalizer;
    }
    chain.Save(folder + "/three.qfc");
    std::vector<BYTE> state;
    CComPtr<IStream> stream;
    if (chain.GetAt(2)->HasEffect() && SUCCEEDED(CreateMemoryStream(&stream)) &&
        SUCCEEDED(chain.GetAt(2)->m_pEffect->Save(stream)))
        GetMemoryStreamData(stream, &state);
    const Bytes gdf = GenericDataFile(CLSID_Volume, Bytes(state.begin(), state.end()));
    std::ofstream(folder + "/volume.gdf", std::ios::binary).write(reinterpret_cast<const char*>(gdf.data()), std::streamsize(gdf.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SonorithRegisterStaticClasses();
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTransformChain chain;
    if (chain.LoadFromBytes(std::vector<std::uint8_t>(data, data + size)))
        for (std::size_t i = 0; i < chain.GetCount(); ++i) chain.GetAt(i)->GetName();
    return 0;
}
