// HTTP requests of the metrics client over the loopback-only transport, their results and retries, the
// request manager, and the SOAP response reader. Every server is a loopback one made here.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/services/metrics/qv_HttpRequest.h"
#include "engine/services/metrics/qv_MetricsManager.h"
#include "engine/services/metrics/qv_SoapRequestBody.h"
#include "engine/system/time/qv_DateTime.h"
#include "loopback_http_server.h"
#include "metrics_log.h"

namespace qv_metrics_test {
namespace {

using QV::HttpRequest;
using QV::HttpResult;
using QV::Metrics::Manager;

// The local clock stands still at this instant unless a test moves it.
QV::DateTime& Now() {
    static QV::DateTime now;
    return now;
}

// Starts each test with an empty log and a clock that reads Now(), and puts both back afterwards.
// Time passes only when a test sets Now() again, so elapsed times come out exact.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartLog();
        Now().Set(2026, 12, 31, 10, 0, 0, 0);
        // Reads Now() at each call rather than keeping a copy, so a later Set is seen by requests
        // that already exist.
        qv_DateTime_SetLocalClock([](QV::DateTime& now) {
            now = Now();
            return true;
        });
    }
    void TearDown() override {
        qv_DateTime_ResetState();
        qv_Services_ResetState();
    }
    // Runs a started request to its end (bounded), then closes it.
    static int RunToEnd(HttpRequest& r) {
        r.Startup();
        // Poll both advances the request and returns its state. A request whose start failed
        // leaves the loop at once; one that never ends leaves it after 5000 passes still in the
        // started state, which the callers' checks reject.
        for (int i = 0; i < 5000 && r.Poll() == QV::kHttpStateStarted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Read before Cleanup, so the result is the state the transfer ended in, whatever closing
        // does to it.
        const int state = r.GetState();
        while (!r.Cleanup()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return state;
    }
};

TEST_F(HttpTest, UrlsSplitIntoSchemeHostPortAndPath) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"https://h:8443/a/b", true, "https", "h", "8443", "/a/b"},
        {"http://h/a", true, "http", "h", "", "/a"},
        {"http://h/a:1", true, "http", "h", "", "/a:1"},
        {"http://h", false, "http", "", "", ""},
        {"h/a", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        HttpRequest r(QV::kHttpGet, c.url, nullptr, 0, false);
        // The constructor does the splitting, so a bad URL puts the request in the error state
        // before it is started.
        EXPECT_EQ(r.GetState() != QV::kHttpStateError, c.ok) << c.url;
        EXPECT_EQ(r.GetScheme(), c.scheme) << c.url;
        EXPECT_EQ(r.GetHost(), c.host) << c.url;
        EXPECT_EQ(r.GetPort(), c.port) << c.url;
        EXPECT_EQ(r.GetPath(), c.path) << c.url;
        if (!c.ok) {
            EXPECT_EQ(r.GetResult().errorText, "Error: Failed to process URL") << c.url;
        }
    }
    // An upper-case scheme counts as secure as well.
    HttpRequest secure(QV::kHttpGet, "HTTPS://h/x", nullptr, 0, false);
    EXPECT_TRUE(secure.IsSecure());
}

TEST_F(HttpTest, ResponsesAreDescribedAsTextOrData) {
    // The request is never started; the test writes the response bytes directly through Result().
    HttpRequest r(QV::kHttpGet, "http://127.0.0.1/x", nullptr, 0, false);
    EXPECT_EQ(r.GetResponseText(), "<NULL>");
    r.Result().response.assign({'o', 'k', '\n'});
    EXPECT_EQ(r.GetResponseText(), "ok\n");
    // The bytes are not text, so the answer is described by its size and its first 32 bytes in
    // hex. 0x05 is written as 0x5 without padding, the loop adds the other 31, and "..." stands
    // for the 8 of 40 that are left out.
    r.Result().response.assign(40, 0xAB);
    r.Result().response[0] = 0x05;
    std::string described = "<DATA 40 bytes> 0x5";
    for (int i = 1; i < 32; ++i) described += " 0xab";
    EXPECT_EQ(r.GetResponseText(), described + "...");
    EXPECT_EQ(QV::qv_DescribeData(nullptr, 3), "<NULL>");
}

