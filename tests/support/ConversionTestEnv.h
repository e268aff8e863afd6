#pragma once
// The conversion catalogue of a test data folder ("System/Metadatos.fdb", from metadatos.sql)
// with the conversions and scripts a test puts in it. Scripts go in through parameters, so a
// script of any size or content is stored exactly as given.
//
//   vrntest::CatalogoConversion catalogo(folder);
//   catalogo.Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1)", "@FIN"})});
//   catalogo.Script(Script({"UPDATE PRUEBA SET N = N + 1"}), "SUMA");   // reached by "@CALL SUMA"
//
// Also the company side of the branch synchronisation: its tables (sincronizacion.sql), the
// guards' procedures, command queue and commit trigger (sincronizacion_comandos.sql), and the
// statements that write its rows.
#include "FbFixtures.h"

#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vrntest {

// The lines of a script, each ended by CR LF as the catalogue's texts are.
inline std::string Script(const std::vector<std::string>& lineas) {
    std::string texto;
    for (const std::string& linea : lineas)
        texto += linea + "\r\n";
    return texto;
}

// Loads the synchronisation tables into the closed database `archivo`; with `conComandos` also
// the stand-in procedures (which record their calls in LLAMADAS_SINCRONIZACION), the command queue
// KOPAN_COMANDOS_AGENTE and the commit trigger ONCOMMIT_KOPAN_COMANDOS_CREADOR.
inline void CargaSincronizacion(const FbTestServer& server, const std::string& archivo, bool conComandos = true) {
    FbAttachment att = FbAttachment::Attach(server, archivo);
    LoadSqlScript(att, "sincronizacion.sql");
    if (conComandos)
        LoadSqlScript(att, "sincronizacion_comandos.sql");
    att.Detach();
}

// A synchronisation row of the company (DATOS NULL unless given).
inline std::string FilaSincronizacion(const std::string& tipoReg, const std::string& clave,
                                      const std::optional<std::string>& datos = std::nullopt, int elemId = 0) {
    return "INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE, DATOS) VALUES "
           "('AGENTE_SINCRONIZACION', '" +
           tipoReg + "', " + std::to_string(elemId) + ", '" + clave + "', " + (datos ? "'" + *datos + "'" : "NULL") +
           ")";
}

// A branch row: disconnected, element kind, head office, internal mark (NULL when empty).
inline std::string FilaSucursal(int id, bool desconectada, const std::string& tipo, bool matriz,
                                const std::string& interno) {
    return "INSERT INTO SUCURSALES (SUCURSAL_ID, ES_DESCONECTADA, TIPO_ELEMENTO, ES_MATRIZ, ID_INTERNO) VALUES (" +
           std::to_string(id) + ", " + (desconectada ? "TRUE" : "FALSE") + ", '" + tipo + "', " +
           (matriz ? "TRUE" : "FALSE") + ", " + (interno.empty() ? "NULL" : "'" + interno + "'") + ")";
}

// How the points of sale of branch `id` synchronise ('D' disconnected).
inline std::string FilaPuntosDeVenta(int id, const std::string& tipo) {
    return "INSERT INTO SUCURSALES_DESCONECTADAS (SUCURSAL_ID, TIPO_SINCRONIZACION) VALUES (" + std::to_string(id) +
           ", '" + tipo + "')";
}

class CatalogoConversion {
public:
    explicit CatalogoConversion(FbDataFolder& folder) : folder_(folder) { folder_.AddMetadatos(); }

    std::string Archivo() const { return folder_.MetadatosFile(); }

    // Stores a script (a name makes it reachable by "@CALL"); gives its identifier.
    int Script(const std::string& texto, const std::string& nombre = "") {
        int id = 0;
        Trabaja([&](vrn::TvrnDADatabase& db) {
            vrn::TvrnDAQuery siguiente;
            siguiente.SetDatabase(&db);
            siguiente.SetSQL({"SELECT NEXT VALUE FOR GEN_SCRIPTS FROM RDB$DATABASE"});
            siguiente.ExecQuery();
            id = siguiente.Fields(0)->AsInteger();
            vrn::TvrnDAQuery q;
            q.SetDatabase(&db);
            q.SetSQL({"INSERT INTO SCRIPTS (SCRIPT_ID, NOMBRE, SCRIPT) VALUES (:SCRIPT_ID, :NOMBRE, :SCRIPT)"});
            q.ParamByName("SCRIPT_ID")->SetAsInteger(id);
            if (nombre.empty())
                q.ParamByName("NOMBRE")->Clear();
            else
                q.ParamByName("NOMBRE")->SetAsString(nombre);
            q.ParamByName("SCRIPT")->SetAsString(texto);
            q.ExecQuery();
        });
        return id;
    }

