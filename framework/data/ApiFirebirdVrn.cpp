#include "ApiFirebirdVrn.h"

#include "DAIBCDatabase.h"
#include "VrnCommon.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace vrn {

namespace {

constexpr int kFirstVersionWithConfigTable = 4;

void Attach(TvrnDADatabase& db, const std::string& conexion, const std::string& usuario, const std::string& password) {
    db.SetDBName(conexion);
    db.DBParams() = {"user_name=" + usuario, "password=" + password};
    db.Options().SetCharset("ISO8859_1");
    db.Connect();
}

// Whether the configuration row says "3.0". Any failure of the client library counts as no.
bool ConfigSaysFirebird3Types(Firebird::IAttachment* att) {
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* raw = master->getStatus();
    Firebird::CheckStatusWrapper st(raw);
    auto failed = [&] { return (st.getState() & Firebird::IStatus::STATE_ERRORS) != 0; };

    static const char* const kSql = "select count(*) from RDB$CONFIG "
                                    "where RDB$CONFIG_NAME = 'DataTypeCompatibility' and RDB$CONFIG_VALUE = '3.0'";
    std::int64_t rows = 0;
    Firebird::ITransaction* tra = att->startTransaction(&st, 0, nullptr);
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* out = nullptr;
    Firebird::IMetadataBuilder* builder = nullptr;
    Firebird::IMessageMetadata* asInt = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    if (!failed())
        stmt = att->prepare(&st, tra, 0, kSql, TvrnDADatabase::SQLDialect, 0);
    if (!failed())
        out = stmt->getOutputMetadata(&st);
    if (!failed())
        builder = out->getBuilder(&st);
    if (!failed()) {
        builder->setType(&st, 0, SQL_INT64 + 1);
        builder->setLength(&st, 0, sizeof(std::int64_t));
        builder->setScale(&st, 0, 0);
    }
    if (!failed())
        asInt = builder->getMetadata(&st);
    std::vector<unsigned char> row;
    if (!failed()) {
        row.resize(asInt->getMessageLength(&st));
        cursor = stmt->openCursor(&st, tra, nullptr, nullptr, asInt, 0);
    }
    if (!failed() && cursor->fetchNext(&st, row.data()) == Firebird::IStatus::RESULT_OK && !failed()) {
        const unsigned off = asInt->getOffset(&st, 0);
        const unsigned nullOff = asInt->getNullOffset(&st, 0);
        if (!failed() && *reinterpret_cast<const std::int16_t*>(&row[nullOff]) == 0)
            rows = *reinterpret_cast<const std::int64_t*>(&row[off]);
    }

    // Cleaning up with a status of its own, so a failure above does not skip it.
    Firebird::IStatus* raw2 = master->getStatus();
    Firebird::CheckStatusWrapper st2(raw2);
    if (cursor)
        cursor->close(&st2);
    if (asInt)
        asInt->release();
    if (builder)
        builder->release();
    if (out)
        out->release();
    if (stmt)
        stmt->free(&st2);
    if (tra) {
        st2.init();
        tra->rollback(&st2);
    }
    raw2->dispose();
    raw->dispose();
    return rows > 0;
}

// The process-wide state of the class methods.
struct TEstado {
    std::mutex Lock;
    std::shared_ptr<IvrnApiFirebirdFuncs> Funcs;
    std::string ConexionPreguntada; // the connection text the version was last asked for
    int Version = -1;               // that version
};

TEstado& Estado() {
    static TEstado estado;
    return estado;
}

IvrnApiFirebirdFuncs& Funcs(TEstado& e) {
    if (!e.Funcs)
        e.Funcs = std::make_shared<TvrnApiFirebirdFuncsNativo>();
    return *e.Funcs;
}

} // namespace

int TvrnApiFirebirdFuncsNativo::GetVersionFirebird(const std::string& Conexion, const std::string& Usuario,
                                                   const std::string& Password) {
    try {
        TvrnDADatabase db;
        Attach(db, Conexion, Usuario, Password);
        const int version = db.ServerMajorVersion();
        db.Disconnect();
        return version;
    } catch (const std::exception&) {
        return -1;
    }
}

int TvrnApiFirebirdFuncsNativo::ExisteDataTypeCompatibilityConFirebird3(const std::string& Conexion,
                                                                        const std::string& Usuario,
                                                                        const std::string& Password) {
    try {
        TvrnDADatabase db;
        Attach(db, Conexion, Usuario, Password);
        bool firebird3Types = true;
        if (db.ServerMajorVersion() >= kFirstVersionWithConfigTable)
            firebird3Types = ConfigSaysFirebird3Types(db.CheckedAttachment());
        db.Disconnect();
        return firebird3Types ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior() {
    TEstado& e = Estado();
    std::lock_guard<std::mutex> guard(e.Lock);
    if (TextoConexionApiFirebird != e.ConexionPreguntada) {
        e.Version = Funcs(e).GetVersionFirebird(TextoConexionApiFirebird, UsuarioActual, PasswordActual);
        e.ConexionPreguntada = TextoConexionApiFirebird;
    }
    return e.Version >= 5;
}

bool TvrnApiFirebird::ConfiguracionValidaDataTypeCompatibilityFirebird() {
    if (!ConexionActualCorrespondeFirebirdCincoOPosterior())
        return true;
    TEstado& e = Estado();
    std::lock_guard<std::mutex> guard(e.Lock);
    return Funcs(e).ExisteDataTypeCompatibilityConFirebird3(TextoConexionApiFirebird, UsuarioActual, PasswordActual) == 1;
}

void TvrnApiFirebird::SetApiFirebirdFuncs(std::shared_ptr<IvrnApiFirebirdFuncs> Funcs) {
    TEstado& e = Estado();
    std::lock_guard<std::mutex> guard(e.Lock);
    e.Funcs = std::move(Funcs);
    e.ConexionPreguntada.clear();
    e.Version = -1;
}

} // namespace vrn
