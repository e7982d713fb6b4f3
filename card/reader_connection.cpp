/*
 * Opens the first USB reader enumerated and words the outcome for display: the serial OpenReader
 * returns, 0 on failure, is what ReaderPanelText shows.
 */
#include "card/reader_connection.h"

namespace vantel {

namespace {

// The reader needs time to settle after enumeration starts and before it is opened.
constexpr int kSettleMs = 200;

void Settle(const std::function<void(int ms)>& sleep) {
    if (sleep) {
        sleep(kSettleMs);
    }
}

}  // namespace

std::uint32_t OpenReader(TReaderLibrary& lib, std::uint32_t currentSerial,
                         const std::function<void(int ms)>& sleep) {
    if (currentSerial != 0) {
        lib.Mf500InterfaceClose();
    }
    const ReaderStatus enumerated = lib.Mf500StartEnumerate();
    Settle(sleep);
    // Checked only after the pause, so a failed start also takes the 200 ms. The previous reader
    // is closed by now, so 0 leaves the caller with none.
    if (enumerated != 0) {
        return 0;
    }
    std::uint32_t serial = 0;
    if (lib.Mf500EnumerateNext(serial) != 0) {
        return 0;
    }
    Settle(sleep);
    const ReaderStatus opened = lib.Mf500InterfaceOpen(TReaderLibrary::kInterfaceUsb, serial);
    // A status of -20 passes as success here, and the serial is still returned.
    if (opened != 0 && opened != TReaderLibrary::kAlreadyOpen) {
        return 0;
    }
    lib.Mf500PcdConfig();
    return serial;
}

QString ReaderPanelText(std::uint32_t serial) {
    if (serial == 0) {
        return QStringLiteral("Нет считывателя");
    }
    return QStringLiteral("Считыватель серийный No. %1").arg(serial);
}

}  // namespace vantel
