#include "app/database_check_text.h"

#include <QStringList>

namespace vantel {

QString CheckFailureText(const DatabaseCheck& check, const QString& fileName) {
    using Failed = DatabaseCheck::Failed;
    switch (check.failed) {
        case Failed::Nothing:
            return {};
        case Failed::Copy:
            return QStringLiteral("Не удалось сделать копию \"%1\": %2")
                .arg(fileName, check.detail);
        case Failed::Open:
            return QStringLiteral("Файл \"%1\" не открывается: %2").arg(fileName, check.detail);
        case Failed::Integrity:
            return QStringLiteral("Файл \"%1\" поврежден: проверка целостности не пройдена (%2).")
                .arg(fileName, check.detail);
        case Failed::Tables:
            return QStringLiteral(
                       "В файле \"%1\" нет таблиц профилей и карт, или они не читаются "
                       "(%2).")
                .arg(fileName, check.detail);
        case Failed::Counts:
            return QStringLiteral("Число строк в копии \"%1\" не совпадает с базой данных (%2).")
                .arg(fileName, check.detail);
        case Failed::ScrambleKey:
            return QStringLiteral(
                       "Файл \"%1\" сделан не для этой установки: ключи профилей не "
                       "расшифровываются ее ключом KeyDataScrambleKey (%2).")
                .arg(fileName, check.detail);
        case Failed::KeyData:
            return QStringLiteral(
                       "В файле \"%1\" повреждены зашифрованные ключи профилей: они не "
                       "расшифровываются (%2).")
                .arg(fileName, check.detail);
    }
    return check.detail;
}

QString TableRowsText(const DatabaseCheck& check) {
    QStringList lines;
    for (const TableRows& t : check.tables) {
        lines.append(QStringLiteral("%1: %2").arg(t.table).arg(t.rows));
    }
    return QStringLiteral("Строк в таблицах:\n") + lines.join(QLatin1Char('\n'));
}

}  // namespace vantel
