#include "tools/virtual_pcd/private_pcscd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace vantel {

namespace {

constexpr int kListenFd = 3;  // where socket activation hands over the first socket

bool PortFree(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // As vpcd binds: a connection of an earlier run in TIME_WAIT does not block the port.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

std::uint16_t EphemeralPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Only what is safe between fork and exec from here on: no allocation, no locks.
void WriteNumber(char* out, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out = '\0';
}

bool WriteProcFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written =
        write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    close(fd);
    return written;
}

// A private /run keeps pcscd's pid file off the machine's pcscd. Root gets a mount namespace;
// others a user namespace with one, where the kernel allows it; else pcscd runs without.
void PrivateRun(uid_t uid, gid_t gid, char* uidMap, char* gidMap) {
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            return;
        }
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return;
        }
        char* at = uidMap + std::strlen(uidMap);
        WriteNumber(at, uid);
        std::strcat(at, " 1");
        at = gidMap + std::strlen(gidMap);
        WriteNumber(at, gid);
        std::strcat(at, " 1");
        if (!WriteProcFile("/proc/self/uid_map", uidMap) ||
            !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/gid_map", gidMap)) {
            return;
        }
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755");
    }
}

}  // namespace

TPrivatePcscd::TPrivatePcscd() : dir_(QDir::tempPath() + QStringLiteral("/vantel-pcscd-XXXXXX")) {
    qputenv("PCSCLITE_CSOCK_NAME", QFile::encodeName(SocketPath()));
}

TPrivatePcscd::~TPrivatePcscd() {
    Stop();
}

QString TPrivatePcscd::Missing() {
    QStringList missing;
    if (!QFileInfo(QString::fromLatin1(kDaemon)).isExecutable()) {
        missing << QStringLiteral("pcscd (package pcscd)");
    }
    if (!QFileInfo::exists(QString::fromLatin1(kVpcdDriver))) {
        missing << QStringLiteral("the vpcd driver (package vsmartcard-vpcd)");
    }
    return missing.join(QStringLiteral(", "));
}

QString TPrivatePcscd::Log() const {
    QFile log(dir_.filePath(QStringLiteral("pcscd.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool TPrivatePcscd::ChoosePort(QString* error) {
    // vpcd listens on the port of each of its two slots, the configured one and the next.
    if (port_ != 0 && PortFree(port_) && PortFree(port_ + 1)) {
        return true;  // a restart keeps its port
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::uint16_t port = EphemeralPort();
        if (port != 0 && port < 65535 && PortFree(port + 1)) {
            port_ = port;
            return true;
        }
    }
    *error = QStringLiteral("no two free neighbouring ports for the vpcd reader");
    return false;
}

bool TPrivatePcscd::WriteConfig(QString* error) {
    const QString configDir = dir_.filePath(QStringLiteral("reader.conf.d"));
    QDir().mkpath(configDir);
    QFile config(configDir + QStringLiteral("/vpcd"));
    const QByteArray text = QStringLiteral(
                                "FRIENDLYNAME \"Virtual PCD\"\n"
                                "DEVICENAME   /dev/null:%1\n"
                                "LIBPATH      %2\n"
                                "CHANNELID    %1\n")
                                .arg(port_)
                                .arg(QString::fromLatin1(kVpcdDriver))
                                .toLocal8Bit();
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write(text) != text.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(config.fileName(), config.errorString());
        return false;
    }
    return true;
}

bool TPrivatePcscd::Start(QString* error, std::chrono::milliseconds wait) {
    if (Running()) {
        return true;
    }
    if (const QString missing = Missing(); !missing.isEmpty()) {
        *error = QStringLiteral("not installed: ") + missing;
        return false;
    }
    if (!dir_.isValid() || !ChoosePort(error) || !WriteConfig(error)) {
        if (error->isEmpty()) {
            *error = QStringLiteral("no temporary folder");
        }
        return false;
    }
    const QByteArray socketPath = QFile::encodeName(SocketPath());
    sockaddr_un address{};
    if (static_cast<std::size_t>(socketPath.size()) >= sizeof address.sun_path) {
        *error = QStringLiteral("socket path too long: ") + SocketPath();
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    unlink(socketPath.constData());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(SocketPath(), QString::fromLocal8Bit(std::strerror(errno)));
        if (listener >= 0) {
            close(listener);
        }
        return false;
    }
    const QByteArray logPath = QFile::encodeName(dir_.filePath(QStringLiteral("pcscd.log")));
    const int log = open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

    // Everything the child needs is built before the fork.
    const QByteArray configDir = QFile::encodeName(dir_.filePath(QStringLiteral("reader.conf.d")));
    std::vector<QByteArray> argvStore{kDaemon, "--foreground", "--info", "--config", configDir};
    std::vector<char*> argv;
    for (QByteArray& arg : argvStore) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "LISTEN_", 7) != 0) {
            envp.push_back(*variable);
        }
    }
    static char listenFds[] = "LISTEN_FDS=1";
    char listenPid[48] = "LISTEN_PID=";
    envp.push_back(listenFds);
    envp.push_back(listenPid);
    envp.push_back(nullptr);
    char uidMap[64] = "0 ";
    char gidMap[64] = "0 ";
    const uid_t uid = getuid();
    const gid_t gid = getgid();

    const pid_t pid = fork();
    if (pid == 0) {
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        dup2(listener, kListenFd);  // dup2 clears close-on-exec on the copy
        PrivateRun(uid, gid, uidMap, gidMap);
        WriteNumber(listenPid + std::strlen(listenPid), getpid());
        execve(kDaemon, argv.data(), envp.data());
        _exit(127);
    }
    // pcscd alone holds the socket now: if it dies, clients see the socket closed, never hang.
    close(listener);
    if (log >= 0) {
        close(log);
    }
    if (pid < 0) {
        *error = QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    pid_ = pid;
    if (!WaitForReader(wait, error)) {
        Stop();
        *error += QStringLiteral("\npcscd log:\n") + Log();
        return false;
    }
    return true;
}

bool TPrivatePcscd::WaitForReader(std::chrono::milliseconds wait, QString* error) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const QByteArray wanted = ReaderName().toUtf8();
    while (std::chrono::steady_clock::now() < deadline) {
        int exitStatus = 0;
        if (waitpid(pid_, &exitStatus, WNOHANG) == pid_) {
            pid_ = -1;
            *error = QStringLiteral("pcscd ended at start (status %1)").arg(exitStatus);
            return false;
        }
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) ==
            SCARD_S_SUCCESS) {
            char names[4096];
            DWORD length = sizeof names;
            bool listed = false;
            if (SCardListReaders(context, nullptr, names, &length) == SCARD_S_SUCCESS) {
                for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) {
                    listed = listed || wanted == name;
                }
            }
            SCardReleaseContext(context);
            if (listed) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = QStringLiteral("pcscd did not list %1 in time").arg(ReaderName());
    return false;
}

void TPrivatePcscd::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int exitStatus = 0;
    while (waitpid(pid_, &exitStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &exitStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    unlink(QFile::encodeName(SocketPath()).constData());
}

}  // namespace vantel
