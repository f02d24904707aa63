// Options, loss simulation and the diagnostics names.
#include "net_layer_fixture.h"

#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "platform/win32/qvWin_SystemInfo.h"
#include "support/temp_folder.h"

#include <deque>
#include <filesystem>
#include <string>

namespace qv_net_test {
namespace {

TEST_F(NetLayerTest, OptionsClampStoreAndReachTheTransport) {
    Attach();
    struct Case {
        int option;
        int value;
        int stored;
    };
    // Each row is option, value given and value read back. Values below 0 become 0 and values that
    // are too large come back as the option's maximum: 250 reads as 100 for option 1, and 5000 as
    // 1000 for option 3.
    const Case cases[] = {{1, -5, 0}, {1, 250, 100}, {2, -5, 0}, {2, 250, 100}, {3, 5000, 1000},
                          {4, 101, 100}, {13, 9, 3}, {16, 2, 1}, {20, 0x1FF, 0xFF}, {22, 3, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Net_SetOption(c.option, c.value), 0);
        EXPECT_EQ(qv_Net_GetOption(c.option), c.stored) << c.option << " " << c.value;
    }
    // Forgets what the table above sent to the transport, so the comparison below covers just the
    // calls that follow.
    ProviderDouble::options.clear();
    qv_Net_SetOption(15, 0);
    qv_Net_SetOption(21, 0);
    // Option 21 reads the other way round: 0 makes the getter true and 7 makes it false, while the
    // transport receives the numbers unchanged.
    EXPECT_TRUE(qv_Net_GetOption21());
    qv_Net_SetOption(21, 7);
    EXPECT_FALSE(qv_Net_GetOption21());
    qv_Net_SetOption(5, 3);
    // Option 15 is turned over on its way, so the 0 set above arrives as 1. Option 5 is absent
    // because it does not reach the transport.
    const std::vector<std::pair<int, int>> expected = {{15, 1}, {21, 0}, {21, 7}};
    EXPECT_EQ(ProviderDouble::options, expected);
    // These were left at their maximum by the table. Option 1 at 100 would hold back nearly every
    // bundle, as the next test shows.
    qv_Net_SetOption(1, 0);
    qv_Net_SetOption(2, 0);
    qv_Net_SetOption(20, 0);
}

TEST_F(NetLayerTest, SendLossLetsThroughTheTopTwoDrawsAndKeepsWhatItHolds) {
    Attach();
    const auto type = static_cast<std::uint16_t>(TestType("lossy"));
    qv_Net_SetOption(1, 100);
    const std::uint32_t seed = 12345;
    // The layer and the model start from the same seed, so every draw has to be made in the same
    // order on both sides. One draw too many or too few shifts all the later ones.
    qv_DataDist_SetRandomSeed(seed);

    // A model of the layer on the same generator: a bundle goes when its draw is 100 or 101; a held
    // bundle keeps gathering messages until it is full, then waits in the held list, which draws again
    // (oldest first) at every flush before the pending bundle does.
    std::uint32_t replay = seed;
    const auto passes = [&replay] {
        // The multiplication has to wrap at 32 bits, which the unsigned type guarantees.
        replay = replay * 214013u + 2531011u;
        // Fifteen bits of the generator, 0 to 32767, are scaled to 0 to 101. Results of 100 and
        // 101 need at least 32126, which leaves 642 values of 32768, or about 2 percent.
        return ((((replay >> 16) & 0x7FFFu) * 102u) >> 15) >= 100;
    };
    // A bundle has 1264 bytes with a 12-byte header, and a message here takes 8: 1252 / 8 gives
    // 156 whole messages.
    constexpr int kPerBundle = (1264 - 12) / 8;
    // Holds the number of messages in each held bundle, oldest at the front.
    std::deque<int> held;
    int pending = 0;
    int sends = 0;
    constexpr int kMessages = 10000;
    for (int i = 0; i < kMessages; ++i) {
        qvNetMessageRequest r;
        r.typeWord = type;
        r.mode = kQvNetModeAddress;
        r.address = Peer(7);
        ASSERT_EQ(qv_NetMessage_Reserve(&r), 0);
        // The new message no longer fits, so the full bundle is drawn for first and either goes or
        // is held. The message itself then starts the next bundle, which is why pending is cleared
        // before it is counted.
        if (pending == kPerBundle) {
            if (passes()) {
                ++sends;
            } else {
                held.push_back(pending);
            }
            pending = 0;
        }
        ++pending;
        qv_DataDist_Flush(kQvNetFlushAddress);
        // The count is taken once at the start. A bundle that fails goes to the back and is not
        // drawn for again in this flush, and the order by age is kept.
        for (std::size_t k = held.size(); k > 0; --k) {
            const int n = held.front();
            held.pop_front();
            if (passes()) {
                ++sends;
            } else {
                held.push_back(n);
            }
        }
        // The open bundle draws last. When it fails it is not moved to the held list but stays
        // open and takes the next message.
        if (passes()) {
            ++sends;
            pending = 0;
        }
    }
    EXPECT_EQ(static_cast<int>(ProviderDouble::sent.size()), sends);
    EXPECT_GT(sends, 0);
    EXPECT_LT(sends, kMessages / 20) << "about two in a hundred";

    // With the loss switched off, one flush sends all held bundles and the open one, so all 10000
    // messages must now be found in the datagrams.
    qv_Net_SetOption(1, 0);
    qv_DataDist_Flush(kQvNetFlushAddress);
    std::size_t messages = 0;
    for (const SentDatagram& d : ProviderDouble::sent) messages += (d.bytes.size() - 12) / 8;
    EXPECT_EQ(messages, static_cast<std::size_t>(kMessages)) << "every held bundle kept its messages";
}

TEST_F(NetLayerTest, CaptureCodesAndFileNames) {
    char letters[4];
    qv_Net_CaptureLetters(1, letters);
    EXPECT_EQ(std::string(letters, 4), "BAAA");
    // The code is written in base 26 with the lowest digit first and A as 0. This number has the
    // digits 0, 1, 2 and 3, hence ABCD; the 1 above gives BAAA.
    qv_Net_CaptureLetters(26 + 2 * 676 + 3 * 17576, letters);
    EXPECT_EQ(std::string(letters, 4), "ABCD");
    EXPECT_EQ(qv_Net_SyncFileName(3, 1, "box", true), "Sync3_BAAA_box_host.TXT");
    EXPECT_EQ(qv_Net_ColDiagFileName(1, "box", true), "ColDiag_BAAA_box_host.TXT");
    EXPECT_EQ(qv_Net_SyncFileName(-1, 1, "", false), "Sync-1_BAAA_.TXT");
    // The dots, the slash, the space and the backslash each become an underscore. Three of them
    // stand at the front and join the separator, which makes four in a row.
    EXPECT_EQ(qv_Net_ColDiagFileName(1, "../a b\\c", false), "ColDiag_BAAA____a_b_c.TXT")
        << "a machine name can never form a path";

    qvNetResyncRecord record;
    // The type is printed in decimal, the other three numbers in hexadecimal.
    record.type = 20003;
    record.flags = 0x6;
    record.lumps = 0xAB;
    record.members = 0x5;
    EXPECT_EQ(qv_Net_ResyncText(record), "Resync type=20003,0x6 lumps=0xAB members=0x5");
}

TEST_F(NetLayerTest, ACaptureSendsANonZeroCodeToEveryMember) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    qv_DataDist_SetRandomSeed(0);
    const std::uint32_t code = qv_DataDist_StartSyncDiagnostics();
    EXPECT_NE(code, 0u);
    // One remote member, one datagram: the local member gets none.
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(ProviderDouble::sent[0].to, peer->address));
    const std::vector<std::uint8_t>& b = ProviderDouble::sent[0].bytes;
    // 12 bytes of bundle header, 2 of type word and 2 for the code, which is sent low byte first.
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b[14] | (b[15] << 8), static_cast<int>(code));
}

