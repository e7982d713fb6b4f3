#pragma once

#include "tests/support/test_register.h"

#include <signal.h>
#include <sys/types.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <vector>

namespace vantel::testing {

// How long the tests that stop the server let a station wait for it.
inline constexpr std::chrono::seconds kStoppedServerBound{2};

// A station's settings for the register that wait for its server only that long.
inline StoreSettings BrieflyWaitingSettings(const TestRegister& reg) {
    StoreSettings settings = reg.Settings();
    settings.serverWait = kStoppedServerBound;
    return settings;
}

// Every process of the tests' private PostgreSQL cluster stopped while it lives, as a server
// that hangs or a network that is gone looks to its clients; they go on at its end.
class StoppedServer {
public:
    StoppedServer() : processes_(ClusterProcesses()) {
        for (const pid_t pid : processes_) {
            kill(pid, SIGSTOP);
        }
    }
    ~StoppedServer() { Resume(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    bool Stopped() const { return !processes_.empty(); }
    void Resume() {
        for (const pid_t pid : processes_) {
            kill(pid, SIGCONT);
        }
        processes_.clear();
    }

private:
    // The postmaster, found by its pid file in the cluster's socket folder, and its children.
    static std::vector<pid_t> ClusterProcesses() {
        const QRegularExpressionMatch host =
            QRegularExpression(QStringLiteral("host=(\\S+)")).match(TestClusterConnection());
        QFile pidFile(host.captured(1) + QStringLiteral("/data/postmaster.pid"));
        if (!host.hasMatch() || !pidFile.open(QIODevice::ReadOnly)) {
            return {};
        }
        const pid_t postmaster = pidFile.readLine().trimmed().toInt();
        std::vector<pid_t> found{postmaster};
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            // pid (name) state ppid ...: the name may hold spaces, the ')' after it ends it.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after[1].toInt() == postmaster) {
                found.push_back(entry.toInt());
            }
        }
        return found;
    }

    std::vector<pid_t> processes_;
};

}  // namespace vantel::testing
