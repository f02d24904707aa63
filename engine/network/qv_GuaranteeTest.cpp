/*
 * Sends numbered test messages in a chain and checks on the receiving side that no number arrives
 * twice. Starting a test queues number 0, and each delivery queues the next until the wanted count
 * is reached. Sender and receiver share one static record, and the handlers must be installed
 * before a test starts or the chain does not advance.
 */
#include "engine/network/qv_Guarantee.h"

#include "engine/system/console/qv_ConsolePrint.h"

#include <bitset>

namespace {

constexpr int kQvTestType = 19;  // "Guarantee Test"
constexpr std::uint32_t kQvRemembered = 800;
constexpr int kQvReportEvery = 100;

struct GuaranteeTest {
    int wanted = 0;
    int sent = 0;
    std::uint8_t mode = 0;
    qvNetMember* member = nullptr;
    std::bitset<kQvRemembered> seen;
    int received = 0;
    int duplicates = 0;
};

GuaranteeTest& Test() {
    static GuaranteeTest test;
    return test;
}

std::uint32_t CounterOf(const std::uint8_t* header) {
    return static_cast<std::uint32_t>(header[4]) | (static_cast<std::uint32_t>(header[5]) << 8) |
           (static_cast<std::uint32_t>(header[6]) << 16) | (static_cast<std::uint32_t>(header[7]) << 24);
}

int SendNext() {
    GuaranteeTest& t = Test();
    qvNetMessageRequest r;
    r.typeWord = kQvTestType;
    r.mode = t.mode;
    r.target = t.member;
    const int result = qv_NetMessage_Reserve(&r);
    if (result != 0) return result;
    // The number is taken only after the reservation succeeds, so a failed send leaves no gap in
    // the sequence.
    const auto n = static_cast<std::uint32_t>(t.sent++);
    for (int i = 0; i < 4; ++i) r.header[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return 0;
}

int TestReceived(qvNetDelivery* d) {
    if (d->size < 8) return 0;
    GuaranteeTest& t = Test();
    const std::uint32_t n = CounterOf(d->header);
    // Numbers from 800 up have no bit in the set, so they are counted below without a duplicate
    // check.
    if (n < kQvRemembered) {
        if (t.seen[n]) {
            ++t.duplicates;
            qv_Console_Printf("GT Duplicate %u\n", n);
            return 0;
        }
        t.seen[n] = true;
        qv_Console_Printf("GT Rec %u\n", n);
    }
    if (++t.received % kQvReportEvery == 0) {
        qv_Console_Printf("GT Received %d with %d duplicates\n", t.received, t.duplicates);
    }
    return 0;
}

void TestDelivered(qvNetDelivery* d) {
    GuaranteeTest& t = Test();
    qv_Console_Printf("GT Done %u\n", CounterOf(d->header));
    // With wanted 3, the deliveries of 0 and 1 queue 1 and 2; the delivery of 2 finds sent at 3
    // and stops.
    if (t.sent < t.wanted) SendNext();
}

void TestFailed(qvNetDelivery* d) { qv_Console_Printf("GT Failed %u\n", CounterOf(d->header)); }

}  // namespace

void qv_Guarantee_InstallTestHandlers() {
    qvNetMessageTypeDesc desc;
    // The existing descriptor is read first so that its other fields are written back unchanged.
    if (qv_NetMessage_GetTypeDesc(kQvTestType, &desc) != 0) return;
    desc.receive = TestReceived;
    desc.delivered = TestDelivered;
    desc.failed = TestFailed;
    qv_NetMessage_SetTypeDesc(kQvTestType, &desc);
}

int qv_Guarantee_StartTest(int count, std::uint8_t mode, qvNetMember* member) {
    GuaranteeTest& t = Test();
    t.wanted = count;
    t.sent = 0;
    t.mode = mode;
    t.member = member;
    return count > 0 ? SendNext() : 0;
}
