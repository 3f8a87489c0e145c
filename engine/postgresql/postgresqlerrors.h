// The PostgreSQL driver's translation of server and libpq failures into the
// engine's Status: the one place where SQLSTATEs meet our codes. Used by the
// driver's connection class only.
#pragma once

#include "engine/status.h"

#include <libpq-fe.h>

#include <string>

namespace nv::engine::pg {

// The engine code for a SQLSTATE of a failed statement.
Code CodeForSqlState(const std::string& sqlState);

// True for the SQLSTATEs that mean the server ended our session.
bool IsConnectionLossState(const std::string& sqlState);

// The Status for a statement that failed: result may be null (out of memory
// or no connection). When the connection is gone (PQstatus is bad, or the
// server said it is ending the session) the code is ConnectionLost and
// *lost is set.
Status StatusFromResult(PGconn* conn, const PGresult* result, bool* lost);

// The Status for a connection attempt that failed. The connection must have
// been made with PQERRORS_VERBOSE, so that its message names the SQLSTATE.
Status StatusFromConnect(PGconn* conn);

// A server or libpq text trimmed of spaces and control characters at both ends.
std::string TrimMessage(const std::string& text);

}  // namespace nv::engine::pg