TEST_F(HttpTest, AStatusLineIsStoredAndAnErrorStatusStillCompletes) {
    LoopbackHttpServer server(LoopbackHttpServer::Response("404 Not Found", ""));
    HttpRequest r(QV::kHttpGet, server.Url("/gone").c_str(), nullptr, 0, false);
    ASSERT_EQ(RunToEnd(r), QV::kHttpStateCompleted);
    const HttpResult result = r.GetResult();
    EXPECT_EQ(result.kind, QV::kHttpResultNone);
    EXPECT_EQ(result.statusCode, 404);
    EXPECT_EQ(result.statusText, "Not Found");
    EXPECT_EQ(r.GetResponseText(), "<NULL>");
    // IsSuccess takes the expected status and whether a body is required. A 404 is a success to a
    // caller that expects 404, but not to one that also wants bytes, as this response has none.
    EXPECT_FALSE(result.IsSuccess(200, false));
    EXPECT_TRUE(result.IsSuccess(404, false));
    EXPECT_FALSE(result.IsSuccess(404, true)) << "no response bytes";
    EXPECT_EQ(server.Request().rfind("GET /gone HTTP/1.1\r\n", 0), 0u) << server.Request();
}

TEST_F(HttpTest, OnlyLoopbackIsReachedAndNothingSecureGoesOutInClear) {
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", "x"));
    struct Case {
        std::string url;
        const char* error;
    } cases[] = {
        {"http://192.0.2.1/metrics", "Error: Failed to send request - ERROR_WINHTTP_CANNOT_CONNECT"},
        {"http://example.invalid:80/metrics", "Error: Failed to send request - ERROR_WINHTTP_CANNOT_CONNECT"},
        {"https://127.0.0.1:" + server.Url().substr(server.Url().rfind(':') + 1),
         "Error: Failed to send request - ERROR_WINHTTP_SECURE_FAILURE"},
    };
    for (const Case& c : cases) {
        HttpRequest r(QV::kHttpPost, c.url.c_str(), "body", 4, false);
        ASSERT_EQ(RunToEnd(r), QV::kHttpStateError) << c.url;
        EXPECT_EQ(r.GetResult().kind, QV::kHttpResultComms) << c.url;
        EXPECT_EQ(r.GetResult().errorText, c.error) << c.url;
    }
    EXPECT_EQ(server.Accepted(), 0) << "the secure request never reached the socket";
    // One line for each of the two hosts that are not loopback; the https case fails for another
    // reason and logs none.
    EXPECT_EQ(CountLines("- no network"), 2);
    EXPECT_TRUE(Logged("WINHTTP_CALLBACK_STATUS_SECURE_FAILURE - WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR"));

    // Clears the lines of the loop above, which also hold a secure failure, so the count of 2
    // comes from the direct call alone.
    StartLog();
    // Two flags in one value: the callback logs one line for each bit that is set.
    std::uint32_t flags = 0x1 | 0x80000000;
    HttpRequest::StatusCallback(nullptr, nullptr, kQvWinHttpStatusSecureFailure, &flags, sizeof flags);
    EXPECT_EQ(CountLines("WinHttpStatusCallback::WINHTTP_CALLBACK_STATUS_SECURE_FAILURE - "), 2);
    EXPECT_TRUE(Logged("FLAG_CERT_REV_FAILED"));
    EXPECT_TRUE(Logged("FLAG_SECURITY_CHANNEL_ERROR"));
}

TEST_F(HttpTest, AnOversizedResponseFailsAndKeepsWithinTheLimit) {
    // A hundred bytes over the limit. The request must fail and must not hold more than the limit
    // either, so a long answer cannot grow its buffer without bound.
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", std::string(QV::kHttpResponseLimit + 100, 'x')));
    HttpRequest r(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false);
    ASSERT_EQ(RunToEnd(r), QV::kHttpStateError);
    EXPECT_EQ(r.GetResult().errorText, "Error: Response too large");
    EXPECT_LE(r.ResponseSize(), QV::kHttpResponseLimit);
}

