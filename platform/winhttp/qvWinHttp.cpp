/*
 * Carries out HTTP/1.1 exchanges over plain loopback sockets behind an asynchronous, handle-based
 * interface. Sessions, connections and requests share one object type, linked by parent pointers,
 * and a request reads its callback and timeouts from the session at the top of that chain. Send,
 * receive and read calls only queue work; the request's own thread takes them in order, and each
 * result comes back through the session callback on that thread. The expected order is send,
 * receive, then reads until one completes with zero bytes. Closing a request ends its thread,
 * after which the handle reports itself released and can be freed.
 */
#include "platform/winhttp/qvWinHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>
#include <thread>

namespace {

// Also bounds how long a close can go unnoticed while a worker sits in poll: about 10 ms, however
// long the timeout is.
constexpr int kSliceMs = 10;                       // how often a waiting worker looks at the close flag
constexpr std::size_t kHeaderLimit = 64 * 1024;    // a header block larger than this is malformed

// One copy per thread. A failure on a worker sets the worker's copy, so the thread that posted the
// call learns of it from the callback's error value, not from here.
thread_local std::uint32_t t_lastError = 0;

}  // namespace

enum class qvWinHttpKind { Session, Connection, Request };
enum class qvWinHttpOp { Send, Receive, Read };

// One record serves all three handle kinds; kind tells which group of fields is in use. Parents
// are plain pointers that nobody counts, so a session and connection must outlive their requests,
// whose workers read the host, timeouts and callback through them.
struct qvWinHttpObject {
    qvWinHttpKind kind = qvWinHttpKind::Session;
    qvWinHttpObject* parent = nullptr;
    // Session.
    qvWinHttpCallback callback = nullptr;
    void* context = nullptr;
    // Milliseconds, in the order resolve, connect, send, receive. Wait takes 0 as no limit. The
    // send and receive values bound each single wait for the socket, not the whole transfer.
    int timeouts[4] = {0, 60000, 30000, 30000};
    // Connection.
    std::string host;
    std::uint16_t port = 0;
    // Request.
    std::string method;
    std::string path;
    bool secure = false;
    std::string headers;

    // Guards calls, started and the published headers. It is not held during a callback, so a
    // callback may post the next call or query the headers.
    std::mutex lock;
    std::condition_variable wake;
    struct Call {
        qvWinHttpOp op;
        std::string body;
        void* buffer = nullptr;
        std::uint32_t size = 0;
    };
    std::deque<Call> calls;
    std::thread worker;
    // Set once by qvWinHttp_CloseHandle and never cleared; the worker tests it between calls and
    // in every slice of a wait.
    std::atomic<bool> closed{false};
    // Becomes true after the closing notification, as the worker's last access to the object.
    std::atomic<bool> released{false};
    bool started = false;

    // The worker's own state.
    int socket = -1;
    std::string rawHeaders;  // guarded by lock once published
    bool haveHeaders = false;
    std::string pending;     // bytes read past the headers, not yet handed out
    // -1 when the response gives no usable length; the body then runs until the peer closes.
    long long contentLength = -1;
    long long bodyRead = 0;
    bool peerClosed = false;
};

namespace {

qvWinHttpObject* SessionOf(qvWinHttpObject* h) {
    while (h && h->kind != qvWinHttpKind::Session) h = h->parent;
    return h;
}

void Notify(qvWinHttpObject* request, std::uint32_t status, void* info, std::uint32_t length) {
    qvWinHttpObject* session = SessionOf(request);
    if (session && session->callback) session->callback(request, session->context, status, info, length);
}

// The callback gets a pointer to this function's own copy of the error, so it must read the value
// before returning.
void Fail(qvWinHttpObject* request, std::uint32_t error) {
    t_lastError = error;
    Notify(request, kQvWinHttpStatusRequestError, &error, sizeof error);
}

// Waits until the socket is ready for the events, the time runs out (0: no limit) or the request closes.
// 1 ready, 0 timed out, -1 closed or failed.
int Wait(qvWinHttpObject* r, short events, int limitMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (r->closed.load()) return -1;
        pollfd p{r->socket, events, 0};
        const int n = ::poll(&p, 1, kSliceMs);
        // An error flag alone fails the wait, but together with POLLIN it counts as ready, so that
        // recv can still fetch waiting data. A plain hang-up is ready too; recv then reports the
        // end as 0 bytes.
        if (n > 0) return (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & POLLIN) ? -1 : 1;
        if (n < 0 && errno != EINTR) return -1;
        // The time is checked only after poll, so a socket that becomes ready in the last slice
        // still wins. An interrupted poll lands here as well and simply goes round again.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (limitMs > 0 && spent.count() >= limitMs) return 0;
    }
}

