#pragma once
// Page damage for tests that need a database the validation finds fault with. Works on the file
// itself, so the database must be closed (no attachment left: the server then closes the file)
// and the test must be allowed to write the server's file (it runs as root in scripts/test).
//
// On-disk layout (ODS 12 and 13), little-endian: every page starts with its type (1 byte) and its
// flags (1 byte) in a 16-byte page header. The header page (0, type 1) holds the page size (2
// bytes) at 16. The first page inventory is page 1 (type 2). Data pages are type 5, with their
// table's id (2 bytes) at 20, their record count (2) at 22, then per record its offset (2) and
// length (2) from 24 on; user tables have ids from 128 on.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrntest {

// The file can be damaged by this process.
inline bool CanDamageFile(const std::string& file) { return ::access(file.c_str(), R_OK | W_OK) == 0; }

// A database file opened for reading and writing its pages. Raises std::runtime_error when the
// file is not a Firebird database of the expected layout or cannot be read or written.
class FbPageFile {
public:
    static constexpr unsigned char kInventoryPage = 2;
    static constexpr unsigned char kDataPage = 5;
    static constexpr unsigned kFirstUserRelation = 128;

    explicit FbPageFile(const std::string& file) : file_(file), fd_(::open(file.c_str(), O_RDWR)) {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + file + " for writing: " + std::strerror(errno));
        std::vector<unsigned char> header(1024);
        if (::pread(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) || header[0] != 1) {
            ::close(fd_);
            throw std::runtime_error(file + " does not start with a Firebird header page");
        }
        pageSize_ = U16(header, 16);
        if (pageSize_ < 1024 || pageSize_ > 65536 || (pageSize_ & (pageSize_ - 1)) != 0) {
            ::close(fd_);
            throw std::runtime_error(file + " has an unexpected page size");
        }
        pages_ = static_cast<unsigned>(::lseek(fd_, 0, SEEK_END) / pageSize_);
    }
    ~FbPageFile() { ::close(fd_); }
    FbPageFile(const FbPageFile&) = delete;
    FbPageFile& operator=(const FbPageFile&) = delete;

    const std::string& file() const { return file_; }
    unsigned pageSize() const { return pageSize_; }
    unsigned pages() const { return pages_; }

    std::vector<unsigned char> Read(unsigned page) const {
        std::vector<unsigned char> b(pageSize_);
        if (::pread(fd_, b.data(), b.size(), Offset(page)) != static_cast<ssize_t>(b.size()))
            throw std::runtime_error("cannot read page " + std::to_string(page) + " of " + file_);
        return b;
    }
    // Writes `bytes` at `at` inside the page, and makes it durable.
    void Write(unsigned page, const std::vector<unsigned char>& bytes, unsigned at = 0) {
        if (::pwrite(fd_, bytes.data(), bytes.size(), Offset(page) + at) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd_) != 0)
            throw std::runtime_error("cannot write page " + std::to_string(page) + " of " + file_);
    }

    // The data pages of user tables (of one table when `relationId` is not negative) among the
    // first `limit` pages, in file order.
    std::vector<unsigned> DataPages(int relationId = -1, unsigned limit = ~0u) const {
        std::vector<unsigned> r;
        std::vector<unsigned char> head(24);
        for (unsigned n = 1; n < pages_ && n < limit; ++n) {
            if (::pread(fd_, head.data(), head.size(), Offset(n)) != static_cast<ssize_t>(head.size()))
                break;
            const unsigned rel = U16(head, 20);
            const bool ours = relationId < 0 ? rel >= kFirstUserRelation : rel == static_cast<unsigned>(relationId);
            if (head[0] == kDataPage && ours)
                r.push_back(n);
        }
        return r;
    }

    static unsigned U16(const std::vector<unsigned char>& b, std::size_t at) {
        return static_cast<unsigned>(b[at]) | (static_cast<unsigned>(b[at + 1]) << 8);
    }
    static unsigned U32(const std::vector<unsigned char>& b, std::size_t at) {
        return U16(b, at) | (U16(b, at + 2) << 16);
    }

private:
    off_t Offset(unsigned page) const { return static_cast<off_t>(page) * pageSize_; }

    std::string file_;
    int fd_;
    unsigned pageSize_ = 0;
    unsigned pages_ = 0;
};

struct FbDamage {
    unsigned pageSize = 0;
    unsigned page = 0;            // number of the damaged page
    unsigned relationId = 0;      // the table it belongs to
    unsigned damagedRecords = 0;  // record-level errors the validation will count
};

