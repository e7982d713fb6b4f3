#include "app/version_info.h"

#include "platform/version_resource.h"

#include <elf.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

namespace vantel {
namespace {

// A minimal 64-bit little-endian ELF file whose only sections are the version block and the
// section-name table.
QByteArray ElfWithSection(const QByteArray& contents, const char* sectionName) {
    const QByteArray names = QByteArray(1, '\0') + ".shstrtab" + '\0' + sectionName + '\0';
    QByteArray file(sizeof(Elf64_Ehdr), '\0');
    const auto dataOffset = static_cast<std::uint64_t>(file.size());
    file += contents;
    const auto namesOffset = static_cast<std::uint64_t>(file.size());
    file += names;
    file.resize((file.size() + 7) & ~qsizetype{7}, '\0');
    const auto headersOffset = static_cast<std::uint64_t>(file.size());

    Elf64_Shdr sections[3] = {};
    sections[1].sh_name = 11;
    sections[1].sh_type = SHT_PROGBITS;
    sections[1].sh_flags = SHF_ALLOC;
    sections[1].sh_offset = dataOffset;
    sections[1].sh_size = static_cast<std::uint64_t>(contents.size());
    sections[2].sh_name = 1;
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = namesOffset;
    sections[2].sh_size = static_cast<std::uint64_t>(names.size());
    file.append(reinterpret_cast<const char*>(sections), sizeof sections);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_shoff = headersOffset;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 2;
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

QByteArray ToBytes(const std::vector<std::uint8_t>& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

class VersionFiles : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& contents) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    QTemporaryDir dir;
};

TEST(VersionInfo, ReadsTheProgramsOwnVersionInformation) {
    const TVersionInfo info(QStringLiteral(VANTEL_EXECUTABLE));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.GetTranslation(), QStringLiteral("041904E3"));
    EXPECT_EQ(info.GetFileVersion(), QStringLiteral("1.1.2.3"));
    EXPECT_EQ(info.GetFixedFileVersion(), QStringLiteral("1.1.2.3"));
    EXPECT_EQ(info.GetStringValue(QStringLiteral("ProductName")), QStringLiteral("Vantel"));
    EXPECT_EQ(info.GetStringValue(QStringLiteral("LegalCopyright")),
              QStringLiteral("Copyright (C) 2026 Vantel developers"));
    EXPECT_EQ(info.GetStringValue(QStringLiteral("Comments")),
              QStringLiteral("Vantel with SQLite Database"));
    EXPECT_EQ(info.GetStringValue(QStringLiteral("NoSuchKey")), QString());
}

TEST_F(VersionFiles, MissingFileVersionFallsBackToTheFixedVersion) {
    struct Case {
        std::array<std::uint16_t, 4> fixed;
        const char* expected;
    };
    const Case cases[] = {{{1, 1, 2, 3}, "1.1.2.3"}, {{65535, 0, 40000, 7}, "65535.0.40000.7"}};
    for (const Case& c : cases) {
        VersionBlockValues values;
        values.fileVersion = c.fixed;
        values.strings = {{"ProductName", "Vantel"}, {"Comments", "Без версии ©"}};
        const TVersionInfo info(
            Write(QStringLiteral("fixed"),
                  ElfWithSection(ToBytes(BuildVersionBlock(values)), kVersionSectionName)));
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.GetStringValue(QStringLiteral("FileVersion")), QString());
        EXPECT_EQ(info.GetFileVersion(), QString::fromLatin1(c.expected));
        EXPECT_EQ(info.GetStringValue(QStringLiteral("Comments")), QStringLiteral("Без версии ©"));
        // Keys are found without regard to case.
        EXPECT_EQ(info.GetStringValue(QStringLiteral("PRODUCTNAME")), QStringLiteral("Vantel"));
    }
}

TEST_F(VersionFiles, StringsAreLookedUpUnderTheFirstTranslation) {
    VersionBlockValues values;
    values.language = 0x0409;
    values.codePage = 0x04B0;
    values.fileVersion = {3, 0, 0, 1};
    values.strings = {{"FileVersion", "3.0 beta"}, {"Empty", ""}};
    const TVersionInfo info(
        Write(QStringLiteral("english"),
              ElfWithSection(ToBytes(BuildVersionBlock(values)), kVersionSectionName)));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.GetTranslation(), QStringLiteral("040904B0"));
    EXPECT_EQ(info.GetFileVersion(), QStringLiteral("3.0 beta"));
    EXPECT_EQ(info.GetStringValue(QStringLiteral("Empty")), QString());
}

