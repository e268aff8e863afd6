#include "FirebirdAgente.h"

#include "DAIBCServices.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "ProcesoExternoVrn.h"
#include "VrnError.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace vrn::agente {

namespace {

using Firebird::IMessageMetadata;
using Firebird::IStatement;
using Firebird::IStatus;
using Firebird::ITransaction;
using Firebird::IXpbBuilder;

// A busy server now and then turns a new connection away; trying again shortly is enough. Only
// connecting is retried, never the work itself.
template <class F>
void ConectaConReintentos(F conecta) {
    constexpr std::intptr_t kRechazada = 335544421; // connection rejected by remote interface
    constexpr std::intptr_t kRed = 335544721;       // unable to complete network request
    for (int intento = 1;; ++intento) {
        try {
            conecta();
            return;
        } catch (const EIBCError& e) {
            if (intento >= 3 || !(e.HasCode(kRechazada) || e.HasCode(kRed)))
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250 * intento));
    }
}

// One service at a time on the server. Firebird 3 mixes up concurrent services: measured here, a
// sound restore running next to one of a damaged backup can end with the other's error
// ("expected backup description record"). The agent's own work is therefore never concurrent.
std::mutex& CandadoServicios() {
    static std::mutex candado;
    return candado;
}

// The end of a service's output is not always the end of its work: under load the server can
// report it while the service still writes its file or still holds its attachment to the
// database. Only the service's own word that it stopped counts, and the next step on that
// database must not find the service's attachment still there.
void EsperaFinServicio(TvrnDAService& s) {
    while (s.IsServiceRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The generic service run of the framework, started with a block built here.
class TServicioAgente : public TvrnDAService {
public:
    explicit TServicioAgente(const TConexionFirebird& c) {
        SetServerName(c.Servidor);
        Params() = {"user_name=" + c.Usuario, "password=" + c.Contrasena};
    }
    ~TServicioAgente() override { Detach(); }

    void Ejecuta(IXpbBuilder* spb, std::string* salida) {
        std::lock_guard<std::mutex> turno(CandadoServicios());
        TFbStatus st;
        const unsigned largo = spb->getBufferLength(&st);
        const unsigned char* bloque = spb->getBuffer(&st);
        st.Check();
        ConectaConReintentos([this] { Attach(); });
        StartService(bloque, largo);
        ReadOutputToEnd(salida);
        // An error the server learns of late still comes with the output read after it.
        while (IsServiceRunning()) {
            std::cerr << "dbagent: el servicio sigue en curso después de terminar su salida; se espera\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ReadOutputToEnd(salida);
        }
    }
};

// One attachment through the server, for the few reads the checks need. Every column of the
// queries is cast to VARCHAR, so one reader serves them all.
class TConsulta {
public:
    // `enLineaUnUsuario`: the attachment itself takes the database from full to single-user
    // shut-down, which the server does only from full shut-down.
    TConsulta(const TConexionFirebird& c, const std::string& rutaBD, bool enLineaUnUsuario = false) {
        TFbXpb dpb = NewFbXpb(IXpbBuilder::DPB);
        // The credentials and the path are UTF-8, whatever the agent's locale (see the data layer).
        InsertXpbTag(dpb.get(), isc_dpb_utf8_filename);
        InsertXpbString(dpb.get(), isc_dpb_user_name, c.Usuario);
        InsertXpbString(dpb.get(), isc_dpb_password, c.Contrasena);
        InsertXpbString(dpb.get(), isc_dpb_lc_ctype, "UTF8");
        // Connect triggers would run the product's code, and write, in a database the agent only
        // reads.
        InsertXpbInt(dpb.get(), isc_dpb_no_db_triggers, 1);
        if (enLineaUnUsuario)
            InsertXpbInt(dpb.get(), isc_dpb_online, isc_dpb_shut_single);
        TFbStatus st;
        const unsigned largo = dpb->getBufferLength(&st);
        const unsigned char* bloque = dpb->getBuffer(&st);
        st.Check();
        const std::string direccion = c.Servidor + ":" + rutaBD;
        ConectaConReintentos([&] {
            FAtt.reset(FbDispatcher()->attachDatabase(&st, direccion.c_str(), largo, bloque));
            st.Check();
        });
        FTra.reset(FAtt->startTransaction(&st, 0, nullptr));
        st.Check();
    }

    std::vector<std::vector<std::string>> Filas(const std::string& sql) {
        std::vector<std::vector<std::string>> r;
        TFbStatus st;
        TFbStatement stmt(
            FAtt->prepare(&st, FTra.get(), 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        st.Check();
        TFbRef<IMessageMetadata> meta(stmt->getOutputMetadata(&st));
        st.Check();
        const unsigned columnas = meta->getCount(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        std::vector<unsigned> desplazamientos, nulos;
        for (unsigned i = 0; i < columnas; ++i) {
            desplazamientos.push_back(meta->getOffset(&st, i));
            nulos.push_back(meta->getNullOffset(&st, i));
        }
        st.Check();
        TFbResultSet cursor(stmt->openCursor(&st, FTra.get(), nullptr, nullptr, meta.get(), 0));
        st.Check();
        for (;;) {
            const int rc = cursor->fetchNext(&st, buf.data());
            st.Check();
            if (rc != IStatus::RESULT_OK)
                break;
            std::vector<std::string> fila;
            for (unsigned i = 0; i < columnas; ++i) {
                short nulo = 0;
                std::memcpy(&nulo, &buf[nulos[i]], sizeof nulo);
                unsigned short largo = 0;
                if (!nulo)
                    std::memcpy(&largo, &buf[desplazamientos[i]], sizeof largo);
                fila.emplace_back(reinterpret_cast<const char*>(&buf[desplazamientos[i]]) + sizeof largo, largo);
            }
            r.push_back(std::move(fila));
        }
        return r;
    }

private:
    // Declared in the order they are made: the transaction ends (committed, it only read)
    // before the attachment is detached.
    TFbAttachment FAtt;
    TFbHandle<ITransaction, FbCommit> FTra;
};

} // namespace

bool EsErrorDeConexion(const EIBCError& e) {
    // connection rejected, network error, read and write errors on the connection
    for (std::intptr_t codigo : {335544421, 335544721, 335544726, 335544727})
        if (e.HasCode(codigo))
            return true;
    return false;
}

void VerificaCredenciales(const TConexionFirebird& c) {
    TServicioAgente s(c);
    ConectaConReintentos([&] { s.Attach(); });
}

void RespaldoServidor(const TConexionFirebird& c, const std::string& rutaBD, const std::string& archivo,
                      bool soloMetadatos) {
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_backup);
    InsertXpbString(spb.get(), isc_spb_dbname, rutaBD);
    InsertXpbString(spb.get(), isc_spb_bkp_file, archivo);
    if (soloMetadatos)
        InsertXpbInt(spb.get(), isc_spb_options, isc_spb_bkp_metadata_only);
    TServicioAgente s(c);
    s.Ejecuta(spb.get(), nullptr);
}

void RestauracionServidor(const TConexionFirebird& c, const std::string& archivo, const std::string& rutaBD,
                          bool soloMetadatos) {
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_restore);
    InsertXpbString(spb.get(), isc_spb_bkp_file, archivo);
    InsertXpbString(spb.get(), isc_spb_dbname, rutaBD);
    InsertXpbInt(spb.get(), isc_spb_options, isc_spb_res_create | (soloMetadatos ? isc_spb_res_metadata_only : 0));
    TServicioAgente s(c);
    s.Ejecuta(spb.get(), nullptr);
}

// Firebird 3 meets a backup that ends early as a backup of several volumes: the restore service
// asks for the next one on the server process's own standard output and reads the answer from its
// standard input (a known fault of Firebird 3). A server started as a daemon closed those
// descriptors, and by then they can belong to any file it has open: seen here, the prompt and
// "ERROR: Backup incomplete" written over the start of the security database, which the server
// could not open again. gbak run here prints the same prompt to a pipe of ours and reads the end
// of /dev/null, so the damage stays a failure with its reason.
std::vector<std::string> LeeRespaldoHastaElFinal(const TConexionFirebird& c, const std::string& respaldo,
                                                 const std::string& bdPrueba) {
    TvrnProgramaExterno gbak;
    gbak.Programa = "gbak";
    gbak.BuscarEnPath = true;
    gbak.Argumentos = {"-c", "-m", respaldo, c.Servidor + ":" + bdPrueba};
    // gbak takes the credentials from its environment: they never show on a command line. It reads
    // them, and its arguments, in its locale: a UTF-8 one, or a password with an "ñ" never logs in.
    gbak.SinVariables = {"ISC_*"};
    gbak.Variables = {"ISC_USER=" + c.Usuario, "ISC_PASSWORD=" + c.Contrasena, "LC_ALL=C.UTF-8"};
    gbak.Entrada = TvrnFlujoProceso::Nulo();
    gbak.Salida = TvrnFlujoProceso::Captura();
    gbak.Error = TvrnFlujoProceso::ComoSalida();
    TvrnFinProceso fin;
    try {
        fin = EjecutaProceso(gbak);
    } catch (const EVrnError& e) {
        return {e.what()};
    }
    if (fin.Codigo == 0)
        return {};
    // gbak's lines, without its question for another volume, which nobody can answer here.
    std::vector<std::string> lineas;
    std::istringstream texto(fin.Salida);
    for (std::string l; std::getline(texto, l, '\n');) {
        for (std::size_t i = 0; (i = l.find_first_of("\r\t", i)) != std::string::npos;)
            l[i] = ' ';
        const auto b = l.find_first_not_of(' ');
        if (b == std::string::npos || l.find("Done with volume") != std::string::npos ||
            l.find("name followed by return") != std::string::npos)
            continue;
        lineas.push_back(l.substr(b));
    }
    if (lineas.empty())
        lineas.push_back("gbak terminó con el estado " +
                         std::to_string(fin.PorSenal() ? 128 + fin.Senal : fin.Codigo) + ".");
    return lineas;
}

TCabeceraBD InterpretaCabecera(const std::string& salida) {
    TCabeceraBD r;
    bool generacion = false, transaccion = false, conexion = false;
    std::istringstream texto(salida);
    for (std::string l; std::getline(texto, l);) {
        const auto tab = l.find('\t', l.find_first_not_of(" \t"));
        if (tab == std::string::npos)
            continue;
        const auto ini = l.find_first_not_of(" \t");
        const std::string nombre = l.substr(ini, tab - ini);
        const auto v = l.find_first_not_of(" \t", tab);
        std::string valor = v == std::string::npos ? std::string() : l.substr(v);
        while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\r'))
            valor.pop_back();
        if (nombre == "Generation")
            r.Generacion = valor, generacion = true;
        else if (nombre == "Next transaction")
            r.SiguienteTransaccion = valor, transaccion = true;
        else if (nombre == "Next attachment ID")
            r.SiguienteConexion = valor, conexion = true;
        else if (nombre == "Attributes") {
            if (valor.find("full shutdown") != std::string::npos)
                r.Modo = TModoBD::Full;
            else if (valor.find("single-user maintenance") != std::string::npos)
                r.Modo = TModoBD::Single;
            else if (valor.find("multi-user maintenance") != std::string::npos)
                r.Modo = TModoBD::Multi;
        }
    }
    if (!generacion || !transaccion || !conexion)
        throw EVrnError("El servidor no informó la cabecera de la base de datos.");
    return r;
}

TCabeceraBD LeeCabecera(const TConexionFirebird& c, const std::string& rutaBD) {
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_db_stats);
    InsertXpbString(spb.get(), isc_spb_dbname, rutaBD);
    InsertXpbInt(spb.get(), isc_spb_options, isc_spb_sts_hdr_pages);
    TServicioAgente s(c);
    std::string salida;
    s.Ejecuta(spb.get(), &salida);
    return InterpretaCabecera(salida);
}

namespace {

unsigned char ByteDeModo(TModoBD modo) {
    switch (modo) {
    case TModoBD::Multi:
        return isc_spb_prp_sm_multi;
    case TModoBD::Single:
        return isc_spb_prp_sm_single;
    case TModoBD::Full:
        return isc_spb_prp_sm_full;
    case TModoBD::EnLinea:
        break;
    }
    return isc_spb_prp_sm_normal;
}

void CambiaModo(const TConexionFirebird& c, const std::string& rutaBD, unsigned char etiqueta, TModoBD modo) {
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_properties);
    InsertXpbString(spb.get(), isc_spb_dbname, rutaBD);
    InsertXpbByte(spb.get(), etiqueta, ByteDeModo(modo));
    if (etiqueta == isc_spb_prp_shutdown_mode)
        InsertXpbInt(spb.get(), isc_spb_prp_attachments_shutdown, 0);
    TServicioAgente s(c);
    s.Ejecuta(spb.get(), nullptr);
}

} // namespace

