// The back ends read their own files only where a regular file stands: a named pipe must not
// hold the program (or its card thread), and a link must not lead it to a file not its own.
#include "readers/common/regular_file.h"
#include "tests/support/files.h"
#include "tests/support/pipes_and_links.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

namespace vantel::test {
namespace {

using testing::WithinDeadline;
using testing::WriteFile;

TEST(RegularFile, OnlyARegularFileWithinTheLimitIsRead) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    WriteFile(plain, "0123456789");
    const QString pipe = dir.filePath("pipe");
    testing::MakeFifo(pipe);
    testing::MakeSymlink(plain, dir.filePath("link"));
    testing::MakeSymlink(dir.filePath("nowhere"), dir.filePath("dangling"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    QFile huge(dir.filePath("huge"));  // sparse: refused by its size, never read
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(1LL << 32));
    huge.close();

    const struct {
        const char* name;
        qint64 limit;
        FileRefusal refusal;
        const char* russian;
    } cases[] = {
        {"plain", 10, FileRefusal::None, ""},
        {"plain", 9, FileRefusal::TooLarge, "файл больше 9 байт"},
        {"huge", 4096, FileRefusal::TooLarge, "файл больше 4096 байт"},
        {"absent", 10, FileRefusal::Absent, "файла нет"},
        {"pipe", 10, FileRefusal::NotRegular, "именованный канал"},
        {"link", 10, FileRefusal::Link, "символьная ссылка"},
        {"dangling", 10, FileRefusal::Link, "символьная ссылка"},
        {"folder", 10, FileRefusal::NotRegular, "это папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegularFileRead read =
            WithinDeadline(pipe, [&] { return ReadRegularFile(dir.filePath(c.name), c.limit); });
        EXPECT_EQ(read.refusal, c.refusal);
        EXPECT_EQ(read.contents.has_value(), c.refusal == FileRefusal::None);
        EXPECT_TRUE(RefusalForOperator(read).contains(QString::fromUtf8(c.russian)))
            << RefusalForOperator(read).toStdString();
    }
    EXPECT_EQ(ReadRegularFile(plain, 10).contents, "0123456789");
}

}  // namespace
}  // namespace vantel::test
