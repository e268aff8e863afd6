#include "IB_ErrorCodes.h"

#include "IBCErrorVrn.h"

#include <gtest/gtest.h>
#include <ibase.h>

using namespace vrn;

TEST(IB_ErrorCodes, LockTestsKnowTheirFourNumbers) {
    struct Case {
        int code;
        bool timeout;
        bool conflict;
    };
    const Case cases[] = {
        {335544336, false, true}, // deadlock: what Firebird 3 reports first for a row conflict
        {335544345, false, true}, // lock conflict on a no-wait transaction
        {335544451, false, true}, // update conflict with a concurrent update
        {335544510, true, true},  // lock time-out on a wait transaction
        {335544344, false, false}, // I/O error
        {335544878, false, false}, // concurrent transaction: follows a conflict, never comes first
        {0, false, false},
        {-335544510, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(IsLockTimeoutError(c.code), c.timeout);
        EXPECT_EQ(IsLockConflictError(c.code), c.conflict);
    }
}

TEST(IB_ErrorCodes, GetIBErrorCodeIsTheFirstCodeOfTheVector) {
    // A row conflict as a wait transaction with a time-out reports it: deadlock first.
    const std::intptr_t vector[] = {isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict,
                                    isc_arg_gds, isc_concurrent_transaction, isc_arg_number, 7, isc_arg_end};
    const EIBCError e = IBCErrorFromVector(vector);
    EXPECT_EQ(GetIBErrorCode(e), 335544336);
    EXPECT_TRUE(IsLockConflictError(GetIBErrorCode(e)));
    EXPECT_FALSE(IsLockTimeoutError(GetIBErrorCode(e)));
}
