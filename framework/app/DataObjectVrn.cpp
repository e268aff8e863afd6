#include "DataObjectVrn.h"

#include "ChecadorSeguridadVrn.h"
#include "CursorEsperaVrn.h"
#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "DialogsSp.h"
#include "EventoBitacoraVrn.h"
#include "IBDataSetVrn.h"
#include "ParametrosCapturaVrn.h"
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <memory>

namespace vrn {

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

TvrnChecadorSeguridad& Checador() {
    if (!ChecadorSeguridad)
        throw EVrnError("No se ha establecido el verificador de seguridad de la aplicación.");
    return *ChecadorSeguridad;
}

} // namespace

TvrnDataObject::TvrnDataObject() = default;
TvrnDataObject::~TvrnDataObject() = default;

TvrnDADatabase* TvrnDataObject::BaseDatos() const { return FBaseDatos ? FBaseDatos : BaseDatosActualDataObjects; }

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
    return VerificaDerecho(Checador(), AOwner, ClaveDerecho, AutorizadoPorOtro, DescripObjeto);
}

std::string TvrnDataObject::DescripcionAutorizacion(const std::string& Accion, const std::string& Objeto) const {
    return Entrecomillado(Accion) + " sobre " + Entrecomillado(Objeto);
}

bool TvrnDataObject::ChecaDerecho(const void* AOwner, const std::string& ClaveDerecho, bool& Habilitado,
                                  bool AIgnorarDatosUnicos) {
    if (UsuarioActual != FUsuario) {
        ReiniciaDerechos();
        FUsuario = UsuarioActual;
    }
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
        const bool incompleto =
            ClaveDerecho == FDerechoNuevo || ClaveDerecho == FDerechoLocalizar || ClaveDerecho == FDerechoAbrir;
        GuardaEventoAutorizacion(DescripcionAutorizacion(checador.NombreDerecho, FDescripObjSeguridad), incompleto,
                                 AIgnorarDatosUnicos);
    }
    return true;
}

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
    const TvrnParametrosCaptura& propios = Evento.InfoExtra();
    for (int i = 0; i < propios.Count(); ++i)
        datos.SetParamValue(propios.GetParamName(i), propios.GetParamValue(i));
    Evento.SetInfoExtraText(datos.GetParamsText());
    Evento.SetInfoCompleta(true);
}

void TvrnDataObject::NotificaFinCaptura(bool GuardarCambios) {
    if (!FPersistor)
        return;
    if (!GuardarCambios)
        // The action did not go through, but the authorisation was granted all the same.
        for (const auto& e : FPersistor->ListaEventos())
            e->SetParamDescLarga("Acción realizada", "No");
    FPersistor->Flush(true);
}

void TvrnDataObject::AgregaInfoPartida(const std::string& ANombre, const std::string& AValor) {
    if (FPersistor && !FPersistor->ListaEventos().empty())
        FPersistor->UltimoEvento().SetParamDescLarga(ANombre, AValor);
}

int TvrnDataObject::ExisteEvento(const std::string& ADesc) const {
    return FPersistor ? FPersistor->ExisteEvento(ADesc) : -1;
}

bool TvrnDataObject::getDatosUnicos(TvrnDADataset* ADataset, TvrnParametrosCaptura& InfoExtra) {
    if (!ADataset || ADataset->IsEmpty())
        return false;
    auto ds = std::make_unique<TvrnIBDataSet>();
    ds->SetDatabase(ADataset->Database());
    ds->SetTransaction(ADataset->Transaction());
    std::vector<std::string> nombres;
    SplitToList(FCampoNombre, ";", nombres);
    const std::string llave = LlaveDatosUnicos(ADataset->Fields(0)->FieldName());
    if (nombres.size() == 1 && FQryProps.empty())
        ds->SetSelectSQL(
            {"SELECT " + llave + ", " + FCampoNombre, "FROM " + FNombreTabla, "WHERE " + llave + "=:" + llave});
    else
        ds->SetSelectSQL(SplitTextLines(FQryProps));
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
    const std::string frase =
        NValue > 1 ? (fem ? "las " : "los ") + std::to_string(NValue) + " " + NombreElemento(osMinuscula, ocPlural)
                   : (fem ? "la " : "el ") + NombreElemento(osMinuscula, ocSingular);
    return IniciarCon == osMayuscula ? PrimeraMayuscula(frase) : frase;
}

// -- the capture form -----------------------------------------------------------------------------

TvrnFormaCapturaBase* TvrnDataObject::CreaFormaCaptura() {
    if (!FClaseFormaCaptura)
        return nullptr;
    TvrnEsperaSQL espera;
    return FClaseFormaCaptura(nullptr);
}

bool TvrnDataObject::FormaCapturaAbierta() const {
    return PFormaCaptura && *PFormaCaptura && (*PFormaCaptura)->VentanaVisible();
}