void ApagaBD(const TConexionFirebird& c, const std::string& rutaBD, TModoBD modo) {
    CambiaModo(c, rutaBD, isc_spb_prp_shutdown_mode, modo);
}

void EnciendeBD(const TConexionFirebird& c, const std::string& rutaBD, TModoBD modo) {
    CambiaModo(c, rutaBD, isc_spb_prp_online_mode, modo);
}

std::vector<std::string> ValidacionCompleta(const TConexionFirebird& c, const std::string& rutaBD) {
    TvrnDAValidationService v;
    v.SetServerName(c.Servidor);
    v.Params() = {"user_name=" + c.Usuario, "password=" + c.Contrasena};
    v.SetDatabaseName(rutaBD);
    v.SetOptions({TValidateOption::CheckDB, TValidateOption::ValidateDB, TValidateOption::ValidateFull});
    std::vector<std::string> problemas;
    std::lock_guard<std::mutex> turno(CandadoServicios());
    ConectaConReintentos([&] { v.Attach(); });
    v.ServiceStart();
    try {
        while (!v.Eof()) {
            const std::string linea = v.GetNextLine();
            if (linea.find_first_not_of(" \t\r") != std::string::npos)
                problemas.push_back(linea);
        }
    } catch (const EIBCError& e) {
        for (const auto& l : e.Lines())
            problemas.push_back(l);
    }
    EsperaFinServicio(v);
    v.Detach();
    return problemas;
}

