#pragma once
// Page damage for tests that need a database the validation finds fault with. Works on the file
// itself, so the database must be closed (no attachment left: the server then closes the file)
// and the test must be allowed to write the server's file (it runs as root in scripts/test).
//
// What it does: it picks the data page in the middle of a user table's pages and overwrites the
// images of a few records in the middle of that page with the byte 0xA5, leaving the page header
// and its record index intact. The pattern puts the engine's "damaged" bit in each record's flag
// word, so a full validation counts one record-level error per record and fails with 335740952
// without decoding garbage. (Measured on Firebird 3: a record whose only damage is a transaction
// number beyond the last one made the validation stop in an internal consistency check instead
// of giving the summary.)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrntest {

struct FbDamage {
    unsigned pageSize = 0;
    unsigned page = 0;            // number of the damaged page
    unsigned relationId = 0;      // the table it belongs to
    unsigned damagedRecords = 0;  // record-level errors the validation will count
};

// The file can be damaged by this process.
inline bool CanDamageFile(const std::string& file) { return ::access(file.c_str(), R_OK | W_OK) == 0; }

// Damages `records` records of one data page of the table `relationId` (any user table when
// negative; user tables have ids from 128 on). Raises std::runtime_error when the file is not a
// Firebird database of the expected layout or holds no such page.
inline FbDamage DamageRecordsOnDataPage(const std::string& file, unsigned records = 3, int relationId = -1) {
    // On-disk layout (ODS 12 and 13), little-endian:
    //   every page: type (1 byte) at 0; header page type 1, data page type 5; page header 16 bytes
    //   header page: page size (2 bytes) at 16
    //   data page: relation id (2 bytes) at 20, record count (2) at 22, then per record its
    //              offset (2) and length (2) from 24 on
    constexpr unsigned char kHeaderPage = 1;
    constexpr unsigned char kDataPage = 5;
    constexpr unsigned kFirstUserRelation = 128;

    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file + " for writing: " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    auto readAt = [&](std::vector<unsigned char>& buf, off_t pos) {
        return ::pread(fd, buf.data(), buf.size(), pos) == static_cast<ssize_t>(buf.size());
    };
    auto u16 = [](const std::vector<unsigned char>& b, std::size_t at) {
        return static_cast<unsigned>(b[at]) | (static_cast<unsigned>(b[at + 1]) << 8);
    };

    std::vector<unsigned char> header(1024);
    if (!readAt(header, 0) || header[0] != kHeaderPage)
        throw std::runtime_error(file + " does not start with a Firebird header page");
    FbDamage d;
    d.pageSize = u16(header, 16);
    if (d.pageSize < 1024 || d.pageSize > 65536 || (d.pageSize & (d.pageSize - 1)) != 0)
        throw std::runtime_error(file + " has an unexpected page size");

    const off_t size = ::lseek(fd, 0, SEEK_END);
    const unsigned pages = static_cast<unsigned>(size / d.pageSize);
    std::vector<unsigned char> page(d.pageSize);
    std::vector<unsigned> candidates;
    for (unsigned n = 1; n < pages; ++n) {
        if (!readAt(page, static_cast<off_t>(n) * d.pageSize))
            break;
        const unsigned rel = u16(page, 20);
        const bool ours = relationId < 0 ? rel >= kFirstUserRelation : rel == static_cast<unsigned>(relationId);
        if (page[0] == kDataPage && ours && u16(page, 22) >= records)
            candidates.push_back(n);
    }
    if (candidates.empty())
        throw std::runtime_error(file + " has no data page with " + std::to_string(records) + " records to damage");

    d.page = candidates[candidates.size() / 2];
    const off_t base = static_cast<off_t>(d.page) * d.pageSize;
    if (!readAt(page, base))
        throw std::runtime_error("cannot read page " + std::to_string(d.page) + " of " + file);
    d.relationId = u16(page, 20);
    const unsigned count = u16(page, 22);
    const unsigned first = (count - records) / 2;
    for (unsigned i = first; i < first + records; ++i) {
        const unsigned offset = u16(page, 24 + 4 * i);
        const unsigned length = u16(page, 26 + 4 * i);
        if (length == 0 || offset + length > d.pageSize)
            throw std::runtime_error("page " + std::to_string(d.page) + " of " + file + " has an unexpected record index");
        std::memset(&page[offset], 0xA5, length);
        ++d.damagedRecords;
    }
    if (::pwrite(fd, page.data(), page.size(), base) != static_cast<ssize_t>(page.size()) || ::fsync(fd) != 0)
        throw std::runtime_error("cannot write page " + std::to_string(d.page) + " of " + file);
    return d;
}

// Damages the headers of `pages` data pages of user tables (in the middle of them): every flag of
// each page is set, the encryption flag among them, so the validation breaks off ("Missing crypt
// plugin, but page appears encrypted") instead of giving its report, and Firebird 3 then keeps
// the attachment it made for it. Same conditions as DamageRecordsOnDataPage. Returns the numbers
// of the damaged pages.
inline std::vector<unsigned> DamagePageHeaders(const std::string& file, unsigned pages = 3) {
    constexpr unsigned char kDataPage = 5;
    constexpr unsigned char kAllFlags = 0xFF; // the page flags are the byte after the page type
    constexpr unsigned kFirstUserRelation = 128;
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file + " for writing: " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    unsigned char header[32];
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || header[0] != 1)
        throw std::runtime_error(file + " does not start with a Firebird header page");
    const unsigned pageSize = static_cast<unsigned>(header[16]) | (static_cast<unsigned>(header[17]) << 8);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<unsigned> candidates;
    for (unsigned n = 1; n < static_cast<unsigned>(size / pageSize); ++n) {
        unsigned char head[24];
        if (::pread(fd, head, sizeof head, static_cast<off_t>(n) * pageSize) != static_cast<ssize_t>(sizeof head))
            break;
        if (head[0] == kDataPage && (static_cast<unsigned>(head[20]) | (static_cast<unsigned>(head[21]) << 8)) >=
                                        kFirstUserRelation)
            candidates.push_back(n);
    }
    if (candidates.size() < pages)
        throw std::runtime_error(file + " has fewer than " + std::to_string(pages) + " data pages to damage");
    std::vector<unsigned> damaged(candidates.begin() + static_cast<long>(candidates.size() / 2 - pages / 2),
                                  candidates.begin() + static_cast<long>(candidates.size() / 2 - pages / 2 + pages));
    for (unsigned n : damaged)
        if (::pwrite(fd, &kAllFlags, 1, static_cast<off_t>(n) * pageSize + 1) != 1)
            throw std::runtime_error("cannot write page " + std::to_string(n) + " of " + file);
    if (::fsync(fd) != 0)
        throw std::runtime_error("cannot write " + file);
    return damaged;
}

} // namespace vrntest
