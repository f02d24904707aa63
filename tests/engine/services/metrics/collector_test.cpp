// The metrics collector: its table, its merges and its upload message, read back from the requests it
// queues with the manager (never sent: no test pass drives them).
#include <gtest/gtest.h>

#include "engine/services/metrics/qv_MetricsCollector.h"
#include "engine/services/metrics/qv_MetricsManager.h"
#include "loopback_http_server.h"
#include "metrics_log.h"

#include <chrono>
#include <regex>
#include <thread>

namespace qv_metrics_test {
namespace {

using namespace QV::Metrics;

// Only the first byte is given and the other fifteen are zero, so this id is written as
// 01000000-0000-0000-0000-000000000000 in a message header. The two clients differ in that first
// byte alone.
const std::uint8_t kClientA[16] = {1};
const std::uint8_t kClientB[16] = {2};

// Shared by all tests of the process, so SetUp empties it before a test counts entries.
std::vector<int>& Reasons() {
    static std::vector<int> reasons;
    return reasons;
}
// Notes the reason before giving the address, so Reasons() holds one entry for each time the
// collector asked where to upload. Nothing connects to the address, as the tests that use it never
// call the manager's Update.
bool LoopbackUrl(std::string* url, int reason) {
    Reasons().push_back(reason);
    *url = "http://127.0.0.1:9/metrics";
    return true;
}

// The SOAP text of every upload so far (the request logs its whole text at level 3).
std::vector<std::string> Uploads() {
    // Returns copies made under the log's lock, so the texts stay valid while other threads go on
    // logging.
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(LogLock());
    for (const LogLine& l : Lines()) {
        if (l.level == 3 && l.text.rfind("<s:Envelope", 0) == 0) out.push_back(l.text);
    }
    return out;
}
// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gives each test a manager and a collector with room for four records. TearDown shuts the
// collector down while the manager still exists, then lifts the suspension, which the timer test
// leaves set, so that it cannot leak into the next test.
class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reasons().clear();
        manager = std::make_unique<Manager>(1 << 20);
        ASSERT_TRUE(Init(0, 4, CaptureLog));
        // Clears the log after Init, so lines logged while starting up are not counted by the
        // test.
        StartLog();
        SetUrlProvider(LoopbackUrl);
    }
    void TearDown() override {
        Shutdown();
        SetSuspended(false);
        manager.reset();
        qv_Services_ResetState();
    }
    std::unique_ptr<Manager> manager;
};

TEST_F(CollectorTest, AFullTableUploadsTheFirstRecordsBeforeStoringTheNext) {
    EXPECT_FALSE(Init(0, 4, CaptureLog)) << "one collector at a time";
    // Duplicate mode keeps each add as a record of its own although the number is the same. Four
    // adds fill the table. The fifth finds it full, so four records are uploaded and only then is
    // the fifth stored, which leaves a count of 1.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(AddInt(kClientA, kModeDuplicate, 10, static_cast<std::uint32_t>(i), 0, nullptr));
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(Reasons(), (std::vector<int>{kReasonBufferFull}));
    EXPECT_EQ(Count(Uploads()[0], "<a:BD>"), 4);
    EXPECT_EQ(GetCount(), 1);
    EXPECT_EQ(manager->QueuedCount(), 1);
}

TEST_F(CollectorTest, MergedRecordsComeFirstAndDuplicatesNewestFirst) {
    ASSERT_TRUE(AddString(kClientA, kModeDuplicate, 1, "A", nullptr));
    // The two accumulating adds share mode, number and label, so they become one record with 3 + 4
    // = 7. With the two duplicates that makes three records from four adds.
    ASSERT_TRUE(AddInt(kClientA, kModeAccumulate, 2, 3, 0, "laps"));
    ASSERT_TRUE(AddString(kClientA, kModeDuplicate, 1, "B", nullptr));
    ASSERT_TRUE(AddInt(kClientA, kModeAccumulate, 2, 4, 0, "laps"));
    EXPECT_EQ(GetCount(), 3);
    const std::string message = BuildMessage(0);
    const std::size_t merged = message.find("<d4p1:B>2</d4p1:B><d4p1:C>2</d4p1:C><d4p1:E>laps</d4p1:E>");
    const std::size_t b = message.find("<d4p1:S>B</d4p1:S>");
    const std::size_t a = message.find("<d4p1:S>A</d4p1:S>");
    ASSERT_NE(merged, std::string::npos) << message;
    EXPECT_NE(message.find("<d4p1:V>7</d4p1:V>"), std::string::npos);
    // The positions in the text give the order: the merged record precedes "B", and "B", added
    // after "A", precedes it.
    EXPECT_LT(merged, b);
    EXPECT_LT(b, a);
    // Header without a user: no G or H, and the 8-character time placeholder.
    EXPECT_EQ(message.find("<d4p1:G>"), std::string::npos);
    EXPECT_EQ(message.find("<d4p1:H>"), std::string::npos);
    EXPECT_NE(message.find("<d4p1:T>       0</d4p1:T><d4p1:U>01000000-0000-0000-0000-000000000000</d4p1:U>"),
              std::string::npos);
    EXPECT_EQ(message.rfind("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><RM xmlns=\"M\">"
                            "<h xmlns:d4p1=\"", 0),
              0u);
}

