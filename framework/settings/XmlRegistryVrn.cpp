/*
 * Keeps a registry-like tree of keys and values in an XML file. An element with child elements is
 * a key; one without is a value whose text is the data. TxmlRegistry joins the root section, the
 * opened key and the value name into a backslash path, and TvrnAppXMLFileStorage resolves that
 * path in a pugixml document. Reads pick up a file changed on disk as long as no edits are
 * pending; writes change only the document until Flush puts it on disk. To store something, set
 * full access and the root key, open a key with creation, write the values and call CloseKey.
 */
#include "XmlRegistryVrn.h"

#include "ConvertFuncsVrn.h"
#include "FileIoVrn.h"
#include "ShellFoldersVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <system_error>

namespace vrn {

namespace {

// The second option keeps text made only of blanks when it is all an element holds, so a value of
// two spaces survives, while the indentation between elements is still dropped.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// XML itself allows ":" at the start of a name; it is not accepted here, so ElementName turns it
// into "_".
bool IsNameStartChar(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFC) || (c >= 0x10000 && c <= 0xEFFFF);
    // U+FFFD is left out on purpose: it is what a malformed byte decodes to.
}

bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Bytes of multi-byte UTF-8 characters pass unchanged, and the locale plays no part.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded: "Caja" matches "CAJA", but accented letters must agree byte for byte.
// The final length test stops a from matching when it is only the beginning of b.
bool SameAscii(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size() || AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return i == b.size();
}

std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : path) {
        if (c == '\\') {
            // Empty parts are skipped, so leading, doubled and final backslashes have no effect. A
            // part already wrapped as "_2024_" no longer starts with a digit and is not wrapped
            // twice.
            if (!cur.empty())
                out.push_back(TvrnAppXMLFileStorage::ElementName(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(TvrnAppXMLFileStorage::ElementName(cur));
    return out;
}

// This is the test that tells a key from a value; an empty element therefore counts as a value.
bool HasElementChildren(const pugi::xml_node& n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

// Text may be spread over several nodes, for instance plain text next to a CDATA section, so the
// pieces are joined.
std::string TextOf(const pugi::xml_node& n) {
    std::string s;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            s += c.value();
    return s;
}

void Escape(std::string& out, const char* text) {
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // A carriage return is written as "&#13;" because the parser turns a raw one into a
            // line feed. Tab and line feed survive as they are, and bytes above 127 are copied as
            // UTF-8.
            if (c < 32 && c != '\t' && c != '\n')
                out += "&#" + std::to_string(c) + ";";
            else
                out += static_cast<char>(c);
        }
    }
}

pugi::xml_node FirstElementChild(const pugi::xml_node& n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

pugi::xml_node NextElementSibling(const pugi::xml_node& n) {
    for (pugi::xml_node c = n.next_sibling(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// Walks the tree with a loop rather than a call per level, so the stack never depends on the
// document.
void WriteElement(std::string& out, const pugi::xml_node& root, const std::string& rootName) {
    // The root is written under the configured name, whatever the loaded file called it.
    // Attributes are not written, nor is text lying beside child elements.
    auto nameOf = [&](const pugi::xml_node& n) { return n == root ? rootName : std::string(n.name()); };
    pugi::xml_node n = root;
    std::size_t level = 0;
    for (;;) {
        out.append(level * 2, ' ');
        out += "<" + nameOf(n) + ">";
        if (pugi::xml_node child = FirstElementChild(n)) {
            out += "\n";
            n = child;
            ++level;
            continue;
        }
        Escape(out, TextOf(n).c_str());
        out += "</" + nameOf(n) + ">\n";
        // After a leaf, climbs and closes parents until one has a next sibling. For R holding A
        // holding B, closing B at level 2 finds no sibling, so "</A>" is written at level 1, then
        // "</R>" at level 0, and the walk ends.
        for (;;) {
            if (n == root)
                return;
            if (pugi::xml_node next = NextElementSibling(n)) {
                n = next;
                break;
            }
            n = n.parent();
            --level;
            out.append(level * 2, ' ');
            out += "</" + nameOf(n) + ">\n";
        }
    }
}

// Whether no element lies deeper than `limit` (the root element is level 1), walked with a loop.
bool NestedWithin(const pugi::xml_node& root, int limit) {
    int depth = 1;
    pugi::xml_node n = root;
    for (;;) {
        if (pugi::xml_node c = n.first_child()) {
            n = c;
            ++depth;
        } else {
            // Climbs from a node without a next sibling to the nearest ancestor that has one;
            // reaching the root means the whole tree has been visited.
            while (n != root && !n.next_sibling()) {
                n = n.parent();
                --depth;
            }
            if (n == root)
                return true;
            n = n.next_sibling();
        }
        // Text nodes also move depth, but only elements are held to the limit, so the text of a
        // value at the deepest allowed level is accepted.
        if (n.type() == pugi::node_element && depth > limit)
            return false;
    }
}

// pugixml frees the children of a removed node with one call per level; taking the leaves away
// first keeps every removal flat.
void RemoveSubtree(pugi::xml_node n) {
    pugi::xml_node cur = n;
    for (;;) {
        // Goes down to a leaf, removes it and continues from its parent, until n itself has no
        // children left. n must have a parent, since the last step removes it from there.
        while (cur.first_child())
            cur = cur.first_child();
        if (cur == n)
            break;
        pugi::xml_node up = cur.parent();
        up.remove_child(cur);
        cur = up;
    }
    n.parent().remove_child(n);
}

bool IsBlank(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// Parses `bytes` into `doc`; true when it is a document with a root element (or blank) nested no
// deeper than the store allows.
bool ParseInto(pugi::xml_document& doc, const std::string& bytes) {
    doc.reset();
    // A blank file counts as an empty store, not as a damaged one, so Reload does not set it
    // aside.
    if (IsBlank(bytes))
        return true;
    pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    return static_cast<bool>(r) && doc.document_element() &&
           NestedWithin(doc.document_element(), TvrnAppXMLFileStorage::MaxDepth);
}

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    // "a.xml" gives ".", "/a.xml" gives "/" and "/x/a.xml" gives "/x".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TvrnAppXMLFileStorage

TvrnAppXMLFileStorage::TvrnAppXMLFileStorage(const std::string& fileName, const std::string& rootNodeName)
    : FFileName(fileName), FRootNodeName(rootNodeName), FDoc(std::make_unique<pugi::xml_document>()) {
    Reload();
}

TvrnAppXMLFileStorage::~TvrnAppXMLFileStorage() = default;

// Edits not yet flushed are discarded with the old document; SetRootKey flushes first for that
// reason.
void TvrnAppXMLFileStorage::SetFileName(const std::string& fileName) {
    if (fileName == FFileName)
        return;
    FFileName = fileName;
    FDirty = false;
    Reload();
}

std::string TvrnAppXMLFileStorage::ElementName(const std::string& segment) {
    std::string s = segment;
    // A name cannot start with a digit, so "2024" becomes "_2024_". The closing "_" lets
    // GetKeyNames recover the number by turning both into blanks and trimming.
    if (!s.empty() && s[0] >= '0' && s[0] <= '9')
        s = "_" + s + "_";
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < s.size()) {
        char32_t c = Utf8Next(s, pos);
        // Characters that do not fit become "_", so "Tipo de acceso" is stored as "Tipo_de_acceso"
        // and "-x" as "_x". Different segments can thus end up with the same name.
        bool ok = first ? IsNameStartChar(c) : IsNameChar(c);
        if (ok)
            Utf8Append(out, c);
        else
            out += '_';
        first = false;
    }
    return out.empty() ? std::string("_") : out;
}

std::string TvrnAppXMLFileStorage::HistoryFileName(const std::string& fileName) {
    auto slash = fileName.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The search starts after the last slash so that a folder containing ".xml" is not altered.
    // "/d/a.xml" gives "/d/a.~001~", and "/d/a.xml.old" gives "/d/a.~001~.old".
    auto p = fileName.find(".xml", start);
    if (p == std::string::npos)
        return fileName + ".~001~";
    return fileName.substr(0, p) + ".~001~" + fileName.substr(p + 4);
}

TvrnAppXMLFileStorage::Stamp TvrnAppXMLFileStorage::StampOf(const std::string& fileName) {
    Stamp s;
    struct stat st {};
    // Whatever makes stat fail, the file is reported as absent.
    if (::stat(fileName.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.size = static_cast<long long>(st.st_size);
    // The inode helps to notice a file that was replaced by another with the same size and time.
    s.inode = static_cast<unsigned long long>(st.st_ino);
    return s;
}

bool TvrnAppXMLFileStorage::FileExists() const { return StampOf(FFileName).exists; }

void TvrnAppXMLFileStorage::Reload() {
    // The stamp is taken before the content is read. If the file changes in between, the stored
    // stamp is already out of date and the next ReloadIfChanged reads it again.
    Stamp st = StampOf(FFileName);
    if (!st.exists) {
        FDoc->reset();
        FDirty = false;
        FStamp = st;
        return;
    }
    std::string bytes;
    try {
        bytes = ReadFileBytes(FFileName);
    } catch (const EVrnError&) {
        // FStamp also keeps its old value, so a later access that sees a different stamp tries the
        // read again.
        return; // unreadable: keep what we had
    }
    auto doc = std::make_unique<pugi::xml_document>();
    if (!ParseInto(*doc, bytes)) {
        // Damaged: keep it aside, then restore from the history copy when that parses.
        bool apartado = ::rename(FFileName.c_str(), (FFileName + ".bad").c_str()) == 0;
        std::string hist;
        try {
            hist = ReadFileBytes(HistoryFileName(FFileName));
        } catch (const EVrnError&) {
            hist.clear();
        }
        // The blank test is needed because ParseInto accepts blank text, and an empty history
        // would then pass for a restored one.
        if (!hist.empty() && !IsBlank(hist) && ParseInto(*doc, hist)) {
            // When the damaged file could not be renamed it is still in place, and writing now
            // would destroy the only copy of it.
            if (apartado) {
                try {
                    EnsureFolder();
                    // The mask can only take permissions away: 0600 stays 0600, while 0666 becomes
                    // 0644.
                    WriteFileAtomic(FFileName, hist, FNewFileMode & 0644);
                } catch (const EVrnError&) {
                    // the content is in memory and the damaged file is kept aside
                }
            }
        } else {
            // A failed parse may leave part of a tree behind; the store starts empty instead.
            doc->reset();
        }
        // The file has been moved away and perhaps written again, so the stamp taken at the start
        // no longer describes it.
        st = StampOf(FFileName);
    }
    FDoc = std::move(doc);
    FDirty = false;
    FStamp = st;
}

// Pending edits win: while FDirty is set, a change on disk is not loaded, as that would throw the
// edits away.
void TvrnAppXMLFileStorage::ReloadIfChanged() {
    if (!FDirty && !(StampOf(FFileName) == FStamp))
        Reload();
}

std::string TvrnAppXMLFileStorage::Serialize() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    pugi::xml_node root = FDoc->document_element();
    if (!root)
        out += "<" + FRootNodeName + "></" + FRootNodeName + ">\n";
    else
        WriteElement(out, root, FRootNodeName);
    return out;
}

void TvrnAppXMLFileStorage::EnsureFolder() const {
    std::string folder = FolderOf(FFileName);
    std::string cur;
    std::size_t pos = 0;
    // For "/a/b" the first round gives an empty string, which is skipped, and the next ones make
    // "/a" and "/a/b". The loop lets pos equal the size so that the end is handled like a slash.
    while (pos <= folder.size()) {
        auto next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        cur = folder.substr(0, next);
        if (!cur.empty())
            ::mkdir(cur.c_str(), 0755); // an existing folder is fine; a failure shows at the write
        pos = next + 1;
    }
}

void TvrnAppXMLFileStorage::Flush() {
    // Returns without an error and leaves FDirty set, so the edits remain visible in memory.
    if (FReadOnly)
        return;
    std::string bytes = Serialize();
    mode_t mode = FNewFileMode & 0644;
    EnsureFolder();
    if (StampOf(FFileName).exists) {
        std::string old = ReadFileBytes(FFileName);
        // Writing identical content would push the same text into the history copy and lose the
        // earlier version it holds.
        if (old == bytes) {
            FDirty = false;
            FStamp = StampOf(FFileName);
            return;
        }
        // The history is written before the file. If this write raises, the current file has not
        // been touched and FDirty is still set.
        WriteFileAtomic(HistoryFileName(FFileName), old, mode);
    }
    WriteFileAtomic(FFileName, bytes, mode);
    FDirty = false;
    FStamp = StampOf(FFileName);
}

// Gives a new or empty store its root element, which the code that adds elements needs; Find works
// without creating one.
pugi::xml_node TvrnAppXMLFileStorage::Root() {
    pugi::xml_node root = FDoc->document_element();
    if (!root)
        root = FDoc->append_child(FRootNodeName.c_str());
    return root;
}

pugi::xml_node TvrnAppXMLFileStorage::Find(const std::string& path) {
    pugi::xml_node n = FDoc->document_element();
    if (!n)
        return {};
    // Names are compared without ASCII case and the first match in document order wins. A path
    // without segments gives the root itself.
    for (const std::string& seg : Segments(path)) {
        pugi::xml_node found;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && SameAscii(c.name(), seg)) {
                found = c;
                break;
            }
        if (!found)
            return {};
        n = found;
    }
    return n;
}

pugi::xml_node TvrnAppXMLFileStorage::FindOrCreate(const std::string& path) {
    pugi::xml_node n = Root();
    for (const std::string& seg : Segments(path)) {
        pugi::xml_node found;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && SameAscii(c.name(), seg)) {
                found = c;
                break;
            }
        if (!found) {
            // A value element becoming a key loses its text (a key and a value cannot share one
            // element in this format).
            for (pugi::xml_node c = n.first_child(); c;) {
                pugi::xml_node next = c.next_sibling();
                if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                    n.remove_child(c);
                c = next;
            }
            // New elements go to the end of their parent, so values and keys are listed in the
            // order they were first written. An existing element keeps the spelling it had.
            found = n.append_child(seg.c_str());
        }
        n = found;
    }
    return n;
}

// True for a key and for a value alike; an empty path finds the root.
bool TvrnAppXMLFileStorage::PathExists(const std::string& path) {
    ReloadIfChanged();
    return static_cast<bool>(Find(path));
}

bool TvrnAppXMLFileStorage::IsKey(const std::string& path) {
    ReloadIfChanged();
    pugi::xml_node n = Find(path);
    return n && HasElementChildren(n);
}

bool TvrnAppXMLFileStorage::ValueStored(const std::string& path) {
    ReloadIfChanged();
    // Without this test an empty path would reach the root, and a root without children would pass
    // for a value.
    if (Segments(path).empty())
        return false;
    pugi::xml_node n = Find(path);
    return n && !HasElementChildren(n);
}

std::string TvrnAppXMLFileStorage::ReadValue(const std::string& path, const std::string& defaultValue) {
    if (!ValueStored(path))
        return defaultValue;
    // ValueStored has just refreshed the document, so this lookup needs no check of its own.
    return TextOf(Find(path));
}

void TvrnAppXMLFileStorage::WriteValue(const std::string& path, const std::string& value) {
    ReloadIfChanged();
    // The root takes level 1, hence the added 1: under a limit of 10, a path may have 9 segments.
    // The test comes before FindOrCreate so that a refused write leaves no new elements behind.
    const std::size_t segments = Segments(path).size();
    // Written deeper, the file would read back as damaged.
    if (segments == 0 || segments + 1 > static_cast<std::size_t>(MaxDepth))
        return;
    pugi::xml_node n = FindOrCreate(path);
    if (HasElementChildren(n))
        return; // a key of that name: a value cannot share its element
    while (n.first_child())
        n.remove_child(n.first_child());
    // An empty value stays as an empty element, which ValueStored can still tell from a missing
    // one.
    if (!value.empty())
        n.append_child(pugi::node_pcdata).set_value(value.c_str());
    FDirty = true;
}

void TvrnAppXMLFileStorage::DeletePath(const std::string& path) {
    ReloadIfChanged();
    if (Segments(path).empty())
        return;
    pugi::xml_node n = Find(path);
    if (!n)
        return;
    pugi::xml_node root = FDoc->document_element();
    // The parent is fetched first because n is no longer usable once its subtree has been removed.
    pugi::xml_node parent = n.parent();
    RemoveSubtree(n);
    // A key left without children would read back as an empty value: drop it, and so upwards.
    while (parent != root && !parent.first_child()) {
        pugi::xml_node up = parent.parent();
        up.remove_child(parent);
        parent = up;
    }
    FDirty = true;
}

std::vector<std::string> TvrnAppXMLFileStorage::KeyNames(const std::string& path) {
    ReloadIfChanged();
    std::vector<std::string> out;
    pugi::xml_node n = Find(path);
    if (!n)
        return out;
    // Names come in document order and as stored, with their "_"; TxmlRegistry turns them into
    // readable names.
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && HasElementChildren(c))
            out.emplace_back(c.name());
    return out;
}

std::vector<std::string> TvrnAppXMLFileStorage::ValueNames(const std::string& path) {
    ReloadIfChanged();
    std::vector<std::string> out;
    pugi::xml_node n = Find(path);
    if (!n)
        return out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && !HasElementChildren(c))
            out.emplace_back(c.name());
    return out;
}

// ---------------------------------------------------------------------------------------------
// TxmlRegistry

TxmlRegistry::TxmlRegistry() : TxmlRegistry(std::string("ProgramData.xml")) {}

TxmlRegistry::TxmlRegistry(const std::string& aFileName) {
    // Both candidate paths are fixed here and SetRootKey chooses between them. The storage starts
    // on the machine-wide file.
    FCommonAppData = CommonAppDataFolder() + "/Varenta/" + aFileName;
    FLocalAppData = LocalAppDataFolder() + "/Varenta/" + aFileName;
    Init(FCommonAppData, "ProgramData");
}

TxmlRegistry::TxmlRegistry(const std::string& aFileName, const std::string& aRootNodeName) {
    // With one path for both roots, SetRootKey stays on the same file and changes only the section
    // inside it.
    FCommonAppData = aFileName;
    FLocalAppData = aFileName;
    Init(aFileName, aRootNodeName);
}

void TxmlRegistry::Init(const std::string& aFileName, const std::string& aRootNodeName) {
    FXmlStorage = std::make_unique<TvrnAppXMLFileStorage>(aFileName, aRootNodeName);
}

TxmlRegistry::~TxmlRegistry() {
    // The flag is still set when a key was opened for creation and CloseKey was not called. An
    // exception leaving a destructor would end the program, so it stops here.
    if (FFlush) {
        try {
            FXmlStorage->Flush();
        } catch (...) {
            // a destructor reports nothing; CloseKey is the place to learn about a failed write
        }
    }
}

void TxmlRegistry::SetRootKey(HKEY Value) {
    // Writes pending on the other file are written before the storage leaves it, as the
    // destructor would have written them.
    const std::string& destino = Value == HKEY_CURRENT_USER ? FLocalAppData : FCommonAppData;
    // Flushing comes before the members change, so if it raises, the root key and the file stay as
    // they were.
    if (FFlush && destino != FXmlStorage->FileName())
        FXmlStorage->Flush();
    FRootKey = Value;
    FCurrentKey = Value;
    if (Value == HKEY_CURRENT_USER) {
        FsCurrentKey = "\\CurrentUser\\" + Trim(GetWindowsUserName()) + "\\";
        FXmlStorage->SetFileName(FLocalAppData);
    } else {
        // Apart from HKEY_CURRENT_USER, every root shares the common file, and those other than
        // HKEY_LOCAL_MACHINE also share one section.
        FsCurrentKey = Value == HKEY_LOCAL_MACHINE ? "\\LocalMachine\\" : "\\Unknown\\";
        FXmlStorage->SetFileName(FCommonAppData);
    }
}

void TxmlRegistry::SetAccess(std::uint32_t Value) {
    FAccess = Value;
    // Any access but KEY_ALL_ACCESS makes Flush do nothing, so writes and deletions then change
    // only the copy in memory.
    FXmlStorage->SetReadOnly(Value != KEY_ALL_ACCESS);
}

// Gives a path with one leading backslash, no empty parts and digit-led parts wrapped:
// "\LocalMachine\\Software\2024\" becomes "\LocalMachine\Software\_2024_". Applying it again
// changes nothing, and an empty path stays empty.
std::string TxmlRegistry::NormalizeKeyPath(const std::string& path) {
    std::string result;
    std::string s = ReplaceAll(path, "\\\\", "\\");
    std::size_t pos = 0;
    while (pos <= s.size()) {
        auto next = s.find('\\', pos);
        if (next == std::string::npos)
            next = s.size();
        std::string seg = s.substr(pos, next - pos);
        if (!seg.empty()) {
            result += '\\';
            if (seg[0] >= '0' && seg[0] <= '9')
                result += "_" + seg + "_";
            else
                result += seg;
        }
        pos = next + 1;
    }
    return result;
}

std::string TxmlRegistry::ValuePath(const std::string& Name) const { return FCurrentPath + "\\" + Name; }

bool TxmlRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    // Key counts from the root section, not from the key opened before. The path changes even when
    // the result is false, so later reads then look under the missing key.
    FCurrentPath = NormalizeKeyPath(FsCurrentKey + Key);
    // No element is created yet; the first value written creates the whole path. A key opened this
    // way and left without values does not appear in the file.
    if (CanCreate) {
        FFlush = true;
        return true;
    }
    return FXmlStorage->PathExists(FCurrentPath);
}

void TxmlRegistry::CloseKey() {
    if (FFlush) {
        // Cleared before the write, so that after a failure has been reported here the destructor
        // does not try again.
        FFlush = false;
        FXmlStorage->Flush();
    }
}

void TxmlRegistry::WriteString(const std::string& Name, const std::string& Value) {
    FXmlStorage->WriteValue(ValuePath(Name), Value);
}

std::string TxmlRegistry::ReadString(const std::string& Name) { return FXmlStorage->ReadValue(ValuePath(Name), ""); }

void TxmlRegistry::WriteBool(const std::string& Name, bool Value) {
    FXmlStorage->WriteValue(ValuePath(Name), Value ? "1" : "0");
}

bool TxmlRegistry::ReadBool(const std::string& Name) {
    std::string p = ValuePath(Name);
    // An absent value reads as true, unlike the numeric readers, which give 0. A stored but empty
    // value matches none of the accepted words and raises.
    if (!FXmlStorage->ValueStored(p))
        return true;
    std::string v = FXmlStorage->ReadValue(p, "1");
    if (v == "1" || SameText(v, "true"))
        return true;
    if (v == "0" || SameText(v, "false"))
        return false;
    throw EVrnError("El valor \"" + Name + "\" no es un valor lógico válido: \"" + v + "\".");
}

void TxmlRegistry::WriteInteger(const std::string& Name, int Value) {
    FXmlStorage->WriteValue(ValuePath(Name), std::to_string(Value));
}

int TxmlRegistry::ReadInteger(const std::string& Name) {
    std::string p = ValuePath(Name);
    if (!FXmlStorage->ValueStored(p))
        return 0;
    std::string v = FXmlStorage->ReadValue(p, "0");
    int result = 0;
    if (!TryDecimalToInt(v, result))
        throw EVrnError("El valor \"" + Name + "\" no es un número entero válido: \"" + v + "\".");
    return result;
}

void TxmlRegistry::WriteFloat(const std::string& Name, double Value) {
    char buf[64];
    // Writes the shortest text that reads back as the same double, with a point whatever the
    // locale: 0.1 gives "0.1". The longest result has 24 characters, so the buffer cannot run out.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, Value);
    (void)ec;
    FXmlStorage->WriteValue(ValuePath(Name), std::string(buf, ptr));
}

double TxmlRegistry::ReadFloat(const std::string& Name) {
    std::string p = ValuePath(Name);
    if (!FXmlStorage->ValueStored(p))
        return 0.0;
    std::string v = FXmlStorage->ReadValue(p, "0");
    double result = 0.0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), result);
    // The whole text must be used up: for "1,5" the conversion stops at the comma and the value is
    // refused.
    if (v.empty() || ec != std::errc() || ptr != v.data() + v.size())
        throw EVrnError("El valor \"" + Name + "\" no es un número válido: \"" + v + "\".");
    return result;
}