TEST_F(HttpTest, RestoreWritesTheElapsedTimeIntoTheTimeField) {
    // The field is found whatever its prefix, and it must be exactly closed and wide enough. The
    // new value is right-aligned in the eight characters already there, so the body keeps its
    // length. No field, a field of three characters, or one without its end tag makes Restore
    // fail.
    struct Case {
        const char* body;
        bool ok;
        const char* restored;
    } cases[] = {
        {"<x>no field</x>", false, ""},
        {"<a:T>00000000</a:T>", true, "<a:T>    1234</a:T>"},
        {"<h><d4p1:T>       0</d4p1:T></h>", true, "<h><d4p1:T>    1234</d4p1:T></h>"},
        {"<a:T>000</a:T>", false, ""},
        {"<a:T>00000000", false, ""},
    };
    for (const Case& c : cases) {
        // Built while the clock reads 10:00:00.000, which becomes the start of the elapsed time.
        // The clock then moves to 10:00:01.234, so Restore writes 1234.
        HttpRequest r(QV::kHttpPost, "http://127.0.0.1/m", c.body, static_cast<std::uint32_t>(std::strlen(c.body)), true);
        Now().Set(2026, 12, 31, 10, 0, 1, 234);
        EXPECT_EQ(r.Restore(), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(std::string(r.GetBody().begin(), r.GetBody().end()), c.restored);
        } else {
            EXPECT_EQ(r.GetResult().errorText, "Error: Failed to restore request") << c.body;
        }
        // Back to the start, so the next case's request is again made 1234 ms before its Restore.
        Now().Set(2026, 12, 31, 10, 0, 0, 0);
    }
}

