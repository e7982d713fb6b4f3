#pragma once

#include "store/store_connection.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct pg_conn;

namespace vantel {

// One connection to a register on a PostgreSQL server, given in libpq's terms (a connection
// string or service=NAME); the password comes from libpq's password or service file.
class PgConnection final : public StoreConnection {
public:
    // Throws StoreError "Failed to connect to the register "<database> on <host>": <message>".
    explicit PgConnection(const QString& connection);
    ~PgConnection() override;

    StoreBackend Backend() const override { return StoreBackend::PostgreSql; }
    std::unique_ptr<StoreCursor> Prepare(const char* sql) override;
    bool TableExists(const char* name) override;
    bool InTransaction() const override;
    std::int64_t Changes() const override { return changes_; }
    std::int64_t TotalChanges() const override { return totalChanges_; }
    // The server cannot tell whether others wrote: every call gives a new value.
    std::int64_t DataVersion() override { return ++dataVersion_; }
    void Begin() override;
    void Commit() override;
    void Rollback() noexcept override;
    // The register as the operator reads it: its database and server.
    QString Name() const;

    pg_conn* Handle() const { return conn_; }
    // The server-side name of a statement already prepared with these parameter types, or
    // empty; a lost connection forgets them.
    std::string PreparedName(const std::string& key);
    void KeepPrepared(const std::string& key, std::string name);
    std::string NewStatementName();
    void CountChanges(std::int64_t rows);
    // Reconnects a connection the server dropped, when no transaction was open on it, and then
    // runs the reconnect step.
    void Revive();
    // What a new session needs again after a reconnect (session locks die with the old one).
    void OnReconnect(std::function<void(PgConnection&)> step) { onReconnect_ = std::move(step); }

private:
    pg_conn* conn_ = nullptr;
    std::map<std::string, std::string> prepared_;
    std::int64_t changes_ = 0;
    std::int64_t totalChanges_ = 0;
    std::int64_t dataVersion_ = 0;
    std::int64_t statements_ = 0;
    std::function<void(PgConnection&)> onReconnect_;
};

// The statement text as PostgreSQL reads it: ?N parameters become $N, [NAME] becomes NAME.
std::string PgStatementText(const char* sql);

}  // namespace vantel