bool TxmlRegistry::ValueExists(const std::string& Name) { return FXmlStorage->ValueStored(ValuePath(Name)); }

bool TxmlRegistry::KeyExists(const std::string& Key) {
    // The path is taken from the top of the document, so the caller includes the section name. An
    // empty path is refused because it would find the root.
    std::string p = NormalizeKeyPath(Key);
    return !p.empty() && FXmlStorage->PathExists(p);
}

void TxmlRegistry::GetKeyNames(std::vector<std::string>& Strings) {
    Strings.clear();
    // "_2024_" is listed as "2024" and "Caja_1" as "Caja 1". Passing either name back to OpenKey
    // leads to the same element.
    for (const std::string& n : FXmlStorage->KeyNames(FCurrentPath))
        Strings.push_back(Trim(ReplaceAll(n, "_", " ")));
}

void TxmlRegistry::GetValueNames(std::vector<std::string>& Strings) {
    Strings.clear();
    // Not trimmed: "_2024_" is listed as " 2024 ", whose blanks turn into "_" again when the name
    // is used for a read.
    for (const std::string& n : FXmlStorage->ValueNames(FCurrentPath))
        Strings.push_back(ReplaceAll(n, "_", " "));
}

bool TxmlRegistry::DeleteKey(const std::string& Key) {
    // Key counts from the root section, as in OpenKey, whatever key is open.
    std::string p = NormalizeKeyPath(FsCurrentKey + Key);
    try {
        FXmlStorage->DeletePath(p);
    } catch (const std::exception&) {
    }
    // Outside the try, so a failed write reaches the caller. It also writes any other edits
    // pending on this file.
    FXmlStorage->Flush();
    return true;
}

bool TxmlRegistry::DeleteValue(const std::string& Name) {
    try {
        // The test keeps a subkey of the same name from being deleted as if it were a value.
        if (FXmlStorage->ValueStored(ValuePath(Name)))
            FXmlStorage->DeletePath(ValuePath(Name));
    } catch (const std::exception&) {
    }
    FXmlStorage->Flush();
    return true;
}

// Before a key is opened the path is empty and would list the children of the root.
bool TxmlRegistry::HasSubKeys() { return !FCurrentPath.empty() && !FXmlStorage->KeyNames(FCurrentPath).empty(); }

// Asks the disk, so a store that holds only unflushed edits does not exist yet.
bool TxmlRegistry::Exists() { return FXmlStorage->FileExists(); }

std::string TxmlRegistry::GetTempFolder() { return TempFolder(); }

std::string TxmlRegistry::GetCsidlFolder(int csidl) { return CsidlFolder(csidl); }

std::string TxmlRegistry::GetWindowsUserName() { return CurrentUserName(); }

} // namespace vrn
