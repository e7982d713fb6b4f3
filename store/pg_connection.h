#pragma once

#include "store/store_connection.h"
#include "store/store_error.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vantel {

// A statement sent in a transaction whose result has not been read yet.
struct PgPending;

// One connection to a register on a PostgreSQL server, given in libpq's terms (a connection
// string or service=NAME); the password comes from libpq's password or service file.
class PgConnection final : public StoreConnection {
public:
    // Every wait for the server ends within `bound`; the observer hears of a long one. Throws
    // StoreError (Unreachable) naming the register and what to check when it cannot connect.
    explicit PgConnection(const QString& connection,
                          std::chrono::milliseconds bound = kDefaultServerWait,
                          StoreWaitObserver observer = {});
    ~PgConnection() override;

    bool IsShared() const override { return true; }
    std::unique_ptr<StoreCursor> Prepare(const char* sql) override;
    bool TableExists(const char* name) override;
    // Whether the register has the function of this signature, e.g. "StationRunning(text)".
    bool FunctionExists(const char* signature);
    bool IndexExists(const char* name) override;
    std::vector<DeclaredColumn> ColumnsOf(const char* table) override;
    void LockForTransaction(RegisterLock lock) override;
    void LockSession(RegisterLock lock) override;
    void UnlockSession(RegisterLock lock) noexcept override;
    bool HoldProfile(std::int64_t profileId) override;
    const char* CardsInDaysQuery() const override;
    const char* OddCardValuesQuery() const override { return nullptr; }
    const char* ClaimNextStatement() const override;
    bool InTransaction() const override;
    std::int64_t Changes() override;
    std::int64_t TotalChanges() override;
    // The server cannot tell whether others wrote: every call gives a new value.
    std::int64_t DataVersion() override { return ++dataVersion_; }
    void Begin() override;
    void Commit() override;
    void Rollback() noexcept override;
    void ObserveWaits(StoreWaitObserver observer) override { observer_ = std::move(observer); }
    // The register as the operator reads it: its database and server.
    QString Name() const;
    // The role the connection logged in as: the station, as the register names its rows.
    QString Login() const;
    // Whether this role may set the sequences of the identity columns (a copy into an empty
    // register continues them after the copied ids).
    bool MaySetIdSequences();
    // Each identity column's sequence continues after the largest id its table holds. The new
    // values stay even when the transaction rolls back.
    void ContinueIdSequences();

    // The libpq connection itself, for a plain client's reference timings on the same session.
    pg_conn* Handle() const { return conn_; }
    // What a new session needs again after a reconnect (session locks die with the old one).
    void OnReconnect(std::function<void(PgConnection&)> step) { onReconnect_ = std::move(step); }

private:
    // The statements' side of the connection: only they send, await and count.
    friend class PgCursor;

    // Outside a transaction: sends one statement with `send` and takes its result, waiting no
    // longer than the bound. Throws StoreError when it cannot be sent or is not answered.
    pg_result* Exchange(const char* sql, const std::function<int(pg_conn*)>& send);
    // The server-side name of a statement already prepared with these parameter types, or
    // empty; a lost connection forgets them.
    std::string PreparedName(const std::string& key);
    void KeepPrepared(const std::string& key, std::string name);
    std::string NewStatementName();
    void CountChanges(std::int64_t rows);

    // Inside a transaction statements are sent without waiting for their results, so a write
    // costs one round trip to the server; a result is read when somebody needs it, and the
    // first failure is reported there or at COMMIT.
    bool Pipelined() const { return pipelined_; }
    // Sends a prepared statement (and its prepare when `prepareText` is given) in the pipeline.
    std::shared_ptr<PgPending> SendPrepared(const char* sql, const std::string& key,
                                            const std::string& name, const char* prepareText,
                                            const std::vector<unsigned int>& types,
                                            const std::vector<const char*>& values,
                                            int resultFormat);
    // The statement's result once it arrived; throws StoreError when it or a statement before
    // it in the transaction failed.
    pg_result* Await(PgPending& pending);
    // Reconnects a connection the server dropped, when no transaction was open on it, and then
    // runs the reconnect step. A connection quiet for a quarter of a second is first read for
    // an end the server sent while it was idle.
    void Revive();
    std::shared_ptr<PgPending> Queue(const char* sql, std::string preparedKey);
    // BEGIN or COMMIT, prepared once like any statement.
    std::shared_ptr<PgPending> SendStatement(const char* sql);
    // Asks the server for the results sent so far, and reads them up to `last`.
    void ReadUpTo(const PgPending* last);
    void ReadAll();
    // Every statement sent so far answered; throws the first failure.
    void Settle();
    // Reads the results up to `last` (none: nothing to read), then throws the first failure.
    void ReadThrough(const PgPending* last);
    void ReadNext();
    void FailPending(const StoreError& failure);
    // Ends the pipeline after its Sync: every result read, the connection synchronous again.
    void EndPipeline();
    [[noreturn]] void ThrowFailure() const;
    // Connects again within the bound; throws StoreError when the server does not take it.
    void Restart();
    // Drives a connection being made (or made again) to its end within the bound.
    bool Connect(bool reset);
    // Sends what is buffered, then reads until a result can be taken without blocking; false
    // when the server did not answer within the bound, and then the connection is dropped.
    bool AwaitResult();
    // Gives the connection up: the server sees it end, and the next call connects again.
    void Drop();
    // The same for a server that did not answer: it is left alone for a moment.
    void GiveUp();
    StoreError NoAnswer(bool keepSent) const;

    pg_conn* conn_ = nullptr;
    bool pipelined_ = false;
    bool unflushed_ = false;
    std::deque<std::shared_ptr<PgPending>> pending_;
    std::optional<StoreError> failure_;  // the first failure in the open pipeline
    std::map<std::string, std::string> prepared_;
    std::int64_t changes_ = 0;
    std::int64_t totalChanges_ = 0;
    std::int64_t dataVersion_ = 0;
    std::int64_t statements_ = 0;
    std::function<void(PgConnection&)> onReconnect_;
    std::chrono::steady_clock::time_point lastRevive_;
    std::chrono::milliseconds bound_;
    StoreWaitObserver observer_;
    bool lost_ = false;      // dropped, or never made again: the next call connects
    bool keepSent_ = false;  // COMMIT went out and its answer is awaited
    // A server that just did not take a connection is not asked again before then.
    std::optional<StoreError> refused_;
    std::chrono::steady_clock::time_point retryAfter_;
};

// Whether a connection string or URI names a password in any of libpq's spellings. Text that
// does not parse counts when it mentions a password at all: it never reaches a server.
bool ConnectionHoldsPassword(const QString& connection);

// The statement text as PostgreSQL reads it: ?N parameters become $N, [NAME] becomes NAME.
std::string PgStatementText(const char* sql);

}  // namespace vantel
