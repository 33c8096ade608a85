/*
 * Tracks every admitted connection under one mutex, and runs a thread that shuts down sockets
 * whose armed deadline has passed. Connections are created only by admit, which caps the count per
 * address. Each connection leaves the set and the count in its destructor before closing its
 * socket. Arming wakes the thread so it can recompute its next wake-up. After a disarm the thread
 * simply wakes at the old time and finds nothing due.
 */
#include "ConnectionWatch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Journal.h"

namespace torvex::buildd {

using Clock = std::chrono::steady_clock;

// leave runs before close, so the thread stops seeing this connection while the descriptor number
// is still ours.
WatchedConnection::~WatchedConnection() {
    watch_.leave(*this);
    close(socket_);
}

void WatchedConnection::arm(Clock::duration limit, const char* what) {
    {
        std::lock_guard<std::mutex> lock(watch_.mutex_);
        deadline_ = Clock::now() + limit;
        what_ = what;
    }
    // The thread may be sleeping until a later deadline, or with no deadline at all, so it must be
    // woken to notice this one.
    watch_.wake_.notify_all();
}

void WatchedConnection::disarm() {
    std::lock_guard<std::mutex> lock(watch_.mutex_);
    deadline_.reset();
}

// thread_ is declared last, so every member that run uses is initialised before the thread starts.
ConnectionWatch::ConnectionWatch(std::size_t connectionsPerAddress)
    : connectionsPerAddress_(connectionsPerAddress), thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::unique_ptr<WatchedConnection> ConnectionWatch::admit(int socket, const std::string& address, int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates a zero count for a new address; leave erases the entry again when that
    // address's last connection goes.
    std::size_t& count = perAddress_[address];
    if (count >= connectionsPerAddress_) {
        close(socket);
        return nullptr;
    }
    ++count;
    std::unique_ptr<WatchedConnection> connection(new WatchedConnection(*this, socket, address, port));
    open_.insert(connection.get());
    return connection;
}

void ConnectionWatch::cutAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (WatchedConnection* connection : open_) shutdown(connection->socket_, SHUT_RDWR);
}

void ConnectionWatch::leave(WatchedConnection& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(&connection);
    auto count = perAddress_.find(connection.address_);
    // The entry always exists, because admit counted this connection under its address.
    if (--count->second == 0) perAddress_.erase(count);
}

void ConnectionWatch::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        std::vector<std::string> cut;
        for (WatchedConnection* connection : open_) {
            if (!connection->deadline_) continue;
            if (*connection->deadline_ <= now) {
                shutdown(connection->socket_, SHUT_RDWR);
                // Cleared so that each arming shuts the socket down and journals the cut only
                // once.
                connection->deadline_.reset();
                cut.push_back("connection from " + connection->address_ + " cut: " + connection->what_ +
                              " took too long");
            } else if (!next || *connection->deadline_ < *next) {
                next = connection->deadline_;
            }
        }
        if (!cut.empty()) {
            // Journal writes happen outside the lock, so arm, disarm, admit and leave on other
            // threads do not wait on them.
            lock.unlock();
            for (const std::string& line : cut) journal(line);
            lock.lock();
            continue;  // deadlines may have changed meanwhile
        }
        if (next)
            wake_.wait_until(lock, *next);
        else
            wake_.wait(lock);
    }
}

}  // namespace torvex::buildd
