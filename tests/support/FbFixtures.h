#pragma once
// A data folder on the test server the way the maintenance programs find one: the configuration
// database "System/Config.fdb" and one "<NOMBRE_CORTO>.fdb" per company, built through the server
// from the SQL files in tests/fixtures (the demo loads the same files with isql-fb). Databases are
// made, read, copied by backup and restore, and dropped through the server (never the embedded
// engine), with the credentials of the environment (FbTestEnv.h); the password only travels in
// parameter blocks. Only the damaged copies are made on the files themselves.
//
//   vrntest::FbDataFolder folder(*server, {"ALFA", "BETA"});
//   folder.AddDamagedCopy("ALFA", "ALFA_DANADA");        // validation fails with 335740952
//   folder.AddRepairableCopy("ALFA", "ALFA_REPARABLE");  // ... until a repairing validation
//   folder.AddInactiveIndexCopy("ALFA", "ALFA_INACTIVA"); // restored with its indices off
//   folder.ForceIndexFailure(folder.CompanyFile("BETA"), "IX_DOCUMENTOS_FECHA");
//   auto inUse = folder.Attach(folder.CompanyFile("ALFA")); // "database in use" while it lives
//
// The folder is a subfolder of VRN_TEST_FB_DATADIR, owned like it (by the server's user); the
// destructor drops every database and removes the folder, also after a test left a database shut
// down. Building a folder takes well under a second per database.
//
// The objects the fixtures create (see the .sql files for the why):
//   Config.fdb   EMPRESAS (ID_EMPRESA, NOMBRE_CORTO, RAZON_SOCIAL, FECHA_ALTA), ids from a
//                sequence; VERSIONES_DB (VERSION_DB, FECHA_HORA_CREACION, PASO_ACTUAL) at
//                kConfigStructureVersion
//   company      VERSIONES_DB at kCompanyStructureVersion; ZONAS, CLIENTES, DOCUMENTOS (8, 600 and
//                4000 rows) with a named foreign key to a named primary key (FK_CLIENTES_ZONAS ->
//                PK_ZONAS) and an unnamed one to an unnamed primary key (DOCUMENTOS -> CLIENTES);
//                plain indices IX_CLIENTES_NOMBRE, IX_DOCUMENTOS_FECHA, IX_DOCUMENTOS_ESTADO; the
//                commit trigger TRG_BITACORA_COMMIT, which adds a row to BITACORA_COMMIT when the
//                committing transaction set the context variable USER_TRANSACTION.BITACORA_COMMIT
//   both         GET_INDICES -> NOMBRE_INDICE (active user indices, by table and name);
//                RECONSTRUIR_INDICE (V_NOMBRE_INDICE) -> ESTADISTICA_ACTUAL (switches a plain index
//                off and on, recomputes the statistics, each step committed on its own; writes a
//                row to BITACORA_INDICES in the caller's transaction); FALLA_INDICES (an index
//                named there makes RECONSTRUIR_INDICE raise E_REORGANIZACION)
#include "FbDamage.h"
#include "FbTestEnv.h"

#include "DAIBCDatabase.h"
#include "DAIBCServices.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "TextCodec.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vrntest {

// The structure versions the fixtures leave (dbreorg wants more than 1144 and 1008).
inline constexpr int kCompanyStructureVersion = 1150;
inline constexpr int kConfigStructureVersion = 1012;

// -- the SQL files ------------------------------------------------------------------------------

