// Host migration on the provider double: the state names, the flags' refusals, the time limits, the
// paths of a new host and of a client with scripted peers, and the sender checks.
#include "../net_layer_fixture.h"

#include "engine/network/qv_DataBlock.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_SessionLeave.h"
#include "engine/network/qv_SessionProtocol.h"

#include <string>
#include <vector>

namespace qv_net_test {
namespace {

// Names whichever member the test chooses, once per change.
struct OwnerSource : QV::INetMigrationOwnerSource {
    bool changed = false;
    std::uint64_t owner = 0;
    // Reading the change also clears it, so a call to Name is reported by one update and not again
    // by the next. CurrentOwnerId keeps answering with the id until another member is named.
    bool TakeOwnerChange() override {
        const bool c = changed;
        changed = false;
        return c;
    }
    std::uint64_t CurrentOwnerId() const override { return owner; }
    void Name(const qvNetMember* m) {
        owner = qv_Migration_MemberUserId(*m);
        changed = true;
    }
};

// One message of the sent datagrams, fixed-size types included.
struct Out {
    // The type number alone, with the flag bits of the message's first word masked off, so it
    // compares directly with Type(position).
    int type;
    // Runs from the type word to the end of the counted size, header included and trailers left
    // out. A 60-byte body therefore shows up here as 64 bytes.
    std::vector<std::uint8_t> bytes;
    qvNetAddress to;
};

// Drives the migration state machine by hand: From and StateFrom play the peers, Step moves the
// clock and runs one update, and Sent and States show what left the machine and which states it
// passed.
class MigrationTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
        ASSERT_EQ(qv_Migration_RegisterMessages(), 0);
        qv_Migration_ResetAll();
        qv_Migration_ForgetMigratingHost();
        // All flags go first, so that Allowed is the one flag a test starts with.
        qv_Migration_ClearFlags(~0u);
        qv_Migration_SetFlags(kQvMigrationFlagAllowed);
        // The layer is handed the address of a fixture member, so TearDown must withdraw it before
        // the fixture is destroyed.
        qv_Migration_SetOwnerSource(&owner);
    }
    void TearDown() override {
        qv_Migration_SetOwnerSource(nullptr);
        qv_Migration_ResetAll();
        qv_Migration_ClearFlags(~0u);
        NetLayerTest::TearDown();
    }
    // Positions used below: 0 starts a migration, 2 is the new host's notice, 3 its completion, 4
    // a state report and 5 the heart beat.
    static int Type(int position) { return qv_Migration_TypeNumber(position); }
    // A message from a peer, without a guarantee id (delivered at once).
    void From(int peer, int position, std::vector<std::uint8_t> body = {}, int size = -1) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(Type(position));
        BundleBytes b;
        b.U16(static_cast<std::uint32_t>(Type(position)));
        // Both kinds have a four-byte header. A fixed-size type has two zero bytes after its word;
        // other types carry their whole size, header included, and a zero. A two-byte body gives 4
        // + 2 = 6. The size is written as one byte, so a body may have at most 251 bytes. A size
        // argument of zero or more replaces the computed one.
        if (t->flags & kQvNetTypeFixedSize) b.U16(0);
        else b.U8(static_cast<std::uint32_t>(size < 0 ? 4 + static_cast<int>(body.size()) : size)).U8(0);
        for (std::uint8_t v : body) b.U8(v);
        ProviderDouble::incoming.push_back({Peer(peer), b.Done()});
        qv_DataDist_Receive();
    }
    void StateFrom(int peer, int state) {
        // The state travels as 16 bits, low byte first: 6 becomes 06 00.
        From(peer, 4, {static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(state >> 8)});
    }
    std::vector<Out> Sent() {
        // Flushing first brings out what is still gathering in bundles. As the list is emptied at
        // the end, a call returns just the messages sent since the previous one, and several tests
        // call it only to discard earlier traffic.
        qv_DataDist_Flush(kQvNetFlushEverything);
        std::vector<Out> out;
        for (const SentDatagram& d : ProviderDouble::sent) {
            // Messages begin after the 12-byte bundle header.
            std::size_t at = 12;
            while (at + 2 <= d.bytes.size()) {
                const int word = d.bytes[at] | (d.bytes[at + 1] << 8);
                const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(word & kQvNetWordNumberMask);
                // Without a type description the length is unknown, so the rest of the datagram
                // cannot be walked.
                if (!t) break;
                std::size_t size = t->size;
                if (!(t->flags & kQvNetTypeFixedSize)) {
                    size = (word & kQvNetWordSize16) ? static_cast<std::size_t>(d.bytes[at + 2] | (d.bytes[at + 3] << 8))
                                                     : d.bytes[at + 2];
                }
                // A guaranteed message and a sequenced one each add two bytes behind the message.
                // The size field does not count them, so they have to be stepped over separately;
                // a message with both takes size + 4.
                const std::size_t trailers = ((word & kQvNetWordGuaranteed) ? 2 : 0) + ((word & kQvNetWordSequenced) ? 2 : 0);
                // A size of zero might never move the walk forward, and a size past the end would
                // copy bytes outside the datagram.
                if (size == 0 || at + size + trailers > d.bytes.size()) break;
                out.push_back({word & kQvNetWordNumberMask,
                               std::vector<std::uint8_t>(d.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                         d.bytes.begin() + static_cast<std::ptrdiff_t>(at + size)),
                               d.to});
                at += size + trailers;
            }
        }
        ProviderDouble::sent.clear();
        return out;
    }
    static int Count(const std::vector<Out>& sent, int position) {
        int n = 0;
        for (const Out& o : sent) n += o.type == Type(position);
        return n;
    }
    // The states this machine passed through, from the traces.
    static std::vector<std::string> States() {
        std::vector<std::string> out;
        for (const std::string& line : traces) {
            if (line.rfind("Migration state ", 0) != 0) continue;
            // Takes the last word of the trace without the line's final character. With the last
            // space at s and a length of n, n - s - 1 characters follow it, and one fewer is kept.
            out.push_back(line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2));
        }
        return out;
    }
    void Step(int ms = 16) {
        // The clock moves before the update, so the update already sees the time as passed. Time
        // limits are tested by a step of exactly the limit and then one of 1 ms.
        HandClock::Advance(ms);
        qv_Migration_Update();
    }
    // A client (member 1) of host 0 at peer 3, with another client (member 2) at peer 4.
    void Client() {
        JoinAsMember(3, 1);
        other = AddRemote(4);
        // Discards whatever joining sent, so that later counts start from nothing.
        Sent();
    }

    OwnerSource owner;
    // Member 2 at peer 4; null until Client() has run.
    qvNetMember* other = nullptr;
};

