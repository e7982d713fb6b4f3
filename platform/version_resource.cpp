#include "platform/version_resource.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <optional>

namespace vantel {
namespace {

constexpr std::uint16_t kBinaryValue = 0;
constexpr std::uint16_t kTextValue = 1;
constexpr std::size_t kHeaderSize = 6;  // length, value length, type
constexpr std::uint32_t kStructVersion = 0x00010000;
constexpr std::uint32_t kFileTypeApplication = 1;
// Limits for what a sane executable holds; anything bigger is not read.
constexpr std::uint64_t kMaxSections = 1u << 16;
constexpr std::uint64_t kMaxNameTable = 1u << 24;

std::size_t Align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        bool ok = i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

class BlockWriter {
public:
    // Starts a block; its length is filled in by End.
    std::size_t Begin(std::string_view key, std::uint16_t valueLength, std::uint16_t type) {
        Align();
        const std::size_t start = out_.size();
        Put16(0);
        Put16(valueLength);
        Put16(type);
        PutText(Utf8ToUtf16(key));
        Align();
        return start;
    }

    void End(std::size_t start) {
        const std::size_t length = out_.size() - start;
        out_[start] = static_cast<std::uint8_t>(length);
        out_[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }

    void Put16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }

    void Put32(std::uint32_t v) {
        Put16(static_cast<std::uint16_t>(v));
        Put16(static_cast<std::uint16_t>(v >> 16));
    }

    // Zero-terminated.
    void PutText(const std::u16string& text) {
        for (char16_t c : text) {
            Put16(c);
        }
        Put16(0);
    }

