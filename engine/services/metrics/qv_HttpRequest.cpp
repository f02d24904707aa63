/*
 * Carries one HTTP request from a URL and body to a stored result over an asynchronous transport
 * shaped like WinHTTP. Startup opens the handles; then repeated calls of Poll start the next
 * operation at the even steps (0 send, 2 receive, 4 read), and StatusCallback finishes it at the
 * odd ones (1, 3, 5), with reads going round between 4 and 5 until an empty one. Complete records
 * the outcome and the final state. The result is shared with the callback under m_resultLock,
 * while state and step are atomics. Cleanup is repeated until it returns true.
 */
#include "engine/services/metrics/qv_HttpRequest.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <new>
#include <thread>
#include <cstdio>
#include <cstring>

#include "engine/services/metrics/qv_MetricsManager.h"
#include "engine/services/metrics/qv_SoapRequestBody.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_ServicesLog.h"

namespace QV {
namespace {

constexpr int kHttpLog = 1;
constexpr const char* kAgent = "Qovelmire Metrics/1.0";
constexpr int kTimeoutMs = 30000;
// Restore overwrites a field of exactly this many bytes in place, so the body keeps its length.
constexpr int kRestoreWidth = 8;
constexpr std::size_t kDescribedBytes = 32;

struct NamedValue {
    std::uint32_t value;
    const char* name;
};

// The low numbers are Win32 system errors; those from 12001 up are WinHTTP's own.
const NamedValue kErrors[] = {
    {6, "ERROR_INVALID_HANDLE"},
    {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {18, "ERROR_NO_MORE_FILES"},
    {50, "ERROR_NOT_SUPPORTED"},
    {122, "ERROR_INSUFFICIENT_BUFFER"},
    {259, "ERROR_NO_MORE_ITEMS"},
    {12001, "ERROR_WINHTTP_OUT_OF_HANDLES"},
    {12002, "ERROR_WINHTTP_TIMEOUT"},
    {12004, "ERROR_WINHTTP_INTERNAL_ERROR"},
    {12005, "ERROR_WINHTTP_INVALID_URL"},
    {12006, "ERROR_WINHTTP_UNRECOGNIZED_SCHEME"},
    {12007, "ERROR_WINHTTP_NAME_NOT_RESOLVED"},
    {12009, "ERROR_WINHTTP_INVALID_OPTION"},
    {12011, "ERROR_WINHTTP_OPTION_NOT_SETTABLE"},
    {12012, "ERROR_WINHTTP_SHUTDOWN"},
    {12015, "ERROR_WINHTTP_LOGIN_FAILURE"},
    {12017, "ERROR_WINHTTP_OPERATION_CANCELLED"},
    {12018, "ERROR_WINHTTP_INCORRECT_HANDLE_TYPE"},
    {12019, "ERROR_WINHTTP_INCORRECT_HANDLE_STATE"},
    {12029, "ERROR_WINHTTP_CANNOT_CONNECT"},
    {12030, "ERROR_WINHTTP_CONNECTION_ERROR"},
    {12032, "ERROR_WINHTTP_RESEND_REQUEST"},
    {12037, "ERROR_WINHTTP_SECURE_CERT_DATE_INVALID"},
    {12038, "ERROR_WINHTTP_SECURE_CERT_CN_INVALID"},
    {12044, "ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED"},
    {12045, "ERROR_WINHTTP_SECURE_INVALID_CA"},
    {12057, "ERROR_WINHTTP_SECURE_CERT_REV_FAILED"},
    {12100, "ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN"},
    {12101, "ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND"},
    {12102, "ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND"},
    {12103, "ERROR_WINHTTP_CANNOT_CALL_AFTER_OPEN"},
    {12150, "ERROR_WINHTTP_HEADER_NOT_FOUND"},
    {12152, "ERROR_WINHTTP_INVALID_SERVER_RESPONSE"},
    {12154, "ERROR_WINHTTP_INVALID_QUERY_REQUEST"},
    {12155, "ERROR_WINHTTP_HEADER_ALREADY_EXISTS"},
    {12156, "ERROR_WINHTTP_REDIRECT_FAILED"},
    {12157, "ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
    {12166, "ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT"},
    {12167, "ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT"},
    {12169, "ERROR_WINHTTP_SECURE_INVALID_CERT"},
    {12170, "ERROR_WINHTTP_SECURE_CERT_REVOKED"},
    {12172, "ERROR_WINHTTP_NOT_INITIALIZED"},
    {12175, "ERROR_WINHTTP_SECURE_FAILURE"},
    {12178, "ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR"},
    {12179, "ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE"},
    {12180, "ERROR_WINHTTP_AUTODETECTION_FAILED"},
    {12181, "ERROR_WINHTTP_HEADER_COUNT_EXCEEDED"},
    {12182, "ERROR_WINHTTP_HEADER_SIZE_OVERFLOW"},
    {12183, "ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW"},
    {12184, "ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW"},
    {12185, "ERROR_WINHTTP_CLIENT_CERT_NO_PRIVATE_KEY"},
    {12186, "ERROR_WINHTTP_CLIENT_CERT_NO_ACCESS_PRIVATE_KEY"},
};

// Each row is a single bit. A combined mask matches no row, so StatusCallback splits the mask and
// looks up one bit at a time.
const NamedValue kSecureFlags[] = {
    {0x1, "WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED"},
    {0x2, "WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT"},
    {0x4, "WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED"},
    {0x8, "WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA"},
    {0x10, "WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID"},
    {0x20, "WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID"},
    {0x40, "WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE"},
    {0x80000000, "WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR"},
};

const NamedValue kStatuses[] = {
    {0x1, "WINHTTP_CALLBACK_STATUS_RESOLVING_NAME"},
    {0x2, "WINHTTP_CALLBACK_STATUS_NAME_RESOLVED"},
    {0x4, "WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER"},
    {0x8, "WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER"},
    {0x10, "WINHTTP_CALLBACK_STATUS_SENDING_REQUEST"},
    {0x20, "WINHTTP_CALLBACK_STATUS_REQUEST_SENT"},
    {0x40, "WINHTTP_CALLBACK_STATUS_RECEIVING_RESPONSE"},
    {0x80, "WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED"},
    {0x100, "WINHTTP_CALLBACK_STATUS_CLOSING_CONNECTION"},
    {0x200, "WINHTTP_CALLBACK_STATUS_CONNECTION_CLOSED"},
    {0x400, "WINHTTP_CALLBACK_STATUS_HANDLE_CREATED"},
    {0x800, "WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING"},
    {0x1000, "WINHTTP_CALLBACK_STATUS_DETECTING_PROXY"},
    {0x2000, "WINHTTP_CALLBACK_STATUS_REDIRECT"},
    {0x4000, "WINHTTP_CALLBACK_STATUS_INTERMEDIATE_RESPONSE"},
    {0x10000, "WINHTTP_CALLBACK_STATUS_SECURE_FAILURE"},
    {0x20000, "WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE"},
    {0x40000, "WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE"},
    {0x80000, "WINHTTP_CALLBACK_STATUS_READ_COMPLETE"},
    {0x100000, "WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE"},
    {0x200000, "WINHTTP_CALLBACK_STATUS_REQUEST_ERROR"},
    {0x400000, "WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE"},
};

// Compares for equality, row by row, so the tables need no order. The array size is deduced, so a
// row can be added without changing a count. The names are string literals, which callers may keep
// without copying.
template <std::size_t N>
const char* Lookup(const NamedValue (&table)[N], std::uint32_t value, const char* unknown) {
    for (const NamedValue& row : table) {
        if (row.value == value) return row.name;
    }
    return unknown;
}

// A CR or LF inside a header name or value would end its line early and turn the rest into another
// header, so Open refuses such a header.
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

const char* qv_WinHttp_ErrorName(std::uint32_t error) { return Lookup(kErrors, error, "ERROR_WINHTTP_UNKNOWN"); }
// Reads the last error at the moment of the call, so it belongs directly after the operation that
// failed, before another one can replace the error.
const char* qv_WinHttp_LastErrorName() { return qv_WinHttp_ErrorName(qvWinHttp_GetLastError()); }
const char* qv_WinHttp_SecureFailureFlagName(std::uint32_t flag) {
    return Lookup(kSecureFlags, flag, "WINHTTP_CALLBACK_STATUS_FLAG_UNKNOWN");
}
const char* qv_WinHttp_StatusName(std::uint32_t status) {
    return Lookup(kStatuses, status, "WINHTTP_CALLBACK_STATUS_UNKNOWN");
}
// The position in the table is the method's number: 0 is GET, 1 is POST, 2 is PUT. The name is
// more than log text, since Open passes it to the transport as the request's verb.
const char* qv_Http_MethodName(int method) {
    static const char* const kNames[] = {"GET", "POST", "PUT"};
    return method >= 0 && method < 3 ? kNames[method] : "[INVALID]";
}

// Gives the length and the first 32 bytes in hex, without padding: the two bytes 0 and 31 become
// "<DATA 2 bytes> 0x0 0x1f". Longer data ends in "...". The longest group, " 0xff", takes six
// characters with its terminator, so it fits the eight of group.
std::string qv_DescribeData(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes) return "<NULL>";
    std::string out = "<DATA " + std::to_string(length) + " bytes>";
    for (std::size_t i = 0; i < length && i < kDescribedBytes; ++i) {
        char group[8];
        std::snprintf(group, sizeof group, " 0x%x", bytes[i]);
        out += group;
    }
    if (length > kDescribedBytes) out += "...";
    return out;
}

// ---- result ----

bool HttpResult::IsSuccess(int expectedStatus, bool needResponse) const {
    // The kind alone does not show that a request has finished, because Reset also leaves it at
    // kHttpResultNone. Ask once the request's state is completed.
    return kind == kHttpResultNone && statusCode == expectedStatus && (!needResponse || !response.empty());
}

// The owner is left alone, so a result emptied for a retry still points to its request.
void HttpResult::Reset() {
    kind = kHttpResultNone;
    errorText.clear();
    statusCode = 0;
    statusText.clear();
    response.clear();
}

SOAPResponseXMLHandler::SOAPResponseXMLHandler(const char* const* paths, int count) {
    QV_ASSERT_MSG(count >= 0, "a response handler looks for a count of paths, not a negative one");
    // A null path still takes a slot, as an empty string, so entry i always answers path i;
    // ReadValues relies on this when it copies by index.
    for (int i = 0; paths && i < count; ++i) m_entries.push_back({paths[i] ? paths[i] : "", {}, false});
}

// The path is built from qualified names, so a path to look for must carry the prefixes as the
// document writes them, with a slash before each element.
void SOAPResponseXMLHandler::startElement(const XMLString&, const XMLString&, const XMLString& qName,
                                          const SAX::Attributes<XMLString>&) {
    m_path += '/';
    m_path.append(qName.data(), qName.size());
}

void SOAPResponseXMLHandler::endElement(const XMLString&, const XMLString&, const XMLString& qName) {
    const std::string name(qName.data(), qName.size());
    // The element being closed is the last one in the path, so the last match of its name is the
    // right one even when an outer element has the same name. In "/a/b", closing b finds position
    // 3 and erases from 2, which leaves "/a".
    const std::size_t at = m_path.rfind(name);
    if (at != std::string::npos && at > 0) m_path.erase(at - 1);
}

// The first text delivered at a path is kept, and a repeated element does not overwrite it. The
// loop goes on after a match, so a path that was asked for twice fills both entries.
void SOAPResponseXMLHandler::characters(const XMLString& text) {
    for (Entry& e : m_entries) {
        if (!e.found && e.path == m_path) {
            e.value.assign(text.data(), text.size());
            e.found = true;
        }
    }
}

// Only notes the failure; ReadValues then returns 0 and writes no values, even if some paths were
// matched before the error.
void SOAPResponseXMLHandler::fatalError(const SAX::SAXParseException<XMLString>&) { m_failed = true; }

// Returns how many paths had a value. The slots of paths not found keep what the caller had in
// them, so preset them when a default matters. Takes no lock: call it on the copy that GetResult
// returns.
int HttpResult::ReadValues(const char* const* paths, std::string* values, int count) const {
    QV_ASSERT_MSG(count >= 0, "a response is read for a count of paths, not a negative one");
    if (response.empty() || !paths || !values) return 0;
    SOAPResponseXMLHandler handler(paths, count);
    ParseXmlFromMemory(response.data(), response.size(), &handler);
    if (handler.Failed()) return 0;
    int found = 0;
    const std::vector<SOAPResponseXMLHandler::Entry>& entries = handler.Entries();
    for (int i = 0; i < count && static_cast<std::size_t>(i) < entries.size(); ++i) {
        if (!entries[static_cast<std::size_t>(i)].found) continue;
        values[i] = entries[static_cast<std::size_t>(i)].value;
        ++found;
    }
    return found;
}

// ---- request ----

HttpRequest::HttpRequest(int method, const char* url, const void* body, std::uint32_t bodyLength, bool retryAllowed)
    : m_retry(retryAllowed) {
    m_result.owner = this;
    // The creation time must be set here because Restore measures the request's age from it.
    m_created.SetToNowWithYearDay();
    qv_Services_Log(2, kHttpLog, "req{%s} - %s (data = %d bytes)", url ? url : "", qv_Http_MethodName(method),
                    static_cast<int>(bodyLength));
    Prepare(method, url, body, bodyLength);
}

HttpRequest::HttpRequest(const char* url, const SoapRequestBody& soapBody) : m_retry(true) {
    m_result.owner = this;
    m_created.SetToNowWithYearDay();
    const std::string text = soapBody.GetText();
    qv_Services_Log(2, kHttpLog, "req{%s} - %s (text = %d bytes)", url ? url : "", "POST", static_cast<int>(text.size()));
    qv_Services_Log(3, kHttpLog, "%s", text.c_str());
    // Prepare copies the bytes into m_body, so the local text may go when the constructor ends.
    Prepare(kHttpPost, url, text.data(), static_cast<std::uint32_t>(text.size()));
}

// The transport's callback holds this object as its context, so the memory must outlive the
// transport's use of it. The wait blocks the destroying thread.
HttpRequest::~HttpRequest() {
    // A request freed with its transfer still open waits for the transport to let go of it first.
    if (m_connection) {
        while (!CloseHandles()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Release();
}

void HttpRequest::Prepare(int method, const char* url, const void* body, std::uint32_t bodyLength) {
    // A URL that cannot be split puts the request in the error state within the constructor,
    // before the method and body are stored, so a caller has to look at the state before starting
    // it.
    if (!SetUrl(url ? url : "")) {
        Complete(kHttpResultSetup, "Failed to process URL", nullptr);
        return;
    }
    m_method = method;
    if (body && bodyLength > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(body);
        m_body.assign(bytes, bytes + bodyLength);
    }
}

bool HttpRequest::SetUrl(const std::string& url) {
    m_scheme.clear();
    m_host.clear();
    m_port.clear();
    m_path.clear();
    m_url = url;
    const std::size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    m_scheme = url.substr(0, sep);
    const std::size_t start = sep + 3;
    const std::size_t colon = url.find(':', start);
    const std::size_t slash = url.find('/', start);
    if (slash == std::string::npos) return false;
    // A colon after the first slash belongs to the path and does not start a port.
    if (colon == std::string::npos || slash < colon) {
        m_host = url.substr(start, slash - start);
    } else {
        m_host = url.substr(start, colon - start);
        m_port = url.substr(colon + 1, slash - colon - 1);
    }
    m_path = url.substr(slash);
    return true;
}

// Schemes are compared without regard to case. The answer chooses both the default port and
// whether the request is opened as a secure one.
bool HttpRequest::IsSecure() const { return strcasecmp(m_scheme.c_str(), "https") == 0; }

// Names and values are parallel lists with the same index. Setting a name again replaces its value
// in place and keeps the order. Open turns the lists into header lines, so headers must be set
// before Startup.
void HttpRequest::SetHeader(const std::string& name, const std::string& value) {
    for (std::size_t i = 0; i < m_headerNames.size(); ++i) {
        if (m_headerNames[i] == name) {
            m_headerValues[i] = value;
            return;
        }
    }
    m_headerNames.push_back(name);
    m_headerValues.push_back(value);
}

// On failure the handles made so far stay in m_connection, to be freed by Cleanup, by the
// destructor or by the next Open; message names the step that failed, and detail the transport's
// error where one is read.
bool HttpRequest::Open(const char** message, std::string* detail) {
    // A retry may start before the last attempt's transport has let go of it (its worker stops within
    // one wait slice): its handles are freed first, never dropped.
    while (m_connection && !CloseHandles()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The connection block carries the 128 KiB receive buffer: a request made while memory is short
    // fails its start-up with a reason instead of ending the game.
    m_connection.reset(new (std::nothrow) Connection());
    if (m_connection) {
        // The nothrow new covers only the block itself; the buffer's own allocation reports
        // failure by throwing, so it needs its own handler.
        try {
            m_connection->buffer.assign(kHttpReceiveBufferBytes, 0);
        } catch (const std::bad_alloc&) {
            m_connection.reset();
        }
    }
    if (!m_connection) {
        *message = "Failed to allocate connection data";
        return false;
    }
    Connection& c = *m_connection;
    c.session = qvWinHttp_Open(kAgent);
    if (!c.session) {
        *message = "Failed to open session";
        return false;
    }
    // The callback and context go on the session before the other handles are made, because
    // WinHTTP handles inherit them from their parent. StatusCallback finds its request through
    // this context.
    if (!qvWinHttp_SetStatusCallback(c.session, &HttpRequest::StatusCallback)) {
        *message = "Failed to assign session callback function";
        *detail = qv_WinHttp_LastErrorName();
        return false;
    }
    if (!qvWinHttp_SetContext(c.session, this)) {
        *message = "Failed to assign session callback context";
        *detail = qv_WinHttp_LastErrorName();
        return false;
    }
    qvWinHttp_SetTimeouts(c.session, 0, kTimeoutMs, kTimeoutMs, kTimeoutMs);
    unsigned long port = 0;
    // Only one to five digits are converted, so the number cannot overflow. Text that is not a
    // number, 0, and values above 65535 such as 70000 fall back to the scheme's default, 443 or
    // 80.
    if (!m_port.empty() && std::all_of(m_port.begin(), m_port.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }) &&
        m_port.size() <= 5) {
        port = std::strtoul(m_port.c_str(), nullptr, 10);
    }
    if (port == 0 || port > 0xFFFF) port = IsSecure() ? 443 : 80;
    c.connection = qvWinHttp_Connect(c.session, m_host, static_cast<std::uint16_t>(port));
    if (!c.connection) {
        *message = "Failed to establish connection";
        *detail = qv_WinHttp_LastErrorName();
        return false;
    }
    c.request = qvWinHttp_OpenRequest(c.connection, qv_Http_MethodName(m_method), m_path, IsSecure());
    if (!c.request) {
        *message = "Failed to create request";
        *detail = qv_WinHttp_LastErrorName();
        return false;
    }
    if (!m_headerNames.empty()) {
        std::string lines;
        bool clean = true;
        for (std::size_t i = 0; i < m_headerNames.size(); ++i) {
            clean = clean && !HasLineBreak(m_headerNames[i]) && !HasLineBreak(m_headerValues[i]);
            lines += m_headerNames[i] + ": " + m_headerValues[i] + "\r\n";
        }
        if (!clean || !qvWinHttp_AddRequestHeaders(c.request, lines)) {
            *message = "Failed to add required SOAP headers";
            *detail = qv_WinHttp_LastErrorName();
            return false;
        }
    }
    // This only writes a log line; the request goes on to start for every host.
    if (!qvWinHttp_IsLoopbackHost(m_host)) qv_Services_Log(2, kHttpLog, "req{%s} - no network", Name());
    return true;
}

void HttpRequest::Startup() {
    qv_Services_Log(3, kHttpLog, "req{%s} - Startup", Name());
    const char* message = nullptr;
    std::string detail;
    if (Open(&message, &detail)) {
        // The state changes only after Open has made every handle, because Poll calls Continue as
        // soon as it reads this state.
        m_state.store(kHttpStateStarted);
    } else {
        Complete(kHttpResultSetup, message, detail.c_str());
    }
}

// Starts at most one operation per call. The odd steps, where an operation is under way, and step
// 6, where the handles are closed, fall to the default and do nothing.
void HttpRequest::Continue() {
    if (!m_connection) return;
    Connection& c = *m_connection;
    switch (c.step.load()) {
        case 0:
            // The step moves on before the operation starts, here and in the cases below. The
            // callback may come before the call returns, and StatusCallback ignores a completion
            // that does not match the current step.
            c.step.store(1);
            qv_Services_Log(3, kHttpLog, "req{%s} - Start sending request (body = %d bytes)", Name(),
                            static_cast<int>(m_body.size()));
            if (!qvWinHttp_SendRequest(c.request, m_body.data(), static_cast<std::uint32_t>(m_body.size()))) {
                Complete(kHttpResultComms, "Failed to send request data", qv_WinHttp_LastErrorName());
            }
            break;
        case 2:
            c.step.store(3);
            qv_Services_Log(3, kHttpLog, "req{%s} - Start receiving response", Name());
            if (!qvWinHttp_ReceiveResponse(c.request)) {
                Complete(kHttpResultComms, "Failed to complete request", qv_WinHttp_LastErrorName());
            }
            break;
        case 4:
            c.step.store(5);
            // Asks for at most one byte less than the 128 KiB buffer holds, 131071 bytes. A longer
            // body arrives over several rounds of steps 4 and 5.
            if (!qvWinHttp_ReadData(c.request, c.buffer.data(), kHttpReceiveBufferBytes - 1)) {
                Complete(kHttpResultComms, "Failed to read response body data", qv_WinHttp_LastErrorName());
            }
            break;
        default: break;
    }
}

int HttpRequest::Poll() {
    if (m_state.load() == kHttpStateStarted) Continue();
    // The state is read again because Continue may just have failed the request; the caller then
    // learns of it from this same call.
    return m_state.load();
}

// Readies a stored request for sending again: splits its URL anew and writes the milliseconds
// since its creation into the body's time field. On failure the request is completed with an error
// and the body is left unchanged.
bool HttpRequest::Restore() {
    if (!SetUrl(std::string(m_url))) {
        Complete(kHttpResultSetup, "Failed to process URL", nullptr);
        return false;
    }
    DateTime now;
    bool ok = now.SetToNowWithYearDay();
    std::int64_t elapsed = ok ? DateTime::MillisecondsBetween(now, m_created) : 0;
    // The clock may have been set back since the request was made; a negative age counts as 0.
    if (elapsed < 0) elapsed = 0;
    const std::string body(m_body.begin(), m_body.end());
    std::size_t field = std::string::npos;
    // Tries the two spellings of the tag in turn and looks only at the first occurrence of each.
    // The field counts only when exactly eight bytes stand between the tags, since the new text
    // must replace the old one byte for byte.
    for (const char* tag : {"a:T", "d4p1:T"}) {
        if (field != std::string::npos) break;
        const std::string open = std::string("<") + tag + ">";
        const std::string close = std::string("</") + tag + ">";
        const std::size_t at = body.find(open);
        if (at == std::string::npos) continue;
        const std::size_t start = at + open.size();
        const std::size_t end = body.find(close, start);
        if (end != std::string::npos && end - start == static_cast<std::size_t>(kRestoreWidth)) field = start;
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%*lld", kRestoreWidth, static_cast<long long>(elapsed));
    // The age is padded with spaces on the left, so 1234 is written as four spaces and "1234".
    // From 100000000 ms, about 27.8 hours, it needs nine characters and the restore fails.
    if (!ok || field == std::string::npos || n != kRestoreWidth) {
        Complete(kHttpResultSetup, "Failed to restore request", nullptr);
        return false;
    }
    std::memcpy(m_body.data() + field, text, kRestoreWidth);
    return true;
}

// Builds an error text such as "Error: Failed to send request - ERROR_WINHTTP_TIMEOUT". The fields
// to be logged are copied under the lock and logged after it is released, because GetResponseText
// takes the same lock, which is not recursive.
void HttpRequest::Complete(int kind, const char* message, const char* detail) {
    std::string responseText;
    std::string errorText;
    int status = 0;
    std::string statusText;
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        m_result.kind = kind;
        if (message) {
            m_result.errorText = std::string("Error: ") + message;
            if (detail) m_result.errorText += std::string(" - ") + detail;
        }
        errorText = m_result.errorText;
        status = m_result.statusCode;
        statusText = m_result.statusText;
    }
    // The state is stored after the result, so a thread that sees a final state from Poll finds
    // the outcome already written.
    m_state.store(kind == kHttpResultNone ? kHttpStateCompleted : kHttpStateError);
    if (kind != kHttpResultNone) {
        qv_Services_Log(1, kHttpLog, "req{%s} - Completed (%d %s) - Error (%s)", Name(), status, statusText.c_str(),
                        errorText.c_str());
    } else {
        qv_Services_Log(2, kHttpLog, "req{%s} - Completed (%d %s)", Name(), status, statusText.c_str());
    }
    qv_Services_Log(3, kHttpLog, "%s", GetResponseText().c_str());
}

// Closes the handles on the first call and frees them once the transport has let go; until then it
// returns false and must be called again. With no connection it returns true.
bool HttpRequest::CloseHandles() {
    if (!m_connection) return true;
    Connection& c = *m_connection;
    if (c.step.load() != 6) {
        // Step 6 is set before the handles are closed, so callbacks raised by the closing change
        // nothing, and a later call does not close the handles twice.
        c.step.store(6);
        if (c.request) qvWinHttp_CloseHandle(c.request);
        if (c.connection) qvWinHttp_CloseHandle(c.connection);
        if (c.session) qvWinHttp_CloseHandle(c.session);
    }
    // The connection block holds the receive buffer, so it must stay until the transport has
    // finished with the request.
    if (!qvWinHttp_IsReleased(c.request)) return false;
    qvWinHttp_Free(c.request);
    qvWinHttp_Free(c.connection);
    qvWinHttp_Free(c.session);
    m_connection.reset();
    return true;
}

bool HttpRequest::Cleanup() {
    qv_Services_Log(3, kHttpLog, "req{%s} - Cleanup started", Name());
    const bool finished = CloseHandles();
    qv_Services_Log(3, kHttpLog, "req{%s} - Cleanup %s", Name(), finished ? "finished" : "pending");
    return finished;
}

// Also drops the URL and body, so a released request cannot be restored: SetUrl refuses the empty
// URL. The state is not changed.
void HttpRequest::Release() {
    m_body.clear();
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        m_result.Reset();
    }
    m_headerNames.clear();
    m_headerValues.clear();
    m_url.clear();
    m_scheme.clear();
    m_host.clear();
    m_port.clear();
    m_path.clear();
}

// Keeps the URL, headers, body and any old connection, which the next Open frees. It also wipes
// the error of a failed Restore, so check what Restore returned before calling this.
void HttpRequest::ResetForRetry() {
    std::lock_guard<std::mutex> hold(m_resultLock);
    m_result.Reset();
    m_state.store(kHttpStateReady);
}

std::string HttpRequest::GetResponseText() const {
    std::lock_guard<std::mutex> hold(m_resultLock);
    const std::vector<std::uint8_t>& r = m_result.response;
    if (r.empty()) return "<NULL>";
    // The body is shown as text only if every byte is printable or white space below 127. One byte
    // of a UTF-8 sequence, such as 0xC3, is enough to give the hex description instead.
    const bool printable = std::all_of(r.begin(), r.end(), [](std::uint8_t b) {
        return b < 127 && (std::isprint(b) || std::isspace(b));
    });
    if (printable) return std::string(r.begin(), r.end());
    return qv_DescribeData(r.data(), r.size());
}

// Step 2 is set when the transport reports the send complete, so at 0 and 1 the body is not yet
// known to be sent. Once the connection is freed the answer is false again, so ask before Cleanup.
bool HttpRequest::HasSentBody() const { return m_connection && m_connection->step.load() > 1; }

int HttpRequest::GetStep() const { return m_connection ? m_connection->step.load() : -1; }

// Returns a copy made under the lock, so the caller can read it at leisure while the callback goes
// on changing the original.
HttpResult HttpRequest::GetResult() const {
    std::lock_guard<std::mutex> hold(m_resultLock);
    return m_result;
}

std::size_t HttpRequest::ResponseSize() const {
    std::lock_guard<std::mutex> hold(m_resultLock);
    return m_result.response.size();
}

// Returns false both when there is no manager and when the manager does not take the request.
bool HttpRequest::QueueWithManager() {
    Metrics::Manager* manager = Metrics::Manager::Get();
    return manager && manager->Queue(this);
}

void HttpRequest::OnHeaders() {
    Connection& c = *m_connection;
    std::string raw;
    bool read = false;
    try {
        read = qvWinHttp_QueryRawHeaders(c.request, &raw);
    } catch (const std::bad_alloc&) {
        Complete(kHttpResultComms, "Failed to allocate response headers", nullptr);
        c.step.store(4);
        return;
    }
    if (read && !raw.empty()) {
        // Takes the first line without its line ending. In "HTTP/1.1 404 Not Found" the spaces are
        // at 8 and 12, so the three characters from 9 give status 404 and the rest gives "Not
        // Found".
        std::string line = raw.substr(0, raw.find('\n'));
        line = line.substr(0, line.find('\r'));
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        if (second != std::string::npos) {
            std::lock_guard<std::mutex> hold(m_resultLock);
            m_result.statusCode = std::atoi(line.substr(first + 1, second - first - 1).c_str());
            m_result.statusText = line.substr(second + 1);
        }
        qv_Services_Log(3, kHttpLog, "req{%s} - Response received (%s)", Name(), line.c_str());
    } else if (!read) {
        Complete(kHttpResultComms, "Failed to read response headers", qv_WinHttp_LastErrorName());
    }
    c.step.store(4);
    qv_Services_Log(3, kHttpLog, "req{%s} - Waiting to read data", Name());
}

// Appends one block to the response. A length of 0 marks the end of the body and completes the
// request; otherwise step 4 lets the next Poll ask for more. A total equal to the limit is still
// accepted, and a block that would pass it is dropped whole.
void HttpRequest::OnRead(std::uint32_t length) {
    Connection& c = *m_connection;
    std::size_t before = 0;
    bool tooLarge = false;
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        before = m_result.response.size();
        if (before + length > kHttpResponseLimit) {
            tooLarge = true;
        } else {
            m_result.response.insert(m_result.response.end(), c.buffer.data(), c.buffer.data() + length);
        }
    }
    qv_Services_Log(3, kHttpLog, "req{%s} - Received %d bytes of data (%d bytes in total)", Name(), static_cast<int>(length),
                    static_cast<int>(before));
    // Complete takes m_resultLock itself, so the outcome is only noted in tooLarge above and acted
    // on here, after the lock is released.
    if (tooLarge) {
        Complete(kHttpResultComms, "Response too large", nullptr);
    } else if (length > 0) {
        c.step.store(4);
    } else {
        qv_Services_Log(3, kHttpLog, "req{%s} - Received all data (%d bytes in total)", Name(), static_cast<int>(before));
        Complete(kHttpResultNone, nullptr, nullptr);
    }
}

void HttpRequest::StatusCallback(qvWinHttpHandle, void* context, std::uint32_t status, void* info,
                                 std::uint32_t length) {
    // Returns before the context is looked at, so a closing handle never leads to the request
    // object.
    if (status == kQvWinHttpStatusHandleClosing) {
        qv_Services_Log(1, kHttpLog, "WinHttpStatusCallback::WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING");
        return;
    }
    if (status == kQvWinHttpStatusSecureFailure && info) {
        std::uint32_t flags = 0;
        // Copied out rather than read through a cast pointer, so the alignment of info does not
        // matter.
        std::memcpy(&flags, info, sizeof flags);
        // Logs one line for each bit set: flags of 0x9 give CERT_REV_FAILED and INVALID_CA. This
        // status does not end the request; a request error does.
        for (int bit = 0; bit < 32; ++bit) {
            if (flags & (1u << bit)) {
                qv_Services_Log(1, kHttpLog, "WinHttpStatusCallback::WINHTTP_CALLBACK_STATUS_SECURE_FAILURE - %s",
                                qv_WinHttp_SecureFailureFlagName(1u << bit));
            }
        }
    }
    auto* r = static_cast<HttpRequest*>(context);
    if (!r || !r->m_connection) return;
    const bool error = status == kQvWinHttpStatusRequestError;
    // A status counts only at the step that waits for it; others are ignored. The callback starts
    // no operation itself: it moves the step to an even number and leaves the next call to Poll.
    switch (r->m_connection->step.load()) {
        case 1:
            if (status == kQvWinHttpStatusSendRequestComplete) {
                r->m_connection->step.store(2);
                qv_Services_Log(3, kHttpLog, "req{%s} - Waiting for response", r->Name());
            } else if (error) {
                r->Complete(kHttpResultComms, "Failed to send request", qv_WinHttp_LastErrorName());
            }
            break;
        case 3:
            if (status == kQvWinHttpStatusHeadersAvailable) {
                r->OnHeaders();
            } else if (error) {
                r->Complete(kHttpResultComms, "Failed to receive response", qv_WinHttp_LastErrorName());
            }
            break;
        case 5:
            if (status == kQvWinHttpStatusReadComplete) {
                r->OnRead(length);
            } else if (error) {
                r->Complete(kHttpResultComms, "Failed to read data", qv_WinHttp_LastErrorName());
            }
            break;
        default: break;
    }
}

}  // namespace QV
