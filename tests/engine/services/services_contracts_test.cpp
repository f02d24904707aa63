// The services' rules at their entry points: a metric's fields fit its packed type word, and a datagram's
// length fits its header; a broken rule stops a checking build (each in a child of its own).
#include <gtest/gtest.h>

#include "engine/services/metrics/qv_Metric.h"
#include "engine/services/qv_GogTransport.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>
#include <vector>

namespace {

TEST(ServicesContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    using QV::Metrics::Metric;
    qv_test::ExpectEachFatalError({
        {"a mode past the last", [] { Metric().SetInt(QV::Metrics::kModeCount, 1, 0, 0, nullptr); },
         "one of the collector's modes"},
        {"an id wider than 24 bits", [] { Metric().SetFloat(QV::Metrics::kModeReplace, 0x1000000u, 1.0f, nullptr); },
         "24 bits"},
        {"a datagram longer than its header can say",
         [] {
             std::vector<std::uint8_t> datagram(0x10002u + 1u);
             (void)QV::PlatformDependentServices::SendToRecipients(datagram.data(),
                                                                   static_cast<std::uint32_t>(datagram.size()), nullptr, 0);
         },
         "16-bit header"},
    });
    Metric m;
    m.SetInt(QV::Metrics::kModeMax, 0xFFFFFFu, 7, 0, nullptr);
    EXPECT_FALSE(m.IsEmpty()) << "the widest id and the last mode are in their fields";
}

}  // namespace