TEST_F(MigrationTest, StateNames) {
    // 14 is the count and still has a name of its own; the first number above it and the negative
    // one share the fallback text.
    const std::pair<int, const char*> cases[] = {
        {0, "QV_MSTATE_NONE"}, {7, "QV_MSTATE_WATING_FOR_MIGRANTS"}, {13, "QV_MSTATE_MIGRATION_FAILED"},
        {14, "QV_MSTATE_COUNT"}, {15, "MSTATE unknown"}, {-1, "MSTATE unknown"},
    };
    for (const auto& [state, name] : cases) EXPECT_STREQ(qv_Migration_StateName(state), name) << state;
}

TEST_F(MigrationTest, OnlyTheCurrentHostCanStartAMigration) {
    Client();
    From(4, 0);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationNone) << "another client";
    From(9, 0);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationNone) << "a stranger";
    // The same message now comes from the host's address and works, which shows that the two
    // refusals above were due to the sender.
    From(3, 0);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationInitiated);
}

TEST_F(MigrationTest, TheFlagsDecideWhetherArbitrationProceeds) {
    struct Case {
        std::uint32_t flags;
        bool secondClient;
        int expected;
    };
    const Case cases[] = {
        {0, true, kQvMigrationError},                                                     // not allowed
        {kQvMigrationFlagAllowed | kQvMigrationFlagNeedTwoCandidates, false, kQvMigrationError},  // one candidate
        {kQvMigrationFlagAllowed | kQvMigrationFlagNeedTwoCandidates, true, kQvMigrationStartMigrating},
        {kQvMigrationFlagAllowed, false, kQvMigrationStartMigrating},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The framework has already run SetUp once, so each case first closes that fixture and
        // opens a new one. The framework's own TearDown then closes the last case.
        TearDown();
        SetUp();
        qv_Migration_ClearFlags(~0u);
        qv_Migration_SetFlags(c.flags);
        JoinAsMember(3, 1);
        // The departing host is no candidate: with host and local member alone there is one, and
        // the client at peer 4 makes two.
        if (c.secondClient) AddRemote(4);
        qv_Migration_Begin();
        Step();
        EXPECT_EQ(qv_Migration_GetState(), c.expected);
        if (c.expected != kQvMigrationError) continue;
        // This one update goes from the error through the failure to none, so the two states in
        // between can be seen only in the traces.
        Step();
        EXPECT_NE(qv_DataDist_GetState(), kQvNetStateInSession) << "a failed migration leaves the session";
        const std::vector<std::string> states = States();
        // Guards the index size() - 2 below.
        ASSERT_GE(states.size(), 3u);
        EXPECT_EQ(states[states.size() - 2], "QV_MSTATE_ERROR_IN_MIGRATION");
        EXPECT_EQ(states.back(), "QV_MSTATE_MIGRATION_FAILED");
        EXPECT_EQ(qv_Migration_GetState(), kQvMigrationNone);
    }
}

