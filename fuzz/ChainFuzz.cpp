// Effect-chain files on arbitrary bytes: both readers, with the engine's effects
// registered so that well-formed records create and load real effects. Questions about
// library paths are declined (the built-in prompt answers none).
#include <cstdint>
#include <vector>

#include "common/engine/Engine.h"
#include "processing/TransformChain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (SonorithRegisterStaticClasses(), true);
    (void)registered;
    CTransformChain chain;
    if (chain.LoadFromBytes(std::vector<std::uint8_t>(data, data + size)))
        for (std::size_t i = 0; i < chain.GetCount(); ++i) chain.GetAt(i)->GetName();
    return 0;
}
