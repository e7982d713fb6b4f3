// Register writes as the store makes them: a server gets a whole transaction in one round trip,
// so a failure may come back at a later statement or at COMMIT; nothing of the write may stay.
#include "store/store_error.h"
#include "tests/support/database_reads.h"
#include "tests/support/register_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace vantel {
namespace {

using testing::RegisterFixture;

constexpr char kClaim[] =
    "INSERT INTO CardClaims (CARD_NUM, CLAIM_DATE, STATION) VALUES (?1, 'today', 'here')";
constexpr char kCard[] =
    "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) VALUES (1, 'today', ?1, ?1, "
    "0)";

class StoreTransactionTest : public RegisterFixture {
protected:
    std::int64_t Rows(const char* table) {
        return Scalar((std::string("SELECT COUNT(*) FROM ") + table).c_str());
    }
    // A claim, a second claim of the same number when asked (refused by the key), and a card
    // whose insert this connection has not prepared before.
    void Write(std::int64_t number, bool clash) {
        StoreConnection& c = db.connection();
        StoreTransaction transaction(c);
        StoreStatement(c, kClaim).Bind(1, number).Execute();
        if (clash) {
            StoreStatement(c, kClaim).Bind(1, number).Execute();
        }
        StoreStatement(c, kCard).Bind(1, number).Execute();
        transaction.Commit();
    }
};

TEST_P(StoreTransactionTest, FailedStatementFailsTheWholeWriteAndTheNextWriteWorks) {
    Open();
    try {
        Write(5000, true);
        FAIL() << "a write with a refused statement committed";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("INSERT INTO CardClaims"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Rows("CardClaims"), 0);
    EXPECT_EQ(Rows("Cards"), 0);
    EXPECT_FALSE(db.connection().InTransaction());

    Write(5000, false);  // the card insert, prepared in the failed write, is prepared again
    EXPECT_EQ(Rows("CardClaims"), 1);
    EXPECT_EQ(Rows("Cards"), 1);
}

TEST_P(StoreTransactionTest, CountsAndRowsOfStatementsSentInAWrite) {
    Open();
    StoreConnection& c = db.connection();
    StoreStatement next(c,
                        "INSERT INTO CardClaims (CARD_NUM, CLAIM_DATE, STATION) SELECT "
                        "Max(CARD_NUM) + 1, 'today', 'here' FROM CardClaims RETURNING CARD_NUM");
    {
        StoreTransaction transaction(c);
        for (std::int64_t number = 5000; number < 5003; ++number) {
            StoreStatement(c, kClaim).Bind(1, number).Execute();
        }
        StoreStatement(c, "DELETE FROM CardClaims WHERE CARD_NUM >= ?1").Bind(1, 5001).Execute();
        EXPECT_EQ(c.Changes(), 2);
        next.Send();
        transaction.Commit();
    }
    ASSERT_TRUE(next.Step());  // read after the write committed
    EXPECT_EQ(next.Int(0), 5001);
    EXPECT_FALSE(next.Step());
    EXPECT_EQ(Rows("CardClaims"), 2);
}

TEST_P(StoreTransactionTest, LongWriteCommitsEveryStatement) {
    Open();
    StoreConnection& c = db.connection();
    StoreTransaction transaction(c);
    for (std::int64_t serial = 1; serial <= 3000; ++serial) {
        StoreStatement(c, kCard).Bind(1, serial).Execute();
    }
    transaction.Commit();
    EXPECT_EQ(Rows("Cards"), 3000);
}

TEST_P(StoreTransactionTest, WriteCutOffByTheServerFailsAndTheNextWriteReconnects) {
    if (OnSqlite()) {
        GTEST_SKIP() << "a file has no server to lose";
    }
    Open();
    StoreConnection& c = db.connection();
    const std::int64_t backend = Scalar("SELECT pg_backend_pid()");
    {
        StoreTransaction transaction(c);
        StoreStatement(c, kClaim).Bind(1, 5000).Execute();
        StoreStatement(AsOwner(), "SELECT pg_terminate_backend(CAST(?1 AS integer))")
            .Bind(1, backend)
            .Step();
        StoreStatement(c, kCard).Bind(1, 5000).Execute();
        EXPECT_THROW(transaction.Commit(), StoreError);
    }
    EXPECT_EQ(testing::Scalar(AsOwner(), "SELECT COUNT(*) FROM CardClaims"), 0);
    Write(5001, false);
    EXPECT_EQ(Rows("Cards"), 1);
}

// A server restarted, or an administrator ending idle sessions: the operator's next command
// finds a new session, not the error of the old one.
TEST_P(StoreTransactionTest, SessionEndedWhileIdleIsTakenUpByTheNextStatement) {
    if (OnSqlite()) {
        GTEST_SKIP() << "a file has no server to lose";
    }
    Open();
    const std::int64_t backend = Scalar("SELECT pg_backend_pid()");
    // Waits until the session is gone.
    StoreStatement(AsOwner(), "SELECT pg_terminate_backend(CAST(?1 AS integer), 10000)")
        .Bind(1, backend)
        .Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the operator's pause
    EXPECT_NE(Scalar("SELECT pg_backend_pid()"), backend);
    Write(5002, false);
    EXPECT_EQ(Rows("Cards"), 1);
}

VANTEL_ON_BOTH_BACKENDS(StoreTransactionTest);

}  // namespace
}  // namespace vantel