TEST_F(MigrationTest, AHostWithADataBlockInFlightRefusesWhenAsked) {
    HostWithLocal();
    qvNetMember* member = AddRemote(4);
    const std::vector<std::uint8_t> block(4000, 7);
    ASSERT_EQ(qv_DataBlock_Send(member, block.data(), static_cast<std::uint32_t>(block.size())), 0);
    // Makes sure the block is still under way; otherwise the checks below would prove nothing.
    ASSERT_TRUE(qv_DataBlock_IsSending());
    // The block alone does not forbid a migration. It counts only once the flag is set, as the
    // second check shows.
    EXPECT_TRUE(qv_Migration_IsAllowed(2));
    qv_Migration_SetFlags(kQvMigrationFlagNoBlocksOnHost);
    EXPECT_FALSE(qv_Migration_IsAllowed(2));
    // The transfer is never completed here, so it is ended by hand.
    qv_DataBlock_Reset();
}

TEST_F(MigrationTest, WithoutAnOwnerChangeStateTwoLastsTenSeconds) {
    qv_Migration_SetOwnerSource(nullptr);
    Client();
    qv_Migration_Begin();
    Step();
    ASSERT_EQ(qv_Migration_GetState(), kQvMigrationStartMigrating);
    // Exactly 10000 ms in the state is still within the limit; the step of 1 ms after it makes
    // 10001 and ends the wait.
    Step(10000);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationStartMigrating);
    Step(1);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationError);
}

TEST_F(MigrationTest, AClientFollowsTheNewHostNamedByTheLobby) {
    Client();
    From(3, 0);
    Step();
    ASSERT_EQ(qv_Migration_GetState(), kQvMigrationStartMigrating);
    // Plays the lobby's announcement. Nothing happens until the next update takes the change from
    // the owner source.
    owner.Name(other);
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForHost);
    EXPECT_EQ(qv_DataDist_GetHostMember(), other);
    // The mask has one bit per member id, and the old host is member 0, hence 1 << 0.
    EXPECT_EQ(qv_Migration_GetFailedHostMask(), 1u << 0) << "the replaced host";

    // Short notices, notices from anyone but the new host, and an early completion are ignored.
    From(4, 2, std::vector<std::uint8_t>(10, 0));
    From(9, 2, std::vector<std::uint8_t>(60, 0));
    From(9, 3);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForHost);

    // The same 60 bytes that were refused from peer 9 are accepted from the new host.
    From(4, 2, std::vector<std::uint8_t>(60, 0));
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationMigrating);
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationFinished);
    // The completion counts now because this client has reached the finished state; the next test
    // sends it too early.
    From(4, 3);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationSuccessful);
    // Comparing the whole list also proves that the ignored messages caused no detour through
    // another state.
    const std::vector<std::string> expected = {
        "QV_MSTATE_MIGRATION_INITIATED", "QV_MSTATE_START_MIGRATING", "QV_MSTATE_WAITING_FOR_HOST",
        "QV_MSTATE_MIGRATING",           "QV_MSTATE_FINISHED",        "QV_MSTATE_MIGRATION_SUCCESSFUL"};
    EXPECT_EQ(States(), expected);
}

