/*
 * Finds out which Firebird server stands behind a connection text and whether it hands out the
 * Firebird 3 data types. The native library opens a short-lived attachment for a question and
 * turns failures into plain numbers. The class methods sit on top of it and share one process-wide
 * state, guarded by a mutex, holding the library in use and the last version learnt. The
 * compatibility check asks for the version first and goes to the server configuration when that
 * version is 5 or later.
 */
#include "ApiFirebirdVrn.h"

#include "DAIBCDatabase.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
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
    static const char* const kSql = "select count(*) from RDB$CONFIG "
                                    "where RDB$CONFIG_NAME = 'DataTypeCompatibility' and RDB$CONFIG_VALUE = '3.0'";
    try {
        TFbStatus st;
        TFbTransaction tra(att->startTransaction(&st, 0, nullptr));
        st.Check();
        TFbStatement stmt(att->prepare(&st, tra.get(), 0, kSql, TvrnDADatabase::SQLDialect, 0));
        st.Check();
        TFbRef<Firebird::IMessageMetadata> out(stmt->getOutputMetadata(&st));
        st.Check();
        TFbRef<Firebird::IMetadataBuilder> builder(out->getBuilder(&st));
        st.Check();
        // The count is fetched as a nullable 64-bit integer (the added 1 is the client library's
        // nullable bit) with scale 0, so the row can be read as int64_t whatever type the server
        // gives the count.
        builder->setType(&st, 0, SQL_INT64 + 1);
        builder->setLength(&st, 0, sizeof(std::int64_t));
        builder->setScale(&st, 0, 0);
        st.Check();
        TFbRef<Firebird::IMessageMetadata> asInt(builder->getMetadata(&st));
        st.Check();
        std::vector<unsigned char> row(asInt->getMessageLength(&st));
        const unsigned off = asInt->getOffset(&st, 0);
        const unsigned nullOff = asInt->getNullOffset(&st, 0);
        st.Check();
        TFbResultSet cursor(stmt->openCursor(&st, tra.get(), nullptr, nullptr, asInt.get(), 0));
        st.Check();
        const bool fetched = cursor->fetchNext(&st, row.data()) == Firebird::IStatus::RESULT_OK;
        st.Check();
        // A null indicator of 0 means the value is present; the count is then 1 when the row
        // exists with that value and 0 otherwise, so above 0 means yes.
        return fetched && *reinterpret_cast<const std::int16_t*>(&row[nullOff]) == 0 &&
               *reinterpret_cast<const std::int64_t*>(&row[off]) > 0;
    } catch (const EIBCError&) {
        return false;
    }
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

// Creates the native library at first use. It takes no lock itself, so the caller must already
// hold the one in TEstado.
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
        // Starts as yes because a server below version 4 has no table to ask: version 3 answers 1
        // at once, version 5 answers by its row.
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
        // Recorded after the question, so an answer of -1 is remembered for this text too and
        // compares as older than 5 below.
        e.ConexionPreguntada = TextoConexionApiFirebird;
    }
    return e.Version >= 5;
}

bool TvrnApiFirebird::ConfiguracionValidaDataTypeCompatibilityFirebird() {
    // This call takes and releases the mutex by itself, so it must come before the lock below;
    // std::mutex cannot be taken twice by one thread.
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
