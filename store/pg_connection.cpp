#include "store/pg_connection.h"

#include "store/register_locks.h"
#include "store/register_schema.h"
#include "store/store_error.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace vantel {
namespace {

constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kInferred = 0;  // the server takes the type the statement gives the parameter

struct Translated {
    std::string text;
    int parameters = 0;
};

Translated Translate(const char* sql) {
    Translated out;
    char quote = 0;
    for (const char* p = sql; *p; ++p) {
        const char c = *p;
        if (quote) {
            out.text += c;
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            out.text += c;
            quote = c;
        } else if (c == '?' && p[1] >= '0' && p[1] <= '9') {
            out.text += '$';
            int n = 0;
            while (p[1] >= '0' && p[1] <= '9') {
                n = n * 10 + (p[1] - '0');
                out.text += *++p;
            }
            out.parameters = std::max(out.parameters, n);
        } else if (c != '[' && c != ']') {
            out.text += c;
        }
    }
    return out;
}

// The server's words for a failure, with its SQLSTATE, after the statement's text (when
// there is one) in the detail; the operator hears the server's words alone.
StoreError ServerFailure(const QString& statement, const PGresult* result, pg_conn* conn) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString code = QString::fromUtf8(state ? state : "08006");
    const QString message = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    const QString words = QStringLiteral("PostgreSQL error %1: %2").arg(code, message);
    const QString detail =
        statement.isEmpty() ? words : QStringLiteral("%1\n%2").arg(statement, words);
    // Another session's lock that the server gave up waiting for, or a deadlock it broke.
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01")) {
        return StoreError(StoreFailure::Busy, BusyOperatorText(), detail);
    }
    // A connection that broke, or a server shutting down: the next call connects again.
    if (PQstatus(conn) == CONNECTION_BAD || code.startsWith(QLatin1String("08")) ||
        code.startsWith(QLatin1String("57P"))) {
        return StoreError(StoreFailure::Unreachable, LostConnectionOperatorText(message), detail);
    }
    return StoreError(StoreFailure::General, GeneralOperatorText(message), detail);
}