TEST_F(MigrationTest, ACompletionWhileStillWaitingForTheHostFails) {
    Client();
    From(3, 0);
    Step();
    owner.Name(other);
    Step();
    ASSERT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForHost);
    // The sender is right but the moment is wrong. Unlike the stranger's completion in the test
    // above, which is ignored, this one is an error.
    From(4, 3);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationError);
}

TEST_F(MigrationTest, ASilentNewHostIsThrownAndArbitrationRepeats) {
    Client();
    From(3, 0);
    Step();
    owner.Name(other);
    Step();
    ASSERT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForHost);
    Step(10000);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForHost);
    Step(1);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationHostUnresponsive);
    // Unresponsive, throw host and back to arbitration take one update each, so every state can be
    // checked on its own.
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationThrowHost);
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationStartMigrating);
    // Only bit 0 is checked; the mask may hold other hosts as well.
    EXPECT_TRUE(qv_Migration_GetFailedHostMask() & 1u) << "the host first replaced";
}

TEST_F(MigrationTest, TheNewHostNotifiesWhenEveryoneWaitsAndCompletesWhenEveryoneFinished) {
    Client();
    From(3, 0);
    Step();
    // This time the lobby names this machine, which sends it down the host's path: it becomes host
    // and goes straight to migrating, without waiting for a host.
    owner.Name(qv_DataDist_GetLocalMember());
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationMigrating);
    EXPECT_TRUE(qv_DataDist_IsHost());
    Step();
    ASSERT_EQ(qv_Migration_GetState(), kQvMigrationHostNotifying);
    Sent();
    Step();
    EXPECT_EQ(Count(Sent(), 2), 0) << "the other client does not wait yet";
    // The notice is held back until the other client reports that it waits for its host. This
    // report is what releases it on the next step.
    StateFrom(4, kQvMigrationWaitingForHost);
    Step();
    const std::vector<Out> notices = Sent();
    ASSERT_EQ(Count(notices, 2), 1);
    for (const Out& o : notices)
        if (o.type == Type(2)) {
            // Four bytes of header and a body of 60, the size a client accepts in the tests above.
            EXPECT_EQ(o.bytes.size(), 64u);
            EXPECT_TRUE(qv_NetAddress_Equal(o.to, Peer(4)));
        }
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForMigrants);
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForMigrants);
    // The host leaves its wait for the migrants when the one other client reports that it has
    // finished.
    StateFrom(4, kQvMigrationFinished);
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationFinished);
    Step();
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationSuccessful);
    EXPECT_EQ(Count(Sent(), 3), 1) << "the completion";
}

TEST_F(MigrationTest, TheNewHostNotifiesAfterTenSecondsAtTheLatest) {
    HostWithLocal();
    AddRemote(4);
    // Puts the layer directly into the state, without an arbitration, and stamps the time so that
    // the limit runs from here. Peer 4 never reports that it waits, so only the time limit can
    // release the notice.
    qv_Migration_SetState(kQvMigrationHostNotifying);
    qv_Migration_StampStateTime();
    Step(10000);
    EXPECT_EQ(Count(Sent(), 2), 0);
    Step(1);
    EXPECT_EQ(Count(Sent(), 2), 1);
}