// Splits a script into statements the way isql does: at the current terminator (";" until a
// "SET TERM x" changes it), never inside a string, a quoted name or a comment. SET TERM and COMMIT
// are isql's business and give no statement (the loader commits each statement anyway); comments
// in front of a statement are dropped. Text after the last terminator must be blank or comments.
inline std::vector<std::string> SplitSqlScript(const std::string& text) {
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // The statement without the blanks and comments around its start and the blanks at its end.
    auto strip = [&](const std::string& s) {
        std::size_t b = 0;
        while (b < s.size()) {
            if (isSpace(s[b])) {
                ++b;
            } else if (s.compare(b, 2, "--") == 0) {
                const std::size_t eol = s.find('\n', b);
                b = eol == std::string::npos ? s.size() : eol + 1;
            } else if (s.compare(b, 2, "/*") == 0) {
                const std::size_t close = s.find("*/", b + 2);
                b = close == std::string::npos ? s.size() : close + 2;
            } else {
                break;
            }
        }
        std::size_t e = s.size();
        while (e > b && isSpace(s[e - 1]))
            --e;
        return s.substr(b, e - b);
    };
    // The words of a short statement, upper-cased.
    auto words = [&](const std::string& s) {
        std::vector<std::string> w;
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && isSpace(s[i]))
                ++i;
            const std::size_t start = i;
            while (i < s.size() && !isSpace(s[i]))
                ++i;
            if (i > start)
                w.push_back(upper(s.substr(start, i - start)));
        }
        return w;
    };

    std::vector<std::string> statements;
    std::string terminator = ";";
    std::string current;
    auto finish = [&] {
        const std::string statement = strip(current);
        current.clear();
        if (statement.empty())
            return;
        const std::vector<std::string> w = words(statement);
        if (w.size() == 3 && w[0] == "SET" && w[1] == "TERM") {
            terminator = w[2];
            return;
        }
        if (w[0] == "COMMIT" && (w.size() == 1 || (w.size() == 2 && w[1] == "WORK")))
            return;
        statements.push_back(statement);
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t end = i + 1; // what to copy into the statement as one piece
        if (text.compare(i, 2, "--") == 0) {
            end = text.find('\n', i);
            end = end == std::string::npos ? text.size() : end + 1;
        } else if (text.compare(i, 2, "/*") == 0) {
            end = text.find("*/", i + 2);
            if (end == std::string::npos)
                throw std::runtime_error("SQL script: comment not closed");
            end += 2;
        } else if (c == '\'' || c == '"') {
            // A doubled quote stays inside the literal.
            end = i + 1;
            while (true) {
                end = text.find(c, end);
                if (end == std::string::npos)
                    throw std::runtime_error("SQL script: string or name not closed");
                if (end + 1 < text.size() && text[end + 1] == c) {
                    end += 2;
                    continue;
                }
                ++end;
                break;
            }
        } else if (text.compare(i, terminator.size(), terminator) == 0) {
            finish();
            i += terminator.size();
            continue;
        }
        current.append(text, i, end - i);
        i = end;
    }
    if (!strip(current).empty())
        throw std::runtime_error("SQL script: the last statement has no terminator \"" + terminator + "\"");
    return statements;
}

// The folder of the fixture files.
inline std::string FixturesDir() {
#ifdef VRN_TEST_SOURCE_DIR
    return std::string(VRN_TEST_SOURCE_DIR) + "/fixtures";
#else
    return "tests/fixtures";
#endif
}

