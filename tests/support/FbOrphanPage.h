#pragma once
// Damage that a validation with updates mends: a free page marked as in use in the page inventory
// (an orphan page, as a crash between allocating a page and linking it leaves). A read-only full
// validation fails with 335740952 ("database page warnings"); the validation that may write
// releases the page, and a second validation finds nothing. (Record damage, which the page-damage
// helper makes, stays after that validation: it would need the records deleted.)
//
// Works on the file itself, like the page-damage helper: the database must have no attachment left
// (the server closes the file with its last one), and the test must be allowed to write it.
#include "FbFixtures.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vrntest {

// Frees some pages of a company database of the folder, then marks one of them as in use and
// returns its number. Two tables filled in turns and one of them dropped leave free pages
// between used ones; the other table (RELLENO_B, without indices) stays.
inline unsigned AddOrphanPage(const FbDataFolder& folder, const std::string& file) {
    folder.Execute(file, {"CREATE TABLE RELLENO_A (ID INTEGER, TEXTO VARCHAR(200))",
                          "CREATE TABLE RELLENO_B (ID INTEGER, TEXTO VARCHAR(200))",
                          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 400) DO BEGIN "
                          "INSERT INTO RELLENO_A VALUES (:I, LPAD('', 200, 'a')); "
                          "INSERT INTO RELLENO_B VALUES (:I, LPAD('', 200, 'b')); I = I + 1; END END",
                          "DROP TABLE RELLENO_A"});
    if (!CanDamageFile(file))
        throw std::runtime_error("this process may not write the server's files, so it cannot make an orphan page");

    // The first page inventory (page 1): lowest free page (4 bytes) at 16, lowest free extent (4)
    // at 20, pages allocated from it (4) at 24, then one bit per page from 28 on, set when free.
    FbPageFile f(file);
    std::vector<unsigned char> pip = f.Read(1);
    if (pip[0] != FbPageFile::kInventoryPage)
        throw std::runtime_error(file + " has no page inventory at page 1");
    const unsigned lowestFree = FbPageFile::U32(pip, 16);
    const unsigned lowestFreeExtent = FbPageFile::U32(pip, 20);
    const unsigned used = FbPageFile::U32(pip, 24);
    // Above the lowest free page and below the first wholly free extent, so that the inventory's
    // own bookkeeping stays right (the validation does not look for orphans in free extents).
    for (unsigned n = lowestFree + 1;
         n < used && n < lowestFreeExtent && n < f.pages() && 28 + n / 8 < f.pageSize(); ++n) {
        unsigned char& bits = pip[28 + n / 8];
        if ((bits >> (n % 8) & 1) == 0)
            continue;
        bits = static_cast<unsigned char>(bits & ~(1u << (n % 8)));
        f.Write(1, pip);
        return n;
    }
    throw std::runtime_error(file + " has no free page to make an orphan of");
}

} // namespace vrntest