TEST_F(MigrationTest, StateChangesAreAnnouncedAndHoldBackTheHeartBeat) {
    HostWithLocal();
    AddRemote(4);
    Sent();
    qv_Migration_SetState(kQvMigrationMigrating);
    qv_Migration_SetState(kQvMigrationHostNotifying);
    qv_Migration_StampStateTime();
    const std::vector<Out> changes = Sent();
    // Two changes and one other member make two announcements.
    ASSERT_EQ(Count(changes, 4), 2);
    Step(199);
    EXPECT_EQ(Count(Sent(), 5), 0) << "within 200 ms of a state change";
    // Now 199 + 2 = 201 ms after the stamp, just past the pause.
    Step(2);
    EXPECT_EQ(Count(Sent(), 5), 1);
}

TEST_F(MigrationTest, ReportedStatesAreCheckedBeforeTheyAreKept) {
    Client();
    // The body has to hold a 16-bit state. One byte gives a message of size 5 where 6 are needed,
    // and the member's state stays as it was.
    From(4, 4, {6});  // one byte short
    EXPECT_EQ(other->migrationState, 0);
    StateFrom(4, 6);
    EXPECT_EQ(other->migrationState, 6);
    // An out-of-range number is not dropped: it replaces the 6 with the count.
    StateFrom(4, 40);
    EXPECT_EQ(other->migrationState, kQvMigrationStateCount) << "unknown, matches no wait";
}

// The hook below is a lambda without captures, passed as a plain function, so its counter and its
// switch live outside the test body.
int g_acceptCalls = 0;
bool g_settles = false;

// A host closing its session first lets a migration under way settle: a migrating layer hears the
// host-accept hook (as its own host, no body) until the state is none again; one that never settles is
// given up after 2 s; a clock that stands still ends the wait after its bounded passes.
TEST_F(MigrationTest, AClosingHostWaitsAtMostTwoSecondsForAMigrationToSettle) {
    const qvMigrationHostAcceptHook saved =
        qv_Migration_SetHostAcceptHook([](const qvNetMember* member, const std::uint8_t* body) {
            EXPECT_EQ(member, nullptr);
            EXPECT_EQ(body, nullptr);
            ++g_acceptCalls;
            if (g_settles) qv_Migration_SetState(kQvMigrationNone);
            // Nothing else moves the clock during the wait, so the number of hook calls sets the
            // time that passes.
            HandClock::Advance(500);
            return true;
        });
    g_acceptCalls = 0;
    qv_NetNal_WaitMigrationIdle();
    EXPECT_EQ(g_acceptCalls, 0) << "nothing under way";

    g_settles = true;
    qv_Migration_SetState(kQvMigrationMigrating);
    qv_NetNal_WaitMigrationIdle();
    EXPECT_EQ(g_acceptCalls, 1);
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationNone);

    g_settles = false;
    g_acceptCalls = 0;
    qv_Migration_SetState(kQvMigrationMigrating);
    const std::uint32_t before = HandClock::ms;
    qv_NetNal_WaitMigrationIdle();
    // Four calls of 500 ms reach the limit of 2000 ms.
    EXPECT_EQ(g_acceptCalls, 4) << "500 ms a turn";
    EXPECT_EQ(HandClock::ms - before, 2000u);

    g_acceptCalls = 0;
    // In this state the hook is not called, so the clock stands still and the time limit can never
    // be reached. The call returns through its bound on passes and leaves the state alone.
    qv_Migration_SetState(kQvMigrationWaitingForHost);
    qv_NetNal_WaitMigrationIdle();
    EXPECT_EQ(g_acceptCalls, 0) << "only a migrating layer hears the hook";
    EXPECT_EQ(qv_Migration_GetState(), kQvMigrationWaitingForHost);
    // The hook belongs to the layer and not to the fixture, so the previous one is put back for
    // later tests.
    qv_Migration_SetHostAcceptHook(saved);
}

}  // namespace
}  // namespace qv_net_test
