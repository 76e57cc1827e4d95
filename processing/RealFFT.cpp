/*
 * Prepares and releases a power-of-two real FFT and reports its order, recounted from the stored
 * size.
 */
#include "processing/RealFFT.h"

void CRealFFT::Init(int n) {
    if (ready) Release();
    int m = 0;
    // Counts halvings: n = 1000 gives m = 9 and size 512, while n below 2 leaves the object
    // released.
    for (int k = n; k >= 2; k /= 2) ++m;
    if (m == 0) return;
    ready = setup.Init(1 << m);
    size = ready ? (1 << m) : 0;
}

void CRealFFT::Release() {
    setup.Release();
    ready = false;
    size = 0;
}

int CRealFFT::Order() const {
    int m = 0;
    for (int k = size; k >= 2; k /= 2) ++m;
    return ready ? m : 0;
}
