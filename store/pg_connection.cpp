#include "store/pg_connection.h"

#include "store/store_error.h"

#include <libpq-fe.h>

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

// The server's words for a failure, with its SQLSTATE.
QString ResultFailure(const PGresult* result, pg_conn* conn) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QStringLiteral("PostgreSQL error %1: %2")
        .arg(QString::fromUtf8(state ? state : "08006"),
             QString::fromUtf8(message ? message : PQerrorMessage(conn)).trimmed());
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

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
            Run();
        }
        return ++row_ < PQntuples(result_.get());
    }
    void Reset() override {
        result_.reset();
        row_ = -1;
        for (auto& value : values_) {
            value.reset();
        }
        types_.assign(values_.size(), kInferred);
    }
    int ColumnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }
    QByteArray ColumnName(int column) const override {
        const char* name = result_ ? PQfname(result_.get(), column) : nullptr;
        return name ? QByteArray(name) : QByteArray();
    }
    bool IsNull(int column) const override {
        return !OnRow(column) || PQgetisnull(result_.get(), row_, column);
    }
    std::int64_t Int(int column) const override {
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
            throw StoreError(
                QStringLiteral("%1\nNo parameter %2").arg(QString::fromUtf8(sql_)).arg(index));
        }
        return values_[static_cast<std::size_t>(index - 1)];
    }
    bool OnRow(int column) const {
        return result_ && row_ >= 0 && row_ < PQntuples(result_.get()) && column >= 0 &&
               column < PQnfields(result_.get());
    }
    [[noreturn]] void Fail(const PGresult* result) const {
        throw StoreError(QStringLiteral("%1\n%2").arg(QString::fromUtf8(sql_),
                                                      ResultFailure(result, db_.Handle())));
    }

    void Run() {
        if (!db_.InTransaction()) {
            db_.Revive();
        }
        const int n = static_cast<int>(values_.size());
        std::string key = text_;
        key += '\x1f';
        for (const Oid type : types_) {
            key += type == kInt8 ? 'i' : 't';
        }
        std::string name = db_.PreparedName(key);
        if (name.empty()) {
            name = db_.NewStatementName();
            Result prepared(PQprepare(db_.Handle(), name.c_str(), text_.c_str(), n, types_.data()));
            if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
                Fail(prepared.get());
            }
            db_.KeepPrepared(key, name);
        }
        std::vector<const char*> values(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values[i] = values_[i] ? values_[i]->constData() : nullptr;
        }
        Result result(
            PQexecPrepared(db_.Handle(), name.c_str(), n, values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            Fail(result.get());
        }
        if (status == PGRES_COMMAND_OK) {
            const char* rows = PQcmdTuples(result.get());
            db_.CountChanges(rows && *rows ? std::atoll(rows) : 0);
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
    int row_ = -1;
};

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string PgStatementText(const char* sql) {
    return Translate(sql).text;
}

PgConnection::PgConnection(const QString& connection) {
    const QByteArray info = connection.toUtf8();
    const char* keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
    const char* values[] = {info.constData(), "vantel", "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const QString message = conn_ ? QString::fromUtf8(PQerrorMessage(conn_)).trimmed()
                                      : QStringLiteral("out of memory");
        const QString name = conn_ ? Name() : connection;
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreError(
            QStringLiteral("Failed to connect to the register \"%1\": %2").arg(name, message));
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
}

PgConnection::~PgConnection() {
    PQfinish(conn_);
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

bool PgConnection::InTransaction() const {
    return conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE &&
           PQtransactionStatus(conn_) != PQTRANS_UNKNOWN;
}

void PgConnection::Begin() {
    Execute("BEGIN");
}

void PgConnection::Commit() {
    // A transaction that failed answers COMMIT with ROLLBACK: that is no commit.
    Result result(PQexec(conn_, "COMMIT"));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK ||
        std::string_view(PQcmdStatus(result.get())) != "COMMIT") {
        const QString failure =
            result && PQresultStatus(result.get()) == PGRES_COMMAND_OK
                ? QStringLiteral("the transaction had failed and was rolled back")
                : ResultFailure(result.get(), conn_);
        throw StoreError(QStringLiteral("COMMIT\n%1").arg(failure));
    }
}

void PgConnection::Rollback() noexcept {
    PQclear(PQexec(conn_, "ROLLBACK"));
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
    if (PQstatus(conn_) == CONNECTION_BAD) {
        PQreset(conn_);
        prepared_.clear();
        if (PQstatus(conn_) == CONNECTION_OK && onReconnect_) {
            onReconnect_(*this);
        }
    }
}

}  // namespace vantel
