// import_process FILE [STAGE]: an engine client as its own process. It links only the
// component layer, finds the engine through the class registry (as the editor does),
// imports FILE into 16-bit storage and ends. STAGE stops early, so a benchmark can
// tell start-up apart from the import:
//   main     returns as soon as main runs (the dynamic loader and static constructors);
//   objects  after the import filter and the storage were created (the engine loaded);
//   open     after the file was opened, before its first sample is read.
// Exit status 0 when every step up to the stage succeeded.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Task.h"
#include "common/engine/Wave.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: import_process FILE [main|objects|open]\n");
        return 2;
    }
    const std::string stage = argc > 2 ? argv[2] : "";
    if (stage == "main") return 0;
    CComPtr<IImportFilter> filter;
    CComPtr<IWaveStorage> storage;
    if (FAILED(filter.CoCreateInstance(CLSID_WaveImport)) || FAILED(storage.CoCreateInstance(CLSID_WaveStorage))) {
        std::fprintf(stderr, "import_process: the engine's classes are not registered\n");
        return 1;
    }
    if (stage == "objects") return 0;
    CComQIPtr<IWaveSink> sink(storage);
    if (!sink || filter->Open(CComBSTR(argv[1]), sink) != S_OK) {
        std::fprintf(stderr, "import_process: %s cannot be opened\n", argv[1]);
        return 1;
    }
    storage->SetSampleFormat(16, 0);
    int status = 0;
    if (stage != "open") {
        CComQIPtr<ICoreTask> task(filter);
        CComQIPtr<ITaskResult> result(filter);
        if (!task || !result || FAILED(task->Start())) return 1;
        VARIANT_BOOL running = VARIANT_TRUE;
        while (task->IsRunning(&running) == S_OK && running == VARIANT_TRUE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        HRESULT hr = E_FAIL;
        result->GetResult(&hr);
        CComPtr<IWaveData> wave;
        LONGLONG frames = 0;
        if (hr != S_OK || storage->GetWave(&wave) != S_OK || wave->GetLength(&frames) != S_OK || frames <= 0) {
            std::fprintf(stderr, "import_process: the import of %s failed\n", argv[1]);
            status = 1;
        }
    }
    filter.Release();
    storage.Release();
    EngineShutdown();
    return status;
}