// Damages `records` records of one data page of the table `relationId` (any user table when
// negative): the page in the middle of the table's pages, the records in the middle of that page,
// each overwritten with the byte 0xA5, leaving the page header and its record index intact. The
// pattern puts the engine's "damaged" bit in each record's flag word, so a full validation counts
// one record-level error per record and fails with 335740952 without decoding garbage. (Measured
// on Firebird 3: a record whose only damage is a transaction number beyond the last one made the
// validation stop in an internal consistency check instead of giving the summary.)
inline FbDamage DamageRecordsOnDataPage(const std::string& file, unsigned records = 3, int relationId = -1) {
    FbPageFile f(file);
    std::vector<unsigned> candidates;
    for (unsigned n : f.DataPages(relationId))
        if (FbPageFile::U16(f.Read(n), 22) >= records)
            candidates.push_back(n);
    if (candidates.empty())
        throw std::runtime_error(file + " has no data page with " + std::to_string(records) + " records to damage");

    FbDamage d;
    d.pageSize = f.pageSize();
    d.page = candidates[candidates.size() / 2];
    std::vector<unsigned char> page = f.Read(d.page);
    d.relationId = FbPageFile::U16(page, 20);
    const unsigned count = FbPageFile::U16(page, 22);
    const unsigned first = (count - records) / 2;
    for (unsigned i = first; i < first + records; ++i) {
        const unsigned offset = FbPageFile::U16(page, 24 + 4 * i);
        const unsigned length = FbPageFile::U16(page, 26 + 4 * i);
        if (length == 0 || offset + length > d.pageSize)
            throw std::runtime_error("page " + std::to_string(d.page) + " of " + file + " has an unexpected record index");
        std::memset(&page[offset], 0xA5, length);
        ++d.damagedRecords;
    }
    f.Write(d.page, page);
    return d;
}

// Damages the headers of `pages` data pages of user tables (in the middle of them): every flag of
// each page is set, the encryption flag among them, so the validation breaks off ("Missing crypt
// plugin, but page appears encrypted") instead of giving its report, and Firebird 3 then keeps
// the attachment it made for it. Returns the numbers of the damaged pages.
inline std::vector<unsigned> DamagePageHeaders(const std::string& file, unsigned pages = 3) {
    FbPageFile f(file);
    const std::vector<unsigned> candidates = f.DataPages();
    if (candidates.size() < pages)
        throw std::runtime_error(file + " has fewer than " + std::to_string(pages) + " data pages to damage");
    const auto first = candidates.begin() + static_cast<long>(candidates.size() / 2 - pages / 2);
    const std::vector<unsigned> damaged(first, first + pages);
    for (unsigned n : damaged)
        f.Write(n, {0xFF}, 1);
    return damaged;
}

// Marks one data page of a user table (in the middle of them) as free in the page inventory and
// returns its number; the page itself stays intact. A full validation then counts one database
// page error ("Page N is used but marked free") and fails with 335740952; a validation that
// repairs (without mending records) marks the page used again, after which the database is clean.
// The lowest free page the inventory records moves down with it, or the repaired inventory would
// keep a fault of its own.
inline unsigned MarkDataPageFree(const std::string& file) {
    // The first page inventory: from byte 16 on the lowest free page (4 bytes), two more counters
    // (8 bytes) and then one bit per page, set when the page is free.
    constexpr unsigned kMinOffset = 16;
    constexpr unsigned kBitsOffset = 28;
    FbPageFile f(file);
    const std::vector<unsigned> dataPages = f.DataPages(-1, (f.pageSize() - kBitsOffset) * 8);
    std::vector<unsigned char> inventory = f.Read(1);
    if (dataPages.empty() || inventory[0] != FbPageFile::kInventoryPage)
        throw std::runtime_error(file + " has no user data page in its first page inventory");

    const unsigned target = dataPages[dataPages.size() / 2];
    inventory[kBitsOffset + target / 8] |= static_cast<unsigned char>(1u << (target % 8));
    std::uint32_t lowestFree = FbPageFile::U32(inventory, kMinOffset);
    if (target < lowestFree) {
        lowestFree = target;
        std::memcpy(&inventory[kMinOffset], &lowestFree, sizeof lowestFree);
    }
    f.Write(1, inventory);
    return target;
}

// Makes the header of a closed database claim the on-disk structure of the next Firebird major
// version (the 2 bytes after the page size), which this server refuses with 335544379.
inline void RaiseOdsVersion(const std::string& file) {
    FbPageFile f(file);
    std::vector<unsigned char> header = f.Read(0);
    const unsigned ods = FbPageFile::U16(header, 18) + 1;
    header[18] = static_cast<unsigned char>(ods & 0xFF);
    header[19] = static_cast<unsigned char>(ods >> 8);
    f.Write(0, header);
}

} // namespace vrntest