inline std::string ReadFixtureFile(const std::string& name) {
    const std::string path = FixturesDir() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the fixture file " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// -- one attachment -------------------------------------------------------------------------------

// An attachment of the test's own through the server, in the product's character set ISO8859_1.
// Failures raise vrn::EIBCError (its number is the Firebird error). Detaches when it goes.
class FbAttachment : public FbAttachmentBase {
public:
    // Creates the database with page size 8192 and the default character set ISO8859_1.
    static FbAttachment Create(const FbTestServer& server, const std::string& file) { return Open(server, file, true); }
    static FbAttachment Attach(const FbTestServer& server, const std::string& file) {
        return Open(server, file, false);
    }

    // Runs one statement (UTF-8) in a transaction of its own and commits it.
    void Execute(const std::string& sql) {
        vrn::TFbTransaction tra = Start();
        vrn::TFbStatus st;
        const std::string latin1 = vrn::Utf8ToLatin1(sql);
        att_->execute(&st, tra.get(), static_cast<unsigned>(latin1.size()), latin1.c_str(), 3, nullptr, nullptr,
                      nullptr, nullptr);
        st.Check();
        tra.Finish(vrn::FbCommit);
    }

    // The first column of every row as text (UTF-8; NULL gives ""), read in a transaction of its
    // own. Numbers come as the server writes them.
    std::vector<std::string> Column(const std::string& sql) {
        vrn::TFbTransaction tra = Start();
        std::vector<std::string> values;
        {
            vrn::TFbStatus st;
            const std::string latin1 = vrn::Utf8ToLatin1(sql);
            vrn::TFbStatement stmt(
                att_->prepare(&st, tra.get(), static_cast<unsigned>(latin1.size()), latin1.c_str(), 3, 0));
            st.Check();
            vrn::TFbRef<Firebird::IMessageMetadata> described(stmt->getOutputMetadata(&st));
            st.Check();
            vrn::TFbRef<Firebird::IMetadataBuilder> builder(described->getBuilder(&st));
            st.Check();
            constexpr unsigned kLength = 4000;
            builder->setType(&st, 0, SQL_VARYING + 1);
            builder->setSubType(&st, 0, 0);
            builder->setScale(&st, 0, 0);
            builder->setLength(&st, 0, kLength);
            builder->setCharSet(&st, 0, 21); // ISO8859_1
            st.Check();
            vrn::TFbRef<Firebird::IMessageMetadata> asText(builder->getMetadata(&st));
            st.Check();
            std::vector<unsigned char> row(asText->getMessageLength(&st));
            const unsigned valueAt = asText->getOffset(&st, 0);
            const unsigned nullAt = asText->getNullOffset(&st, 0);
            st.Check();
            vrn::TFbResultSet rows(stmt->openCursor(&st, tra.get(), nullptr, nullptr, asText.get(), 0));
            st.Check();
            while (rows->fetchNext(&st, row.data()) == Firebird::IStatus::RESULT_OK) {
                if (*reinterpret_cast<const short*>(&row[nullAt]) != 0) {
                    values.emplace_back();
                    continue;
                }
                const unsigned len =
                    static_cast<unsigned>(row[valueAt]) | (static_cast<unsigned>(row[valueAt + 1]) << 8);
                values.push_back(
                    vrn::Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(&row[valueAt + 2]), len)));
            }
            st.Check();
        }
        tra.Finish(vrn::FbCommit);
        return values;
    }

    // The first column of the first row as a number; raises when there is no row.
    std::int64_t Int(const std::string& sql) {
        const std::vector<std::string> values = Column(sql);
        if (values.empty())
            throw std::runtime_error("the query gave no row: " + sql);
        return values.front().empty() ? 0 : std::stoll(values.front());
    }

private:
    explicit FbAttachment(Firebird::IAttachment* att) : FbAttachmentBase(att) {}

    static FbAttachment Open(const FbTestServer& server, const std::string& file, bool create) {
        return FbAttachment(OpenFbAttachment("inet://" + server.host + "/" + file, server.user, server.password, create,
                                             [create](Firebird::IXpbBuilder* dpb) {
                                                 vrn::InsertXpbInt(dpb, isc_dpb_sql_dialect, 3);
                                                 if (create) {
                                                     // Test databases need no durability, and synchronous writes make building them slow.
                                                     vrn::InsertXpbInt(dpb, isc_dpb_force_write, 0);
                                                     vrn::InsertXpbInt(dpb, isc_dpb_page_size, 8192);
                                                     vrn::InsertXpbString(dpb, isc_dpb_set_db_charset, "ISO8859_1");
                                                 }
                                             }));
    }

    // A transaction that is rolled back unless committed.
    vrn::TFbTransaction Start() {
        if (!att_)
            throw std::runtime_error("the attachment is closed");
        vrn::TFbStatus st;
        vrn::TFbTransaction tra(att_->startTransaction(&st, 0, nullptr));
        st.Check();
        return tra;
    }
};

// Runs a fixture script on an attachment, statement by statement. The error names the file and
// the start of the statement.
inline void LoadSqlScript(FbAttachment& att, const std::string& fixtureFile) {
    for (const std::string& statement : SplitSqlScript(ReadFixtureFile(fixtureFile))) {
        try {
            att.Execute(statement);
        } catch (const std::exception& e) {
            throw std::runtime_error(fixtureFile + ": \"" + statement.substr(0, 80) + "...\" failed: " + e.what());
        }
    }
}