// The starting machine writes the synchronisation channel and the collision channel, each to its own
// file in the working folder, under the names made from the capture's code.
TEST_F(NetLayerTest, ACaptureWritesBothDiagnosticsChannelsToTheirFiles) {
    HostWithLocal();
    AddRemote(3);
    // Starts with empty channels, so that the files hold only the two lines written here.
    qv_Diagnostics_Reset();
    qv_Diagnostics_WriteLine(kQvNetSyncDiagnosticsChannel, "step 12 checksum 0x1f");
    qv_Diagnostics_WriteLine(kQvNetCollisionDiagnosticsChannel, "contact 4 with 9");
    qv_test::TempFolder folder("qv_net_capture");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    const std::uint32_t code = qv_DataDist_StartSyncDiagnostics();
    // The working folder belongs to the whole process. It is put back before the first assertion,
    // because a failing ASSERT leaves the test at once.
    std::filesystem::current_path(previous);
    qv_Diagnostics_Reset();
    ASSERT_NE(code, 0u);

    const qvNetMember* local = qv_DataDist_GetLocalMember();
    ASSERT_NE(local, nullptr);
    const std::string computer = qvWin_GetComputerName();
    const std::string sync = qv_test::ReadAll(folder.path / qv_Net_SyncFileName(local->id, code, computer, true));
    const std::string collisions = qv_test::ReadAll(folder.path / qv_Net_ColDiagFileName(code, computer, true));
    // The last argument is true in both names because the local member is the host.
    EXPECT_NE(sync.find("step 12 checksum 0x1f\r\n"), std::string::npos) << sync;
    EXPECT_EQ(sync.find("contact"), std::string::npos) << "each channel goes to its own file";
    EXPECT_NE(collisions.find("contact 4 with 9\r\n"), std::string::npos) << collisions;
}