TEST_F(HttpTest, HeadersWithALineBreakAreRefused) {
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", ""));
    HttpRequest r(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false);
    r.SetHeader("X-Test", "1");
    // SetHeader stores the value without judging it. The line break is refused only when the
    // request is opened, which ends in a setup error before anything is sent.
    r.SetHeader("X-Test", "2\r\nX-Injected: yes");
    EXPECT_EQ(r.HeaderCount(), 1u) << "a header of the same name is replaced";
    ASSERT_EQ(RunToEnd(r), QV::kHttpStateError);
    EXPECT_EQ(r.GetResult().kind, QV::kHttpResultSetup);
    // Only the start of the text is compared, since more may follow it.
    EXPECT_EQ(r.GetResult().errorText.rfind("Error: Failed to add required SOAP headers", 0), 0u);
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(HttpTest, ASoapPostCarriesItsHeadersAndBodyAndItsAnswerIsRead) {
    const std::string answer =
        "<s:Envelope xmlns:s=\"e\"><s:Body><R><V>first</V><V>second</V><Empty/></R></s:Body></s:Envelope>";
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", answer));
    // The constructor that takes a SoapRequestBody makes a POST with the body's text. An envelope
    // without content is enough to check that it arrives unchanged.
    SoapRequestBody body;
    body.TagOpen("s:Envelope", 1, "xmlns:s", "e");
    body.TagClose();
    HttpRequest r(server.Url().c_str(), body);
    r.SetHeader("Content-Type", "text/xml; charset=utf-8");
    r.SetHeader("SOAPAction", "\"M/I/RM\"");
    ASSERT_EQ(RunToEnd(r), QV::kHttpStateCompleted);
    const std::string sent = server.Request();
    EXPECT_EQ(sent.rfind("POST /metrics HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nSOAPAction: \"M/I/RM\"\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), "<s:Envelope xmlns:s=\"e\"></s:Envelope>");

    const HttpResult result = r.GetResult();
    ASSERT_TRUE(result.IsSuccess(200, true));
    const char* paths[] = {"/s:Envelope/s:Body/R/V", "/s:Envelope/s:Body/R/Missing", "/s:Envelope/s:Body/R/Empty"};
    std::string values[3] = {"", "kept", "kept"};
    // The return value counts the paths that were found, and only their values are written. Of the
    // two V elements the first one wins, while the missing and the empty element leave "kept" in
    // place.
    EXPECT_EQ(result.ReadValues(paths, values, 3), 1);
    EXPECT_EQ(values[0], "first");
    EXPECT_EQ(values[1], "kept");
    EXPECT_EQ(values[2], "kept") << "an element without text is not found";

    HttpResult malformed;
    // R is never closed and neither is the envelope. V is complete, yet nothing is taken from a
    // document that does not parse.
    const std::string broken = "<s:Envelope><s:Body><R><V>x</V></s:Body>";
    malformed.response.assign(broken.begin(), broken.end());
    std::string value = "kept";
    EXPECT_EQ(malformed.ReadValues(paths, &value, 1), 0);
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(HttpResult{}.ReadValues(paths, &value, 1), 0);
}

// ---- the manager ----

struct Finished {
    // Kept in the order of the calls, which the retry test compares.
    std::vector<std::pair<int, int>> calls;  // (user, kind)
};
Finished& Done() {
    static Finished f;
    return f;
}
// Copies only the kind, so the entry does not depend on how long the result lives after the call.
void OnDone(HttpResult* result, int user) { Done().calls.emplace_back(user, result->kind); }

// Adds the record of finished calls to the HTTP fixture. SetUp has to call the base version
// itself, or the log and the clock would not be prepared.
class ManagerTest : public HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        Done() = {};
    }
    // Passes until nothing is queued or active (bounded).
    static void Drain(Manager& m) {
        for (int i = 0; i < 5000 && (m.QueuedCount() + m.ActiveCount() + m.FinishedCount()) > 0; ++i) {
            m.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(ManagerTest, AtMostThreeRunAndAFourthWaitsForACleanedUpOne) {
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", "ok"));
    Manager m(1 << 20);
    EXPECT_EQ(Manager::Get(), &m);
    for (int i = 0; i < 4; ++i) {
        // A queued request belongs to the manager from here on, and the test does not delete it.
        // The last argument comes back in OnDone to tell the requests apart.
        ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false), OnDone, i));
    }
    m.Update();
    // A quick request may already be finished after one update, so active and finished are counted
    // together: both occupy one of the three places.
    EXPECT_EQ(m.ActiveCount() + m.FinishedCount(), 3);
    EXPECT_EQ(m.QueuedCount(), 1);
    Drain(m);
    EXPECT_EQ(m.QueuedCount() + m.ActiveCount() + m.FinishedCount(), 0);
    ASSERT_EQ(Done().calls.size(), 4u);
    for (const auto& [user, kind] : Done().calls) EXPECT_EQ(kind, QV::kHttpResultNone) << user;
    EXPECT_EQ(server.Accepted(), 4);

    HttpRequest* used = new HttpRequest(QV::kHttpGet, "http://h", nullptr, 0, false);  // state error
    // A refused request stays with the caller, which is why it is deleted here.
    EXPECT_FALSE(m.Queue(used)) << "only a ready request is taken";
    delete used;
    EXPECT_FALSE(m.Queue(nullptr));
}

