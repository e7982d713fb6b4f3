#include "store/operator_station.h"

#include <pwd.h>
#include <unistd.h>
#include <QSysInfo>
#include <QtGlobal>

namespace vantel {

TOperatorStation ThisOperatorStation() {
    TOperatorStation station;
    // The account the process runs as; USER only where the password database has no entry.
    if (const passwd* account = getpwuid(geteuid()); account != nullptr && account->pw_name) {
        station.User = QString::fromLocal8Bit(account->pw_name);
    } else {
        station.User = qEnvironmentVariable("USER");
    }
    station.Host = QSysInfo::machineHostName();
    return station;
}

}  // namespace vantel
