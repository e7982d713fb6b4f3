#pragma once

#include <cstdint>

class QComboBox;

namespace vantel {

class TSecProfile;
class TSecProfileList;

// Fills any profile selector with all profiles in list order (text Caption, data Id) and
// selects the first; an empty list leaves the selector as it is.
void FillProfileCombo(const TSecProfileList& list, QComboBox* combo);
// Selects the item of the given profile Id; without one the selection stays. Raises no
// change handler.
void SelectProfileInCombo(QComboBox* combo, std::int32_t id);

// The Id of the profile chosen in the selector; -1 when nothing is chosen.
std::int32_t SelectedProfileId(const QComboBox* combo);
// The chosen profile in list; none when nothing is chosen or the list lacks it.
TSecProfile* SelectedProfile(const QComboBox* combo, const TSecProfileList& list);

}  // namespace vantel
