/*
 * Runs cpp-httplib's request handling over sockets that it accepts itself. This lets it cap
 * connections per address, put a deadline on each TLS handshake and each request, and limit
 * requests per connection. serve admits each peer through the ConnectionWatch, sets socket
 * time-outs and queues the connection to a worker pool. A worker does the optional handshake, then
 * loops over requests through a ConnectionStream. stop shuts the listener down to end a blocked
 * accept; serve then cuts every connection and waits for the workers.
 */
#include "GuardedServer.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "ConnectionStream.h"
#include "Journal.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "compile with the flags of pkg-config cpp-httplib: the library is built with OpenSSL"
#endif

namespace torvex::buildd {

// The library's request handling, reached for a connection served here.
class GuardedServer::Router : public httplib::Server {
public:
    using httplib::Server::process_request;
};

namespace {

// Whether the answer this thread wrote last says "Connection: close": the
// library keeps such a connection open, and whatever follows on it (the unread
// body of a refused request) would pass for the next request.
thread_local bool answerClosesConnection = false;

// Lets unique_ptr free the SSL session on every return path of serveConnection.
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Tries each resolved address in turn and keeps the first that both binds and listens. Returns -1
// when resolution fails or no candidate works.
int listeningSocket(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV because the service is always the port number written as text.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int listener = -1;
    for (addrinfo* candidate = found; candidate && listener < 0; candidate = candidate->ai_next) {
        listener = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (listener < 0) continue;
        const int on = 1;
        // SO_REUSEADDR lets a restart bind the port while old connections linger in TIME_WAIT.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(listener, SOMAXCONN) != 0) {
            close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(found);
    return listener;
}

// Blocking calls inside OpenSSL wait no longer than the time-outs either.
void setTimeouts(int socket, const GuardedServer::Limits& limits) {
    auto timeval = [](std::chrono::milliseconds duration) {
        // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
        return ::timeval{static_cast<time_t>(duration.count() / 1000),
                         static_cast<suseconds_t>(duration.count() % 1000 * 1000)};
    };
    const ::timeval read = timeval(limits.readTimeout);
    const ::timeval write = timeval(limits.writeTimeout);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
}

}  // namespace

GuardedServer::GuardedServer(const Limits& limits, TlsContext tls)
    : limits_(limits), tls_(std::move(tls)), router_(std::make_unique<Router>()), watch_(limits.connectionsPerAddress) {
    router_->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        // Runs on the worker thread after routing, so the thread_local flag describes the request
        // that thread is serving.
        answerClosesConnection = response.get_header_value("Connection") == "close";
    });
}

GuardedServer::~GuardedServer() {
    if (listener_ >= 0) close(listener_);
}

httplib::Server& GuardedServer::routes() { return *router_; }

int GuardedServer::listen(const std::string& host, int port) {
    listener_ = listeningSocket(host, port);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (listener_ < 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    int boundPort = -1;
    // Reads back the bound port, which differs from `port` when 0 asked the system to choose one.
    numericAddress(bound, boundPort);
    return boundPort;
}

void GuardedServer::serve() {
    httplib::ThreadPool workers(limits_.workers);
    serving_ = true;
    while (!stopping_) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // SOCK_CLOEXEC keeps accepted sockets out of any child process.
        const int socket = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            // stop shuts the listener down, which makes accept fail; the flag tells that case
            // apart from a real error.
            if (stopping_) break;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;  // that peer is gone
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until a connection ends
                continue;
            }
            journal(std::string("cannot accept connections: ") + std::strerror(errno));
            break;
        }
        int port = -1;
        const std::string address = numericAddress(peer, port);
        // A shared_ptr, because the pool's task must be copyable. The connection, and with it the
        // socket, is destroyed when the last copy of the task is released.
        std::shared_ptr<WatchedConnection> connection = watch_.admit(socket, address, port);
        if (!connection) continue;  // that address holds its share already
        // Set only after admit, so refused sockets cost no further syscalls; these time-outs also
        // bound blocking calls inside OpenSSL.
        setTimeouts(socket, limits_);
        workers.enqueue([this, connection] { serveConnection(*connection); });
    }
    // Shutting down every socket ends workers blocked in reads, so workers.shutdown can join them.
    watch_.cutAll();
    workers.shutdown();
    serving_ = false;
}

void GuardedServer::stop() {
    stopping_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // ends a waiting accept
}

void GuardedServer::serveConnection(WatchedConnection& connection) {
    std::unique_ptr<SSL, SslDeleter> ssl;
    if (tls_) {
        ssl.reset(SSL_new(tls_.get()));
        // A failure before the handshake just drops the connection; the WatchedConnection
        // destructor closes the socket.
        if (!ssl || SSL_set_fd(ssl.get(), connection.socket()) != 1) return;
        connection.arm(limits_.handshakeDeadline, "its TLS handshake");
        const bool shaken = SSL_accept(ssl.get()) == 1;
        connection.disarm();
        if (!shaken) return;
    }
    ConnectionStream stream(connection, ssl.get(), limits_.readTimeout, limits_.writeTimeout);
    bool clean = true;
    // `left == 1` asks the library to close after the last allowed request. With a cap of 100, the
    // hundredth answer ends the connection.
    for (std::size_t left = limits_.requestsPerConnection; left > 0 && !stopping_; --left) {
        // The idle wait has its own time-out; the request deadline is armed only once bytes of the
        // next request are available.
        if (!stream.waitReadable(limits_.idleTimeout)) break;
        connection.arm(limits_.requestDeadline, "a request");
        bool closing = false;
        // Reset before each request, so a flag left by an earlier request on this worker thread
        // cannot end this connection.
        answerClosesConnection = false;
        clean = router_->process_request(stream, left == 1, closing, nullptr);
        connection.disarm();
        if (!clean || closing || answerClosesConnection) break;
    }
    // Skipped after a failed exchange; otherwise it sends the TLS close notice and returns without
    // waiting for the peer's.
    if (ssl && clean) SSL_shutdown(ssl.get());  // says goodbye; the peer's reply is not awaited
}

}  // namespace torvex::buildd