PtrVarFormaCaptura TvrnDataObject::GetFormaCaptura() {
    if (!PFormaCaptura)
        return nullptr;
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
        FAutorizadoPor.clear();
        if (!DerechoAutorizado(AOwner, ooNuevo))
            return;
    } else if (!DerechoAutorizado(AOwner, ooAbrir)) {
        return;
    }
    TvrnFormaCapturaBase* forma = *PFormaCaptura;
    if (forma) {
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
    forma->TransferirEventos(this, forma->DataObject());
    if (!EsNuevo && forma->DataObject())
        forma->DataObject()->NotificaFinCaptura(true);
}

void TvrnDataObject::Eliminar(IvrnVisorDatos* AVisor) {
    if (!PFormaCaptura || !FClaseFormaCaptura || !AVisor)
        return;
    FDataSetElemento = AVisor->DataSet();
    bool porOtro = false;
    if (!Verifica(AVisor->FormaPadre(), FDerechoEliminar, porOtro, FDescripObjSeguridad))
        return;
    if (porOtro)
        FAutorizadoPor = Checador().Autorizador;
    const int n = AVisor->NumSeleccionados();
    const std::string pregunta = "¿Desea eliminar permanentemente " + LosNElementos(osMinuscula, n) + " seleccionad" +
                                 (FNaturaleza == onFemenino ? "a" : "o") + (n >= 2 ? "s" : "") + "?";
    if (ConfirmacionDlg(AVisor->FormaPadre(), pregunta, true) != mrYes)
        return;
    if (*PFormaCaptura)
        throw EVrnError("Error en objeto de datos: Forma de captura no debe existir");
    TvrnFormaCapturaBase* forma = CreaFormaCaptura();
    *PFormaCaptura = forma;
    if (!forma)
        return;
    // The fresh form serves this delete only.
    std::unique_ptr<TvrnFormaCapturaBase> propia(forma);
    struct Limpia {
        PtrVarFormaCaptura variable;
        ~Limpia() { *variable = nullptr; }
    } limpia{PFormaCaptura};
    forma->DeleteSel(AVisor, this, porOtro);
}

void TvrnDataObject::Imprimir(const void* AOwner, IvrnVisorDatos* AVisor, int) {
    if (!FClaseFormaImpresion)
        return;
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
    struct Limpia {
        TvrnFormaImpresionBase*& forma;
        ~Limpia() { forma = nullptr; }
    } limpia{FFormaImpresion};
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
    bool porOtro = false;
    if (!ChecaPermisoAutorizado(AOwner, FDerechoAplicar, FDescripObjSeguridad, porOtro, true, AVisor != nullptr))
        return;
    std::unique_ptr<TvrnFormaProcesoBase> forma;
    {
        TvrnEsperaSQL espera;
        forma = FClaseFormaProceso(AOwner);
    }
    if (!forma) {
        if (AVisor)
            NotificaFinCaptura(false);
        return;
    }
    forma->AutorizadoPor = FAutorizadoPor;
    if (AId != 0)
        forma->ShowProcesoId(AId);
    else
        forma->ShowProceso(AVisor);
    if (AVisor)
        NotificaFinCaptura(true);
}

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
    FDataSetElemento = DataSet;
    int id = 0;
    if (LocalizarId(AOwner, id) != mrOk) {
        NotificaFinCaptura(false);
        return;
    }
    TvrnDATransaction* tr = DataSet->Transaction();
    if (!tr->Active())
        tr->StartTransaction();
    struct Confirma {
        TvrnDATransaction* tr;
        ~Confirma() {
            try {
                if (tr->Active())
                    tr->Commit();
            } catch (...) {
                // Only read here: a failed commit loses nothing.
            }
        }
    } confirma{tr};
    try {
        DataSet->Close();
        DataSet->SetSelectSQL({FQryLocalizar});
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
    if (forma)
        forma->ShowPropiedades(ADataSet, "Propiedades " + DelElemento(ocSingular), FNombreTabla, FCampoNombre,
                               FQryProps, FQryFormatos, FIcono);
}

void TvrnDataObject::AltaAutom(const void* AOwner, TvrnElementoCat* AElementoCat, TvrnFormaCapturaBase* FormaDuena) {
    if (!PFormaCaptura || !FClaseFormaCaptura)
        return;
    FAutorizadoPor.clear();
    if (!DerechoAutorizado(AOwner, ooNuevo))
        return;
    if (FormaDuena && AElementoCat) {
        FormaDuena->CierraVentana();
        if (FormaDuena->VentanaVisible())
            return;
    }
    TvrnFormaCapturaBase* forma = *PFormaCaptura;
    if (forma) {
        forma->MuestraVentana();
    } else {
        forma = CreaFormaCaptura();
        *PFormaCaptura = forma;
        if (!forma)
            return;
    }
    forma->AutorizadoPor = FAutorizadoPor;
    forma->SetDataObjectFuente(this);
    forma->ShowAltaAutom(AElementoCat);
    forma->TransferirEventos(this, forma->DataObject());
}

} // namespace vrn