// Connects the framework's data-access database to a test database the way the product connects
// (its character set), with the test credentials.
inline void ConectaBasePrueba(vrn::TvrnDADatabase& db, const FbTestServer& server, const std::string& ruta) {
    db.SetDBName(ruta);
    db.DBParams() = {"user_name=" + server.user, "password=" + server.password};
    db.Options().SetCharset("ISO8859_1");
    db.Connect();
}

// -- backup and restore through the service manager --------------------------------------------

// The backup and the restore of the services API, so that no password reaches a command line.
class FbBackupService : public vrn::TvrnDAService {
public:
    explicit FbBackupService(const FbTestServer& server) {
        SetServerName(server.host);
        Params() = {"user_name=" + server.user, "password=" + server.password};
        Attach();
    }

    // `database` and `backupFile` are paths on the server.
    void Backup(const std::string& database, const std::string& backupFile) {
        Run(isc_action_svc_backup, {{isc_spb_dbname, database}, {isc_spb_bkp_file, backupFile}}, 0);
    }

    // Restores into a new database; with `deactivateIndices` every index comes back inactive
    // (gbak -i), constraint indices included.
    void Restore(const std::string& backupFile, const std::string& database, bool deactivateIndices) {
        Run(isc_action_svc_restore, {{isc_spb_bkp_file, backupFile}, {isc_spb_dbname, database}},
            isc_spb_res_create | (deactivateIndices ? isc_spb_res_deactivate_idx : 0));
    }

private:
    void Run(unsigned char action, const std::vector<std::pair<unsigned char, std::string>>& strings, int options) {
        std::vector<unsigned char> spb;
        try {
            vrn::TFbXpb b = vrn::NewFbXpb(Firebird::IXpbBuilder::SPB_START);
            vrn::InsertXpbTag(b.get(), action);
            for (const auto& [tag, value] : strings)
                vrn::InsertXpbString(b.get(), tag, value);
            if (options != 0)
                vrn::InsertXpbInt(b.get(), isc_spb_options, options);
            vrn::TFbStatus st;
            const unsigned char* buffer = b->getBuffer(&st);
            spb.assign(buffer, buffer + b->getBufferLength(&st));
            st.Check();
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("cannot build the service request: ") + e.what());
        }
        StartService(spb.data(), static_cast<unsigned>(spb.size()));
        ReadOutputToEnd(nullptr);
    }
};

// -- the data folder ------------------------------------------------------------------------------

class FbDataFolder {
public:
    // Creates the folder, the configuration database and the companies (in this order in
    // EMPRESAS).
    FbDataFolder(const FbTestServer& server, const std::vector<std::string>& companies = {}) : server_(server) {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000;
        folder_ = server.dataDir + "/datos_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                  std::to_string(stamp);
        try {
            MakeServerFolder(folder_);
            MakeServerFolder(folder_ + "/System");
            FbAttachment config = CreateDatabase(ConfigFile());
            LoadSqlScript(config, "config.sql");
            LoadSqlScript(config, "mantenimiento.sql");
            config.Detach();
            for (const std::string& name : companies)
                AddCompany(name);
        } catch (...) {
            Remove();
            throw;
        }
    }

    ~FbDataFolder() { Remove(); }
    FbDataFolder(const FbDataFolder&) = delete;
    FbDataFolder& operator=(const FbDataFolder&) = delete;

    const FbTestServer& Server() const { return server_; }
    // The data folder as the server sees it (the connection's "Directorio de datos"), without a
    // separator at the end.
    const std::string& Folder() const { return folder_; }
    std::string ConfigFile() const { return folder_ + "/System/Config.fdb"; }
    std::string CompanyFile(const std::string& name) const { return folder_ + "/" + name + ".fdb"; }
    // "host:file", the form of a connection's database path.
    std::string Path(const std::string& file) const { return server_.DatabasePath(file); }
    // The companies listed in EMPRESAS, in the order they were added.
    const std::vector<std::string>& Companies() const { return companies_; }

