/*
 * Runs the actions a user can take on one kind of element, such as opening, deleting, printing,
 * applying or locating it, and logs the authorisations that another user grants for them. An
 * action first checks its right; an authorisation by someone else can queue an event in a
 * persistor created on first use, which is written when the action ends and marked if the action
 * was not carried out. FDataSetElemento is the shared link: incomplete events are filled from it
 * at writing time, so it must point at the right element by then. The capture form lives in a
 * variable outside the object, and queued events pass to its data object through
 * TransferirEventos.
 */
#include "DataObjectVrn.h"

#include "AlSalirVrn.h"
#include "ChecadorSeguridadVrn.h"
#include "CursorEsperaVrn.h"
#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "DialogsSp.h"
#include "EjecutaYCierraVrn.h"
#include "EventoBitacoraVrn.h"
#include "FbClientVrn.h"
#include "IBDataSetVrn.h"
#include "ParametrosCapturaVrn.h"
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <memory>
#include <vector>

namespace vrn {

// The database for data objects that have none of their own. It may be null, which ElementoPorId
// checks before using it.
TvrnDADatabase* BaseDatosActualDataObjects = nullptr;

namespace {

std::string Entrecomillado(const std::string& texto) { return "\"" + texto + "\""; }

// The key column of the unique-data statement: some lists name the key of the element they point
// at after their own column.
std::string LlaveDatosUnicos(const std::string& campo) {
    static const std::pair<const char*, const char*> kRenombres[] = {{"CLAVE_ARTICULO_ID", "ARTICULO_ID"},
                                                                     {"CLAVE_CLIENTE_ID", "CLIENTE_ID"},
                                                                     {"CLAVE_PROV_ID", "PROVEEDOR_ID"},
                                                                     {"CLAVE_EMPLEADO_ID", "EMPLEADO_ID"}};
    for (const auto& [de, a] : kRenombres)
        if (campo == de)
            return a;
    return campo;
}

// An authorisation whose action did not go through is still on record, marked so.
void MarcaNoRealizada(TvrnEventoBitacora& Evento) { Evento.SetParamDescLarga("Acción realizada", "No"); }

// A missing checker raises an error instead of granting or refusing, so callers can use the
// reference without a null test.
TvrnChecadorSeguridad& Checador() {
    if (!ChecadorSeguridad)
        throw EVrnError("No se ha establecido el verificador de seguridad de la aplicación.");
    return *ChecadorSeguridad;
}

} // namespace

TvrnDataObject::TvrnDataObject() = default;
TvrnDataObject::~TvrnDataObject() = default;

// The fallback is looked up on each call, so a change of the global reaches objects without a
// database of their own.
TvrnDADatabase* TvrnDataObject::BaseDatos() const { return FBaseDatos ? FBaseDatos : BaseDatosActualDataObjects; }

// PtrForma is the address of the variable that holds the form, not the form itself. The methods
// here read, fill and clear that variable, so it must outlive this object's use of it.
void TvrnDataObject::SetFormaCaptura(TClaseFormaCaptura TipoForma, PtrVarFormaCaptura PtrForma) {
    FClaseFormaCaptura = std::move(TipoForma);
    PFormaCaptura = PtrForma;
}

void TvrnDataObject::SetDatosSeguridad(const std::string& ADerechoNuevo, const std::string& ADerechoAbrir,
                                       const std::string& ADerechoModificar, const std::string& ADerechoEliminar,
                                       const std::string& ADerechoImportar, const std::string& ADerechoExportar,
                                       const std::string& ADerechoImprimir, const std::string& ADescripObjSeguridad,
                                       const std::string& ADerechoAplicar) {
    FDerechoNuevo = ADerechoNuevo;
    FDerechoAbrir = ADerechoAbrir;
    FDerechoModificar = ADerechoModificar;
    FDerechoEliminar = ADerechoEliminar;
    FDerechoImportar = ADerechoImportar;
    FDerechoExportar = ADerechoExportar;
    FDerechoImprimir = ADerechoImprimir;
    FDescripObjSeguridad = ADescripObjSeguridad;
    FDerechoAplicar = ADerechoAplicar;
}

void TvrnDataObject::ReiniciaDerechos() {
    for (bool& h : FHabilitado)
        h = false;
}

// -- rights ---------------------------------------------------------------------------------------

bool TvrnDataObject::Verifica(const void* AOwner, const std::string& ClaveDerecho, bool& AutorizadoPorOtro,
                              const std::string& DescripObjeto) {
    AutorizadoPorOtro = false;
    // An action without a key needs no right, however it is asked for.
    if (ClaveDerecho.empty())
        return true;
    // Checador() is reached only with a key in hand, so actions without a key work even when no
    // checker has been set.
    return VerificaDerecho(Checador(), AOwner, ClaveDerecho, AutorizadoPorOtro, DescripObjeto);
}

// Builds the event's short description: "Abrir" and "Clientes" give "Abrir" sobre "Clientes",
// quotes included.
std::string TvrnDataObject::DescripcionAutorizacion(const std::string& Accion, const std::string& Objeto) const {
    return Entrecomillado(Accion) + " sobre " + Entrecomillado(Objeto);
}

bool TvrnDataObject::ChecaDerecho(const void* AOwner, const std::string& ClaveDerecho, bool& Habilitado,
                                  bool AIgnorarDatosUnicos) {
    // Remembered rights belong to the user who earned them. When the current user changes they are
    // all dropped before Habilitado is read, or the new user would inherit them.
    if (UsuarioActual != FUsuario) {
        ReiniciaDerechos();
        FUsuario = UsuarioActual;
    }
    // A remembered right returns here, without asking the checker and without queuing an event.
    if (Habilitado || ClaveDerecho.empty())
        return true;
    bool porOtro = false;
    if (!Verifica(AOwner, ClaveDerecho, porOtro, FDescripObjSeguridad))
        return false;
    TvrnChecadorSeguridad& checador = Checador();
    // A right of his own is remembered for the user; another user's authorisation is asked for
    // again next time.
    Habilitado = !porOtro;
    if (porOtro) {
        FAutorizadoPor = checador.Autorizador;
        // For these three rights the event is queued without reading the element, and
        // CompletarEvento fills it in when it is written. The other rights read the element's data
        // at once, unless the caller asks to ignore it.
        const bool incompleto =
            ClaveDerecho == FDerechoNuevo || ClaveDerecho == FDerechoLocalizar || ClaveDerecho == FDerechoAbrir;
        GuardaEventoAutorizacion(DescripcionAutorizacion(checador.NombreDerecho, FDescripObjSeguridad), incompleto,
                                 AIgnorarDatosUnicos);
    }
    return true;
}

// Pairs each action with its key and its own slot in FHabilitado, so that remembering one right
// does not grant another. Importing and exporting pass true so that their events carry no element
// data. An action not listed is refused.
bool TvrnDataObject::DerechoAutorizado(const void* AOwner, TDatObjOption Accion) {
    switch (Accion) {
    case ooNuevo:
        return ChecaDerecho(AOwner, FDerechoNuevo, FHabilitado[kNuevo], false);
    case ooAplicar:
        return ChecaDerecho(AOwner, FDerechoAplicar, FHabilitado[kAplicar], false);
    case ooImportar:
        return ChecaDerecho(AOwner, FDerechoImportar, FHabilitado[kImportar], true);
    case ooExportar:
        return ChecaDerecho(AOwner, FDerechoExportar, FHabilitado[kExportar], true);
    case ooImprimir:
        return ChecaDerecho(AOwner, FDerechoImprimir, FHabilitado[kImprimir], false);
    case ooAbrir:
        return ChecaDerecho(AOwner, FDerechoAbrir, FHabilitado[kAbrir], false);
    case ooModificar:
        return ChecaDerecho(AOwner, FDerechoModificar, FHabilitado[kModificar], false);
    case ooEliminar:
        return ChecaDerecho(AOwner, FDerechoEliminar, FHabilitado[kEliminar], false);
    case ooLocalizar:
        return ChecaDerecho(AOwner, FDerechoLocalizar, FHabilitado[kLocalizar], false);
    case ooPersonalizarVista:
        return ChecaDerecho(AOwner, FDerechoPersonalizarVista, FHabilitado[kPersonalizarVista], false);
    default:
        return false;
    }
}

bool TvrnDataObject::ChecaPermisoAutorizado(const void* AOwner, const std::string& ClaveDerecho,
                                            const std::string& DescripObjeto, bool& AutorizadoPorOtro,
                                            bool AEventoIncompleto, bool AIgnorarDatosUnicos) {
    // Unlike ChecaDerecho, this neither reads nor fills the remembered rights: the checker is
    // asked on every call that has a key. AutorizadoPorOtro tells the caller who granted it.
    const bool permitido = Verifica(AOwner, ClaveDerecho, AutorizadoPorOtro, DescripObjeto);
    if (permitido && AutorizadoPorOtro) {
        TvrnChecadorSeguridad& checador = Checador();
        FAutorizadoPor = checador.Autorizador;
        GuardaEventoAutorizacion(DescripcionAutorizacion(checador.NombreDerecho, DescripObjeto), AEventoIncompleto,
                                 AIgnorarDatosUnicos);
    }
    return permitido;
}

// -- the authorisation log ------------------------------------------------------------------------

void TvrnDataObject::InicializaBitacora() {
    // The persistor is built with the first authorisation to log, so FPersistor stays null while
    // there has been none, and the methods below test for that. The database is the one
    // BaseDatos() returns at that moment. The callback holds this, so the persistor must not fire
    // it after the object is gone.
    if (FPersistor)
        return;
    FPersistor = std::make_unique<TvrnPersistorAutorizacionesBitacora>(BaseDatos());
    FPersistor->SetOnBeforeGuardar([this](TvrnPersistorEventosBitacora& Sender, TvrnEventoBitacora& Evento,
                                          bool& Guardar) { CompletarEvento(Sender, Evento, Guardar); });
}

void TvrnDataObject::GuardaEventoAutorizacion(const std::string& ADescCorta, bool AIncompleto,
                                              bool AIgnorarDatosUnicos) {
    InicializaBitacora();
    auto evento = std::make_unique<TvrnEventoBitacora>(std::to_string(TipoEventoActual), ADescCorta);
    // With AIgnorarDatosUnicos the event is not marked incomplete here, so nothing is read for it
    // now. With AIncompleto the read is skipped and the event is marked for CompletarEvento.
    if (!AIgnorarDatosUnicos) {
        // Data that cannot be read now is read again when the event is written.
        if (AIncompleto || !getDatosUnicos(FDataSetElemento, evento->InfoExtra()))
            evento->SetInfoCompleta(false);
    }
    evento->SetParamDescLarga("Autorizador", FAutorizadoPor);
    FPersistor->AddEvent(std::move(evento));
}

void TvrnDataObject::CompletarEvento(TvrnPersistorEventosBitacora&, TvrnEventoBitacora& Evento, bool& Guardar) {
    // An authorisation is written whatever happens here: who authorised is the record that
    // matters, and the element's data only completes it.
    Guardar = true;
    if (Evento.InfoCompleta())
        return;
    TvrnParametrosCaptura datos;
    bool leidos = false;
    try {
        leidos = getDatosUnicos(FDataSetElemento, datos);
    } catch (const EVrnError&) {
        leidos = false;
    }
    if (!leidos)
        return;
    // The event's own values are laid over the data just read, so on a repeated name the event's
    // value wins. The merge is finished in datos before the event's text is replaced, because
    // propios refers to the event itself.
    const TvrnParametrosCaptura& propios = Evento.InfoExtra();
    for (int i = 0; i < propios.Count(); ++i)
        datos.SetParamValue(propios.GetParamName(i), propios.GetParamValue(i));
    Evento.SetInfoExtraText(datos.GetParamsText());
    Evento.SetInfoCompleta(true);
}

void TvrnDataObject::NotificaFinCaptura(bool GuardarCambios) {
    // Without a persistor there is nothing to write. Otherwise this covers the whole queue, so a
    // caller that must leave earlier events alone uses EscribeAutorizacionesDesde.
    if (!FPersistor)
        return;
    if (!GuardarCambios)
        // The action did not go through, but the authorisation was granted all the same.
        for (const auto& e : FPersistor->ListaEventos())
            MarcaNoRealizada(*e);
    FPersistor->Flush(true);
}

std::size_t TvrnDataObject::EventosPendientes() const { return FPersistor ? FPersistor->ListaEventos().size() : 0; }

// Writes only the events queued after the first Desde. With five queued and Desde at 3, three are
// set aside, the last two are written, and the three are queued again.
void TvrnDataObject::EscribeAutorizacionesDesde(std::size_t Desde, bool Realizada, TvrnDADataset* Elemento) {
    if (EventosPendientes() <= Desde)
        return;
    // More events than Desde means at least one is queued, so FPersistor cannot be null here.
    TvrnPersistorAutorizacionesBitacora& cola = *FPersistor;
    // Takes the front event out of the queue. It has to be cloned before it is removed, as the
    // removal ends the queue's own copy.
    auto saca = [&cola] {
        std::unique_ptr<TvrnEventoBitacora> evento = cola.CloneEvento(0);
        cola.EliminaEvento(0);
        return evento;
    };
    // The capture's own events wait aside meanwhile, so that only this action's are written.
    std::vector<std::unique_ptr<TvrnEventoBitacora>> apartados;
    while (apartados.size() < Desde)
        apartados.push_back(saca());
    TvrnDADataset* elementoAntes = FDataSetElemento;
    // CompletarEvento reads FDataSetElemento during the flush, so Elemento stands in for it until
    // the closing step puts the former value back. A null Elemento leaves incomplete events
    // without element data.
    FDataSetElemento = Elemento;
    EjecutaYCierra(
        [&] {
            if (!Realizada)
                for (const auto& e : cola.ListaEventos())
                    MarcaNoRealizada(*e);
            // Each pass writes through Flush until the queue is empty; an exception ends the loop
            // and leaves the rest to the closing step.
            while (!cola.ListaEventos().empty())
                cola.Flush(true);
        },
        [&] {
            FDataSetElemento = elementoAntes;
            // What a failure left unwritten keeps the data it has: completed later, it would be
            // completed from whatever element is current then.
            std::vector<std::unique_ptr<TvrnEventoBitacora>> restantes;
            while (!cola.ListaEventos().empty()) {
                restantes.push_back(saca());
                restantes.back()->SetInfoCompleta(true);
            }
            // The events set aside go back first, ahead of those left unwritten. Callers identify
            // their own events by a count from the front, so that order has to hold.
            for (auto& e : apartados)
                cola.AddEvent(std::move(e));
            for (auto& e : restantes)
                cola.AddEvent(std::move(e));
        });
}

// Stands in for a selected row when only an id is known: a dataset with one row and one column,
// named after the table's primary key and holding AId. That is all getDatosUnicos needs, since it
// reads the name and value of the first field. The result uses Tr and must be released before Tr
// ends.
std::unique_ptr<TvrnDADataset> TvrnDataObject::ElementoPorId(int AId, TvrnDATransaction& Tr) {
    TvrnDADatabase* db = BaseDatos();
    if (AId == 0 || !db || Trim(FNombreTabla).empty())
        return nullptr;
    try {
        TvrnDADataset llave;
        llave.SetDatabase(db);
        llave.SetTransaction(&Tr);
        llave.SetSelectSQL({"SELECT S.RDB$FIELD_NAME AS CAMPO", "FROM RDB$RELATION_CONSTRAINTS C",
                            "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME",
                            "WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND C.RDB$RELATION_NAME = :TABLA"});
        // The system tables keep names in their stored form, so the table name is converted before
        // it is compared.
        llave.ParamByName("TABLA")->SetAsString(IdentifierAsStored(Trim(FNombreTabla)));
        llave.Open();
        std::vector<std::string> campos;
        for (llave.First(); !llave.Eof(); llave.Next())
            campos.push_back(Trim(llave.FieldByName("CAMPO")->AsString()));
        llave.Close();
        // The query gives a row per key column. A table without a primary key, or with a composite
        // one, cannot be matched by a single integer.
        if (campos.size() != 1)
            return nullptr;
        auto ds = std::make_unique<TvrnDADataset>();
        ds->SetDatabase(db);
        ds->SetTransaction(&Tr);
        // RDB$DATABASE always has one row, so the statement returns exactly one. For id 42 and key
        // CLIENTE_ID it selects 42 as CLIENTE_ID. It does not look in the table itself;
        // getDatosUnicos finds out whether the element still exists.
        ds->SetSelectSQL({"SELECT CAST(" + std::to_string(AId) + " AS INTEGER) AS " + QuoteIdentifier(campos[0]),
                          "FROM RDB$DATABASE"});
        ds->Open();
        return ds;
    } catch (const EVrnError&) {
        // The authorisation is written all the same, without the element's data.
        return nullptr;
    }
}

void TvrnDataObject::AgregaInfoPartida(const std::string& ANombre, const std::string& AValor) {
    // The detail goes to the latest queued event. When no authorisation is pending there is
    // nothing to attach it to, and the call does nothing.
    if (FPersistor && !FPersistor->ListaEventos().empty())
        FPersistor->UltimoEvento().SetParamDescLarga(ANombre, AValor);
}

int TvrnDataObject::ExisteEvento(const std::string& ADesc) const {
    // Answers -1 when no persistor has been created.
    return FPersistor ? FPersistor->ExisteEvento(ADesc) : -1;
}

// Reads what identifies the element of the current row into InfoExtra. The first column of
// ADataset must be its integer key, whatever the rest holds. False means there is no row to start
// from or the element was not found.
bool TvrnDataObject::getDatosUnicos(TvrnDADataset* ADataset, TvrnParametrosCaptura& InfoExtra) {
    if (!ADataset || ADataset->IsEmpty())
        return false;
    auto ds = std::make_unique<TvrnIBDataSet>();
    ds->SetDatabase(ADataset->Database());
    ds->SetTransaction(ADataset->Transaction());
    std::vector<std::string> nombres;
    // FCampoNombre is either one field or a list of label and field pairs, which decides both the
    // statement here and how the result is read below.
    SplitToList(FCampoNombre, ";", nombres);
    const std::string llave = LlaveDatosUnicos(ADataset->Fields(0)->FieldName());
    // A statement can be built only from a single field name. With a list, or when FQryProps is
    // given, FQryProps is used, and its first parameter receives the key.
    if (nombres.size() == 1 && FQryProps.empty())
        ds->SetSelectSQL(
            {"SELECT " + llave + ", " + FCampoNombre, "FROM " + FNombreTabla, "WHERE " + llave + "=:" + llave});
    else
        ds->SetSelectSQL(SplitTextLines(FQryProps));
    // The formats are assigned before opening because the values are taken below as display text,
    // not as raw values.
    if (!FQryFormatos.empty()) {
        ds->SetFormatos(SplitTextLines(FQryFormatos));
        ds->AsignarObjFormatos();
    }
    ds->Params().Items(0)->SetAsInteger(ADataset->Fields(0)->AsInteger());
    ds->Open();
    // The element is gone (deleted meanwhile): nothing identifies it.
    if (ds->IsEmpty())
        return false;
    auto Texto = [&ds](const std::string& campo) { return ds->FieldByName(campo)->DisplayText(); };
    if (nombres.size() == 1) {
        InfoExtra.SetParamValue(FCampoNombre, Texto(FCampoNombre));
    } else if (nombres.size() == 4 || nombres.size() == 6) {
        // Walks the list two by two: "Folio;FOLIO;Cliente;NOMBRE" stores the text of FOLIO under
        // Folio and that of NOMBRE under Cliente. With a count other than 1, 4 or 6 nothing is
        // stored, yet the result is still true.
        for (std::size_t i = 0; i + 1 < nombres.size(); i += 2)
            InfoExtra.SetParamValue(nombres[i], Texto(nombres[i + 1]));
    }
    return true;
}

// -- phrases --------------------------------------------------------------------------------------

std::string TvrnDataObject::DelElemento(TDatObjCardinality Cardinalidad) {
    const bool fem = FNaturaleza == onFemenino;
    if (Cardinalidad == ocSingular)
        return (fem ? "de la " : "del ") + NombreElemento(osMinuscula, ocSingular);
    return (fem ? "de las " : "de los ") + NombreElemento(osMinuscula, ocPlural);
}

std::string TvrnDataObject::LosNElementos(TDatObjCase IniciarCon, int NValue) {
    const bool fem = FNaturaleza == onFemenino;
    // For 3 feminine elements the phrase is "las 3 " and the plural; for 1, and also for 0 or
    // less, it is the article and the singular with no number.
    const std::string frase =
        NValue > 1 ? (fem ? "las " : "los ") + std::to_string(NValue) + " " + NombreElemento(osMinuscula, ocPlural)
                   : (fem ? "la " : "el ") + NombreElemento(osMinuscula, ocSingular);
    return IniciarCon == osMayuscula ? PrimeraMayuscula(frase) : frase;
}

// -- the capture form -----------------------------------------------------------------------------

TvrnFormaCapturaBase* TvrnDataObject::CreaFormaCaptura() {
    if (!FClaseFormaCaptura)
        return nullptr;
    // The wait cursor covers the building of the form and goes when the function returns.
    TvrnEsperaSQL espera;
    return FClaseFormaCaptura(nullptr);
}

bool TvrnDataObject::FormaCapturaAbierta() const {
    return PFormaCaptura && *PFormaCaptura && (*PFormaCaptura)->VentanaVisible();
}

PtrVarFormaCaptura TvrnDataObject::GetFormaCaptura() {
    if (!PFormaCaptura)
        return nullptr;
    // Creates the form on first request and keeps it in the shared variable. The returned address
    // is that of the variable, which can still hold null if no form was created.
    if (!*PFormaCaptura)
        *PFormaCaptura = CreaFormaCaptura();
    return PFormaCaptura;
}

// -- actions --------------------------------------------------------------------------------------

void TvrnDataObject::Abrir(const void* AOwner, IvrnVisorDatos* AVisor, TvrnDADataset* DataSetVisor, bool EsNuevo,
                           bool Sincronizar) {
    if (!PFormaCaptura || !FClaseFormaCaptura)
        return;
    if (EsNuevo) {
        // A new element must not carry the name of whoever authorised an earlier action.
        FAutorizadoPor.clear();
        if (!DerechoAutorizado(AOwner, ooNuevo))
            return;
    } else if (!DerechoAutorizado(AOwner, ooAbrir)) {
        return;
    }
    TvrnFormaCapturaBase* forma = *PFormaCaptura;
    if (forma) {
        // Authoriser and source object are set before ShowEdit, so the form has them while it
        // loads. The last argument of ShowEdit tells it whether the form already existed.
        forma->AutorizadoPor = FAutorizadoPor;
        forma->SetDataObjectFuente(this);
        forma->MuestraVentana();
        forma->ShowEdit(AVisor, DataSetVisor, EsNuevo, Sincronizar, true);
    } else {
        forma = CreaFormaCaptura();
        *PFormaCaptura = forma;
        if (!forma)
            return;
        forma->AutorizadoPor = FAutorizadoPor;
        forma->SetDataObjectFuente(this);
        forma->ShowEdit(AVisor, DataSetVisor, EsNuevo, Sincronizar, false);
    }
    // Queued authorisations move to the form's own data object. When an existing element is opened
    // they are written at once; for a new one they stay queued there.
    forma->TransferirEventos(this, forma->DataObject());
    if (!EsNuevo && forma->DataObject())
        forma->DataObject()->NotificaFinCaptura(true);
}

void TvrnDataObject::Eliminar(IvrnVisorDatos* AVisor) {
    if (!PFormaCaptura || !FClaseFormaCaptura || !AVisor)
        return;
    FDataSetElemento = AVisor->DataSet();
    bool porOtro = false;
    // Asks Verifica directly, so a right remembered from before does not skip the check. No event
    // is queued here: porOtro goes to DeleteSel.
    if (!Verifica(AVisor->FormaPadre(), FDerechoEliminar, porOtro, FDescripObjSeguridad))
        return;
    if (porOtro)
        FAutorizadoPor = Checador().Autorizador;
    const int n = AVisor->NumSeleccionados();
    // The ending agrees in gender and number: 3 feminine elements give "seleccionadas", a single
    // masculine one "seleccionado".
    const std::string pregunta = "¿Desea eliminar permanentemente " + LosNElementos(osMinuscula, n) + " seleccionad" +
                                 (FNaturaleza == onFemenino ? "a" : "o") + (n >= 2 ? "s" : "") + "?";
    if (ConfirmacionDlg(AVisor->FormaPadre(), pregunta, true) != mrYes)
        return;
    // The delete needs the shared variable for its own form; an existing one would be overwritten
    // and then cleared.
    if (*PFormaCaptura)
        throw EVrnError("Error en objeto de datos: Forma de captura no debe existir");
    TvrnFormaCapturaBase* forma = CreaFormaCaptura();
    *PFormaCaptura = forma;
    if (!forma)
        return;
    // The fresh form serves this delete only.
    std::unique_ptr<TvrnFormaCapturaBase> propia(forma);
    // Declared after propia, so it is destroyed first: the shared variable is null before the form
    // is deleted, also when DeleteSel throws.
    const TvrnAlSalir limpia([variable = PFormaCaptura] { *variable = nullptr; });
    forma->DeleteSel(AVisor, this, porOtro);
}

void TvrnDataObject::Imprimir(const void* AOwner, IvrnVisorDatos* AVisor, int) {
    if (!FClaseFormaImpresion)
        return;
    // From a viewer the right is asked for each time and the event carries no element data.
    // Without a viewer, DerechoAutorizado may answer from a remembered right.
    if (AVisor) {
        FDataSetElemento = AVisor->DataSet();
        bool porOtro = false;
        if (!Verifica(AVisor->FormaPadre(), FDerechoImprimir, porOtro, FDescripObjSeguridad))
            return;
        if (porOtro) {
            FAutorizadoPor = Checador().Autorizador;
            GuardaEventoAutorizacion(DescripcionAutorizacion("Imprimir", FDescripObjSeguridad), false, true);
        }
    } else if (!DerechoAutorizado(AOwner, ooImprimir)) {
        return;
    }
    std::unique_ptr<TvrnFormaImpresionBase> forma;
    {
        TvrnEsperaSQL espera;
        forma = FClaseFormaImpresion(AOwner);
    }
    if (!forma) {
        NotificaFinCaptura(false);
        return;
    }
    FFormaImpresion = forma.get();
    // Being declared after forma, this clears FFormaImpresion before the form is destroyed, so the
    // member never points at a deleted form.
    const TvrnAlSalir limpia([this] { FFormaImpresion = nullptr; });
    forma->ShowReporte(AVisor, 0);
    NotificaFinCaptura(true);
}

void TvrnDataObject::Exportar(IvrnVisorDatos* AVisor) {
    if (!FClaseFormaProcesoExportar || !AVisor)
        return;
    FDataSetElemento = AVisor->DataSet();
    if (!DerechoAutorizado(AVisor->FormaPadre(), ooExportar))
        return;
    {
        std::unique_ptr<TvrnFormaProcesoBase> forma;
        {
            TvrnEsperaSQL espera;
            forma = FClaseFormaProcesoExportar(AVisor->FormaPadre());
        }
        // With a form, the authorisation is written as carried out once ShowProceso returns.
        // Without one, control reaches the last line, which marks it as not carried out.
        if (forma) {
            forma->ShowProceso(AVisor);
            NotificaFinCaptura(true);
            return;
        }
    }
    NotificaFinCaptura(false);
}

void TvrnDataObject::Importar(IvrnVisorDatos* AVisor, const std::string& aArchivoFuente) {
    if (!FClaseFormaProcesoImportar || !AVisor)
        return;
    FDataSetElemento = AVisor->DataSet();
    if (!DerechoAutorizado(AVisor->FormaPadre(), ooImportar))
        return;
    {
        std::unique_ptr<TvrnFormaProcesoBase> forma;
        {
            TvrnEsperaSQL espera;
            forma = FClaseFormaProcesoImportar(AVisor->FormaPadre());
        }
        if (forma) {
            // The source file is set before ShowProceso so that the process finds it when it
            // starts.
            forma->ArchivoFuente = aArchivoFuente;
            forma->ShowProceso(AVisor);
            NotificaFinCaptura(true);
            return;
        }
    }
    NotificaFinCaptura(false);
}

void TvrnDataObject::Aplicar(const void* AOwner, IvrnVisorDatos* AVisor, int AId) {
    if (!FClaseFormaProceso)
        return;
    FAutorizadoPor.clear();
    if (AVisor)
        FDataSetElemento = AVisor->DataSet();
    // The count taken before the check separates this action's authorisation from those already
    // queued, which escribe must leave alone.
    const std::size_t previos = EventosPendientes();
    bool porOtro = false;
    // The event starts incomplete only without a viewer, when escribe can look up AId. With a
    // viewer the element's data is left out.
    if (!ChecaPermisoAutorizado(AOwner, FDerechoAplicar, FDescripObjSeguridad, porOtro, true, AVisor != nullptr))
        return;
    bool realizada = false;
    // The authorisation is written when the process ends, however it ends, and for the element
    // it was run on: left queued, it would be completed from whatever element is opened next.
    auto escribe = [&] {
        // A transaction is opened only when there is an event to complete from AId; the other
        // cases go straight to the queue.
        if (AVisor || EventosPendientes() <= previos) {
            EscribeAutorizacionesDesde(previos, realizada, FDataSetElemento);
            return;
        }
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(BaseDatos());
        // The transaction only reads, sees committed rows and does not wait on locks, so fetching
        // the element does not hold up the log.
        tr.SetTRParams({"read_committed", "rec_version", "nowait", "read"});
        std::unique_ptr<TvrnDADataset> elemento;
        EjecutaYCierra(
            [&] {
                elemento = ElementoPorId(AId, tr);
                EscribeAutorizacionesDesde(previos, realizada, elemento.get());
            },
            [&] {
                // The dataset works on tr, so it is released before the transaction is rolled
                // back. Nothing was written in tr, so the rollback discards nothing.
                elemento.reset();
                if (tr.Active())
                    tr.Rollback();
            });
    };
    EjecutaYCierra(
        [&] {
            std::unique_ptr<TvrnFormaProcesoBase> forma;
            {
                TvrnEsperaSQL espera;
                forma = FClaseFormaProceso(AOwner);
            }
            if (!forma)
                return;
            forma->AutorizadoPor = FAutorizadoPor;
            // A nonzero AId takes precedence over the viewer, even when both are given.
            if (AId != 0)
                forma->ShowProcesoId(AId);
            else
                forma->ShowProceso(AVisor);
            // Set only after the process returns. A form that could not be created, or an
            // exception, leaves it false, and the authorisation is written as not carried out.
            realizada = true;
        },
        escribe);
}

// mrCancel stands for several outcomes: no locate form class, no right, or no form created. ElemId
// is not touched in those cases.
int TvrnDataObject::LocalizarId(const void* AOwner, int& ElemId) {
    if (!FClaseFormaLocalizar)
        return mrCancel;
    if (!DerechoAutorizado(AOwner, ooLocalizar))
        return mrCancel;
    std::unique_ptr<TvrnFormaLocalizarBase> forma;
    {
        TvrnEsperaSQL espera;
        forma = FClaseFormaLocalizar(AOwner);
    }
    return forma ? forma->Localizar(ElemId) : mrCancel;
}

void TvrnDataObject::Localizar(const void* AOwner, TvrnDADataset* DataSet) {
    if (!PFormaCaptura || !FClaseFormaCaptura)
        return;
    if (!DataSet)
        throw EVrnError("Error en objeto de datos: DataSet para localizar no asignado.");
    if (!DataSet->Transaction())
        throw EVrnError("Error en objeto de datos: DataSet.Transaction para localizar no asignado.");
    if (Trim(FQryLocalizar).empty())
        throw EVrnError("Error en objeto de datos: FQryLocalizar para localizar no asignado.");
    // Set before the right is asked for: the event queued for locating is incomplete, and is
    // filled from this dataset once it has been opened on the found element.
    FDataSetElemento = DataSet;
    int id = 0;
    if (LocalizarId(AOwner, id) != mrOk) {
        NotificaFinCaptura(false);
        return;
    }
    TvrnDATransaction* tr = DataSet->Transaction();
    if (!tr->Active())
        tr->StartTransaction();
    // Runs on every exit from here on, errors included, and so after the events have been
    // completed from the dataset, which reads through this transaction.
    const TvrnAlSalir confirma([tr] {
        try {
            if (tr->Active())
                tr->Commit();
        } catch (...) {
            // Only read here: a failed commit loses nothing.
        }
    });
    try {
        DataSet->Close();
        DataSet->SetSelectSQL({FQryLocalizar});
        // FQryLocalizar must take the element's id as its first parameter.
        DataSet->Params().Items(0)->SetAsInteger(id);
        DataSet->Open();
    } catch (const std::exception&) {
        MensajeErrorDlg(AOwner, "Error al abrir DataSet para localizar el elemento.");
        NotificaFinCaptura(false);
        return;
    }
    if (DataSet->IsEmpty()) {
        const bool fem = FNaturaleza == onFemenino;
        MensajeErrorDlg(AOwner, std::string(fem ? "La " : "El ") + NombreElemento(osMinuscula, ocSingular) +
                                    " acaba de ser eliminad" + (fem ? "a" : "o") + " por otro usuario.");
        NotificaFinCaptura(false);
        return;
    }
    TvrnFormaCapturaBase* forma = *PFormaCaptura;
    if (forma) {
        forma->SetDataObjectFuente(this);
        forma->MuestraVentana();
        forma->ShowEdit(nullptr, DataSet, false, false, true);
    } else {
        forma = CreaFormaCaptura();
        *PFormaCaptura = forma;
        if (!forma)
            return;
        forma->SetDataObjectFuente(this);
        forma->ShowEdit(nullptr, DataSet, false, false, false);
    }
    // The dataset is open on the element by now, so the authorisations handed over can be
    // completed before they are written.
    forma->TransferirEventos(this, forma->DataObject());
    if (forma->DataObject())
        forma->DataObject()->NotificaFinCaptura(true);
}

void TvrnDataObject::Propiedades(const void* AOwner, TvrnDADataset* ADataSet) {
    if (!FClaseFormaPropiedades)
        return;
    std::unique_ptr<IvrnFormaPropiedades> forma;
    {
        TvrnEsperaSQL espera;
        forma = FClaseFormaPropiedades(AOwner);
    }
    // The title joins the article to the name, as in "Propiedades de la " or "Propiedades del "
    // followed by the singular.
    if (forma)
        forma->ShowPropiedades(ADataSet, "Propiedades " + DelElemento(ocSingular), FNombreTabla, FCampoNombre,
                               FQryProps, FQryFormatos, FIcono);
}

void TvrnDataObject::AltaAutom(const void* AOwner, TvrnElementoCat* AElementoCat, TvrnFormaCapturaBase* FormaDuena) {
    if (!PFormaCaptura || !FClaseFormaCaptura)
        return;
    FAutorizadoPor.clear();
    // Marks where this call's events begin, so that giving up below writes only its own
    // authorisation.
    const std::size_t previos = EventosPendientes();
    if (!DerechoAutorizado(AOwner, ooNuevo))
        return;
    // Nothing is created: the authorisation is written now, naming no element, rather than left
    // for the next capture to complete from its own record.
    if (FormaDuena && AElementoCat) {
        // The owner form may refuse to close. If it is still visible, the new element is abandoned
        // before the shared form is touched.
        FormaDuena->CierraVentana();
        if (FormaDuena->VentanaVisible()) {
            EscribeAutorizacionesDesde(previos, false, nullptr);
            return;
        }
    }
    TvrnFormaCapturaBase* forma = *PFormaCaptura;
    if (forma) {
        forma->MuestraVentana();
    } else {
        forma = CreaFormaCaptura();
        *PFormaCaptura = forma;
        if (!forma) {
            EscribeAutorizacionesDesde(previos, false, nullptr);
            return;
        }
    }
    forma->AutorizadoPor = FAutorizadoPor;
    forma->SetDataObjectFuente(this);
    forma->ShowAltaAutom(AElementoCat);
    // The events are only handed over, not written: they wait in the form's data object for the
    // end of the capture.
    forma->TransferirEventos(this, forma->DataObject());
}

} // namespace vrn
