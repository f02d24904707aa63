// What the whole-game tests drive the application with: passes of its main loop until a condition holds.
#pragma once

#include "game/app/CRustpail.h"

namespace qv_app_test {

// Far more passes than any run of the sample needs: a condition that never comes fails instead of hanging.
inline constexpr int kMaxMainLoopPasses = 50000000;

// Runs main-loop passes until the condition holds (true), the game ends (the condition then) or the passes
// run out (false).
template <class Condition>
bool PassUntil(CRustpail& application, const Condition& condition) {
    for (int pass = 0; pass < kMaxMainLoopPasses; ++pass) {
        if (condition()) return true;
        if (!application.NextMainLoopPass()) return condition();
    }
    return false;
}

}  // namespace qv_app_test
