#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Version information kept in an executable as a binary block laid out like the public
// VS_VERSIONINFO structure (root block with fixed file information, StringFileInfo with one string
// table per translation, VarFileInfo\Translation; UTF-16LE keys, 32-bit alignment). Linux
// executables carry it in their own ELF section, which the build fills.
namespace vantel {

inline constexpr char kVersionSectionName[] = ".vantel_version";
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The fixed file information: thirteen 32-bit little-endian words.
struct FixedFileInfo {
    std::uint32_t signature;
    std::uint32_t structVersion;
    std::uint32_t fileVersionMS;  // major << 16 | minor
    std::uint32_t fileVersionLS;  // release << 16 | build
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    std::uint32_t fileFlagsMask;
    std::uint32_t fileFlags;
    std::uint32_t fileOS;
    std::uint32_t fileType;
    std::uint32_t fileSubtype;
    std::uint32_t fileDateMS;
    std::uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

// What a block says: one translation, its string table and the fixed file version.
struct VersionBlockValues {
    std::uint16_t language = 0x0419;
    std::uint16_t codePage = 0x04E3;
    std::array<std::uint16_t, 4> fileVersion{};                // major, minor, release, build
    std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 key and value, in order
};

std::vector<std::uint8_t> BuildVersionBlock(const VersionBlockValues& values);

// Size in bytes of the version information in a file; 0 when it has none (also when the file is
// not a 64-bit little-endian ELF file or cannot be read).
std::uint32_t GetFileVersionInfoSize(const std::string& path);
// Reads size bytes of the file's version information into data.
bool GetFileVersionInfo(const std::string& path, std::uint32_t size, void* data);
// Looks a path up in a block: "\" gives the FixedFileInfo (length in bytes),
// "\VarFileInfo\Translation" the translation words (length in bytes) and
// "\StringFileInfo\<translation>\<key>" a zero-terminated UTF-16LE text (length in characters).
// Keys compare without regard to case. False when the path is not there.
bool VerQueryValue(std::span<const std::uint8_t> block, std::string_view subBlock,
                   const void** value, std::uint32_t* length);

}  // namespace vantel