    // A company database from empresa.sql, listed in EMPRESAS.
    void AddCompany(const std::string& name) {
        FbAttachment company = CreateDatabase(CompanyFile(name));
        LoadSqlScript(company, "empresa.sql");
        LoadSqlScript(company, "mantenimiento.sql");
        company.Detach();
        AddCompanyRow(name);
    }

    // Only the row in EMPRESAS: a company whose database is missing, or a name the programs must
    // refuse as a file name.
    void AddCompanyRow(const std::string& name, const std::string& razonSocial = "") {
        Execute(ConfigFile(),
                {"INSERT INTO EMPRESAS (NOMBRE_CORTO, RAZON_SOCIAL) VALUES (" + vrn::SqlStringLiteral(name) + ", " +
                 vrn::SqlStringLiteral(razonSocial.empty() ? "Empresa " + name : razonSocial) + ")"});
        companies_.push_back(name);
    }

    // The conversion catalogue "System/Metadatos.fdb" from metadatos.sql: the database types
    // and no conversion yet.
    std::string MetadatosFile() const { return folder_ + "/System/Metadatos.fdb"; }
    void AddMetadatos() {
        FbAttachment catalogue = CreateDatabase(MetadatosFile());
        LoadSqlScript(catalogue, "metadatos.sql");
        catalogue.Detach();
    }

    // A database of the folder with nothing in it (not even VERSIONES_DB), not listed in EMPRESAS.
    void AddEmptyDatabase(const std::string& name) { CreateDatabase(CompanyFile(name)).Detach(); }

    // A copy of a company's database with a few records of one data page damaged, listed in
    // EMPRESAS: a full validation fails with 335740952, before and after a repairing validation
    // (only mending the records would help). No attachment of the source may be open, and this
    // process needs the right to write the server's files (root, as scripts/test runs).
    FbDamage AddDamagedCopy(const std::string& source, const std::string& name) {
        const FbDamage damage = DamageRecordsOnDataPage(CopyCompanyFile(source, name));
        AddCompanyRow(name);
        return damage;
    }

    // A copy of a company's database with one data page marked free in the page inventory, listed
    // in EMPRESAS: a full validation fails with 335740952 until a repairing validation has run,
    // and is clean after it. Returns the page. Same conditions as AddDamagedCopy.
    unsigned AddRepairableCopy(const std::string& source, const std::string& name) {
        const std::string file = CopyCompanyFile(source, name);
        const unsigned page = MarkDataPageFree(file);
        AddCompanyRow(name);
        return page;
    }

    // A copy of a company's database restored with every index inactive (as gbak -i does), listed
    // in EMPRESAS.
    void AddInactiveIndexCopy(const std::string& source, const std::string& name) {
        const std::string backup = folder_ + "/" + name + ".fbk";
        const std::string file = CompanyFile(name);
        {
            FbBackupService service(server_);
            files_.push_back(file);
            try {
                service.Backup(CompanyFile(source), backup);
                service.Restore(backup, file, true);
            } catch (...) {
                std::error_code ec;
                std::filesystem::remove(backup, ec);
                throw;
            }
        }
        std::error_code ec;
        std::filesystem::remove(backup, ec);
        AddCompanyRow(name);
    }

    // Runs statements on a database of the folder, each in a transaction of its own.
    void Execute(const std::string& file, const std::vector<std::string>& statements) const {
        FbAttachment att = FbAttachment::Attach(server_, file);
        for (const std::string& sql : statements)
            att.Execute(sql);
        att.Detach();
    }

    // The first column of every row of a query on a database of the folder, as text.
    std::vector<std::string> Column(const std::string& file, const std::string& sql) const {
        FbAttachment att = FbAttachment::Attach(server_, file);
        std::vector<std::string> values = att.Column(sql);
        att.Detach();
        return values;
    }

    // An attachment to hold: the database stays in use (for shut-down and user-list cases) while
    // it lives.
    FbAttachment Attach(const std::string& file) const { return FbAttachment::Attach(server_, file); }