TEST_F(NetLayerTest, TheLayerNamesDestinationsInItsOwnWords) {
    struct Case {
        std::uint8_t kind;
        const char* text;
    };
    // The unlisted number 9 gets the same text as 3, so an unexpected kind still yields a readable
    // word.
    const Case cases[] = {{0, ""}, {3, "Unknown"}, {4, "Broadcast"}, {5, "Loopback"}, {6, "Session"}, {9, "Unknown"}};
    for (const Case& c : cases) {
        qvNetAddress a;
        a.kind = c.kind;
        char text[256];
        qv_Net_AddressToText(&a, text, sizeof text);
        EXPECT_STREQ(text, c.text) << int(c.kind);
    }
}

}  // namespace
}  // namespace qv_net_test

namespace qv_net_test {
namespace {

TEST_F(NetLayerTest, RatesSmoothTheBytesOfEachIntervalWithTheFastPowerOfTwo) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    qv_DataDist_SetStatsMode(3);
    qv_DataDist_Receive();  // the first update only notes the time
    const std::vector<std::uint8_t> bundle = BundleBytes().Done();  // 12 bytes
    for (int i = 0; i < 10; ++i) ProviderDouble::incoming.push_back({peer->address, bundle});
    HandClock::Advance(500);
    qv_DataDist_Receive();
    // The weight comes from the layer's own fast function, since an exact power of two could
    // differ from it. Half a second gives the exponent -0.5.
    const float w = qv_FastPow2(-0.5f);
    const qvNetRateReading r = qv_DataDist_GetRates();
    // Ten bundles of 12 bytes are 120 bytes. No earlier rate exists, so only the new share 1 - w
    // counts, scaled from 500 ms to a second: 240 * (1 - w).
    EXPECT_FLOAT_EQ(r.receivedBytesPerSecond, 120.0f * (1.0f - w) * 1000.0f / 500.0f);
    // The division is meant to be whole: 11 / 8 * 8 is 8, so each bundle counts 8 + 66 = 74 bytes
    // on the wire and ten of them 740.
    EXPECT_FLOAT_EQ(r.receivedWirePerSecond, 10 * (11 / 8 * 8 + 66) * (1.0f - w) * 1000.0f / 500.0f);
    HandClock::Advance(1001);
    qv_DataDist_Receive();
    EXPECT_EQ(qv_DataDist_GetRates().receivedBytesPerSecond, 0.0f) << "a stale interval starts over";

    qv_DataDist_SetStatsMode(1);
    const std::uint32_t before = qv_DataDist_GetBundleCounter16();
    for (int i = 0; i < 17; ++i) ProviderDouble::incoming.push_back({peer->address, bundle});
    qv_DataDist_Receive();
    // Seventeen more bundles move the counter by one net step, for example from 3 to 4.
    EXPECT_EQ(qv_DataDist_GetBundleCounter16(), (before + 17) & 15u) << "wraps at 16";
    // Statistics are switched off again by hand for the tests that follow.
    qv_DataDist_SetStatsMode(0);
}

}  // namespace
}  // namespace qv_net_test
