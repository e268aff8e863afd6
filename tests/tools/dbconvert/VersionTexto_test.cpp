// Dotted version texts read as the integers versions are compared by.
#include "VersionTextoVrn.h"

#include "VrnError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vrn;

// Runs one table of texts through VersionTextoAEntero and expects either the number or the exact
// message of the error. The number is the first part times 10000 plus the second times 100 plus
// the third, so 7.22.0 gives 72200. The second and third parts must stay below 100, or two
// versions could share a number. The first has no such limit, but the result must fit a 32-bit
// integer.
TEST(VersionTextoAEntero, ReadsThreePartsOrSaysItFailed) {
    const std::string formato = "Formato de versión incorrecto.";
    const std::string menor = "Versión menor demasiado grande.";
    const std::string mayor = "Versión mayor demasiado grande.";
    struct Caso {
        std::string texto;
        int version;       // when no error
        std::string error; // the message, empty when it reads
    };
    // 214748.36.47 gives 2147483647, the largest value that fits. One more in the last part is
    // reported as a wrong format, as are signs, blanks and hexadecimal or exponent notation.
    const std::vector<Caso> casos = {
        {"7.22.0", 72200, ""},
        {"0.0.0", 0, ""},
        {"1.0.99", 10099, ""},
        {"007.09.05", 70905, ""},
        {"214748.36.47", 2147483647, ""},
        {"7.22", 0, formato},
        {"7.22.0.1", 0, formato},
        {"7.22.", 0, formato},
        {".7.22", 0, formato},
        {"7..0", 0, formato},
        {"", 0, formato},
        {"7.x.0", 0, formato},
        {"$A.1.0", 0, formato},
        {"7.-1.0", 0, formato},
        {"7.+1.0", 0, formato},
        {"7. 1.0", 0, formato},
        {"7.1.0 ", 0, formato},
        {"7.1e1.0", 0, formato},
        {"214748.36.48", 0, formato},
        {"99999999999.0.0", 0, formato},
        {"7.100.0", 0, mayor},
        {"7.1.100", 0, menor},
        // The last part is checked first.
        {"7.100.100", 0, menor},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE("\"" + c.texto + "\"");
        if (c.error.empty()) {
            EXPECT_EQ(VersionTextoAEntero(c.texto), c.version);
            // Leaves the pass here, since the code below expects an exception.
            continue;
        }
        try {
            VersionTextoAEntero(c.texto);
            ADD_FAILURE() << "no error";
        } catch (const EVrnError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}
