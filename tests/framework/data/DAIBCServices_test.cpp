// What the services decide without a server: option sets, repair flags, the service manager's
// address, the splitting of their output and the checking of the parameter lines.
#include "DAIBCServices.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <string>
#include <vector>

using namespace vrn;

TEST(DAIBCServices, TheTwoOptionSetsOfTheToolsAndTheirRepairFlags) {
    // CheckDB is worth 1 and the two validation options together 48, which gives 49 for the
    // diagnosis and 48 for the repair.
    const TValidateOptions diagnose{TValidateOption::CheckDB, TValidateOption::ValidateDB, TValidateOption::ValidateFull};
    const TValidateOptions repair{TValidateOption::ValidateDB, TValidateOption::ValidateFull};
    EXPECT_EQ(diagnose.ToInt(), 49u);
    EXPECT_EQ(repair.ToInt(), 48u);
    EXPECT_EQ(TValidateOptions::FromInt(49), diagnose);
    // The expected flags are built from the constants in ibase.h, which ties the translation to
    // the client library and not to the option numbers.
    EXPECT_EQ(RepairFlagsOf(diagnose), unsigned(isc_spb_rpr_check_db | isc_spb_rpr_validate_db | isc_spb_rpr_full));
    EXPECT_EQ(RepairFlagsOf(repair), unsigned(isc_spb_rpr_validate_db | isc_spb_rpr_full));
    // 63 has the six lowest bits set, so each of the six options must turn into its own repair
    // flag.
    EXPECT_EQ(RepairFlagsOf(TValidateOptions::FromInt(63)),
              unsigned(isc_spb_rpr_check_db | isc_spb_rpr_ignore_checksum | isc_spb_rpr_kill_shadows |
                       isc_spb_rpr_mend_db | isc_spb_rpr_validate_db | isc_spb_rpr_full));
    EXPECT_EQ(RepairFlagsOf(TValidateOptions{}), 0u);
}

TEST(DAIBCServices, OptionsKeepOnlyTheSixMembers) {
    TvrnDAValidationService svc;
    EXPECT_TRUE(svc.Options().Empty());
    // Bits above the sixth are dropped: 255 and 0x1FF both shrink to 63, and 64 alone leaves the
    // empty set.
    for (auto [in, out] : std::vector<std::pair<unsigned, unsigned>>{{49, 49}, {255, 63}, {64, 0}, {0x1FF, 63}}) {
        SCOPED_TRACE(in);
        svc.SetOptions(TValidateOptions::FromInt(in));
        EXPECT_EQ(svc.Options().ToInt(), out);
    }
}

TEST(DAIBCServices, TheServiceManagerIsAlwaysReachedThroughAServer) {
    // An empty server name becomes localhost, so the address still has a host before the colon.
    EXPECT_EQ(ServiceManagerAddress(""), "localhost:service_mgr");
    EXPECT_EQ(ServiceManagerAddress("srv"), "srv:service_mgr");
    EXPECT_EQ(ServiceManagerAddress("srv/3051"), "srv/3051:service_mgr");
    EXPECT_EQ(ServiceManagerAddress("127.0.0.1"), "127.0.0.1:service_mgr");
}

TEST(DAIBCServices, OutputLinesSurviveChunkBoundariesAndStayWhenEmpty) {
    // In the first case "b" ends one chunk and "c" starts the next, which must give the single
    // line "bc" with its CR removed.
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"a\n", "", "\nb", "c\r\n", "\n", "last"}, {"a", "", "bc", "", "last"}},
        {{"x\n"}, {"x"}},
        {{"\n\n"}, {"", ""}},
        {{""}, {}},
        {{}, {}},
        {{"no end"}, {"no end"}},
    };
    for (const auto& c : cases) {
        TServiceOutputLines out;
        std::vector<std::string> got;
        for (const auto& chunk : c.chunks) {
            out.Append(chunk);
            // Draining after each chunk means an unfinished line has to stay in the buffer until a
            // later Append completes it.
            while (out.HasLine())
                got.push_back(out.TakeLine());
        }
        // Finish releases a rest without a line end as the last line, but adds no empty line after
        // a final LF: "x\n" gives just "x".
        out.Finish();
        while (out.HasLine())
            got.push_back(out.TakeLine());
        EXPECT_TRUE(out.Done());
        EXPECT_EQ(got, c.lines);
    }
}

TEST(DAIBCServices, ALineIsOnlyTakenWhenComplete) {
    TServiceOutputLines out;
    out.Append("partial");
    EXPECT_FALSE(out.HasLine());
    EXPECT_THROW(out.TakeLine(), EVrnError);
    EXPECT_FALSE(out.Done());
}

// A bad line is refused before anything is sent, and the refusal never repeats a value.
TEST(DAIBCServices, AnUnknownParameterLineIsRefusedWithoutItsValue) {
    const std::string secret = "S3cr3t-value";
    // The secret stands in turn behind a misspelt name, alone without an equals sign, between two
    // equals signs and in the place of the name, so not even the name can be quoted blindly in the
    // message.
    const std::vector<std::vector<std::string>> lines = {
        {"user_name=SYSDBA", "pasword=" + secret},
        {"user_name=SYSDBA", secret},
        {"user_name=SYSDBA", "x=" + secret + "=y"},
        {secret + " =x"},
    };
    for (const auto& params : lines) {
        TvrnDAConfigService svc;
        svc.SetServerName("unreachable.invalid");
        svc.Params() = params;
        try {
            svc.SetActive(true);
            ADD_FAILURE() << "accepted " << params.size() << " lines";
        } catch (const EIBCError&) {
            ADD_FAILURE() << "the line reached the client library";
        } catch (const EVrnError& e) {
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
        }
        // A refused activation must leave the service inactive.
        EXPECT_FALSE(svc.Active());
    }
}

TEST(DAIBCServices, NothingRunsWithoutAnAttachmentOrADatabase) {
    TvrnDAValidationService v;
    EXPECT_THROW(v.ServiceStart(), EVrnError);
    EXPECT_THROW(v.Sweep(), EVrnError);
    EXPECT_THROW(v.IsServiceRunning(), EVrnError);
    EXPECT_TRUE(v.Eof()) << "no run, no output";
    TvrnDAConfigService c;
    EXPECT_THROW(c.ShutdownDatabase(TShutdownMethod::DenyNewAttachments, 0), EVrnError);
    EXPECT_THROW(c.BringDatabaseOnline(), EVrnError);
}
