#include "DiagnosticoDBVrn.h"
#include "Strings.h"

#include "ErrorEstructuraVrn.h"

#include "FuncionesMantenimientoDB.h"
#include "InterrupcionVrn.h"
#include "ParametrosCapturaVrn.h"
#include "Utf8Funcs.h"

#include <vector>

namespace vrn {

namespace {

// Blanks up to `ancho` characters (code points); a longer text stays whole.
std::string RellenaA(std::string texto, std::size_t ancho) {
    const std::size_t largo = Utf8Length(texto);
    if (largo < ancho)
        texto.append(ancho - largo, ' ');
    return texto;
}

// Validation output judged as a report: any line with text is a finding.
bool HayHallazgos(const std::vector<std::string>& lineas) {
    for (const auto& linea : lineas)
        if (!linea.empty())
            return true;
    return false;
}

} // namespace

std::string LineaIndiceInactivo(const std::string& AEntrada) {
    std::string indice, tabla, relacion;
    std::size_t desde = 0;
    while (desde < AEntrada.size()) {
        std::size_t fin = AEntrada.find(';', desde);
        if (fin == std::string::npos)
            fin = AEntrada.size();
        const std::string parte = AEntrada.substr(desde, fin - desde);
        desde = fin + 1;
        const std::size_t igual = parte.find('=');
        if (igual == std::string::npos)
            continue;
        const std::string clave = parte.substr(0, igual);
        const std::string valor = parte.substr(igual + 1);
        if (clave == "INDICE")
            indice = valor;
        else if (clave == "TABLA")
            tabla = valor;
        else if (clave == "TABLA_RELACION")
            relacion = valor;
    }
    // Columns at 0, 32 and 64, as in the header; a longer name pushes the rest to the right.
    return RellenaA(RellenaA(RellenaA(indice, 32) + tabla, 64) + relacion, 93);
}

TvrnDiagnosticoDB::TvrnDiagnosticoDB() { FDescProcMtto = "diagnosticaron"; }

TvrnDiagnosticoDB::~TvrnDiagnosticoDB() = default;

void TvrnDiagnosticoDB::Update(const std::string& AText) { EnviaMensajeTexto(AText, 1, ilNormal); }

void TvrnDiagnosticoDB::Update(const std::string& /*AText*/, TvrnInfoLevel /*ALevel*/) {}

void TvrnDiagnosticoDB::UpdateProgress(int /*APasoActual*/, int /*ATotalPasos*/, int /*APorcentajeAvance*/) {}

std::string TvrnDiagnosticoDB::CleanText(const std::string& /*AText*/) { return {}; }

int TvrnDiagnosticoDB::ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) {
    const std::string nombre = aConfiguracion.GetParamValue("NOMBRE_BD");
    const std::string tipo = aConfiguracion.GetParamValue("TIPO_DB");

    // The previous database's object goes before the new one takes its connection.
    FFuncionesMantenimientoBD.reset();
    FFuncionesMantenimientoBD = NuevasOperaciones(aConfiguracion);
    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;

    EnviaMensajeTexto("Diagnóstico de " + nombre + ":", 0, ilInformacion);
    EnviaMensajeTexto("Desconectando " + nombre + "...", 1, ilNormal);

    std::string msgError;
    bool usuariosConectados = false;
    if (!operaciones.SetShutDownDB(tipo, msgError, usuariosConectados)) {
        EnviaMensajeTexto(EnNegrita("Se presentó un error al desconectar " + nombre + "."), 1, ilError);
        EnviaMensajeTexto(msgError, 2, ilError);
        int resultado = rpFallo;
        if (usuariosConectados) {
            std::vector<std::string> usuarios;
            std::string msgUsuarios;
            if (operaciones.ObtenerUsuariosConectados(tipo, usuarios, msgUsuarios)) {
                resultado = rpOcupada;
                EnviaMensajeTexto(EnNegrita("Se detectaron los siguientes usuarios conectados:"), 2, ilError);
                EnviaMensajeTexto(UneTextos(usuarios, ", "), 3, ilError);
            } else {
                EnviaMensajeTexto(msgUsuarios, 2, ilError);
            }
        }
        // Never taken off line, so there is nothing to bring back.
        return resultado;
    }

    bool enLinea = false;
    int resultado = rpFallo;
    try {
        resultado = Diagnostica(aConfiguracion, nombre, tipo, DescError, enLinea);
    } catch (...) {
        // The database must not stay off line because a step failed unexpectedly, not even when
        // the messages cannot be delivered either (a log that cannot be written). The first
        // error is the one to report.
        try {
            Reconecta(nombre, tipo, enLinea);
        } catch (...) {
            std::string msgEnLinea;
            FFuncionesMantenimientoBD->DeleteShutDownDB(tipo, msgEnLinea);
        }
        throw;
    }
    // A database left off line cannot be used: however the diagnosis went, the run must not count
    // it among the ones that came through correctly.
    if (!Reconecta(nombre, tipo, enLinea) && (resultado == rpCorrecto || resultado == rpReparada))
        resultado = rpFallo;
    return resultado;
}