    // Makes `version` the database's structure version (the highest finished one); with a pending
    // step the conversion to `version` counts as unfinished.
    void SetStructureVersion(const std::string& file, int version, int pasoActual = 0) const {
        Execute(file, {"DELETE FROM VERSIONES_DB WHERE VERSION_DB >= " + std::to_string(version),
                       "INSERT INTO VERSIONES_DB (VERSION_DB, FECHA_HORA_CREACION, PASO_ACTUAL) VALUES (" +
                           std::to_string(version) + ", CURRENT_TIMESTAMP, " + std::to_string(pasoActual) + ")"});
    }

    // From now on RECONSTRUIR_INDICE raises E_REORGANIZACION for this index of the database.
    void ForceIndexFailure(const std::string& file, const std::string& index) const {
        Execute(file, {"INSERT INTO FALLA_INDICES (NOMBRE_INDICE) VALUES (" + vrn::SqlStringLiteral(index) + ")"});
    }
    void ClearIndexFailures(const std::string& file) const { Execute(file, {"DELETE FROM FALLA_INDICES"}); }

    // Drops every database and removes the folder; also run by the destructor. Holding an
    // attachment past this point is the caller's mistake: the file is then removed under it.
    void Remove() {
        if (folder_.empty())
            return;
        for (auto it = files_.rbegin(); it != files_.rend(); ++it)
            DropDatabase(*it);
        files_.clear();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }

private:
    // A folder the server can write: owned like the data folder it lives in.
    void MakeServerFolder(const std::string& path) {
        if (::mkdir(path.c_str(), 0770) != 0)
            throw std::runtime_error("cannot create the folder " + path + ": " + std::strerror(errno));
        OwnLikeFolder(path, 0770);
    }

    void OwnLikeFolder(const std::string& path, mode_t mode) {
        struct stat parent {};
        if (::stat(server_.dataDir.c_str(), &parent) != 0)
            throw std::runtime_error("cannot read " + server_.dataDir + ": " + std::strerror(errno));
        struct stat own {};
        if (::stat(path.c_str(), &own) != 0)
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
        if ((own.st_uid != parent.st_uid || own.st_gid != parent.st_gid) &&
            ::chown(path.c_str(), parent.st_uid, parent.st_gid) != 0)
            throw std::runtime_error("cannot give " + path + " to the server's user: " + std::strerror(errno));
        if (::chmod(path.c_str(), mode) != 0)
            throw std::runtime_error("cannot set the mode of " + path + ": " + std::strerror(errno));
    }

    // A copy of a company's database file, for damaging. Copying the file is safe because no
    // attachment of the source is left (the server closes a file with its last attachment).
    std::string CopyCompanyFile(const std::string& source, const std::string& name) {
        const std::string file = CompanyFile(name);
        if (!CanDamageFile(CompanyFile(source)))
            throw std::runtime_error("this process may not write the server's files, so it cannot damage a copy");
        std::filesystem::copy_file(CompanyFile(source), file);
        files_.push_back(file);
        OwnLikeFolder(file, 0660);
        return file;
    }

    FbAttachment CreateDatabase(const std::string& file) {
        FbAttachment att = FbAttachment::Create(server_, file);
        files_.push_back(file);
        return att;
    }

    // Drops through the server, bringing a shut-down database on line first; what cannot be
    // dropped goes with the folder.
    void DropDatabase(const std::string& file) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                FbAttachment::Attach(server_, file).Drop();
                return;
            } catch (const std::exception&) {
            }
            try {
                vrn::TvrnDAConfigService online;
                online.SetServerName(server_.host);
                online.SetDatabaseName(file);
                online.Params() = {"user_name=" + server_.user, "password=" + server_.password};
                online.SetActive(true);
                online.BringDatabaseOnline();
            } catch (const std::exception&) {
            }
        }
    }

    FbTestServer server_;
    std::string folder_;
    std::vector<std::string> files_; // the databases made, in order
    std::vector<std::string> companies_;
};

} // namespace vrntest