// A failure the program finds itself in a statement's use.
StoreError UseFailure(const QString& statement, const QString& message) {
    return StoreError(StoreFailure::General, GeneralOperatorText(message),
                      QStringLiteral("%1\n%2").arg(statement, message));
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::int64_t CommandRows(PGresult* result) {
    const char* rows = PQcmdTuples(result);
    return rows && *rows ? std::atoll(rows) : 0;
}

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// A wait longer than this is shown, and then told again this often.
constexpr Milliseconds kShownAfter(1000);
constexpr Milliseconds kRetold(250);
// A server that just did not take a connection is left alone for this long, so that the steps
// of one command do not each wait the whole bound again.
constexpr std::chrono::seconds kRetryPause(2);

// One wait for the server, from its start: it ends within the bound, and the observer hears
// of it once it lasts.
class ServerWait {
public:
    ServerWait(pg_conn* conn, Milliseconds bound, const StoreWaitObserver& observer)
        : conn_(conn), bound_(bound), observer_(observer) {}
    ~ServerWait() {
        if (told_) {
            observer_({.waiting = false, .waited = Waited(), .bound = bound_});
        }
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // Until the connection's socket is ready for `events`; false once the bound has passed.
    bool Until(short events) {
        for (;;) {
            const Milliseconds waited = Waited();
            if (waited >= bound_) {
                return false;
            }
            if (waited >= kShownAfter && observer_) {
                told_ = true;
                observer_({.waiting = true, .waited = waited, .bound = bound_});
            }
            const Milliseconds slice =
                std::min(bound_ - waited, waited < kShownAfter ? kShownAfter - waited : kRetold);
            pollfd socket{PQsocket(conn_), events, 0};
            if (socket.fd < 0) {
                return true;  // no socket: libpq says what is wrong
            }
            const int ready =
                poll(&socket, 1, static_cast<int>(std::max<Milliseconds::rep>(slice.count(), 1)));
            if (ready > 0 || (ready < 0 && errno != EINTR)) {
                return true;
            }
        }
    }

private:
    Milliseconds Waited() const {
        return std::chrono::duration_cast<Milliseconds>(Clock::now() - start_);
    }

    pg_conn* conn_;
    const Milliseconds bound_;
    const StoreWaitObserver& observer_;
    const Clock::time_point start_ = Clock::now();
    bool told_ = false;
};

// Results the server may hold back unread before a flush: enough for any write, few enough
// that its replies never fill the socket while it waits for the next statement.
constexpr std::size_t kMostPending = 256;

}  // namespace

struct PgPending {
    const char* sql = nullptr;
    std::string preparedKey;  // a prepare: its name is forgotten again when it fails
    Result result;
    bool done = false;
};

namespace {

// A prepared statement is kept per text and parameter types.
std::string PreparedKey(const std::string& text, const std::vector<Oid>& types) {
    std::string key = text;
    key += '\x1f';
    for (const Oid type : types) {
        key += type == kInt8 ? 'i' : 't';
    }
    return key;
}

}  // namespace

// A statement on the connection; the only user of its pipeline.
class PgCursor final : public StoreCursor {
public:
    PgCursor(PgConnection& db, const char* sql) : db_(db), sql_(sql) {
        Translated translated = Translate(sql);
        text_ = std::move(translated.text);
        values_.resize(static_cast<std::size_t>(translated.parameters));
        types_.assign(values_.size(), kInferred);
    }

    void Bind(int index, std::int64_t value) override {
        Slot(index) = QByteArray::number(static_cast<qlonglong>(value));
        types_[static_cast<std::size_t>(index - 1)] = kInt8;
    }
    void Bind(int index, const QByteArray& text) override {
        Slot(index) = text;
        types_[static_cast<std::size_t>(index - 1)] = kInferred;
    }
    bool Step() override {
        if (!result_) {
            if (!pending_) {
                Run();
            }
            if (pending_) {
                result_.reset(db_.Await(*pending_));
                pending_.reset();
            }
        }
        return ++row_ < PQntuples(result_.get());
    }
    void Execute() override {
        if (db_.Pipelined()) {
            Run();  // its failure comes with the next result read, or with COMMIT
        } else {
            StoreCursor::Execute();
        }
    }
    void Send() override {
        if (!result_ && !pending_) {
            Run();
        }
    }
    void Reset() override {
        result_.reset();
        pending_.reset();
        row_ = -1;
        for (auto& value : values_) {
            value.reset();
        }
        types_.assign(values_.size(), kInferred);
    }
    void ReadIntegersOnly() override { binary_ = true; }
    int ColumnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }
    QByteArray ColumnName(int column) const override {
        const char* name = result_ ? PQfname(result_.get(), column) : nullptr;
        return name ? QByteArray(name) : QByteArray();
    }
    bool IsNull(int column) const override {
        return !OnRow(column) || PQgetisnull(result_.get(), row_, column);
    }
    std::int64_t Int(int column) const override {
        if (binary_) {
            return BinaryInt(column);
        }
        const QByteArrayView text = TextView(column);
        if (!IsNull(column) && PQftype(result_.get(), column) == kBool) {
            return text == "t" ? 1 : 0;  // as SQLite gives a comparison
        }
        std::int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    QByteArrayView TextView(int column) const override {
        if (IsNull(column)) {
            return {};
        }
        return QByteArrayView(PQgetvalue(result_.get(), row_, column),
                              PQgetlength(result_.get(), row_, column));
    }
    bool IsInteger(int column) const override {
        if (IsNull(column)) {
            return false;
        }
        const Oid type = PQftype(result_.get(), column);
        return type == kInt8 || type == kInt4 || type == kInt2;
    }

private:
    std::optional<QByteArray>& Slot(int index) {
        if (index < 1 || index > static_cast<int>(values_.size())) {
            throw UseFailure(QString::fromUtf8(sql_), QStringLiteral("No parameter %1").arg(index));
        }
        return values_[static_cast<std::size_t>(index - 1)];
    }
    // An integer (or truth value) in the server's binary form: big-endian two's complement.
    std::int64_t BinaryInt(int column) const {
        if (IsNull(column)) {
            return 0;
        }
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row_, column));
        const int size = std::min(PQgetlength(result_.get(), row_, column), 8);
        std::uint64_t value = size > 0 && (bytes[0] & 0x80) ? ~std::uint64_t{0} : 0;
        for (int i = 0; i < size; ++i) {
            value = value << 8 | bytes[i];
        }
        return static_cast<std::int64_t>(value);
    }
    bool OnRow(int column) const {
        return result_ && row_ >= 0 && row_ < PQntuples(result_.get()) && column >= 0 &&
               column < PQnfields(result_.get());
    }
    [[noreturn]] void Fail(const PGresult* result) const {
        throw ServerFailure(QString::fromUtf8(sql_), result, db_.Handle());
    }

    void Run() {
        if (!db_.InTransaction()) {
            db_.Revive();
        }
        const int n = static_cast<int>(values_.size());
        const std::string key = PreparedKey(text_, types_);
        std::string name = db_.PreparedName(key);
        const bool prepared = !name.empty();
        if (!prepared) {
            name = db_.NewStatementName();
        }
        std::vector<const char*> values(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values[i] = values_[i] ? values_[i]->constData() : nullptr;
        }
        if (db_.Pipelined()) {
            pending_ = db_.SendPrepared(sql_, key, name, prepared ? nullptr : text_.c_str(), types_,
                                        values, binary_ ? 1 : 0);
            return;
        }
        if (!prepared) {
            Result done(db_.Exchange(sql_, [&](pg_conn* conn) {
                return PQsendPrepare(conn, name.c_str(), text_.c_str(), n, types_.data());
            }));
            if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
                Fail(done.get());
            }
            db_.KeepPrepared(key, name);
        }
        Result result(db_.Exchange(sql_, [&](pg_conn* conn) {
            return PQsendQueryPrepared(conn, name.c_str(), n, values.data(), nullptr, nullptr,
                                       binary_ ? 1 : 0);
        }));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            Fail(result.get());
        }
        if (status == PGRES_COMMAND_OK) {
            db_.CountChanges(CommandRows(result.get()));
        }
        result_ = std::move(result);
        row_ = -1;
    }

    PgConnection& db_;
    const char* sql_;
    std::string text_;
    std::vector<std::optional<QByteArray>> values_;
    std::vector<Oid> types_;
    Result result_;
    std::shared_ptr<PgPending> pending_;  // sent in a transaction, its result not read yet
    bool binary_ = false;                 // rows in the server's binary form
    int row_ = -1;
};

