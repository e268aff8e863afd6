#pragma once
// What every test program's main runs: the tests its command line chose, and a run that tested
// nothing is a failure. CTest runs each test alone through a name filter; a name that no longer
// matches (a renamed test, a stale list) would otherwise run nothing and exit 0, which reads as a
// pass. A disabled test is one CTest never runs, so the listing CTest asks for refuses one too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace vrntest {

inline bool PideAyuda(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* ayuda : {"-h", "-?", "/?", "--help", "--gtest_help"})
            if (std::strcmp(argv[i], ayuda) == 0)
                return true;
    return false;
}

// Call after ::testing::InitGoogleTest; `ayuda` is PideAyuda on the original command line.
inline int CorreLasPruebas(bool ayuda) {
    const int resultado = RUN_ALL_TESTS();
    if (ayuda)
        return resultado;
    const ::testing::UnitTest& unidad = *::testing::UnitTest::GetInstance();
    if (unidad.test_to_run_count() == 0) {
        std::fprintf(stderr, "no test matched the filter \"%s\": nothing was tested\n",
                     ::testing::GTEST_FLAG(filter).c_str());
        return 1;
    }
    if (::testing::GTEST_FLAG(list_tests) && unidad.disabled_test_count() > 0) {
        std::fprintf(stderr, "%d disabled test(s): CTest would never run them; mend or remove them\n",
                     unidad.disabled_test_count());
        return 1;
    }
    return resultado;
}

} // namespace vrntest
