#pragma once

#include "readers/simulated/card_image.h"

#include <QString>

namespace vantel {

// The card decoded for a person: per sector the keys, the access conditions in words for each
// block, and the number and master data blocks with their check bytes.
QString DescribeCard(const QString& name, const TCardImage& image, bool onReader);

}  // namespace vantel
