// qvWinHttp: our own asynchronous HTTP/1.1 client with the shape the metrics client's transport expects:
// a session with a status callback and a context, a connection to a host and port, and requests that
// send, receive their headers and read their body in blocks, each call answered by a notification on a
// worker thread.
//
// Only loopback hosts ("localhost", 127.x.x.x, "::1") are ever connected: a request to any other host
// fails with ERROR_WINHTTP_CANNOT_CONNECT ("no network" on the services log), so the game never talks to
// a real server. There is no TLS library: a secure request is never sent; it fails with a secure-failure
// notification (the security-channel flag) and ERROR_WINHTTP_SECURE_FAILURE, so nothing meant for a
// secure channel goes out in clear.
//
// Each request owns one worker thread, started by its first call and ended by closing the request. The
// worker runs the calls in order: SendRequest connects (the connect timeout) and writes the request line,
// "Host", "Content-Length", "Connection: close", the added headers and the body (the send timeout);
// ReceiveResponse reads up to the end of the headers; ReadData reads the next block of the body (the
// receive timeout), by "Content-Length" when given, else up to the server's close. Every call's outcome
// is delivered to the session's callback with the session's context, on the worker thread; a failed call
// delivers REQUEST_ERROR with the error kept for qvWinHttp_GetLastError on that thread.
//
// Closing a request stops its worker at its next wait (within 10 ms), which then delivers HANDLE_CLOSING;
// qvWinHttp_IsReleased tells when that has happened, and only then may qvWinHttp_Free release it.
//
// Threads: calls on a handle come from one thread (the main thread); the callback runs on the workers.
#pragma once

#include <cstdint>
#include <string>

struct qvWinHttpObject;
using qvWinHttpHandle = qvWinHttpObject*;

// Notifications (the values and meanings of the system's HTTP client).
inline constexpr std::uint32_t kQvWinHttpStatusHandleClosing = 0x00000800;
inline constexpr std::uint32_t kQvWinHttpStatusHeadersAvailable = 0x00020000;
inline constexpr std::uint32_t kQvWinHttpStatusReadComplete = 0x00080000;
inline constexpr std::uint32_t kQvWinHttpStatusRequestError = 0x00200000;
inline constexpr std::uint32_t kQvWinHttpStatusSendRequestComplete = 0x00400000;
inline constexpr std::uint32_t kQvWinHttpStatusSecureFailure = 0x00010000;

// Secure-failure flags.
inline constexpr std::uint32_t kQvWinHttpFlagSecurityChannelError = 0x80000000;

// Errors.
inline constexpr std::uint32_t kQvWinHttpErrorInvalidHandle = 6;
inline constexpr std::uint32_t kQvWinHttpErrorTimeout = 12002;
inline constexpr std::uint32_t kQvWinHttpErrorInvalidUrl = 12005;
inline constexpr std::uint32_t kQvWinHttpErrorCannotConnect = 12029;
inline constexpr std::uint32_t kQvWinHttpErrorConnectionError = 12030;
inline constexpr std::uint32_t kQvWinHttpErrorIncorrectHandleState = 12019;
inline constexpr std::uint32_t kQvWinHttpErrorInvalidServerResponse = 12152;
inline constexpr std::uint32_t kQvWinHttpErrorSecureFailure = 12175;

// info: for READ_COMPLETE the block's bytes (length: its size); for REQUEST_ERROR a pointer to the
// error code; for SECURE_FAILURE a pointer to the 32-bit flag word.
using qvWinHttpCallback = void (*)(qvWinHttpHandle handle, void* context, std::uint32_t status, void* info,
                                   std::uint32_t length);

qvWinHttpHandle qvWinHttp_Open(const char* agent);
bool qvWinHttp_SetStatusCallback(qvWinHttpHandle session, qvWinHttpCallback callback);
bool qvWinHttp_SetContext(qvWinHttpHandle session, void* context);
// Milliseconds; 0 is no limit. Name resolution takes none (loopback names only).
bool qvWinHttp_SetTimeouts(qvWinHttpHandle session, int resolveMs, int connectMs, int sendMs, int receiveMs);
qvWinHttpHandle qvWinHttp_Connect(qvWinHttpHandle session, const std::string& host, std::uint16_t port);
qvWinHttpHandle qvWinHttp_OpenRequest(qvWinHttpHandle connection, const std::string& method, const std::string& path,
                                      bool secure);
// "Name: value\r\n" lines, appended to the request's headers.
bool qvWinHttp_AddRequestHeaders(qvWinHttpHandle request, const std::string& lines);
bool qvWinHttp_SendRequest(qvWinHttpHandle request, const void* body, std::uint32_t length);
bool qvWinHttp_ReceiveResponse(qvWinHttpHandle request);
// The response's header block as received (status line first, "\r\n" line ends); false before the
// headers arrived.
bool qvWinHttp_QueryRawHeaders(qvWinHttpHandle request, std::string* out);
// Reads at most size bytes into buffer (which must stay valid until READ_COMPLETE).
bool qvWinHttp_ReadData(qvWinHttpHandle request, void* buffer, std::uint32_t size);
// Closes the handle: a request's worker stops (see above); a session or connection closes at once.
bool qvWinHttp_CloseHandle(qvWinHttpHandle handle);
// True once a closed request can no longer call back (always for the other handles once closed).
bool qvWinHttp_IsReleased(qvWinHttpHandle handle);
// Frees a released handle (its worker joined).
void qvWinHttp_Free(qvWinHttpHandle handle);
// The last error of the calling thread.
std::uint32_t qvWinHttp_GetLastError();
void qvWinHttp_SetLastError(std::uint32_t error);
// Whether the host is one this layer connects to.
bool qvWinHttp_IsLoopbackHost(const std::string& host);
