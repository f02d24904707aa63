// A one-shot HTTP server on an ephemeral loopback port for the metrics client's tests: it takes one
// connection, reads one request (headers and a Content-Length body), answers with the canned response
// and closes. Nothing here ever leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace qv_metrics_test {

// The constructor binds and listens, then a thread serves connections one after another until the
// destructor stops it. Each gets the same response, Accepted() counts them, and Request() gives
// the text of the latest one.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string response) : m_response(std::move(response)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // getsockname below reads back which one it was.
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t length = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        // Started last, because Serve uses the listening socket at once.
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer() {
        // The thread must have ended before the socket is closed, or it could poll a closed
        // descriptor. When idle it notices the flag within about 10 ms.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    std::string Url(const std::string& path = "/metrics") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string Request() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_request;
    }
    int Accepted() const { return m_accepted.load(); }

    // Builds "HTTP/1.1 <status>" with a Content-Length header and the body.
    static std::string Response(const std::string& status, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The short timeout lets the loop look at m_stop regularly instead of blocking in
            // accept.
            if (::poll(&p, 1, 10) <= 0) continue;
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0) continue;
            // Counted before anything is read, so even a connection that sends nothing shows up in
            // Accepted().
            ++m_accepted;
            std::string text;
            char block[4096];
            // npos means that the length is not known yet. It is set once the headers are
            // complete, and the loop then runs until the body is in as well.
            std::size_t wanted = std::string::npos;
            while (text.size() < wanted) {
                pollfd q{c, POLLIN, 0};
                // A client that stays silent for two seconds is given up, and what has arrived is
                // kept.
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, block, sizeof block, 0);
                if (n <= 0) break;
                text.append(block, static_cast<std::size_t>(n));
                const std::size_t end = text.find("\r\n\r\n");
                if (end != std::string::npos && wanted == std::string::npos) {
                    const std::size_t at = text.find("Content-Length: ");
                    // 16 is the length of "Content-Length: ". Without that header the body counts
                    // as 0 bytes, so a GET ends at its blank line. With headers ending at 100 and
                    // a length of 20, 100 + 4 + 20 = 124 bytes are wanted.
                    const std::size_t body = at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + 16, nullptr, 10);
                    wanted = end + 4 + body;
                }
            }
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Stored before the answer is sent, so a test whose request has completed can
                // already read it.
                m_request = text;
            }
            std::size_t sent = 0;
            while (sent < m_response.size()) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
                // connection closed by the client into an error instead of a signal that would end
                // the test process.
                const ssize_t n = ::send(c, m_response.data() + sent, m_response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    std::string m_response;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    // Mutable so that the const Request() can lock it; it guards m_request, which the server
    // thread writes.
    mutable std::mutex m_lock;
    std::string m_request;
};

}  // namespace qv_metrics_test
