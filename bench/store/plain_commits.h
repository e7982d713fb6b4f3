#pragma once

#include "store/pg_connection.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantel::bench {

// Times `rows` transactions of one bound insert each ($1 counts up from first), written as a
// plain libpq client writes them: BEGIN, the insert and COMMIT, each sent and answered before
// the next. The times in ms, one a transaction; empty when the server refuses one.
inline std::vector<double> PlainCommitTimes(PgConnection& c, const char* insert, int rows,
                                            std::int64_t first) {
    using Clock = std::chrono::steady_clock;
    pg_conn* conn = c.Handle();
    const auto ok = [](PGresult* result) {
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return done;
    };
    if (!ok(PQprepare(conn, "plain_insert", insert, 1, nullptr))) {
        std::fprintf(stderr, "the plain insert does not prepare: %s", PQerrorMessage(conn));
        return {};
    }
    std::vector<double> ms;
    for (int i = 0; i < rows; ++i) {
        const std::string value = std::to_string(first + i);
        const char* values[] = {value.c_str()};
        const auto start = Clock::now();
        const bool done =
            ok(PQexec(conn, "BEGIN")) &&
            ok(PQexecPrepared(conn, "plain_insert", 1, values, nullptr, nullptr, 0)) &&
            ok(PQexec(conn, "COMMIT"));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!done) {
            std::fprintf(stderr, "a plain transaction failed: %s", PQerrorMessage(conn));
            return {};
        }
    }
    ok(PQexec(conn, "DEALLOCATE plain_insert"));
    return ms;
}

}  // namespace vantel::bench
