/*
 * Answers HTTP requests in a test process from one background thread that takes connections one
 * after another. The constructor opens the listening socket and then starts the thread; the thread
 * reads a request's head, records its target and head size, calls the answer function and writes
 * the reply. The two records are shared with the test's thread under a mutex, which is not held
 * while the answer function runs.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cv_test {

// A server of HTTP/1.1 on 127.0.0.1 for GETs of any length: cpp-httplib
// answers a target of more than 8 KiB with 414. Each request comes on a
// connection of its own and is answered from its target by `answer`.
class LongTargetServer {
public:
    struct Reply {
        std::string type = "application/json";
        std::string body;
    };
    using Answer = std::function<Reply(const std::string& target)>;

    explicit LongTargetServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left 0, so the system picks a free one and getsockname reads it back.
        // Listening starts before the constructor returns, so a client may connect at once.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the test server cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LongTargetServer() {
        // Wakes the accept: the listener takes no more connections.
        ::shutdown(listener_, SHUT_RDWR);
        // Joined before the close, so the thread never accepts on a descriptor number that has
        // been given to something else.
        thread_.join();
        ::close(listener_);
    }
    LongTargetServer(const LongTargetServer&) = delete;
    LongTargetServer& operator=(const LongTargetServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The targets of the requests received so far.
    std::vector<std::string> targets() const {
        const std::lock_guard lock(mutex_);
        return targets_;
    }
    // The length of each one's head: its request line and headers, the
    // blank line that ends them included.
    std::vector<std::size_t> head_sizes() const {
        const std::lock_guard lock(mutex_);
        return head_sizes_;
    }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                // These two concern one call or one connection; any other error, such as the one
                // after shutdown, ends the thread.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            answer_on(connection);
            ::close(connection);
        }
    }

    void answer_on(int connection) {
        std::string head;
        std::vector<char> buffer(std::size_t{1} << 16);
        for (std::size_t searched = 0; head.find("\r\n\r\n", searched) == std::string::npos;) {
            // Steps back three bytes, as the blank line may be split between reads: with 10 bytes
            // ending in "\r\n\r", the search resumes at 7 and finds the end once "\n" comes.
            searched = head.size() < 3 ? 0 : head.size() - 3;
            const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (got <= 0) return;
            head.append(buffer.data(), static_cast<std::size_t>(got));
        }
        // The target lies between the first two spaces: in "GET /a?b=1 HTTP/1.1" it starts at 4
        // and is 6 long.
        const std::size_t start = head.find(' ') + 1;
        const std::string target = head.substr(start, head.find(' ', start) - start);
        {
            // Recorded before the reply, so a client that has its answer finds its target listed.
            const std::lock_guard lock(mutex_);
            targets_.push_back(target);
            head_sizes_.push_back(head.find("\r\n\r\n") + 4);
        }
        const Reply reply = answer_(target);
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: " + reply.type +
                                "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                "\r\nConnection: close\r\n\r\n" + reply.body;
        for (std::size_t sent = 0; sent < out.size();) {
            // Without MSG_NOSIGNAL, a client that hung up could end the test process by SIGPIPE. A
            // send may take only part, hence the loop.
            const ssize_t put = ::send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return;
            sent += static_cast<std::size_t>(put);
        }
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::size_t> head_sizes_;
    std::thread thread_;
};

}  // namespace cv_test
