/*
 * Checks how OpenReader finds and opens a reader, and the panel text made from its serial. Each
 * fixture test scripts the fake reader, opens it, and compares the returned serial, the call log
 * or the pauses. The pauses go to a callback that records them, so nothing really sleeps.
 */
#include "card/reader_connection.h"

#include "tests/card/fake_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantel::test {
namespace {

using Log = std::vector<std::string>;

class ReaderConnection : public ::testing::Test {
protected:
    // current is the serial of a reader already open; 0 stands for none, and then no
    // InterfaceClose comes first.
    std::uint32_t Open(std::uint32_t current = 0) {
        return OpenReader(reader, current, [this](int ms) { sleeps.push_back(ms); });
    }

    TFakeReader reader;
    std::vector<int> sleeps;
};

TEST_F(ReaderConnection, OpensOnlyTheFirstReaderFound) {
    reader.SetReaders({0x12345678, 0x0BADF00D});

    EXPECT_EQ(Open(), 0x12345678u);

    // The fake logs serials in decimal: 305419896 is 0x12345678. A single EnumerateNext shows that
    // the second reader was not even looked for.
    EXPECT_EQ(reader.Log(),
              (Log{"StartEnumerate", "EnumerateNext", "InterfaceOpen 48 305419896", "PcdConfig"}));
    EXPECT_EQ(sleeps, (std::vector<int>{200, 200}));
}

TEST_F(ReaderConnection, AlreadyOpenCountsAsSuccess) {
    reader.SetReaders({7}, TReaderLibrary::kAlreadyOpen);
    EXPECT_EQ(Open(), 7u);
    EXPECT_EQ(reader.Log().back(), "PcdConfig");
}

TEST_F(ReaderConnection, FailedOpenLeavesNoReader) {
    reader.SetReaders({7}, -3);
    EXPECT_EQ(Open(), 0u);
    // Configuration must not be tried on a reader that did not open.
    EXPECT_EQ(reader.Count("PcdConfig"), 0);
}

TEST_F(ReaderConnection, NoReaderFound) {
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(reader.Log(), (Log{"StartEnumerate", "EnumerateNext"}));
    EXPECT_EQ(sleeps, (std::vector<int>{200}));

    // A failed start still waits, and goes no further.
    reader.ClearLog();
    sleeps.clear();
    reader.FailCall("StartEnumerate", -3);
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(reader.Log(), (Log{"StartEnumerate"}));
    EXPECT_EQ(sleeps, (std::vector<int>{200}));
}

TEST_F(ReaderConnection, ReopeningClosesTheOpenReaderFirst) {
    reader.SetReaders({7});
    EXPECT_EQ(Open(7), 7u);
    EXPECT_EQ(reader.Log().front(), "InterfaceClose");
}

TEST_F(ReaderConnection, ReaderWithSerialZeroIsNoReader) {
    reader.SetReaders({0});
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(ReaderPanelText(Open()), "Нет считывателя");
}

TEST(ReaderPanelText, ShowsSerialUnsignedDecimal) {
    EXPECT_EQ(ReaderPanelText(0x12345678), "Считыватель серийный No. 305419896");
    // The highest serial would show as -1 if it were formatted as signed.
    EXPECT_EQ(ReaderPanelText(0xFFFFFFFF), "Считыватель серийный No. 4294967295");
    EXPECT_EQ(ReaderPanelText(0), "Нет считывателя");
}

}  // namespace
}  // namespace vantel::test