TEstadoBD LeeEstadoBD(const TConexionFirebird& c, const std::string& rutaBD, bool contarFilas) {
    TEstadoBD e;
    TConsulta q(c, rutaBD);
    auto filas = q.Filas("select cast(MON$SHUTDOWN_MODE as varchar(8)) from MON$DATABASE");
    e.ModoShutdown = filas.empty() ? 0 : std::stoi(filas[0][0]);
    filas = q.Filas("select cast(count(*) as varchar(20)) from MON$ATTACHMENTS "
                    "where MON$ATTACHMENT_ID <> current_connection and MON$SYSTEM_FLAG = 0");
    e.OtrasConexiones = filas.empty() ? 0 : std::stoi(filas[0][0]);
    for (const auto& f : q.Filas("select cast(trim(RDB$INDEX_NAME) as varchar(252)), "
                                 "cast(coalesce(RDB$INDEX_INACTIVE, 0) as varchar(4)) from RDB$INDICES "
                                 "where coalesce(RDB$SYSTEM_FLAG, 0) = 0"))
        (f[1] == "0" ? e.IndicesActivos : e.IndicesInactivos).insert(f[0]);
    if (contarFilas) {
        for (const auto& f : q.Filas("select cast(trim(RDB$RELATION_NAME) as varchar(252)) from RDB$RELATIONS "
                                     "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null "
                                     "and coalesce(RDB$RELATION_TYPE, 0) = 0")) {
            auto n = q.Filas("select cast(count(*) as varchar(20)) from " + DelimitedIdentifier(f[0]));
            e.Filas[f[0]] = n.empty() ? 0 : std::stoll(n[0][0]);
        }
    }
    return e;
}

