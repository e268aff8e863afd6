#pragma once
// The XML settings store. `TxmlRegistry` imitates the Windows registry on top of an
// XML file, "ProgramData.xml", kept by `TvrnAppXMLFileStorage`.
//
// File format (fixed, so that the same writes give the same bytes):
//   - UTF-8 without byte-order mark, LF line ends, first line
//     <?xml version="1.0" encoding="UTF-8"?>
//   - one root element (the root name of the constructor, "ProgramData"); a key is an element
//     with element children, a value is an element without element children whose text is the
//     value;
//   - every element on its own line, indented two blanks per level; a key's start and end tags
//     on lines of their own, a value on one line: <Name>text</Name>; never a self-closing tag, an
//     empty value (or an empty root) is <Name></Name>; the file ends with a line feed;
//   - in text, "&" "<" ">" are written &amp; &lt; &gt;, a CR as &#13; and every other control
//     character below 32 except TAB and LF as &#N; (decimal); nothing else is escaped;
//   - children keep their insertion order; attributes, comments and processing instructions
//     of a hand-edited file are not written back.
// A key and a value of the same name cannot share one element: a write of a value onto an
// existing key is ignored, and a key created where a value stood takes the value's element.
// Deleting the last value or sub-key of a key drops the emptied key elements too (an empty
// element would read back as an empty value). Lookups and writes re-read the file first when its
// modification time, size or inode changed since it was read or written, unless the document
// holds changes not yet written (then the last flush wins).
// Element names: "\\" becomes "\", empty segments are dropped, a segment that starts with a
// decimal digit is wrapped in "_" ("2026" -> "_2026_"), blanks and every character that an XML
// name cannot hold (XML 1.0 fifth edition NameStartChar / NameChar) become "_". Element names
// are looked up without regard to ASCII case, as registry keys are.
//
// Files: machine-wide CommonAppDataFolder() +
// "/Varenta/ProgramData.xml", per-user LocalAppDataFolder() + "/Varenta/ProgramData.xml". A write
// creates missing folders with mode 0755 and a new file with mode 0644 (both less the umask,
// never more), goes through a temporary file and rename (WriteFileAtomic), and first copies the
// file's previous content to the history copy (the file name with its first ".xml" replaced by
// ".~001~"; ".~001~" appended when the name has no ".xml").
//
// Recovery: a file that does not parse, or nests elements deeper than MaxDepth, is renamed to
// "<name>.bad" (replacing an older one); when the history copy parses it is written back as the
// file and used, otherwise the store starts empty (nothing is written until the next flush). An
// empty or blank file reads as an empty document. A file that cannot be read, or that is not a
// regular file (a FIFO, a device), leaves the store with what it had.
// A write that would put an element deeper than MaxDepth is ignored, so the store never writes a
// file that it would itself read as damaged.
//
// Errors: reads never raise for the file's sake; ReadInteger, ReadBool and ReadFloat raise
// EVrnError when the stored text is not of the type (the callers skip such entries). A flush
// that cannot write the file raises EVrnError (CloseKey, DeleteKey, DeleteValue, Flush); the
// destructor swallows it.
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace vrn {

// Root key handles, with the values of the Windows registry interface.
using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Access masks of the registry interface; only KEY_ALL_ACCESS allows writing the file.
inline constexpr std::uint32_t KEY_READ = 131097u;       // 0x20019
inline constexpr std::uint32_t KEY_WRITE = 131078u;      // 0x20006
inline constexpr std::uint32_t KEY_ALL_ACCESS = 983103u; // 0xF003F

// The XML document on one file, with recovery from a damaged file. Paths are key paths
// ("\Seg1\Seg2\..."), segments as in the name rules above (applied here again).
class TvrnAppXMLFileStorage {
public:
    // The deepest element a document may hold, the root element being level 1. A real settings
    // file goes about eight levels down (section, user, product key, year, system, window, value);
    // a document nested hundreds of levels is damage or mischief, and the limit keeps the work per
    // level (the writer's indentation, pugixml's own recursion when it frees nodes) small.
    static constexpr int MaxDepth = 256;

    TvrnAppXMLFileStorage(const std::string& fileName, const std::string& rootNodeName);
    ~TvrnAppXMLFileStorage();
    TvrnAppXMLFileStorage(const TvrnAppXMLFileStorage&) = delete;
    TvrnAppXMLFileStorage& operator=(const TvrnAppXMLFileStorage&) = delete;

    const std::string& FileName() const { return FFileName; }
    // Another file: the document is read from it (pending changes of the old file are dropped).
    void SetFileName(const std::string& fileName);
    const std::string& RootNodeName() const { return FRootNodeName; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    // Mode of a newly created file (default 0644; never more than 0644 is used).
    void SetNewFileMode(mode_t mode) { FNewFileMode = mode; }

    // Reads the file (with the recovery above).
    void Reload();
    // Writes the document to the file unless read-only; raises EVrnError when it cannot.
    void Flush();
    // Whether the document holds changes not yet written.
    bool Dirty() const { return FDirty; }
    // Whether the file exists.
    bool FileExists() const;
    // The exact bytes a flush would write.
    std::string Serialize() const;

    bool PathExists(const std::string& path);          // an element (key or value)
    bool IsKey(const std::string& path);                // an element with element children
    bool ValueStored(const std::string& path);          // an element without element children
    std::string ReadValue(const std::string& path, const std::string& defaultValue);
    void WriteValue(const std::string& path, const std::string& value);
    void DeletePath(const std::string& path);           // the element and its sub-tree
    std::vector<std::string> KeyNames(const std::string& path);   // stored element names
    std::vector<std::string> ValueNames(const std::string& path); // stored element names

    // The element name rules for one segment (digit wrap, invalid characters to "_").
    static std::string ElementName(const std::string& segment);
    // The history copy's name for a file name.
    static std::string HistoryFileName(const std::string& fileName);

private:
    struct Stamp {
        bool exists = false;
        long long mtimeNs = 0;
        long long size = 0;
        unsigned long long inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& fileName);
    void ReloadIfChanged();
    pugi::xml_node Root();
    pugi::xml_node Find(const std::string& path);
    pugi::xml_node FindOrCreate(const std::string& path);
    void EnsureFolder() const;

    std::string FFileName;
    std::string FRootNodeName;
    bool FReadOnly = false;
    bool FDirty = false;
    mode_t FNewFileMode = 0644;
    Stamp FStamp;
    std::unique_ptr<pugi::xml_document> FDoc;
};

class TxmlRegistry {
public:
    // Machine-wide and per-user "ProgramData.xml", root element "ProgramData", machine root.
    TxmlRegistry();
    // As above with `aFileName` in place of "ProgramData.xml" in both paths.
    explicit TxmlRegistry(const std::string& aFileName);
    // One storage on the full path `aFileName` with that root element; both root keys use
    // this one file (the machine-wide and per-user paths are both `aFileName`).
    TxmlRegistry(const std::string& aFileName, const std::string& aRootNodeName);
    // Flushes when a write is pending (errors swallowed), then frees the storage.
    ~TxmlRegistry();
    TxmlRegistry(const TxmlRegistry&) = delete;
    TxmlRegistry& operator=(const TxmlRegistry&) = delete;

    HKEY CurrentKey() const { return FCurrentKey; }
    const std::string& CurrentPath() const { return FCurrentPath; }
    HKEY RootKey() const { return FRootKey; }
    // Switches file and section; a pending write (OpenKey with CanCreate, not yet closed) is
    // flushed first when the file changes.
    void SetRootKey(HKEY Value);
    std::uint32_t Access() const { return FAccess; }
    void SetAccess(std::uint32_t Value);
    TvrnAppXMLFileStorage& XmlStorage() { return *FXmlStorage; }
    // The root key's section prefix ("\LocalMachine\", "\CurrentUser\<user>\", "\Unknown\").
    const std::string& SectionPrefix() const { return FsCurrentKey; }
    const std::string& CommonAppDataFile() const { return FCommonAppData; }
    const std::string& LocalAppDataFile() const { return FLocalAppData; }

    bool OpenKey(const std::string& Key, bool CanCreate);
    void CloseKey();

    void WriteString(const std::string& Name, const std::string& Value);
    std::string ReadString(const std::string& Name);   // empty when absent
    void WriteBool(const std::string& Name, bool Value); // "1" / "0"
    bool ReadBool(const std::string& Name);            // True when absent
    void WriteInteger(const std::string& Name, int Value);
    int ReadInteger(const std::string& Name);          // 0 when absent
    void WriteFloat(const std::string& Name, double Value); // text, "." decimal, shortest exact
    double ReadFloat(const std::string& Name);         // 0 when absent
    bool ValueExists(const std::string& Name);

    // `Key` taken as a full path, section included ("\LocalMachine\Software\...").
    bool KeyExists(const std::string& Key);
    void GetKeyNames(std::vector<std::string>& Strings);
    void GetValueNames(std::vector<std::string>& Strings);
    bool DeleteKey(const std::string& Key);
    bool DeleteValue(const std::string& Name);
    bool HasSubKeys();
    bool Exists();

    static std::string GetTempFolder();            // with its final "/"
    static std::string GetCsidlFolder(int csidl);  // empty when unknown
    static std::string GetWindowsUserName();       // the process's user name

    static std::string NormalizeKeyPath(const std::string& path);

private:
    void Init(const std::string& aFileName, const std::string& aRootNodeName);
    std::string ValuePath(const std::string& Name) const;

    std::string FsCurrentKey = "\\LocalMachine\\";
    std::unique_ptr<TvrnAppXMLFileStorage> FXmlStorage;
    HKEY FCurrentKey = HKEY_LOCAL_MACHINE;
    std::string FCurrentPath;
    HKEY FRootKey = HKEY_LOCAL_MACHINE;
    std::uint32_t FAccess = KEY_ALL_ACCESS;
    bool FFlush = false;
    std::string FCommonAppData;
    std::string FLocalAppData;
};

} // namespace vrn
