// Which runs of a sink must outlive a crash of the machine, not only of the program, and
// what a storage's files are for when a crash leaves them behind.
#pragma once

#include "common/engine/Wave.h"

// Answered by the wave storage. A durable run (a recording) is synced to the disk about
// once a second. Other runs are left to the system's write-back until an edit journal
// names their audio, which syncs it then.
struct IDurableSink : IUnknown {
    // For the next Open…Close run only.
    virtual HRESULT SetDurable(BOOL durable) = 0;
};
COM_INTERFACE_ID(IDurableSink, "{290F9DDD-275E-48A3-A65E-22E488A1B006}");

// What a storage file holds, written into its header. Crash recovery offers only
// recordings as recordings; a document's audio comes back through the journal that names
// it; scratch (a batch run's or a converter's) is removed without a question.
// STORAGE_PURPOSE_UNMARKED: a file that does not say.
enum : LONG {
    STORAGE_PURPOSE_UNMARKED = 0,
    STORAGE_PURPOSE_DOCUMENT = 1,
    STORAGE_PURPOSE_RECORDING = 2,
    STORAGE_PURPOSE_SCRATCH = 3,
};

// Answered by the wave storage.
struct IStoragePurpose : IUnknown {
    // What the runs that are not durable are for, from the next run on; a storage holds a
    // document's audio until told otherwise, and a durable run is always a recording.
    virtual HRESULT SetPurpose(LONG purpose) = 0;
    // What a leftover audio file says it is for; S_FALSE for a file whose header cannot be read.
    virtual HRESULT GetFilePurpose(BSTR audioPath, LONG* purpose) = 0;
};
COM_INTERFACE_ID(IStoragePurpose, "{97474BFE-452D-4F8F-8B66-BD02802EA96E}");
