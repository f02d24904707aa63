// What the audio library asserts of the emitters and channels its callers hand it: each call names one.
// Each broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(AudioContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a free slot asked of no emitter", [] { (void)qv_AudioEmitter_FindFreeSlot(nullptr); }, "an emitter to work on"},
        {"no emitter placed", [] { qv_AudioEmitter_SetPosition(nullptr, {0.0f, 0.0f, 0.0f}); }, "an emitter to work on"},
        {"no channel stopped", [] { qv_SoundChannel_Stop(nullptr); }, "a channel to work on"},
    });
}

}  // namespace
