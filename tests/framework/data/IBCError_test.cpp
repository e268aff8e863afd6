#include "IBCErrorVrn.h"

#include <gtest/gtest.h>
#include <ibase.h>

using namespace vrn;

TEST(IBCError, BuiltFromAStatusVector) {
    // A lock conflict followed by the concurrent-transaction code, as the server reports it.
    const char* table = "EMPRESAS";
    const std::intptr_t vector[] = {isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_concurrent_transaction,
                                    isc_arg_number, 42, isc_arg_gds, isc_random, isc_arg_string,
                                    reinterpret_cast<std::intptr_t>(table), isc_arg_end};
    EIBCError e = IBCErrorFromVector(vector);
    EXPECT_EQ(e.ErrorNumber(), 335544345);
    EXPECT_EQ(e.Codes(), (std::vector<std::intptr_t>{isc_lock_conflict, isc_concurrent_transaction, isc_random}));
    EXPECT_TRUE(e.HasCode(isc_concurrent_transaction));
    EXPECT_FALSE(e.HasCode(isc_io_error));
    ASSERT_GE(e.Lines().size(), 2u);
    EXPECT_NE(std::string(e.what()).find("\r\n"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("EMPRESAS"), std::string::npos);
    // The number argument survives in the kept vector; the string pointer does not.
    const auto& raw = e.StatusVector();
    EXPECT_EQ(raw[5], 42);
    EXPECT_EQ(raw[9], 0);
    EXPECT_EQ(raw.back(), isc_arg_end);
}

TEST(IBCError, EmptyVectorStillSaysSomething) {
    EIBCError e = IBCErrorFromVector(nullptr);
    EXPECT_EQ(e.ErrorNumber(), 0);
    EXPECT_STREQ(e.what(), "Error de Firebird 0");
}
