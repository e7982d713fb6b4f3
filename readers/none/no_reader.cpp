#include "readers/none/no_reader.h"

namespace vantel {

ReaderStatus TNoReader::Mf500PiccActivateIdle(std::uint8_t, std::array<std::uint8_t, 2>&,
                                              std::array<std::uint8_t, 1>&, Uid&,
                                              std::uint8_t& uidLength) {
    uidLength = 0;
    return kNoDevice;
}

}  // namespace vantel