TEST_F(CollectorTest, MetricsOutsideTheModesAndTypesAreRefused) {
    ASSERT_TRUE(AddFloat(kClientA, kModeAccumulate, 2, 1.0f, nullptr));
    Metric bad;
    bad.SetInt(kModeAccumulate, 2, 1, 0, nullptr);
    // The mode sits in the top four bits and the type in the next four. This word carries mode 6
    // with type 0, the one below mode 1 with type 9. Only the type word is overwritten, so the
    // rest of the metric stays as SetInt left it.
    bad.SetTypeWord((6u << 28) | 2u);
    EXPECT_FALSE(AddMetric(kClientA, bad)) << "a mode above 5";
    bad.SetTypeWord((1u << 28) | (9u << 24) | 2u);
    EXPECT_FALSE(AddMetric(kClientA, bad)) << "a type above 8";
    // The one record is the float added first; the refused metrics left no trace in the table.
    EXPECT_EQ(GetCount(), 1);
}

TEST_F(CollectorTest, ANewClientUploadsTheOldClientsRecordsUnderItsOwnId) {
    ASSERT_TRUE(AddInt(kClientA, kModeReplace, 1, 1, 0, nullptr));
    // Both adds use the same mode and number, so a count of 1 alone would not tell an upload from
    // a replaced value. The logged upload and its reason do, and the header must still carry the
    // first client's id.
    ASSERT_TRUE(AddInt(kClientB, kModeReplace, 1, 2, 0, nullptr));
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(Reasons(), (std::vector<int>{kReasonNewClientId}));
    EXPECT_NE(Uploads()[0].find("<d4p1:U>01000000-"), std::string::npos);
    EXPECT_EQ(GetCount(), 1);
}

TEST_F(CollectorTest, WithoutAUrlOnlyAForcedUploadDropsTheRecords) {
    SetUrlProvider(nullptr);
    ASSERT_TRUE(AddInt(kClientA, kModeDuplicate, 1, 1, 0, nullptr));
    // With no address to send to, an ordinary flush leaves the table as it is.
    FlushFromGame(kClientA);
    EXPECT_EQ(GetCount(), 1) << "kept for a later upload";
    // One record is already there, so three of these adds fill the table to four. The last one
    // finds it full: the four are dropped without a message, and it is stored alone.
    for (int i = 0; i < 4; ++i) AddInt(kClientA, kModeDuplicate, 1, 1, 0, nullptr);
    EXPECT_EQ(GetCount(), 1) << "the full table was dropped before the fifth";
    EXPECT_TRUE(Uploads().empty());
    EXPECT_EQ(manager->QueuedCount(), 0);
}

TEST_F(CollectorTest, TheTimerUploadsWhenItsIntervalIsReachedAndStartsAgain) {
    // The collector from SetUp has to go first, since Init refuses a second one. The new one has
    // an interval of 1000 ms and room for eight records, so the table cannot fill up and cause an
    // upload here.
    Shutdown();
    ASSERT_TRUE(Init(1000, 8, CaptureLog));
    SetUrlProvider(LoopbackUrl);
    ASSERT_TRUE(AddInt(kClientA, kModeDuplicate, 1, 1, 0, nullptr));
    Tick(600);
    EXPECT_TRUE(Reasons().empty());
    // 600 + 400 reaches 1000 exactly, which is enough to upload.
    Tick(400);
    EXPECT_EQ(Reasons(), (std::vector<int>{kReasonAutoTimer}));
    ASSERT_TRUE(AddInt(kClientA, kModeDuplicate, 1, 1, 0, nullptr));
    Tick(600);
    EXPECT_EQ(Reasons().size(), 1u) << "the count started again from 0";
    SetSuspended(true);
    // The count stood at 600, so this tick would pass the interval with 1200 if the collector were
    // not suspended. The flush that follows is held back too, and neither asks for an address.
    Tick(600);
    FlushFromGame(kClientA);
    EXPECT_EQ(Reasons().size(), 1u) << "nothing while suspended";
}