namespace {

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string PgStatementText(const char* sql) {
    return Translate(sql).text;
}

PgConnection::PgConnection(const QString& connection, Milliseconds bound,
                           StoreWaitObserver observer)
    : bound_(bound), observer_(std::move(observer)) {
    const QByteArray info = connection.toUtf8();
    const QByteArray unacknowledged = QByteArray::number(static_cast<qlonglong>(bound.count()));
    // Keepalives find a network gone while the station was idle, and data the server does not
    // acknowledge ends the connection within the bound; the connection's own text, read
    // after them, may say otherwise.
    const char* keywords[] = {"keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              "fallback_application_name",
                              "client_encoding",
                              nullptr};
    const char* values[] = {
        "1",      "10",   "5",    "2", unacknowledged.constData(), info.constData(),
        "vantel", "UTF8", nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD || !Connect(false)) {
        const QString name = conn_ ? Name() : connection;
        const QString message =
            !conn_  ? QStringLiteral("out of memory")
            : lost_ ? QStringLiteral("the server did not answer within %1 s")
                          .arg(std::chrono::ceil<std::chrono::seconds>(bound_).count())
                    : QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreError(
            StoreFailure::Unreachable, RegisterUnreachableText(name, message),
            QStringLiteral("Failed to connect to the register \"%1\": %2").arg(name, message));
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
}

bool PgConnection::Connect(bool reset) {
    lost_ = false;
    if (reset && !PQresetStart(conn_)) {
        return false;
    }
    ServerWait wait(conn_, bound_, observer_);
    // A connection being made is first driven as though it waited to write.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (state == PGRES_POLLING_OK) {
            // Sends never block: a server that takes no more data is waited for like any other.
            return PQsetnonblocking(conn_, 1) == 0;
        }
        if (state == PGRES_POLLING_FAILED) {
            return false;
        }
        if (!wait.Until(state == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
            GiveUp();
            return false;
        }
        state = reset ? PQresetPoll(conn_) : PQconnectPoll(conn_);
    }
}

bool PgConnection::AwaitResult() {
    ServerWait wait(conn_, bound_, observer_);
    for (;;) {
        const int unsent = PQflush(conn_);
        if (unsent < 0 || (unsent == 0 && !PQisBusy(conn_))) {
            return true;  // a broken connection is told by the result
        }
        if (!wait.Until(unsent > 0 ? POLLIN | POLLOUT : POLLIN)) {
            GiveUp();
            return false;
        }
        if (!PQconsumeInput(conn_)) {
            return true;
        }
    }
}

void PgConnection::Drop() {
    if (const int socket = PQsocket(conn_); socket >= 0) {
        shutdown(socket, SHUT_RDWR);  // the server's session ends, and with it its locks
    }
    lost_ = true;
}

void PgConnection::GiveUp() {
    Drop();
    refused_ = NoAnswer(false);
    retryAfter_ = Clock::now() + kRetryPause;
}

StoreError PgConnection::NoAnswer(bool keepSent) const {
    const auto seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(bound_).count());
    return StoreError(StoreFailure::Unreachable, NoAnswerOperatorText(seconds, keepSent),
                      QStringLiteral("The register \"%1\" did not answer within %2 ms")
                          .arg(Name())
                          .arg(bound_.count()));
}

