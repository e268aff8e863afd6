#pragma once

namespace vrn {

class EIBCError;

// Firebird's published error numbers (ISC status codes) that the callers branch on.
namespace ibcodes {
constexpr int BadDpbContent = 335544325;  // a parameter block the server refuses
constexpr int Deadlock = 335544336;       // update conflicts with concurrent update / deadlock
constexpr int IoError = 335544344;        // I/O error: typically the file does not exist
constexpr int LockConflict = 335544345;   // lock conflict on a no-wait transaction
constexpr int Unavailable = 335544375;    // unavailable database
constexpr int BadOds = 335544379;         // unsupported on-disk structure
constexpr int UpdateConflict = 335544451; // update conflicts with a concurrent update
constexpr int Login = 335544472;          // user name or password not accepted
constexpr int LockTimeout = 335544510;    // lock time-out on a wait transaction
constexpr int DatabaseShutdown = 335544528; // the database is shut down to this attachment
constexpr int ShutdownFailed = 335544557; // shut-down unsuccessful: attachments remain
constexpr int NetworkError = 335544721;   // network request to the host failed
constexpr int NetReadError = 335544726;   // error reading from the connection
constexpr int NetWriteError = 335544727;  // error writing to the connection
constexpr int ConnectionLost = 335544741; // connection lost to the database
constexpr int BadShutdownMode = 335544835; // target shut-down mode not valid (already in it)
constexpr int StringTruncation = 335544914; // string right truncation: a text longer than its column
constexpr int ValidationSummary = 335740952; // a validation found errors; counts follow in the vector
} // namespace ibcodes

// The Firebird error number of a database error (the first GDS code of its status vector).
int GetIBErrorCode(const EIBCError& E);

// A wait transaction gave up waiting for a lock.
bool IsLockTimeoutError(int ErrorCode);
// Another transaction holds the row or lock: deadlock, no-wait lock conflict, update conflict or
// lock time-out. Callers retry or report a busy record on these.
bool IsLockConflictError(int ErrorCode);

} // namespace vrn
