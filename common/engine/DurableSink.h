// Which runs of a sink must outlive a crash of the machine, not only of the program.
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