pg_result* PgConnection::Exchange(const char* sql, const std::function<int(pg_conn*)>& send) {
    if (!send(conn_)) {
        throw ServerFailure(QString::fromUtf8(sql), nullptr, conn_);
    }
    Result first;
    for (;;) {
        if (!AwaitResult()) {
            throw NoAnswer(keepSent_);
        }
        Result next(PQgetResult(conn_));
        if (!next) {
            break;
        }
        if (!first) {
            first = std::move(next);
        }
    }
    if (!first) {
        throw ServerFailure(QString::fromUtf8(sql), nullptr, conn_);
    }
    return first.release();
}

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

QString PgConnection::Login() const {
    const char* user = PQuser(conn_);
    return QString::fromUtf8(user ? user : "");
}

QString PgConnection::Name() const {
    const char* db = PQdb(conn_);
    const char* host = PQhost(conn_);
    return QStringLiteral("%1 on %2")
        .arg(QString::fromUtf8(db ? db : ""), QString::fromUtf8(host ? host : ""));
}

std::unique_ptr<StoreCursor> PgConnection::Prepare(const char* sql) {
    return std::make_unique<PgCursor>(*this, sql);
}

bool PgConnection::TableExists(const char* name) {
    StoreStatement q(*this,
                     "SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                     "AND tablename = lower(?1)");
    q.Bind(1, QByteArray(name));
    return q.Step();
}

bool PgConnection::IndexExists(const char* name) {
    StoreStatement q(*this,
                     "SELECT 1 FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() "
                     "AND indexname = lower(?1)");
    q.Bind(1, QByteArray(name));
    return q.Step();
}

std::vector<DeclaredColumn> PgConnection::ColumnsOf(const char* table) {
    StoreStatement q(*this,
                     "SELECT column_name, data_type FROM information_schema.columns WHERE "
                     "table_schema = current_schema() AND table_name = lower(?1) ORDER BY "
                     "ordinal_position");
    q.Bind(1, QByteArray(table));
    return ReadDeclaredColumns(q, [](const QByteArray& declared) {
        if (declared == "integer") {
            return DeclaredColumn::Type::Int32;
        }
        if (declared == "bigint") {
            return DeclaredColumn::Type::Int64;
        }
        if (declared == "character varying" || declared == "text") {
            return DeclaredColumn::Type::Text;
        }
        return DeclaredColumn::Type::Other;
    });
}

// Stations take the register's locks through its own functions, which bound their waits and
// which the set-up script keeps the only way in; the set-up lock of a copy, which only the
// owner makes, is taken directly.
void PgConnection::LockForTransaction(RegisterLock lock) {
    if (lock == RegisterLock::Write) {
        StoreStatement(*this, "SELECT RegisterWriteTurn()").Execute();
        return;
    }
    StoreStatement(*this, "SELECT pg_advisory_xact_lock(?1)").Bind(1, kRegisterSetUpLock).Execute();
}

void PgConnection::LockSession(RegisterLock lock) {
    if (lock == RegisterLock::SetUp) {
        StoreStatement(*this, "SELECT RegisterSetUpLock()").Step();
    } else {
        StoreStatement(*this, "SELECT pg_advisory_lock(?1)").Bind(1, kRegisterWriteLock).Step();
    }
}

void PgConnection::UnlockSession(RegisterLock lock) noexcept {
    try {
        if (lock == RegisterLock::SetUp) {
            StoreStatement(*this, "SELECT RegisterSetUpUnlock()").Step();
        } else {
            StoreStatement(*this, "SELECT pg_advisory_unlock(?1)")
                .Bind(1, kRegisterWriteLock)
                .Step();
        }
    } catch (const StoreError&) {
        // a lost connection has released it
    }
}

// Every write of the program takes the register's write lock first, a profile's deletion too,
// so a row found here stays until the transaction ends. A row lock (FOR KEY SHARE) would also
// hold off writers outside the program, but needs the UPDATE right on Profiles, which the
// operator role does not have.
bool PgConnection::HoldProfile(std::int64_t profileId) {
    StoreStatement q(*this, kProfileRowThere);
    q.Bind(1, profileId);
    return q.Step();
}

const char* PgConnection::CardsInDaysQuery() const {
    return kPgCardsInDays;
}

const char* PgConnection::ClaimNextStatement() const {
    return kPgClaimNextNumber;
}

bool PgConnection::MaySetIdSequences() {
    for (const auto& [table, column] : kIdSequences) {
        if (!TableExists(table)) {
            continue;  // told by the check of the tables
        }
        StoreStatement may(*this,
                           "SELECT has_sequence_privilege(pg_get_serial_sequence(?1, ?2), "
                           "'UPDATE')");
        may.Bind(1, QByteArray(table)).Bind(2, QByteArray(column));
        if (!may.Step() || may.Text(0) != "t") {
            return false;
        }
    }
    return true;
}

void PgConnection::ContinueIdSequences() {
    for (const auto& [table, column] : kIdSequences) {
        const QByteArray next = QByteArray("SELECT setval(pg_get_serial_sequence('") + table +
                                "', '" + column + "'), COALESCE(MAX(" + column + "), 0) + 1, " +
                                "false) FROM " + table;
        StoreStatement(*this, next.constData()).Step();
    }
}

bool PgConnection::FunctionExists(const char* signature) {
    StoreStatement q(*this, "SELECT to_regprocedure(?1) IS NOT NULL");
    q.Bind(1, QByteArray(signature));
    return q.Step() && q.Int(0) != 0;
}

bool PgConnection::InTransaction() const {
    // A dropped connection's transaction is gone with it, whatever libpq last saw.
    return pipelined_ || (!lost_ && conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE &&
                          PQtransactionStatus(conn_) != PQTRANS_UNKNOWN);
}

std::int64_t PgConnection::Changes() {
    Settle();  // the count is the last statement's
    return changes_;
}

std::int64_t PgConnection::TotalChanges() {
    Settle();
    return totalChanges_;
}

void PgConnection::Settle() {
    if (pipelined_) {
        ReadThrough(pending_.empty() ? nullptr : pending_.back().get());
    }
}

void PgConnection::Begin() {
    Revive();
    if (!PQenterPipelineMode(conn_)) {
        throw ServerFailure(QStringLiteral("BEGIN"), nullptr, conn_);
    }
    pipelined_ = true;
    failure_.reset();
    try {
        SendStatement("BEGIN");
    } catch (const StoreError&) {
        Rollback();
        throw;
    }
}

void PgConnection::Commit() {
    if (!pipelined_) {
        throw UseFailure(QStringLiteral("COMMIT"), QStringLiteral("no transaction is open"));
    }
    std::shared_ptr<PgPending> commit;
    try {
        commit = SendStatement("COMMIT");
    } catch (const StoreError&) {
    }
    if (!PQpipelineSync(conn_)) {
        FailPending(ServerFailure({}, nullptr, conn_));
    }
    keepSent_ = true;
    ReadAll();
    keepSent_ = false;
    EndPipeline();
    if (!!failure_) {
        Rollback();  // a transaction the failure left open
        ThrowFailure();
    }
    // A transaction that failed answers COMMIT with ROLLBACK: that is no commit.
    if (!commit || !commit->result ||
        std::string_view(PQcmdStatus(commit->result.get())) != "COMMIT") {
        throw UseFailure(QStringLiteral("COMMIT"),
                         QStringLiteral("the transaction had failed and was rolled back"));
    }
}

void PgConnection::Rollback() noexcept {
    if (pipelined_) {
        if (PQpipelineSync(conn_)) {
            ReadAll();
        } else {
            FailPending(ServerFailure({}, nullptr, conn_));
        }
        EndPipeline();
    }
    if (!lost_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE &&
        PQsendQuery(conn_, "ROLLBACK")) {
        while (AwaitResult()) {
            Result result(PQgetResult(conn_));
            if (!result) {
                break;
            }
        }
    }
}

std::shared_ptr<PgPending> PgConnection::Queue(const char* sql, std::string preparedKey) {
    if (!!failure_) {
        ThrowFailure();  // the server skips whatever follows a failure anyway
    }
    if (pending_.size() >= kMostPending) {
        ReadUpTo(pending_.back().get());
    }
    auto pending = std::make_shared<PgPending>();
    pending->sql = sql;
    pending->preparedKey = std::move(preparedKey);
    pending_.push_back(pending);
    unflushed_ = true;
    return pending;
}

std::shared_ptr<PgPending> PgConnection::SendStatement(const char* sql) {
    const std::string key = PreparedKey(sql, {});
    std::string name = PreparedName(key);
    const bool prepared = !name.empty();
    if (!prepared) {
        name = NewStatementName();
    }
    return SendPrepared(sql, key, name, prepared ? nullptr : sql, {}, {}, 0);
}

std::shared_ptr<PgPending> PgConnection::SendPrepared(const char* sql, const std::string& key,
                                                      const std::string& name,
                                                      const char* prepareText,
                                                      const std::vector<unsigned int>& types,
                                                      const std::vector<const char*>& values,
                                                      int resultFormat) {
    const int n = static_cast<int>(values.size());
    if (prepareText) {
        Queue(sql, key);
        if (!PQsendPrepare(conn_, name.c_str(), prepareText, n, types.data())) {
            FailPending(ServerFailure({}, nullptr, conn_));
            ThrowFailure();
        }
        KeepPrepared(key, name);  // forgotten again if the server refuses it
    }
    std::shared_ptr<PgPending> pending = Queue(sql, {});
    if (!PQsendQueryPrepared(conn_, name.c_str(), n, values.data(), nullptr, nullptr,
                             resultFormat)) {
        FailPending(ServerFailure({}, nullptr, conn_));
        ThrowFailure();
    }
    return pending;
}

pg_result* PgConnection::Await(PgPending& pending) {
    ReadThrough(&pending);
    return pending.result.release();
}

void PgConnection::ReadThrough(const PgPending* last) {
    if (last != nullptr && !last->done) {
        ReadUpTo(last);
    }
    if (!!failure_) {
        ThrowFailure();
    }
}

void PgConnection::ReadUpTo(const PgPending* last) {
    if (unflushed_) {
        // Sent with the wait for the first result.
        if (!PQsendFlushRequest(conn_)) {
            FailPending(ServerFailure({}, nullptr, conn_));
            return;
        }
        unflushed_ = false;
    }
    while (!pending_.empty()) {
        const bool wanted = pending_.front().get() == last;
        ReadNext();
        if (wanted) {
            return;
        }
    }
}

void PgConnection::ReadAll() {
    while (!pending_.empty()) {
        ReadNext();
    }
    unflushed_ = false;
}

void PgConnection::ReadNext() {
    const std::shared_ptr<PgPending> pending = pending_.front();
    if (!AwaitResult()) {
        FailPending(NoAnswer(keepSent_));
        return;
    }
    Result result(PQgetResult(conn_));
    if (!result) {
        FailPending(ServerFailure({}, nullptr, conn_));  // the connection is gone
        return;
    }
    pending_.pop_front();
    if (AwaitResult()) {
        PQclear(PQgetResult(conn_));  // the end of this statement's results
    }
    pending->done = true;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (status == PGRES_COMMAND_OK && pending->preparedKey.empty()) {
            CountChanges(CommandRows(result.get()));
        }
        pending->result = std::move(result);
        return;
    }
    if (!pending->preparedKey.empty()) {
        prepared_.erase(pending->preparedKey);
    }
    if (!failure_ && status != PGRES_PIPELINE_ABORTED) {
        failure_ = ServerFailure(QString::fromUtf8(pending->sql), result.get(), conn_);
    }
}

