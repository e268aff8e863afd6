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

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

    // On-disk layout (ODS 12 and 13), little-endian, page header 16 bytes:
    //   header page (0): page size (2 bytes) at 16
    //   first page inventory page (1), type 2: lowest free page (4) at 16, lowest free extent (4) at
    //   20, pages allocated from it (4) at 24, then one bit per page from 28 on, set when free
    constexpr unsigned char kPipPage = 2;
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file + " for writing: " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto u32 = [](const std::vector<unsigned char>& b, std::size_t at) {
        return static_cast<unsigned>(b[at]) | (static_cast<unsigned>(b[at + 1]) << 8) |
               (static_cast<unsigned>(b[at + 2]) << 16) | (static_cast<unsigned>(b[at + 3]) << 24);
    };

    std::vector<unsigned char> header(64);
    if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) || header[0] != 1)
        throw std::runtime_error(file + " does not start with a Firebird header page");
    const unsigned pageSize = static_cast<unsigned>(header[16]) | (static_cast<unsigned>(header[17]) << 8);
    if (pageSize < 1024 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        throw std::runtime_error(file + " has an unexpected page size");
    const unsigned pagesInFile = static_cast<unsigned>(::lseek(fd, 0, SEEK_END) / pageSize);

    std::vector<unsigned char> pip(pageSize);
    if (::pread(fd, pip.data(), pip.size(), pageSize) != static_cast<ssize_t>(pip.size()) || pip[0] != kPipPage)
        throw std::runtime_error(file + " has no page inventory at page 1");
    const unsigned lowestFree = u32(pip, 16);
    const unsigned lowestFreeExtent = u32(pip, 20);
    const unsigned used = u32(pip, 24);
    // Above the lowest free page and below the first wholly free extent, so that the inventory's
    // own bookkeeping stays right (the validation does not look for orphans in free extents).
    for (unsigned n = lowestFree + 1; n < used && n < lowestFreeExtent && n < pagesInFile && 28 + n / 8 < pageSize; ++n) {
        unsigned char& bits = pip[28 + n / 8];
        if ((bits >> (n % 8) & 1) == 0)
            continue;
        bits = static_cast<unsigned char>(bits & ~(1u << (n % 8)));
        if (::pwrite(fd, pip.data(), pip.size(), pageSize) != static_cast<ssize_t>(pip.size()) || ::fsync(fd) != 0)
            throw std::runtime_error("cannot write the page inventory of " + file);
        return n;
    }
    throw std::runtime_error(file + " has no free page to make an orphan of");
}

} // namespace vrntest
