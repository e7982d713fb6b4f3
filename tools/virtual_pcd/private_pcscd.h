#pragma once

#include <sys/types.h>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>

namespace vantel {

// A pcscd of its own, for tests and benchmarks, serving one vpcd reader on a free local port
// through a private socket. The machine's pcscd (if any) is left alone: the socket is handed
// over by socket activation, and where the system allows a private mount namespace, pcscd's
// pid file lives on a private /run. Every wait is bounded.
//
// libpcsclite reads the socket's name once per process, from PCSCLITE_CSOCK_NAME: make the
// object before any other PC/SC call of the process, and keep one per process.
class TPrivatePcscd {
public:
    static constexpr const char* kDaemon = "/usr/sbin/pcscd";
    static constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

    TPrivatePcscd();
    TPrivatePcscd(const TPrivatePcscd&) = delete;
    TPrivatePcscd& operator=(const TPrivatePcscd&) = delete;
    ~TPrivatePcscd();

    // Empty when pcscd and the vpcd driver are installed, else what is missing.
    static QString Missing();

    // Starts pcscd and waits until it lists the reader.
    bool Start(QString* error, std::chrono::milliseconds wait = std::chrono::seconds(15));
    // Stops it by its process id (a hard kill if it does not end in time).
    void Stop();
    bool Running() const { return pid_ > 0; }

    std::uint16_t Port() const { return port_; }  // of the first reader slot
    QString ReaderName() const { return QStringLiteral("Virtual PCD 00 00"); }
    QString SocketPath() const { return dir_.filePath(QStringLiteral("pcscd.comm")); }
    QString Log() const;

private:
    bool ChoosePort(QString* error);
    bool WriteConfig(QString* error);
    bool WaitForReader(std::chrono::milliseconds wait, QString* error);

    QTemporaryDir dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace vantel