void PgConnection::FailPending(const StoreError& failure) {
    if (!failure_) {
        failure_ = failure;
    }
    for (const std::shared_ptr<PgPending>& pending : pending_) {
        pending->done = true;
        if (!pending->preparedKey.empty()) {
            prepared_.erase(pending->preparedKey);
        }
    }
    pending_.clear();
}

void PgConnection::EndPipeline() {
    if (!lost_ && PQstatus(conn_) == CONNECTION_OK) {
        // The Sync's own result, and the end of the results.
        while (AwaitResult()) {
            Result result(PQgetResult(conn_));
            if (!result || PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) {
                break;
            }
        }
    }
    pipelined_ = false;
    unflushed_ = false;
    if (!PQexitPipelineMode(conn_) && PQstatus(conn_) == CONNECTION_OK) {
        Drop();  // results still owed: a session in an unknown state is started over
    }
}

void PgConnection::ThrowFailure() const {
    throw *failure_;
}

std::string PgConnection::PreparedName(const std::string& key) {
    const auto found = prepared_.find(key);
    return found == prepared_.end() ? std::string() : found->second;
}

void PgConnection::KeepPrepared(const std::string& key, std::string name) {
    prepared_.emplace(key, std::move(name));
}

std::string PgConnection::NewStatementName() {
    return "vantel_" + std::to_string(++statements_);
}

