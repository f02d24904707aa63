// QV::HttpRequest: one outgoing HTTP request of the metrics client (method, URL split into scheme, host,
// port text and path, headers, body) and, once it has run, its QV::HttpResult (kind, error text, status
// code and text, response bytes). It runs on platform/winhttp: the main thread (the request manager)
// issues each transfer call from Continue, and the status callback, on the transport's worker thread,
// records the call's outcome and moves the request to its next transfer step:
//   0 opened -> 1 sending -> 2 sent -> 3 receiving -> 4 headers read -> 5 reading -> 4 ... ; 6 closed.
// The main thread moves 0->1, 2->3 and 4->5 just before the call; the callback 1->2, 3->4 and 5->4.
//
// States: 1 ready, 2 started, 3 completed, 0 error. Result kinds: 0 None, 1 Setup (URL, restore and
// opening failures), 2 Comms (transfer failures), 3 Result (never set by the transport). An HTTP error
// status still completes with kind None. Every step logs through qv_Services_Log as "req{<url>} - ...".
//
// Safety: only loopback hosts are connected and "https" never goes out in clear (platform/winhttp); a
// response above 1 MiB completes with kind Comms and "Response too large"; header names and values with
// a line break are refused ("Failed to add required SOAP headers"), so no text can add a header of its
// own. The transfer step and the state are atomics; the result and the response bytes are guarded by the
// request's own lock, since the callback may complete the request while the main thread reads it.
//
// Restore (before a retry) writes the milliseconds since the request was built, right-aligned in 8
// characters, between "<a:T>" and "</a:T>" or, as the metrics collector writes it, "<d4p1:T>" and
// "</d4p1:T>"; the closing tag must begin exactly 8 characters after the opening one ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/system/time/qv_DateTime.h"
#include "platform/winhttp/qvWinHttp.h"

class SoapRequestBody;

namespace QV {

inline constexpr int kHttpGet = 0;
inline constexpr int kHttpPost = 1;
inline constexpr int kHttpPut = 2;

inline constexpr int kHttpStateError = 0;
inline constexpr int kHttpStateReady = 1;
inline constexpr int kHttpStateStarted = 2;
inline constexpr int kHttpStateCompleted = 3;

inline constexpr int kHttpResultNone = 0;
inline constexpr int kHttpResultSetup = 1;
inline constexpr int kHttpResultComms = 2;
inline constexpr int kHttpResultResult = 3;

inline constexpr std::uint32_t kHttpReceiveBufferBytes = 131072;
inline constexpr std::size_t kHttpResponseLimit = 1024 * 1024;

class HttpRequest;

struct HttpResult {
    HttpRequest* owner = nullptr;
    int kind = kHttpResultNone;
    std::string errorText;
    int statusCode = 0;
    std::string statusText;
    std::vector<std::uint8_t> response;

    // Kind None, the expected status and, when asked, response bytes.
    bool IsSuccess(int expectedStatus, bool needResponse) const;
    // Fills values[i] for each wanted element path ("/s:Envelope/s:Body/...") found in the response: the
    // first piece of text of the first element on that path. The number found; 0 for no response, a null
    // list or a malformed document (nothing is then stored).
    int ReadValues(const char* const* paths, std::string* values, int count) const;
    void Reset();
};

// Pulls the wanted paths' values out of a document as it is parsed.
class SOAPResponseXMLHandler : public XMLHandlerA {
public:
    SOAPResponseXMLHandler(const char* const* paths, int count);
    ~SOAPResponseXMLHandler() override = default;

    void startElement(const XMLString& namespaceURI, const XMLString& localName, const XMLString& qName,
                      const SAX::Attributes<XMLString>& attributes) override;
    void endElement(const XMLString& namespaceURI, const XMLString& localName, const XMLString& qName) override;
    void characters(const XMLString& text) override;
    void fatalError(const SAX::SAXParseException<XMLString>& exception) override;

    struct Entry {
        std::string path;
        std::string value;
        bool found = false;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }
    bool Failed() const { return m_failed; }

private:
    std::string m_path;
    std::vector<Entry> m_entries;
    bool m_failed = false;
};

class HttpRequest {
public:
    HttpRequest(int method, const char* url, const void* body, std::uint32_t bodyLength, bool retryAllowed);
    HttpRequest(const char* url, const SoapRequestBody& soapBody);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void Prepare(int method, const char* url, const void* body, std::uint32_t bodyLength);
    bool SetUrl(const std::string& url);
    bool IsSecure() const;
    // Replaces the value of a header of exactly that name, or appends the pair.
    void SetHeader(const std::string& name, const std::string& value);

    void Startup();
    void Continue();
    int Poll();
    bool Restore();
    // detail null: no detail; an empty one still adds " - ".
    void Complete(int kind, const char* message, const char* detail);
    bool Cleanup();
    void Release();
    std::string GetResponseText() const;
    bool HasSentBody() const;
    bool QueueWithManager();

    // The manager's retry: response dropped, state ready, result reset.
    void ResetForRetry();

    int GetState() const { return m_state.load(); }
    void SetState(int state) { m_state.store(state); }
    int GetMethod() const { return m_method; }
    const std::string& GetUrl() const { return m_url; }
    const std::string& GetScheme() const { return m_scheme; }
    const std::string& GetHost() const { return m_host; }
    const std::string& GetPort() const { return m_port; }
    const std::string& GetPath() const { return m_path; }
    const std::vector<std::uint8_t>& GetBody() const { return m_body; }
    bool RetryAllowed() const { return m_retry; }
    std::size_t HeaderCount() const { return m_headerNames.size(); }
    // The transfer step, -1 without a connection.
    int GetStep() const;
    // A copy of the result under the request's lock; Result() for the owner when nothing is outstanding.
    HttpResult GetResult() const;
    HttpResult& Result() { return m_result; }
    std::size_t ResponseSize() const;
    // The creation time (tests move it back to stand for elapsed time).
    DateTime& CreationTime() { return m_created; }

    // The transport's status callback; context is the request.
    static void StatusCallback(qvWinHttpHandle handle, void* context, std::uint32_t status, void* info,
                               std::uint32_t length);

private:
    struct Connection {
        qvWinHttpHandle session = nullptr;
        qvWinHttpHandle connection = nullptr;
        qvWinHttpHandle request = nullptr;
        std::atomic<int> step{0};
        std::vector<std::uint8_t> buffer;
    };

    bool Open(const char** message, std::string* detail);
    bool CloseHandles();
    void OnHeaders();
    void OnRead(std::uint32_t length);
    const char* Name() const { return m_url.c_str(); }

    int m_method = kHttpGet;
    std::string m_url, m_scheme, m_host, m_port, m_path;
    std::vector<std::string> m_headerNames, m_headerValues;
    std::unique_ptr<Connection> m_connection;
    std::vector<std::uint8_t> m_body;
    bool m_retry = false;
    DateTime m_created;
    std::atomic<int> m_state{kHttpStateReady};
    mutable std::mutex m_resultLock;
    HttpResult m_result;
};

// "<NULL>" for none; "<DATA n bytes>" and " 0x.." for each of the first 32 bytes, "..." past them.
std::string qv_DescribeData(const std::uint8_t* bytes, std::size_t length);
// Names for log lines.
const char* qv_WinHttp_ErrorName(std::uint32_t error);
const char* qv_WinHttp_LastErrorName();
const char* qv_WinHttp_SecureFailureFlagName(std::uint32_t flag);
const char* qv_WinHttp_StatusName(std::uint32_t status);
// "GET", "POST", "PUT", "[INVALID]".
const char* qv_Http_MethodName(int method);

}  // namespace QV