    // The conversion of the type to `version`, one step per script text, numbered from 1.
    void Version(int version, const std::vector<std::string>& pasos, const std::string& tipo = "EM") {
        std::vector<int> scripts;
        for (const std::string& texto : pasos)
            scripts.push_back(Script(texto));
        Trabaja([&](vrn::TvrnDADatabase& db) {
            vrn::TvrnDAQuery q;
            q.SetDatabase(&db);
            q.SetSQL({"INSERT INTO CONVER_BASE_DATOS (CONVER_DB_ID, BASE_DATOS_ID, VERSION_DB)",
                      "SELECT NEXT VALUE FOR GEN_CONVER_BASE_DATOS, BASE_DATOS_ID, :VERSION_DB",
                      "FROM BASES_DATOS WHERE CLAVE = :CLAVE"});
            q.ParamByName("VERSION_DB")->SetAsInteger(version);
            q.ParamByName("CLAVE")->SetAsString(tipo);
            q.ExecQuery();
            for (std::size_t i = 0; i < scripts.size(); ++i) {
                vrn::TvrnDAQuery paso;
                paso.SetDatabase(&db);
                paso.SetSQL({"INSERT INTO CONVER_BASE_DATOS_PASOS (CONVER_DB_ID, NUM_PASO, SCRIPT_ID)",
                             "SELECT C.CONVER_DB_ID, :NUM_PASO, :SCRIPT_ID FROM CONVER_BASE_DATOS C",
                             "JOIN BASES_DATOS B ON B.BASE_DATOS_ID = C.BASE_DATOS_ID",
                             "WHERE B.CLAVE = :CLAVE AND C.VERSION_DB = :VERSION_DB"});
                paso.ParamByName("NUM_PASO")->SetAsInteger(static_cast<int>(i + 1));
                paso.ParamByName("SCRIPT_ID")->SetAsInteger(scripts[i]);
                paso.ParamByName("CLAVE")->SetAsString(tipo);
                paso.ParamByName("VERSION_DB")->SetAsInteger(version);
                paso.ExecQuery();
            }
        });
    }

    // Gives the script of a step a new text (the catalogue corrected between two runs).
    void CambiaPaso(int version, int paso, const std::string& texto, const std::string& tipo = "EM") {
        Trabaja([&](vrn::TvrnDADatabase& db) {
            vrn::TvrnDAQuery q;
            q.SetDatabase(&db);
            q.SetSQL({"UPDATE SCRIPTS S SET S.SCRIPT = :SCRIPT WHERE S.SCRIPT_ID = (",
                      "SELECT P.SCRIPT_ID FROM CONVER_BASE_DATOS_PASOS P",
                      "JOIN CONVER_BASE_DATOS C ON C.CONVER_DB_ID = P.CONVER_DB_ID",
                      "JOIN BASES_DATOS B ON B.BASE_DATOS_ID = C.BASE_DATOS_ID",
                      "WHERE B.CLAVE = :CLAVE AND C.VERSION_DB = :VERSION_DB AND P.NUM_PASO = :NUM_PASO)"});
            q.ParamByName("SCRIPT")->SetAsString(texto);
            q.ParamByName("CLAVE")->SetAsString(tipo);
            q.ParamByName("VERSION_DB")->SetAsInteger(version);
            q.ParamByName("NUM_PASO")->SetAsInteger(paso);
            q.ExecQuery();
        });
    }

    // The synchronisation schema (system 'S0') that the structure `version` of the type works
    // with, as dotted text ("7.22.0"); the conversion must be in the catalogue already.
    void EsquemaSincronizacion(int version, const std::string& versionSis, const std::string& tipo = "EM") {
        Trabaja([&](vrn::TvrnDADatabase& db) {
            vrn::TvrnDAQuery sistema;
            sistema.SetDatabase(&db);
            sistema.SetSQL({"INSERT INTO VERSIONES_SIS (VERSION_SIS_ID, SISTEMA_ID, VERSION_SIS)",
                            "SELECT NEXT VALUE FOR GEN_VERSIONES_SIS, S.SISTEMA_ID, :VERSION_SIS FROM SISTEMAS S",
                            "WHERE S.CLAVE_SIS = 'S0' AND NOT EXISTS (SELECT 1 FROM VERSIONES_SIS V",
                            "WHERE V.SISTEMA_ID = S.SISTEMA_ID AND V.VERSION_SIS = :VERSION_SIS)"});
            sistema.ParamByName("VERSION_SIS")->SetAsString(versionSis);
            sistema.ExecQuery();
            vrn::TvrnDAQuery q;
            q.SetDatabase(&db);
            q.SetSQL({"INSERT INTO COMPATIBILIDADES (CONVER_DB_ID, VERSION_SIS_ID)",
                      "SELECT C.CONVER_DB_ID, V.VERSION_SIS_ID FROM CONVER_BASE_DATOS C",
                      "JOIN BASES_DATOS B ON B.BASE_DATOS_ID = C.BASE_DATOS_ID",
                      "JOIN SISTEMAS S ON S.CLAVE_SIS = 'S0'",
                      "JOIN VERSIONES_SIS V ON V.SISTEMA_ID = S.SISTEMA_ID AND V.VERSION_SIS = :VERSION_SIS",
                      "WHERE B.CLAVE = :CLAVE AND C.VERSION_DB = :VERSION_DB"});
            q.ParamByName("VERSION_SIS")->SetAsString(versionSis);
            q.ParamByName("CLAVE")->SetAsString(tipo);
            q.ParamByName("VERSION_DB")->SetAsInteger(version);
            q.ExecQuery();
        });
    }

    // No conversion and no script left.
    void Vacia() {
        folder_.Execute(
            Archivo(), {"DELETE FROM CONVER_BASE_DATOS_PASOS", "DELETE FROM CONVER_BASE_DATOS", "DELETE FROM SCRIPTS"});
    }

private:
    // One attachment and one committed transaction per change.
    void Trabaja(const std::function<void(vrn::TvrnDADatabase&)>& trabajo) {
        const FbTestServer& server = folder_.Server();
        vrn::TvrnDADatabase db;
        vrn::TvrnDATransaction tr;
        tr.SetDefaultDatabase(&db);
        db.SetDefaultTransaction(&tr);
        db.SetDBName(server.DatabasePath(Archivo()));
        db.DBParams() = {"user_name=" + server.user, "password=" + server.password};
        db.Options().SetCharset("ISO8859_1");
        db.Connect();
        tr.StartTransaction();
        trabajo(db);
        tr.Commit();
        db.Disconnect();
    }

    FbDataFolder& folder_;
};

} // namespace vrntest
