#include "ui/profile_combo.h"

#include "store/sec_profile_list.h"

#include <QComboBox>

namespace vantel {

void FillProfileCombo(const TSecProfileList& list, QComboBox* combo) {
    if (list.Count() == 0) {
        return;
    }
    combo->clear();
    for (int i = 0; i < list.Count(); ++i) {
        const TSecProfile* p = list.ProfileAt(i);
        combo->addItem(p->Caption, p->Id());
    }
    combo->setCurrentIndex(0);
}

void SelectProfileInCombo(QComboBox* combo, std::int32_t id) {
    const int index = combo->findData(id);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

std::int32_t SelectedProfileId(const QComboBox* combo) {
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

TSecProfile* SelectedProfile(const QComboBox* combo, const TSecProfileList& list) {
    return combo->currentIndex() < 0 ? nullptr : list.FindProfileById(SelectedProfileId(combo));
}

}  // namespace vantel
