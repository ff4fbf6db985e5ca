#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorlith::testing_support {

// A loopback port where connections are refused at once: bound, never listening, and held for
// the object's life, so that no other program can take it meanwhile. Servers of the tests bind
// port 0 instead and say which port they got.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingLoopbackPort() { ::close(fd_); }
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

} // namespace zorlith::testing_support
