#pragma once

#include <cstdint>

class QComboBox;

namespace vantel {

class TSecProfileList;

// Fills any profile selector with all profiles in list order (text Caption, data Id) and
// selects the first; an empty list leaves the selector as it is.
void FillProfileCombo(const TSecProfileList& list, QComboBox* combo);
// Selects the item of the given profile Id; without one the selection stays. Raises no
// change handler.
void SelectProfileInCombo(QComboBox* combo, std::int32_t id);

}  // namespace vantel
