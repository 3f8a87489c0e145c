// The PostgreSQL driver's error translation: SQLSTATEs and libpq failures to
// engine codes, with the SQLSTATE as native code and the server's message as
// context.
#include "postgresql/postgresqlerrors.h"

namespace nv::engine::pg {

namespace {

bool IsStateChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The first line of a text, trimmed.
std::string FirstLine(const std::string& text) {
    std::string trimmed = TrimMessage(text);
    auto nl = trimmed.find('\n');
    return TrimMessage(trimmed.substr(0, nl));
}

// libpq writes a server's refusal during connection set-up, in verbose mode,
// as "...: SEVERITY:  XXXXX: message". Finds the SQLSTATE and the message;
// false when the text carries none (a failure on our side of the socket).
bool ParseConnectMessage(const std::string& text, std::string* state, std::string* message) {
    for (std::size_t at = text.find(":  "); at != std::string::npos;
         at = text.find(":  ", at + 1)) {
        std::size_t s = at + 3;
        if (s + 7 > text.size()) break;
        bool isState = true;
        for (std::size_t i = 0; i < 5; ++i) isState = isState && IsStateChar(text[s + i]);
        if (!isState || text[s + 5] != ':' || text[s + 6] != ' ') continue;
        *state = text.substr(s, 5);
        *message = FirstLine(text.substr(s + 7));
        return true;
    }
    return false;
}

}  // namespace

std::string TrimMessage(const std::string& text) {
    auto unwanted = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
    std::size_t b = 0, e = text.size();
    while (b < e && unwanted(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && unwanted(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

bool IsConnectionLossState(const std::string& s) {
    return s == "57P01" || s == "57P02" || s == "57P03" || s.rfind("08", 0) == 0;
}

Code CodeForSqlState(const std::string& s) {
    if (s == "28P01" || s == "28000") return code::InvalidPassword;
    if (s == "3D000") return code::DatabaseNotFound;
    if (s == "42P01") return code::TableNotFound;
    if (s == "42501") return code::InsufficientRights;
    if (s == "23502") return code::RequiredMissing;
    if (s == "23505") return code::KeyViolation;
    if (s == "23503") return code::MasterMissing;
    if (s == "23514") return code::CheckFailed;
    if (s == "40001" || s == "40P01") return code::Deadlock;
    if (s == "55P03") return code::RecordLocked;
    if (IsConnectionLossState(s)) return code::ConnectionLost;
    return code::GeneralSql;
}

Status StatusFromResult(PGconn* conn, const PGresult* result, bool* lost) {
    std::string state, message;
    if (result) {
        const char* f = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        state = f ? f : "";
        f = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        message = f ? TrimMessage(f) : FirstLine(PQresultErrorMessage(result));
    } else {
        message = FirstLine(PQerrorMessage(conn));
    }
    if (PQstatus(conn) == CONNECTION_BAD || IsConnectionLossState(state)) {
        *lost = true;
        return Status::ConnectionLost(message, state);
    }
    if (!result) return Status::Error(code::OutOfMemory, message);
    if (state.empty()) return Status::GeneralSql(message);
    return Status::Error(CodeForSqlState(state), message, state);
}

Status StatusFromConnect(PGconn* conn) {
    if (!conn) return Status::Error(code::OutOfMemory, "cannot allocate a PostgreSQL connection");
    const std::string text = PQerrorMessage(conn);
    std::string state, message;
    if (!ParseConnectMessage(text, &state, &message)) {
        // Nothing came from a server: no password to offer, or no server.
        if (PQconnectionNeedsPassword(conn))
            return Status::Error(code::InvalidPassword, FirstLine(text));
        return Status::Error(code::ServerUnreachable, FirstLine(text));
    }
    // A connection pooler (pgbouncer) answers every refusal of its own with
    // a protocol violation: its wording tells a login or a database it does
    // not know from a server it cannot reach.
    if (state == "08P01") {
        if (message.find("authentication failed") != std::string::npos)
            return Status::Error(code::InvalidPassword, message, state);
        if (message.rfind("no such database", 0) == 0)
            return Status::Error(code::DatabaseNotFound, message, state);
    }
    if (IsConnectionLossState(state)) return Status::Error(code::ServerUnreachable, message, state);
    return Status::Error(CodeForSqlState(state), message, state);
}

}  // namespace nv::engine::pg
