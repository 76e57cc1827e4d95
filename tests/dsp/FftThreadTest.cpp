// Plans are shared by the whole process and made on first use: threads that start
// transforms of the same and of different lengths at once must each get a working one.
// Built on its own so the thread sanitizer run needs nothing but the FFT library.
#include "platform/dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

TEST(RealFft, ConcurrentInitAndTransforms) {
    std::vector<std::thread> threads;
    std::vector<float> dc(8), back(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &dc, &back] {
            const int n = 256 << (t % 4);
            dsp::RealFft fft(n);
            std::vector<float> frame(n + 2, 1.0f);
            fft.Forward(frame.data());
            dc[t] = frame[0] / std::sqrt(float(n));
            fft.Inverse(frame.data());
            back[t] = frame[n / 2];
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_NEAR(dc[t], 1.0f, 1e-5) << t;
        EXPECT_NEAR(back[t], 1.0f, 1e-5) << t;
    }
}
