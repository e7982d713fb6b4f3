#pragma once

class QTranslator;

namespace vantel {

// Loads Qt's own Russian texts (standard buttons such as "Да", "Нет") from Qt's translations
// folder. False when the translation is not installed; the program then runs with Qt's English.
bool LoadQtTranslation(QTranslator& translator);

}  // namespace vantel
