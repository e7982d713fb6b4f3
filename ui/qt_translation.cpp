#include "ui/qt_translation.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace vantel {

bool LoadQtTranslation(QTranslator& translator) {
    return translator.load(QStringLiteral("qtbase_ru"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace vantel
