#include "tools/virtual_pcd/virtual_pcd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QString>
#include <cerrno>
#include <cstring>

namespace vantel {

namespace {

// Without it the kernel delays the acknowledgement of each small frame, and every round trip
// through the driver stalls for 40 ms. It does not stick, so it is set after every receive.
void AckAtOnce(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool ReceiveAll(int socket, std::uint8_t* buffer, std::size_t size) {
    std::size_t received = 0;
    while (received < size) {
        const ssize_t got = recv(socket, buffer + received, size - received, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        received += static_cast<std::size_t>(got);
        AckAtOnce(socket);
    }
    return true;
}

bool SendAll(int socket, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

TVirtualPcd::~TVirtualPcd() {
    Disconnect();
}

bool TVirtualPcd::PutCard(TCardImage image, QString* error) {
    std::lock_guard lock(mutex_);
    if (connected_ || responder_.HasCard()) {
        *error = QStringLiteral("a card is already on the reader");
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = QStringLiteral("no vpcd reader on port %1: %2")
                     .arg(port_)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        close(fd);
        return false;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    responder_.Insert(std::move(image));
    socket_ = fd;
    connected_ = true;
    thread_ = std::thread([this, fd] { Serve(fd); });
    return true;
}

void TVirtualPcd::Serve(int socket) {
    for (;;) {
        std::uint8_t header[2];
        if (!ReceiveAll(socket, header, sizeof header)) {
            break;
        }
        std::vector<std::uint8_t> frame((header[0] << 8) | header[1]);
        if (!ReceiveAll(socket, frame.data(), frame.size())) {
            break;
        }
        std::optional<std::vector<std::uint8_t>> answer;
        {
            std::lock_guard lock(mutex_);
            if (frame.size() > 1) {
                if (leaveAfter_ == 0) {
                    leaveAfter_ = -1;
                    break;  // the card left the field: the driver finds the connection closed
                }
                if (leaveAfter_ > 0) {
                    --leaveAfter_;
                }
                ++apdus_;
            }
            answer = responder_.Answer(frame);
        }
        if (!answer) {
            continue;
        }
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(answer->size() >> 8),
                                      static_cast<std::uint8_t>(answer->size() & 0xFF)};
        out.insert(out.end(), answer->begin(), answer->end());
        if (!SendAll(socket, out)) {
            break;
        }
    }
    shutdown(socket, SHUT_RDWR);
    std::lock_guard lock(mutex_);
    connected_ = false;
}

void TVirtualPcd::Disconnect() {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = socket_;
        socket_ = -1;
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);  // ends the thread's receive
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd >= 0) {
        close(fd);
    }
}

std::optional<TCardImage> TVirtualPcd::TakeCard() {
    Disconnect();
    std::lock_guard lock(mutex_);
    if (!responder_.HasCard()) {
        return std::nullopt;
    }
    TCardImage image = responder_.Image();
    responder_.Remove();
    leaveAfter_ = -1;
    return image;
}

bool TVirtualPcd::CardInField() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void TVirtualPcd::LeaveFieldAfter(int apdus) {
    std::lock_guard lock(mutex_);
    leaveAfter_ = std::max(apdus, 0);
}

void TVirtualPcd::LieAboutWrites(int honestFirst, int count) {
    std::lock_guard lock(mutex_);
    responder_.LieAboutWrites(honestFirst, count);
}

void TVirtualPcd::WriteHonestly() {
    std::lock_guard lock(mutex_);
    responder_.WriteHonestly();
}

void TVirtualPcd::RefuseWritesWith(std::uint16_t statusWord) {
    std::lock_guard lock(mutex_);
    responder_.RefuseWritesWith(statusWord);
}

std::vector<std::uint8_t> TVirtualPcd::AuthenticationSlots() const {
    std::lock_guard lock(mutex_);
    return responder_.AuthenticationSlots();
}

std::optional<TCardImage> TVirtualPcd::CardImage() const {
    std::lock_guard lock(mutex_);
    if (!responder_.HasCard()) {
        return std::nullopt;
    }
    return responder_.Image();
}

std::uint64_t TVirtualPcd::ApduCount() const {
    std::lock_guard lock(mutex_);
    return apdus_;
}

}  // namespace vantel