int TvrnDiagnosticoDB::Diagnostica(TvrnParametrosCaptura& aConfiguracion, const std::string& ANombre,
                                   const std::string& ATipo, std::string& DescError, bool& AEnLinea) {
    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;
    int resultado = rpFallo;

    EnviaMensajeTexto("La base de datos " + ANombre + " se desconectó correctamente.", 1, ilNormal);
    EnviaMensajeTexto("Diagnosticando " + ANombre + "...", 1, ilNormal);

    auto reportaLineas = [this](const std::vector<std::string>& lineas) {
        for (const auto& linea : lineas)
            if (!linea.empty())
                EnviaMensajeTexto(linea, 2, ilError);
    };

    // Between steps a stop asked for by a signal ends the diagnosis; the database goes back on
    // line on the way out.
    RevisaInterrupcion();
    std::vector<std::string> informe;
    const bool corrio = operaciones.DiagnosticarDB(ATipo, informe);
    if (!corrio) {
        EnviaMensajeTexto(EnNegrita("Se presentó un error al diagnosticar " + ANombre + "."), 1, ilError);
        reportaLineas(informe);
    } else if (!HayHallazgos(informe)) {
        EnviaMensajeTexto("El diagnóstico terminó correctamente.", 1, ilNormal);
        resultado = rpCorrecto;
    } else {
        EnviaMensajeTexto(EnNegrita("Se presentó un error al diagnosticar " + ANombre + "."), 1, ilError);
        reportaLineas(informe);
        if (aConfiguracion.GetParamValue("REPARAR") == "S") {
            RevisaInterrupcion();
            EnviaMensajeTexto("Reparando " + ANombre + "...", 1, ilNormal);
            informe.clear();
            // The repair's own report says what it mended; only a second validation says whether
            // anything is left.
            operaciones.RepararDB(ATipo, informe);
            informe.clear();
            operaciones.DiagnosticarDB(ATipo, informe);
            if (HayHallazgos(informe)) {
                EnviaMensajeTexto(EnNegrita("Se presentó un error al reparar " + ANombre + "."), 1, ilError);
                reportaLineas(informe);
            } else {
                EnviaMensajeTexto("La reparación terminó correctamente.", 1, ilNormal);
                resultado = rpReparada;
            }
        }
    }

    RevisaInterrupcion();
    ReportaIndicesInactivos(ATipo);

    RevisaInterrupcion();
    if (aConfiguracion.GetParamValue("VERIFICAR_SPS") == "S")
        resultado = ValidaEstructura(ANombre, ATipo, DescError, AEnLinea, resultado);
    return resultado;
}

void TvrnDiagnosticoDB::ReportaIndicesInactivos(const std::string& ATipo) {
    std::vector<std::string> indices;
    std::string msgError;
    // A failing query says nothing: the list is a hint, not part of the verdict.
    if (!FFuncionesMantenimientoBD->GetIndicesInactivos(ATipo, indices, msgError) || indices.empty())
        return;
    EnviaMensajeTexto(EnNegrita("Se detectaron inactivos los siguientes índices..."), 1, ilError);
    EnviaMensajeTexto(EnNegrita("INDICE                          TABLA                           TABLA_RELACION"
                                "                 "),
                      1, ilError);
    for (const auto& entrada : indices)
        EnviaMensajeTexto(LineaIndiceInactivo(entrada), 1, ilError);
}

int TvrnDiagnosticoDB::ValidaEstructura(const std::string& ANombre, const std::string& ATipo, std::string& DescError,
                                        bool& AEnLinea, int AResultado) {
    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;
    // The configuration database is small: its check needs no warning about the wait.
    const std::string nota = ANombre != "Config" ? " [esto puede tardar unos minutos]" : "";
    EnviaMensajeTexto("Validando estructura de " + ANombre + nota + "...", 1, ilNormal);

    const std::string encabezado = EnNegrita("Se presentó un error al validar la estructura de " + ANombre + ".");
    if (!operaciones.CorrespondeConexionConFirebirdPrincipal(DescError)) {
        EnviaMensajeTexto(encabezado, 1, ilError);
        EnviaMensajeTexto(DescError, 2, ilError);
        return rpFallo;
    }

    // The agent works on the database through the server like any user: it must be on line.
    std::string msgError;
    AEnLinea = operaciones.DeleteShutDownDB(ATipo, msgError);

    msgError.clear();
    if (operaciones.ValidarEstructuraDB(ATipo, msgError))
        return AResultado;

    EnviaMensajeTexto(encabezado, 1, ilError);
    EnviaMensajeTexto(EnNegrita("NOTA: Es necesario contactar a su distribuidor Varenta y compartirle los siguientes "
                                "detalles:"),
                      1, ilError);
    const TvrnErrorEstructura error = ClasificaErrorEstructura(msgError, TvrnOrdenErrorEstructura::GeneralPrimero);
    if (error.Clase == TvrnClaseErrorEstructura::AgenteSinRespuesta)
        EnviaMensajeTexto("Revise que el Agente Servidor de Datos se encuentre en ejecución en el equipo donde están "
                          "las bases de datos.",
                          2, ilError);
    EnviaMensajeTexto(error.Texto, 2, ilError);
    // Only objects that cannot be rebuilt are the database's own problem.
    return error.Clase == TvrnClaseErrorEstructura::Estructura ? rpFallaValidarEstructuraDiag : rpFallo;
}

bool TvrnDiagnosticoDB::Reconecta(const std::string& ANombre, const std::string& ATipo, bool AEnLinea) {
    EnviaMensajeTexto("Conectando " + ANombre + "...", 1, ilNormal);
    std::string msgError;
    if (!AEnLinea)
        AEnLinea = FFuncionesMantenimientoBD->DeleteShutDownDB(ATipo, msgError);
    if (AEnLinea) {
        EnviaMensajeTexto("La base de datos " + ANombre + " se conectó correctamente.", 1, ilNormal);
    } else {
        EnviaMensajeTexto(EnNegrita("Se presentó un error al conectar " + ANombre + "."), 1, ilError);
        EnviaMensajeTexto(msgError, 2, ilError);
    }
    return AEnLinea;
}

} // namespace vrn
