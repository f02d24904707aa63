// Waits, on the wall clock and for at most a bound, for the image loader's thread to finish what it was
// given. A test that does so before each pass of the main loop has every image arrive at the same frame
// however loaded the machine is: a loaded machine's loader is late by frames, not by a fixed time.
#pragma once

#include <chrono>
#include <thread>

#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"

namespace qv_app_test {

// How long one wait lasts at most: a loader that is stuck fails the test by its own checks, not here.
inline constexpr int kImageLoaderWaitMs = 30000;

inline void WaitForImageLoader(int maxWaitMs = kImageLoaderWaitMs) {
    for (int waited = 0; waited < maxWaitMs && qv_AsyncImageLoader_IsBusy(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qv_app_test