void PgConnection::CountChanges(std::int64_t rows) {
    changes_ = rows;
    totalChanges_ += rows;
}

void PgConnection::Revive() {
    constexpr std::chrono::milliseconds kQuietBeforeCheck(250);
    // A session the server ended while it was idle (a restart, an administrator) has left its
    // farewell and the end of the stream to be read; reading what is there finds it before a
    // statement is lost on it. Nothing is waited for: a read ends at the farewell, the next one
    // meets the end. A session in use a moment ago is not asked again, so a burst of writes
    // pays no reads.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRevive_ >= kQuietBeforeCheck && PQstatus(conn_) == CONNECTION_OK &&
        !PQisBusy(conn_)) {
        for (int read = 0; read < 2 && PQconsumeInput(conn_) == 1; ++read) {
        }
    }
    lastRevive_ = now;
    if (lost_ || PQstatus(conn_) == CONNECTION_BAD) {
        Restart();
    }
}

void PgConnection::Restart() {
    if (refused_ && Clock::now() < retryAfter_) {
        throw *refused_;
    }
    refused_.reset();
    prepared_.clear();
    if (!Connect(true)) {
        if (!lost_) {
            refused_ = ServerFailure({}, nullptr, conn_);
            retryAfter_ = Clock::now() + kRetryPause;
        }
        lost_ = true;  // asked again at the next call
        throw *refused_;
    }
    if (onReconnect_) {
        onReconnect_(*this);
    }
}

bool ConnectionHoldsPassword(const QString& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return connection.contains(QLatin1String("password"), Qt::CaseInsensitive);
    }
    const PQconninfoOption* o = options;
    while (o->keyword != nullptr && std::string_view(o->keyword) != "password") {
        ++o;
    }
    const bool holds = o->keyword != nullptr && o->val != nullptr;
    PQconninfoFree(options);
    return holds;
}

}  // namespace vantel