struct TRetencionBD::TDatos {
    TConsulta Consulta;
};

TRetencionBD::TRetencionBD(const TConexionFirebird& c, const std::string& rutaBD)
    : FDatos(new TDatos{TConsulta(c, rutaBD, true)}) {}

TRetencionBD::~TRetencionBD() = default;

bool TRetencionBD::HuboOtrasConexionesDesde(long long ultimaConexion) {
    TConsulta& q = FDatos->Consulta;
    const auto propia = q.Filas("select cast(current_connection as varchar(20)) from RDB$DATABASE");
    if (propia.empty())
        return true;
    const long long esta = std::stoll(propia[0][0]);
    std::set<long long> vivas;
    for (const auto& f : q.Filas("select cast(MON$ATTACHMENT_ID as varchar(20)) from MON$ATTACHMENTS "
                                 "where MON$SYSTEM_FLAG = 1"))
        vivas.insert(std::stoll(f[0]));
    vivas.insert(esta);
    // Every number in (ultimaConexion, esta] must be one of the live ones.
    long long cuentas = 0;
    for (long long n : vivas)
        cuentas += n > ultimaConexion && n <= esta;
    return esta <= ultimaConexion || cuentas != esta - ultimaConexion;
}

int VersionFirebirdInstalada() {
    const unsigned v = FbMaster()->getUtilInterface()->getClientVersion();
    return static_cast<int>((v >> 8) * 10000 + (v & 0xFF) * 100);
}

} // namespace vrn::agente