TEST_F(ManagerTest, CommsFailuresAreRetriedWithinTheBudgetAndOthersFinishAtOnce) {
    // Holds an eight-character time field, which Restore needs; without one a retry would fail as
    // a restore error.
    const char* body = "<a:T>00000000</a:T>";
    const auto len = static_cast<std::uint32_t>(std::strlen(body));
    {
        Manager m(1 << 20);
        // A retryable request to a host the transport never reaches, one that may not retry, and one whose
        // opening fails (a header with a line break).
        ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpPost, "http://192.0.2.1/a", body, len, true), OnDone, 1));
        // The last constructor argument says whether the request may be retried. This one may not,
        // so its first transfer failure is final.
        ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpPost, "http://192.0.2.1/c", body, len, false), OnDone, 3));
        auto* setup = new HttpRequest(QV::kHttpPost, "http://127.0.0.1/s", body, len, true);
        setup->SetHeader("X", "a\nb");
        ASSERT_TRUE(m.Queue(setup, OnDone, 5));
        m.Update();
        // The one whose opening fails is finished at once; the transfers fail on their transport's worker
        // threads, so the one that may not retry is finished in this update only if its worker has already
        // run.
        ASSERT_FALSE(Done().calls.empty());
        // Opening fails within Update itself, without a worker thread, so this entry is first
        // whatever the timing.
        EXPECT_EQ(Done().calls.front(), (std::pair<int, int>{5, QV::kHttpResultSetup})) << "at once";
        EXPECT_LE(Done().calls.size(), 2u);
        // Until the retried one has been restored twice and the other one's worker has reported its failure
        // (on a loaded machine that worker may not have run by then).
        const auto bothHeard = [] {
            // Two restores mean that the request failed, went out again and failed once more.
            return CountLines("req{http://192.0.2.1/a} => Restore") >= 2 && Done().calls.size() >= 2;
        };
        for (int i = 0; i < 20000 && !bothHeard(); ++i) {
            m.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(CountLines("req{http://192.0.2.1/a} => Failed"), 2) << "it fails, is restored, and fails again";
        // User 1 is absent, because a request that still has retries makes no call. The order is
        // fixed as well: the setup error came in the first update, before any other could be
        // reported.
        EXPECT_EQ(Done().calls, (std::vector<std::pair<int, int>>{{5, QV::kHttpResultSetup}, {3, QV::kHttpResultComms}}))
            << "a retried request is not finished";
    }
    // Cleared after the first manager is gone, so a call made while it is destroyed does not count
    // for the second one.
    Done() = {};
    {
        Manager m(100);  // smaller than one request: a failure is dropped at once
        ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpPost, "http://192.0.2.1/d", body, len, true), OnDone, 4));
        for (int i = 0; i < 2000 && Done().calls.empty(); ++i) {
            m.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The kind is None rather than Comms, because the request was reset for a retry before the
        // budget turned it down.
        EXPECT_EQ(Done().calls, (std::vector<std::pair<int, int>>{{4, QV::kHttpResultNone}}))
            << "over budget it is finished with its own (reset) result";
        EXPECT_EQ(m.FailedCount(), 0);
        Drain(m);
    }
    // Both managers have left their blocks, and the last one took itself out of Get() when it was
    // destroyed.
    EXPECT_EQ(Manager::Get(), nullptr);
}

TEST_F(ManagerTest, ShutdownFinishesEverythingAndThenRefusesNewRequests) {
    Manager m(1 << 20);
    LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", "ok"));
    ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false)));
    m.Update();  // one active
    // Queued after the update and not followed by another, so these two are still waiting when the
    // shutdown starts.
    ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false)));
    ASSERT_TRUE(m.Queue(new HttpRequest(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false)));
    // Hold the two new ones in the queue: the active one plus two finished would be three.
    const int queued = m.QueuedCount();
    const int active = m.ActiveCount();
    m.StartShutdown();
    EXPECT_TRUE(Logged("QV::Metrics::Manager::StartShutdown - Queued=" + std::to_string(queued) +
                       ", Active=" + std::to_string(active) + ", Failed=0, Finished=0"));
    // One active and two queued requests: each is finished by StartShutdown itself, without
    // waiting for an answer.
    EXPECT_EQ(CountLines("=> Finished"), 3);
    EXPECT_EQ(m.GetState(), QV::Metrics::kManagerShuttingDown);
    // Held by a unique_ptr, because the manager must refuse it and so never takes it over.
    std::unique_ptr<HttpRequest> late(new HttpRequest(QV::kHttpGet, server.Url().c_str(), nullptr, 0, false));
    EXPECT_FALSE(m.Queue(late.get()));
    // The shutdown is not complete yet: the ended requests are still to be cleaned up, and it is
    // Update that moves the manager on to its finished state.
    for (int i = 0; i < 2000 && m.GetState() != QV::Metrics::kManagerFinished; ++i) {
        m.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m.GetState(), QV::Metrics::kManagerFinished);
    EXPECT_TRUE(Logged("QV::Metrics::Manager::Update - All requests finished"));
    EXPECT_TRUE(Logged("Error: System Shutdown - Terminate")) << "the active one";
}

}  // namespace
}  // namespace qv_metrics_test