TEST_F(CollectorTest, AUserAppearsInTheHeaderAndGuidsAreWrittenInStoredOrder) {
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    // The bytes appear in memory order in every group. A GUID layout with little-endian leading
    // fields would begin 03020100-0504-0706 instead.
    EXPECT_EQ(GuidText(bytes), "00010203-0405-0607-0809-0a0b0c0d0e0f");
    // The number is passed as low and high halves: 1 * 4294967296 + 5 = 4294967301, the decimal
    // form the header shows.
    SetUserNoFlush(bytes, 5, 1);
    std::uint64_t number = 0;
    // Either output may be null when the caller does not want it; the last check passes null for
    // both.
    ASSERT_TRUE(GetUser(nullptr, &number));
    EXPECT_EQ(number, (1ull << 32) | 5);
    const std::string message = BuildMessage(0);
    EXPECT_NE(message.find("<d4p1:G>4294967301</d4p1:G><d4p1:H>00010203-0405-0607-0809-0a0b0c0d0e0f</d4p1:H>"),
              std::string::npos);
    ClearUser(kClientA);
    EXPECT_FALSE(GetUser(nullptr, nullptr));
}

// The whole path: the collector's upload goes through the manager to a loopback server, which receives the
// POST with the message's headers and the envelope as written.
std::string& ServerUrl() {
    // The server's port is known only at run time and the provider is a plain function that
    // captures nothing, so the test hands it the address through this static.
    static std::string url;
    return url;
}
bool ServerUrlProvider(std::string* url, int) {
    *url = ServerUrl();
    return true;
}

// A record's age ("T") is counted to the moment the message is built, which the flush does a little later
// than the test's own copy (much later on a slow machine): the ages are compared apart from the rest.
std::string WithoutAges(const std::string& message) {
    // The pattern takes digits only, so the header's "T", padded with spaces to eight characters,
    // does not match and is still compared exactly.
    static const std::regex age("<d4p1:T>[0-9]+</d4p1:T>");
    return std::regex_replace(message, age, "<d4p1:T>?</d4p1:T>");
}

TEST_F(CollectorTest, AnUploadReachesTheServerThroughTheManager) {
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", "<ok/>"));
    ServerUrl() = server.Url("/metrics/upload");
    SetUrlProvider(ServerUrlProvider);
    ASSERT_TRUE(AddInt(kClientA, kModeAccumulate, 3, 3, 0, "a<b"));
    ASSERT_TRUE(AddInt(kClientA, kModeAccumulate, 3, 4, 0, "a<b"));
    // Built before the flush, because the flush empties the table and a later message would have
    // no records.
    const std::string expected = BuildMessage(ElapsedMs());
    FlushFromGame(kClientA);
    EXPECT_EQ(GetCount(), 0) << "the table is handed over";
    ASSERT_EQ(manager->QueuedCount(), 1);
    // The test drives the manager itself. A request counts as gone only when it is neither queued,
    // active nor finished, and the limit of 5000 passes keeps a stuck transfer from hanging the
    // test.
    for (int i = 0; i < 5000 && manager->QueuedCount() + manager->ActiveCount() + manager->FinishedCount() > 0; ++i) {
        manager->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string sent = server.Request();
    EXPECT_EQ(sent.rfind("POST /metrics/upload HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nSOAPAction: \"M/I/RM\"\r\n"), std::string::npos);
    // The body starts after the blank line, whose "\r\n\r\n" is the four characters skipped here.
    const std::string body = sent.substr(sent.find("\r\n\r\n") + 4);
    EXPECT_EQ(WithoutAges(body), WithoutAges(expected));
    EXPECT_NE(body.find("<d4p1:T>"), std::string::npos) << "each record carries its age";
    EXPECT_NE(expected.find("<d4p1:E>a&lt;b</d4p1:E>"), std::string::npos) << "labels are escaped";
    EXPECT_TRUE(Logged("req{" + ServerUrl() + "} - Completed: 200 OK"));
}

// Uses no fixture, so neither a collector nor a manager exists. Adds are refused, the getters give
// 0 or -1, and a message can still be built, with -1 in its header fields.
TEST(MetricsWithoutACollector, EveryOperationIsANoOp) {
    EXPECT_FALSE(AddInt(kClientA, kModeDuplicate, 1, 1, 0, nullptr));
    EXPECT_EQ(GetCount(), 0);
    EXPECT_EQ(GetCapacity(), 0u);
    EXPECT_EQ(GetPlatform(), -1);
    EXPECT_EQ(ElapsedMs(), 0u);
    Tick(100000);
    FlushFromGame(kClientA);
    EXPECT_NE(BuildMessage(0).find("<d4p1:L>-1</d4p1:L><d4p1:P>-1</d4p1:P><d4p1:R>-1</d4p1:R>"), std::string::npos);
}

}  // namespace
}  // namespace qv_metrics_test