TEST_F(VersionFiles, FilesWithoutVersionInformation) {
    VersionBlockValues values;
    values.fileVersion = {1, 1, 2, 3};
    values.strings = {{"FileVersion", "1.1.2.3"}};
    QByteArray block = ToBytes(BuildVersionBlock(values));
    QByteArray overlong = block;
    overlong[0] = static_cast<char>(0xFF);  // claims more than the section holds
    overlong[1] = static_cast<char>(0x7F);
    const QByteArray elf = ElfWithSection(block, kVersionSectionName);

    const QString paths[] = {
        QStringLiteral("/bin/true"),  // an executable without the section
        Write(QStringLiteral("text"), "just some text\n"),
        dir.filePath(QStringLiteral("missing")),
        Write(QStringLiteral("other-section"), ElfWithSection(block, ".rodata")),
        Write(QStringLiteral("overlong"), ElfWithSection(overlong, kVersionSectionName)),
        Write(QStringLiteral("truncated"), elf.left(elf.size() - 8)),
    };
    for (const QString& path : paths) {
        const TVersionInfo info(path);
        EXPECT_FALSE(info.Valid()) << path.toStdString();
        EXPECT_EQ(info.GetTranslation(), QString());
        EXPECT_EQ(info.GetStringValue(QStringLiteral("FileVersion")), QString());
        EXPECT_EQ(info.GetFixedFileVersion(), QString());
        EXPECT_EQ(info.GetFileVersion(), QString());
    }
}

// A damaged block: the string table comes last, and its last entry is marked binary with a
// length in bytes and no terminating zero. The text ends where the block ends.
TEST_F(VersionFiles, DamagedEntryIsNotReadPastTheBlock) {
    VersionBlockValues values;
    values.fileVersion = {1, 1, 2, 3};
    values.strings = {{"Comments", "abcdef"}};
    const QByteArray built = ToBytes(BuildVersionBlock(values));
    constexpr qsizetype kRootHead = 40 + 52;  // root header and key, fixed file information
    const auto length = [&](qsizetype at) {
        return static_cast<qsizetype>(static_cast<std::uint8_t>(built[at]) |
                                      static_cast<std::uint8_t>(built[at + 1]) << 8);
    };
    const qsizetype stringInfoLength = length(kRootHead);
    const qsizetype varInfoAt = (kRootHead + stringInfoLength + 3) & ~qsizetype{3};
    QByteArray block = built.left(kRootHead) + built.mid(varInfoAt, length(varInfoAt)) +
                       built.mid(kRootHead, stringInfoLength);
    block[0] = static_cast<char>(block.size() & 0xFF);
    block[1] = static_cast<char>(block.size() >> 8);
    // The entry's value is its last 14 bytes: "abcdef" and the zero, which becomes a "g".
    const qsizetype entryAt = block.lastIndexOf(QByteArray("C\0o\0m\0", 6)) - 6;
    block[entryAt + 2] = 14;  // value length, now in bytes
    block[entryAt + 4] = 0;   // type: binary
    block[block.size() - 2] = 'g';

    const TVersionInfo info(
        Write(QStringLiteral("damaged"), ElfWithSection(block, kVersionSectionName)));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.GetTranslation(), QStringLiteral("041904E3"));
    EXPECT_EQ(info.GetStringValue(QStringLiteral("Comments")), QStringLiteral("abcdefg"));
}

TEST(VersionResource, BlockLayout) {
    VersionBlockValues values;
    values.fileVersion = {1, 1, 2, 3};
    values.strings = {{"ProductName", "Vantel"}};
    const std::vector<std::uint8_t> block = BuildVersionBlock(values);
    ASSERT_GE(block.size(), 92u);
    EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(block.size()));
    EXPECT_EQ(block[2] | block[3] << 8, 52);  // fixed file information follows the root key

    const void* value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(VerQueryValue(block, "\\", &value, &length));
    EXPECT_EQ(length, sizeof(FixedFileInfo));
    EXPECT_EQ(static_cast<const std::uint8_t*>(value) - block.data(), 40);  // 32-bit aligned
    FixedFileInfo fixed{};
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.signature, kFixedFileInfoSignature);
    EXPECT_EQ(fixed.fileVersionMS, 0x00010001u);
    EXPECT_EQ(fixed.fileVersionLS, 0x00020003u);

    ASSERT_TRUE(VerQueryValue(block, "\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 4u);
    const auto* t = static_cast<const std::uint8_t*>(value);
    EXPECT_EQ((std::vector<std::uint8_t>{t, t + 4}),
              (std::vector<std::uint8_t>{0x19, 0x04, 0xE3, 0x04}));

    ASSERT_TRUE(VerQueryValue(block, "\\StringFileInfo\\041904e3\\ProductName", &value, &length));
    EXPECT_EQ(length, 7u);  // characters with the terminating zero
    EXPECT_EQ(std::memcmp(value, u"Vantel", 14), 0);

    EXPECT_FALSE(VerQueryValue(block, "\\StringFileInfo\\040904B0\\ProductName", &value, &length));
    EXPECT_FALSE(VerQueryValue(block, "\\StringFileInfo\\041904E3\\Product", &value, &length));
    EXPECT_FALSE(VerQueryValue(std::span(block).first(40), "\\", &value, &length));
}

}  // namespace
}  // namespace vantel