// Fills in an address without any name lookup: the IPv6 loopback with or without brackets,
// localhost in any case, or a dotted IPv4 address. Any other name fails, which keeps requests on
// this machine.
bool ResolveLoopback(const std::string& host, std::uint16_t port, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    if (host == "::1" || host == "[::1]") {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
        return true;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    if (strcasecmp(host.c_str(), "localhost") == 0) {
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
        return false;
    }
    length = sizeof *a;
    return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
}

bool SendAll(qvWinHttpObject* r, const std::string& bytes) {
    const qvWinHttpObject* session = SessionOf(r);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int ready = Wait(r, POLLOUT, session->timeouts[2]);
        if (ready <= 0) {
            Fail(r, ready == 0 ? kQvWinHttpErrorTimeout : kQvWinHttpErrorConnectionError);
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the process. A short write is normal on a non-blocking socket, and the loop
        // goes on from sent.
        const ssize_t n = ::send(r->socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            Fail(r, kQvWinHttpErrorConnectionError);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what the socket has into pending; false on failure (notified), peerClosed at the end.
bool ReadMore(qvWinHttpObject* r) {
    const int ready = Wait(r, POLLIN, SessionOf(r)->timeouts[3]);
    if (ready <= 0) {
        Fail(r, ready == 0 ? kQvWinHttpErrorTimeout : kQvWinHttpErrorConnectionError);
        return false;
    }
    char block[4096];
    const ssize_t n = ::recv(r->socket, block, sizeof block, 0);
    // Nothing was read, yet this is no failure: the header loop in DoReceive just calls again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n < 0) {
        Fail(r, kQvWinHttpErrorConnectionError);
        return false;
    }
    if (n == 0) r->peerClosed = true;
    r->pending.append(block, static_cast<std::size_t>(n));
    return true;
}

// Connects, sends the head and body as one block and reports completion. On failure the socket is
// left as it is, since Work closes it when the request ends.
void DoSend(qvWinHttpObject* r, const std::string& body) {
    const qvWinHttpObject* connection = r->parent;
    if (r->secure) {
        // A secure request is refused before any socket exists. The callback hears the reason
        // first, then the general error.
        std::uint32_t flags = kQvWinHttpFlagSecurityChannelError;
        Notify(r, kQvWinHttpStatusSecureFailure, &flags, sizeof flags);
        Fail(r, kQvWinHttpErrorSecureFailure);
        return;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!connection || !ResolveLoopback(connection->host, connection->port, address, length)) {
        Fail(r, kQvWinHttpErrorCannotConnect);
        return;
    }
    r->socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (r->socket < 0) {
        Fail(r, kQvWinHttpErrorCannotConnect);
        return;
    }
    // The socket is non-blocking, so EINPROGRESS is the usual answer. Writability then marks the
    // end of the attempt, and SO_ERROR tells whether it succeeded.
    if (::connect(r->socket, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        Fail(r, kQvWinHttpErrorCannotConnect);
        return;
    }
    const int ready = Wait(r, POLLOUT, SessionOf(r)->timeouts[1]);
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (ready <= 0 || ::getsockopt(r->socket, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
        Fail(r, ready == 0 ? kQvWinHttpErrorTimeout : kQvWinHttpErrorCannotConnect);
        return;
    }
    // Connection: close makes the peer end the stream after the response, which DoRead relies on
    // when no length is given. The final line break after the added headers forms the blank line
    // that ends the head.
    std::string text = r->method + " " + r->path + " HTTP/1.1\r\nHost: " + connection->host + ":" +
                       std::to_string(connection->port) + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n" + r->headers + "\r\n";
    text += body;
    if (!SendAll(r, text)) return;
    Notify(r, kQvWinHttpStatusSendRequestComplete, nullptr, 0);
}

// Looks only at text after a line break, so the status line is skipped and the name must start a
// line. "HTTP/1.1 200 OK", then "Content-Length: 42", gives 42; a negative or non-numeric value
// gives -1.
long long ContentLength(const std::string& headers) {
    std::size_t at = 0;
    while ((at = headers.find("\r\n", at)) != std::string::npos) {
        at += 2;
        static const char kName[] = "content-length:";
        if (strncasecmp(headers.c_str() + at, kName, sizeof kName - 1) == 0) {
            const char* value = headers.c_str() + at + sizeof kName - 1;
            char* end = nullptr;
            const long long n = std::strtoll(value, &end, 10);
            return end != value && n >= 0 ? n : -1;
        }
    }
    return -1;
}

void DoReceive(qvWinHttpObject* r) {
    if (r->socket < 0) {
        Fail(r, kQvWinHttpErrorIncorrectHandleState);
        return;
    }
    std::size_t end;
    // The blank line may arrive split over several reads, so the whole of pending is searched each
    // time. A peer that closes before it, or a block past the limit, is an invalid response.
    while ((end = r->pending.find("\r\n\r\n")) == std::string::npos) {
        if (r->pending.size() > kHeaderLimit || r->peerClosed) {
            Fail(r, kQvWinHttpErrorInvalidServerResponse);
            return;
        }
        if (!ReadMore(r)) return;
    }
    {
        // qvWinHttp_QueryRawHeaders may run on another thread, so the text and its flag are
        // published together under the lock.
        std::lock_guard<std::mutex> hold(r->lock);
        r->rawHeaders = r->pending.substr(0, end + 4);
        r->haveHeaders = true;
    }
    // What remains is the start of the body, which came in with the headers; DoRead hands it out
    // before touching the socket.
    r->pending.erase(0, end + 4);
    r->contentLength = ContentLength(r->rawHeaders);
    Notify(r, kQvWinHttpStatusHeadersAvailable, nullptr, 0);
}

// Completes with whatever is at hand, at most size bytes, rather than waiting to fill the buffer.
// Once the body is used up, a read completes with 0 bytes.
void DoRead(qvWinHttpObject* r, void* buffer, std::uint32_t size) {
    if (!r->haveHeaders) {
        Fail(r, kQvWinHttpErrorIncorrectHandleState);
        return;
    }
    const auto left = [r]() -> long long {
        return r->contentLength < 0 ? static_cast<long long>(r->pending.size()) : r->contentLength - r->bodyRead;
    };
    if (r->pending.empty() && !r->peerClosed && (r->contentLength < 0 || left() > 0)) {
        if (!ReadMore(r)) return;
    }
    std::size_t n = std::min<std::size_t>(r->pending.size(), size);
    // Bytes beyond the declared length are never handed out. With a length of 10, 8 already read
    // and 5 pending, left() is 2, so n becomes 2 even for a 4096-byte buffer.
    if (r->contentLength >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(0LL, left())));
    if (n == 0 && r->contentLength >= 0 && left() > 0 && r->peerClosed) {
        Fail(r, kQvWinHttpErrorConnectionError);  // the body ended early
        return;
    }
    std::memcpy(buffer, r->pending.data(), n);
    r->pending.erase(0, n);
    r->bodyRead += static_cast<long long>(n);
    Notify(r, kQvWinHttpStatusReadComplete, buffer, static_cast<std::uint32_t>(n));
}

// Thread body of a request. A close drops the calls still queued; one in progress fails at its
// next wait and is notified before the closing status, which is the last callback the request
// makes.
void Work(qvWinHttpObject* r) {
    for (;;) {
        qvWinHttpObject::Call call;
        {
            std::unique_lock<std::mutex> hold(r->lock);
            r->wake.wait(hold, [r] { return r->closed.load() || !r->calls.empty(); });
            if (r->closed.load()) break;
            call = std::move(r->calls.front());
            r->calls.pop_front();
        }
        switch (call.op) {
            case qvWinHttpOp::Send: DoSend(r, call.body); break;
            case qvWinHttpOp::Receive: DoReceive(r); break;
            case qvWinHttpOp::Read: DoRead(r, call.buffer, call.size); break;
        }
    }
    if (r->socket >= 0) ::close(r->socket);
    r->socket = -1;
    Notify(r, kQvWinHttpStatusHandleClosing, nullptr, 0);
    r->released.store(true);
}

// Starts the worker on the first call, so a request that is never sent has no thread. The new
// thread blocks on the lock held here until its call is in the queue.
bool Post(qvWinHttpHandle request, qvWinHttpObject::Call call) {
    if (!request || request->kind != qvWinHttpKind::Request || request->closed.load()) {
        t_lastError = kQvWinHttpErrorInvalidHandle;
        return false;
    }
    std::lock_guard<std::mutex> hold(request->lock);
    if (!request->started) {
        request->started = true;
        request->worker = std::thread(Work, request);
    }
    request->calls.push_back(std::move(call));
    request->wake.notify_one();
    return true;
}

}  // namespace

qvWinHttpHandle qvWinHttp_Open(const char*) { return new qvWinHttpObject; }

// The worker reads the callback and context without a lock, so both must be set before the
// session's first request is sent.
bool qvWinHttp_SetStatusCallback(qvWinHttpHandle session, qvWinHttpCallback callback) {
    if (!session || session->kind != qvWinHttpKind::Session) return false;
    session->callback = callback;
    return true;
}

bool qvWinHttp_SetContext(qvWinHttpHandle session, void* context) {
    if (!session || session->kind != qvWinHttpKind::Session) return false;
    session->context = context;
    return true;
}

bool qvWinHttp_SetTimeouts(qvWinHttpHandle session, int resolveMs, int connectMs, int sendMs, int receiveMs) {
    if (!session || session->kind != qvWinHttpKind::Session) return false;
    session->timeouts[0] = resolveMs;
    session->timeouts[1] = connectMs;
    session->timeouts[2] = sendMs;
    session->timeouts[3] = receiveMs;
    return true;
}

qvWinHttpHandle qvWinHttp_Connect(qvWinHttpHandle session, const std::string& host, std::uint16_t port) {
    if (!session || session->kind != qvWinHttpKind::Session) {
        t_lastError = kQvWinHttpErrorInvalidHandle;
        return nullptr;
    }
    auto* c = new qvWinHttpObject;
    c->kind = qvWinHttpKind::Connection;
    c->parent = session;
    c->host = host;
    c->port = port;
    return c;
}

qvWinHttpHandle qvWinHttp_OpenRequest(qvWinHttpHandle connection, const std::string& method, const std::string& path,
                                      bool secure) {
    if (!connection || connection->kind != qvWinHttpKind::Connection) {
        t_lastError = kQvWinHttpErrorInvalidHandle;
        return nullptr;
    }
    auto* r = new qvWinHttpObject;
    r->kind = qvWinHttpKind::Request;
    r->parent = connection;
    r->method = method;
    r->path = path;
    r->secure = secure;
    return r;
}

// Lines are appended exactly as given, so each must end with a carriage return and line feed, or
// it would run into the next line of the head.
bool qvWinHttp_AddRequestHeaders(qvWinHttpHandle request, const std::string& lines) {
    if (!request || request->kind != qvWinHttpKind::Request) return false;
    request->headers += lines;
    return true;
}

// The body is copied into the call, so the caller's memory may go as soon as this returns. A null
// or empty body sends Content-Length: 0.
bool qvWinHttp_SendRequest(qvWinHttpHandle request, const void* body, std::uint32_t length) {
    qvWinHttpObject::Call call{qvWinHttpOp::Send, {}, nullptr, 0};
    if (body && length) call.body.assign(static_cast<const char*>(body), length);
    return Post(request, std::move(call));
}

bool qvWinHttp_ReceiveResponse(qvWinHttpHandle request) { return Post(request, {qvWinHttpOp::Receive, {}, nullptr, 0}); }

bool qvWinHttp_QueryRawHeaders(qvWinHttpHandle request, std::string* out) {
    if (!request || request->kind != qvWinHttpKind::Request || !out) return false;
    std::lock_guard<std::mutex> hold(request->lock);
    if (!request->haveHeaders) {
        t_lastError = kQvWinHttpErrorIncorrectHandleState;
        return false;
    }
    *out = request->rawHeaders;
    return true;
}

// Unlike the send body, the buffer is not copied: the worker writes into it later, so it must stay
// valid until the read completes or fails, or the closing status arrives.
bool qvWinHttp_ReadData(qvWinHttpHandle request, void* buffer, std::uint32_t size) {
    if (!buffer) return false;
    return Post(request, {qvWinHttpOp::Read, {}, buffer, size});
}

bool qvWinHttp_CloseHandle(qvWinHttpHandle handle) {
    if (!handle) return false;
    // Sessions and connections have no worker and are released at once. Closing them does not
    // close the requests below them.
    if (handle->kind != qvWinHttpKind::Request) {
        handle->closed.store(true);
        handle->released.store(true);
        return true;
    }
    bool hadWorker = false;
    {
        std::lock_guard<std::mutex> hold(handle->lock);
        // Set under the lock so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        handle->closed.store(true);
        hadWorker = handle->started;
        handle->wake.notify_one();
    }
    // With no worker there is nobody to report the closing, so the release is marked here and no
    // callback is made.
    if (!hadWorker) handle->released.store(true);
    return true;
}

bool qvWinHttp_IsReleased(qvWinHttpHandle handle) { return !handle || handle->released.load(); }

// Joins the worker, which ends only after a close, so a started request must be closed first. It
// must not be called from the request's own callback, as that thread would be joining itself.
void qvWinHttp_Free(qvWinHttpHandle handle) {
    if (!handle) return;
    if (handle->worker.joinable()) handle->worker.join();
    delete handle;
}

std::uint32_t qvWinHttp_GetLastError() { return t_lastError; }
void qvWinHttp_SetLastError(std::uint32_t error) { t_lastError = error; }

bool qvWinHttp_IsLoopbackHost(const std::string& host) {
    sockaddr_storage address{};
    socklen_t length = 0;
    // The port plays no part in the answer; it only fills the address, which is thrown away.
    return ResolveLoopback(host, 80, address, length);
}