    void Align() { out_.resize(Align4(out_.size()), 0); }

    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

std::string TranslationKey(std::uint16_t language, std::uint16_t codePage) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::uint32_t both = std::uint32_t{language} << 16 | codePage;
    std::string key(8, '0');
    for (int i = 0; i < 8; ++i) {
        key[static_cast<std::size_t>(7 - i)] = kDigits[(both >> (4 * i)) & 0xF];
    }
    return key;
}

std::uint16_t Read16(std::span<const std::uint8_t> block, std::size_t at) {
    return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
}

struct Node {
    std::size_t end = 0;
    std::u16string key;
    std::size_t valueOffset = 0;
    std::uint16_t valueLength = 0;  // characters for text values, bytes otherwise
    std::size_t childrenOffset = 0;
};

std::optional<Node> ReadNode(std::span<const std::uint8_t> block, std::size_t start,
                             std::size_t limit) {
    if (start + kHeaderSize > limit) {
        return std::nullopt;
    }
    const std::size_t length = Read16(block, start);
    if (length < kHeaderSize || start + length > limit) {
        return std::nullopt;
    }
    Node node;
    node.end = start + length;
    node.valueLength = Read16(block, start + 2);
    const std::uint16_t type = Read16(block, start + 4);
    std::size_t at = start + kHeaderSize;
    for (;; at += 2) {
        if (at + 2 > node.end) {
            return std::nullopt;
        }
        const char16_t c = Read16(block, at);
        if (c == 0) {
            break;
        }
        node.key.push_back(c);
    }
    const std::size_t valueBytes =
        type == kTextValue ? std::size_t{node.valueLength} * 2 : node.valueLength;
    node.valueOffset = std::min(Align4(at + 2), node.end);
    if (node.valueOffset + valueBytes > node.end) {
        return std::nullopt;
    }
    node.childrenOffset = std::min(Align4(node.valueOffset + valueBytes), node.end);
    return node;
}

char16_t FoldCase(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameKey(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

std::optional<Node> FindChild(std::span<const std::uint8_t> block, const Node& parent,
                              const std::u16string& key) {
    for (std::size_t at = parent.childrenOffset; at + kHeaderSize <= parent.end;) {
        const std::optional<Node> child = ReadNode(block, at, parent.end);
        if (!child) {
            return std::nullopt;
        }
        if (SameKey(child->key, key)) {
            return child;
        }
        at = Align4(child->end);
    }
    return std::nullopt;
}

struct SectionSpot {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

template <typename T>
bool ReadAt(std::ifstream& file, std::uint64_t offset, T* out, std::size_t count = 1) {
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count));
    return static_cast<bool>(file);
}

// The version section of a 64-bit little-endian ELF file.
std::optional<SectionSpot> FindVersionSection(std::ifstream& file) {
    if constexpr (std::endian::native != std::endian::little) {
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(file.tellg());
    Elf64_Ehdr header{};
    if (!ReadAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }
    Elf64_Shdr first{};
    if (!ReadAt(file, header.e_shoff, &first)) {
        return std::nullopt;
    }
    // Files with very many sections keep the counts in the first section header.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex =
        header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    if (count == 0 || count > kMaxSections || namesIndex >= count) {
        return std::nullopt;
    }
    std::vector<Elf64_Shdr> sections(count);
    if (!ReadAt(file, header.e_shoff, sections.data(), sections.size())) {
        return std::nullopt;
    }
    const Elf64_Shdr& namesSection = sections[namesIndex];
    if (namesSection.sh_size > kMaxNameTable ||
        namesSection.sh_offset + namesSection.sh_size > fileSize) {
        return std::nullopt;
    }
    std::string names(namesSection.sh_size, '\0');
    if (!ReadAt(file, namesSection.sh_offset, names.data(), names.size())) {
        return std::nullopt;
    }
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= names.size() || s.sh_type == SHT_NOBITS) {
            continue;
        }
        if (std::strcmp(names.c_str() + s.sh_name, kVersionSectionName) == 0) {
            if (s.sh_offset + s.sh_size > fileSize || s.sh_size < kHeaderSize) {
                return std::nullopt;
            }
            return SectionSpot{s.sh_offset, s.sh_size};
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> BuildVersionBlock(const VersionBlockValues& values) {
    const auto& v = values.fileVersion;
    const std::uint32_t ms = std::uint32_t{v[0]} << 16 | v[1];
    const std::uint32_t ls = std::uint32_t{v[2]} << 16 | v[3];

    BlockWriter w;
    const std::size_t root = w.Begin("VS_VERSION_INFO", sizeof(FixedFileInfo), kBinaryValue);
    for (std::uint32_t word :
         {kFixedFileInfoSignature, kStructVersion, ms, ls, ms, ls, std::uint32_t{0x3F},
          std::uint32_t{0}, std::uint32_t{0}, kFileTypeApplication, std::uint32_t{0},
          std::uint32_t{0}, std::uint32_t{0}}) {
        w.Put32(word);
    }

    const std::size_t stringInfo = w.Begin("StringFileInfo", 0, kTextValue);
    const std::size_t table =
        w.Begin(TranslationKey(values.language, values.codePage), 0, kTextValue);
    for (const auto& [key, value] : values.strings) {
        const std::u16string text = Utf8ToUtf16(value);
        const std::size_t entry =
            w.Begin(key, static_cast<std::uint16_t>(text.size() + 1), kTextValue);
        w.PutText(text);
        w.End(entry);
    }
    w.End(table);
    w.End(stringInfo);

    const std::size_t varInfo = w.Begin("VarFileInfo", 0, kTextValue);
    const std::size_t translation = w.Begin("Translation", 4, kBinaryValue);
    w.Put16(values.language);
    w.Put16(values.codePage);
    w.End(translation);
    w.End(varInfo);

    w.End(root);
    return w.Take();
}

std::uint32_t GetFileVersionInfoSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return 0;
    }
    const std::optional<SectionSpot> spot = FindVersionSection(file);
    if (!spot) {
        return 0;
    }
    std::uint8_t lengthBytes[2] = {};
    if (!ReadAt(file, spot->offset, lengthBytes, 2)) {
        return 0;
    }
    const std::uint32_t length = lengthBytes[0] | lengthBytes[1] << 8;
    return length >= kHeaderSize && length <= spot->size ? length : 0;
}

bool GetFileVersionInfo(const std::string& path, std::uint32_t size, void* data) {
    if (size == 0 || data == nullptr) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    const std::optional<SectionSpot> spot = FindVersionSection(file);
    if (!spot || size > spot->size) {
        return false;
    }
    return ReadAt(file, spot->offset, static_cast<char*>(data), size);
}

bool VerQueryValue(std::span<const std::uint8_t> block, std::string_view subBlock,
                   const void** value, std::uint32_t* length) {
    std::optional<Node> node = ReadNode(block, 0, block.size());
    std::size_t at = 0;
    while (node && at < subBlock.size()) {
        const std::size_t next = std::min(subBlock.find('\\', at), subBlock.size());
        if (next > at) {
            node = FindChild(block, *node, Utf8ToUtf16(subBlock.substr(at, next - at)));
        }
        at = next + 1;
    }
    if (!node) {
        return false;
    }
    if (value) {
        *value = block.data() + node->valueOffset;
    }
    if (length) {
        *length = node->valueLength;
    }
    return true;
}

}  // namespace vantel
