// Feeds the VST host's readers of outside settings (the saved state after its path,
// program files, bank files) against a fake plug-in that aborts on anything a real
// one could not survive: a parameter or program out of range, a name without its end,
// chunk bytes that are not there.
//
// The first byte picks the reader (state, program, bank) and the fake's shape (programs,
// parameters, chunks). With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes valid
// input of each kind there, as a starting corpus.
#include <cstdint>
#include <fstream>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vst/Vst.h"
#include "vsthost/ProgramFiles.h"

namespace {

constexpr int kPrograms = 3;
constexpr int kParams = 4;

struct Fake {
    vst::AEffect effect{};
    int program = 0;
    float values[kPrograms][kParams] = {};
};

intptr_t Dispatcher(vst::AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float) {
    Fake* f = static_cast<Fake*>(e->object);
    switch (op) {
    case vst::effSetProgram:
        if (value < 0 || value >= e->numPrograms) std::abort();
        f->program = static_cast<int>(value);
        return 0;
    case vst::effGetProgram:
        return f->program;
    case vst::effSetProgramName:
        if (!ptr || !std::memchr(ptr, 0, 512)) std::abort();
        return 0;
    case vst::effGetProgramName:
        std::strcpy(static_cast<char*>(ptr), "Fuzz");
        return 0;
    case vst::effSetChunk: {
        if (value < 0 || (value > 0 && !ptr)) std::abort();
        // Every byte handed over must be readable.
        const auto* bytes = static_cast<const volatile uint8_t*>(ptr);
        unsigned sum = 0;
        for (intptr_t i = 0; i < value; ++i) sum += bytes[i];
        return sum == 0xFFFFFFFFu;
    }
    default:
        return 0;
    }
}

void SetParameter(vst::AEffect* e, int32_t index, float value) {
    if (index < 0 || index >= e->numParams) std::abort();
    static_cast<Fake*>(e->object)->values[static_cast<Fake*>(e->object)->program][index] = value;
}

float GetParameter(vst::AEffect* e, int32_t index) {
    if (index < 0 || index >= e->numParams) std::abort();
    return static_cast<Fake*>(e->object)->values[static_cast<Fake*>(e->object)->program][index];
}

void Shape(Fake& fake, uint8_t mode) {
    vst::AEffect& e = fake.effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = &Dispatcher;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.object = &fake;
    e.uniqueID = 0x46757A7A;  // 'Fuzz'
    e.numPrograms = (mode & 0x10) ? 0 : kPrograms;
    e.numParams = (mode & 0x20) ? 0 : kParams;
    if (mode & 0x40) e.flags |= vst::effFlagsProgramChunks;
}

void WriteSeeds(const std::string& folder) {
    for (uint8_t mode : {0x00, 0x01, 0x02, 0x10, 0x12, 0x20}) {
        Fake fake;
        Shape(fake, mode);
        for (int p = 0; p < kPrograms; ++p)
            for (int i = 0; i < kParams; ++i) fake.values[p][i] = 0.1f * static_cast<float>(p + i);
        plugwell::Bytes bytes = mode % 3 == 0   ? plugwell::BuildStateBody(&fake.effect)
                                : mode % 3 == 1 ? plugwell::BuildProgramFile(&fake.effect)
                                                : plugwell::BuildBankFile(&fake.effect);
        std::ofstream out(folder + "/vst-seed-" + std::to_string(mode), std::ios::binary);
        out.put(static_cast<char>(mode));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fake fake;
    vst::AEffect& e = fake.effect;
    const uint8_t mode = data[0];
    Shape(fake, mode);
    // A copy of exactly the bytes given, so reading past them is caught.
    std::vector<uint8_t> input(data + 1, data + size);
    const uint8_t* p = input.empty() ? nullptr : input.data();
    uint8_t none = 0;
    if (!p) p = &none;
    switch (mode % 3) {
    case 0:
        plugwell::ApplyStateBody(&e, p, input.size());
        break;
    case 1:
        plugwell::ApplyProgramFile(&e, p, input.size());
        break;
    default:
        plugwell::ApplyBankFile(&e, p, input.size());
        break;
    }
    return 0;
}
