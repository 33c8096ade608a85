/*
 * Implements RawHttpService, a loopback HTTP service that answers each request with scripted bytes
 * chosen by path. One acceptor thread waits for connections and starts a thread for each; that
 * thread reads the request head, counts the path, takes the Reaction under the mutex, reads as
 * much body as allowed, then sends the pieces with gaps between them and either closes or holds
 * the connection until shutdown. A pipe is the stop signal: closing its write end wakes every
 * poll, so the destructor can join all threads.
 */
#include "RawHttpService.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "SilentListener.h"

namespace torvex::test {

namespace {

// An infinite timeout for poll.
constexpr int kForever = -1;

// The value of a Content-Length header in a request head; 0 when absent.
std::size_t contentLength(std::string head) {
    // Lowercased so the header name matches in any case; the leading CRLF makes it match only at
    // the start of a header line, and 17 is the length of that search text.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

// "/path" of a request line "METHOD /path?query HTTP/1.1".
std::string pathOf(const std::string& head) {
    // E.g. GET /check_id.php?id=x HTTP/1.1 gives /check_id.php: from after the first space to the
    // next ? or space.
    std::size_t start = head.find(' ') + 1;
    std::size_t end = head.find_first_of("? ", start);
    return head.substr(start, end - start);
}

}  // namespace

RawHttpService::Reaction RawHttpService::answer(const std::string& body) {
    return rawBytes("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
}

// Reads the whole declared body, sends the bytes in one piece, then closes.
RawHttpService::Reaction RawHttpService::rawBytes(const std::string& bytes) { return {kWholeBody, {bytes}, {}, true}; }

// Sends nothing and does not close: the connection is held open until the service stops.
RawHttpService::Reaction RawHttpService::silence() { return {kWholeBody, {}, {}, false}; }

// Reads at most bytes of the request body, sends nothing and closes.
RawHttpService::Reaction RawHttpService::hangUpAfterBody(std::size_t bytes) { return {bytes, {}, {}, true}; }

RawHttpService::Reaction RawHttpService::trickled(const Reaction& reaction, std::size_t count,
                                                  std::chrono::milliseconds gap) {
    std::string bytes;
    for (const std::string& piece : reaction.pieces) bytes += piece;
    Reaction slow = reaction;
    slow.pieces.clear();
    slow.gap = gap;
    // Piece size rounds up, so 10 bytes in 3 gives 4, 4 and 2, and 9 bytes in 4 gives only three
    // pieces of 3.
    std::size_t size = (bytes.size() + count - 1) / count;
    for (std::size_t at = 0; at < bytes.size(); at += size) slow.pieces.push_back(bytes.substr(at, size));
    return slow;
}

RawHttpService::RawHttpService() {
    // Default answers per path: token accepted, empty upload answer, status NEW; any other path
    // gets an empty 200 answer.
    reactions_ = {{"/check_id.php", answer("OK")}, {"/put_request.php", answer("")}, {"/get_result.php", answer("NEW>>")}};
    listener_ = boundLoopbackSocket(port_);
    if (listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot listen on loopback");
    acceptor_ = std::thread([this] { acceptConnections(); });
}

RawHttpService::~RawHttpService() {
    // The read end stays readable from now on, so every waitReadable and stopping returns at once;
    // the acceptor is joined first, so no connection thread is added while they are joined.
    close(wake_[1]);  // every wait sees the pipe end
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    close(listener_);
    close(wake_[0]);
}

std::string RawHttpService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawHttpService::react(const std::string& path, Reaction reaction) {
    std::lock_guard<std::mutex> lock(mutex_);
    reactions_[path] = std::move(reaction);
}

std::size_t RawHttpService::count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
}

bool RawHttpService::waitReadable(int fd) const {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    // False when the stop pipe is readable, even if fd is too, so shutdown wins over waiting data.
    return poll(fds, 2, -1) > 0 && !fds[0].revents;
}

bool RawHttpService::stopping(int timeoutMs) const {
    pollfd wake{wake_[0], POLLIN, 0};
    return poll(&wake, 1, timeoutMs) > 0;
}

void RawHttpService::acceptConnections() {
    while (waitReadable(listener_)) {
        // A failed accept is skipped and the loop waits again.
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // Each connection thread closes its own socket however serve returns.
        connections_.emplace_back([this, connection] {
            serve(connection);
            close(connection);
        });
    }
}

void RawHttpService::serve(int connection) {
    std::string received;
    char buffer[16 * 1024];
    auto receive = [&] {
        if (!waitReadable(connection)) return false;
        ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        return got > 0;
    };
    std::size_t headEnd;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        if (!receive()) return;
    }
    std::string head = received.substr(0, headEnd);
    Reaction reaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string path = pathOf(head);
        ++counts_[path];
        // A copy taken under the lock, so a later react() cannot change an answer in progress.
        reaction = reactions_.count(path) ? reactions_[path] : answer("");
    }
    // Reads only as much body as both declared and allowed; e.g. hangUpAfterBody(0) answers as
    // soon as the head is in.
    std::size_t body = std::min(contentLength(head), reaction.bodyBytesRead);
    while (received.size() - headEnd - 4 < body) {
        if (!receive()) return;
    }
    for (std::size_t i = 0; i < reaction.pieces.size(); ++i) {
        // The gap wait doubles as the stop check: once the service stops, the remaining pieces are
        // not sent.
        if (i > 0 && stopping(static_cast<int>(reaction.gap.count()))) return;
        const std::string& piece = reaction.pieces[i];
        if (send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) return;
    }
    // Without hang-up the thread waits for shutdown, so the client never sees a close.
    if (!reaction.hangUp) stopping(kForever);
}

}  // namespace torvex::test
