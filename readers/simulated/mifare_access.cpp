#include "readers/simulated/mifare_access.h"

namespace vantel {

namespace {

constexpr std::uint8_t Bit(std::uint8_t value, int index) {
    return (value >> index) & 1U;
}

}  // namespace

bool Allows(KeySet set, bool keyB) {
    const auto bits = static_cast<std::uint8_t>(set);
    return (bits & (keyB ? 2U : 1U)) != 0;
}

// Byte 6 holds ~C2 (high nibble) and ~C1, byte 7 C1 and ~C3, byte 8 C3 and C2; bit i of each
// nibble belongs to group i.
std::optional<SectorConditions> DecodeAccessBytes(std::uint8_t byte6, std::uint8_t byte7,
                                                  std::uint8_t byte8) {
    const std::uint8_t c1 = byte7 >> 4;
    const std::uint8_t c2 = byte8 & 0x0F;
    const std::uint8_t c3 = byte8 >> 4;
    const std::uint8_t notC1 = byte6 & 0x0F;
    const std::uint8_t notC2 = byte6 >> 4;
    const std::uint8_t notC3 = byte7 & 0x0F;
    if ((c1 ^ notC1) != 0x0F || (c2 ^ notC2) != 0x0F || (c3 ^ notC3) != 0x0F) {
        return std::nullopt;
    }
    SectorConditions conditions{};
    for (int group = 0; group < 4; ++group) {
        conditions[group] = static_cast<AccessCondition>(Bit(c1, group) << 2 | Bit(c2, group) << 1 |
                                                         Bit(c3, group));
    }
    return conditions;
}

std::array<std::uint8_t, 3> EncodeAccessBytes(const SectorConditions& conditions) {
    std::uint8_t c1 = 0;
    std::uint8_t c2 = 0;
    std::uint8_t c3 = 0;
    for (int group = 0; group < 4; ++group) {
        c1 |= Bit(conditions[group], 2) << group;
        c2 |= Bit(conditions[group], 1) << group;
        c3 |= Bit(conditions[group], 0) << group;
    }
    const auto inv = [](std::uint8_t nibble) { return static_cast<std::uint8_t>(~nibble & 0x0F); };
    return {static_cast<std::uint8_t>(inv(c2) << 4 | inv(c1)),
            static_cast<std::uint8_t>(c1 << 4 | inv(c3)), static_cast<std::uint8_t>(c3 << 4 | c2)};
}

DataBlockRights DataBlockRightsFor(AccessCondition condition) {
    using enum KeySet;
    switch (condition & 7) {
        case 0b000:
            return {KeyAOrB, KeyAOrB};
        case 0b010:
            return {KeyAOrB, Never};
        case 0b100:
            return {KeyAOrB, KeyB};
        case 0b110:
            return {KeyAOrB, KeyB};
        case 0b001:
            return {KeyAOrB, Never};
        case 0b011:
            return {KeyB, KeyB};
        case 0b101:
            return {KeyB, Never};
        default:
            return {Never, Never};
    }
}

TrailerRights TrailerRightsFor(AccessCondition condition) {
    using enum KeySet;
    switch (condition & 7) {
        case 0b000:
            return {Never, KeyA, KeyA, Never, KeyA, KeyA};
        case 0b010:
            return {Never, Never, KeyA, Never, KeyA, Never};
        case 0b100:
            return {Never, KeyB, KeyAOrB, Never, Never, KeyB};
        case 0b110:
            return {Never, Never, KeyAOrB, Never, Never, Never};
        case 0b001:
            return {Never, KeyA, KeyA, KeyA, KeyA, KeyA};
        case 0b011:
            return {Never, KeyB, KeyAOrB, KeyB, Never, KeyB};
        case 0b101:
            return {Never, Never, KeyAOrB, KeyB, Never, Never};
        default:
            return {Never, Never, KeyAOrB, Never, Never, Never};
    }
}

bool KeyBReadable(AccessCondition trailerCondition) {
    return TrailerRightsFor(trailerCondition).keyBRead != KeySet::Never;
}

}  // namespace vantel
