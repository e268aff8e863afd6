/*
 * Checks at compile time that the error numbers in the header agree with the client library's, and
 * sorts a caught error's number into lock time-outs and the wider group of lock conflicts.
 */
#include "IB_ErrorCodes.h"

#include "IBCErrorVrn.h"

#include <ibase.h>

namespace vrn {

// The names above are ours; the client header is the authority on the numbers.
static_assert(ibcodes::BadDpbContent == isc_bad_dpb_content);
static_assert(ibcodes::Deadlock == isc_deadlock);
static_assert(ibcodes::IoError == isc_io_error);
static_assert(ibcodes::LockConflict == isc_lock_conflict);
static_assert(ibcodes::Unavailable == isc_unavailable);
static_assert(ibcodes::BadOds == isc_wrong_ods);
static_assert(ibcodes::UpdateConflict == isc_update_conflict);
static_assert(ibcodes::Login == isc_login);
static_assert(ibcodes::LockTimeout == isc_lock_timeout);
static_assert(ibcodes::ShutdownFailed == isc_shutfail);
static_assert(ibcodes::NetworkError == isc_network_error);
static_assert(ibcodes::NetReadError == isc_net_read_err);
static_assert(ibcodes::NetWriteError == isc_net_write_err);
static_assert(ibcodes::ConnectionLost == isc_lost_db_connection);
static_assert(ibcodes::BadShutdownMode == isc_bad_shutdown_mode);

// Gives the first code only; a code further down the status vector is found with
// EIBCError::HasCode.
int GetIBErrorCode(const EIBCError& E) { return E.ErrorNumber(); }

bool IsLockTimeoutError(int ErrorCode) { return ErrorCode == ibcodes::LockTimeout; }

// LockTimeout is in this group too, so a caller that treats time-outs apart must ask
// IsLockTimeoutError first. 335544345 gives true, 335544344 false.
bool IsLockConflictError(int ErrorCode) {
    switch (ErrorCode) {
    case ibcodes::Deadlock:
    case ibcodes::LockConflict:
    case ibcodes::UpdateConflict:
    case ibcodes::LockTimeout:
        return true;
    default:
        return false;
    }
}

} // namespace vrn
