#pragma once
// The controller of one kind of catalogue element or document on the desktop: which screens serve
// the kind, which security key guards each action, the gender of the element's name, and the table
// and statements that describe one element. It checks the signed-in user's right before each
// action (ChecadorSeguridadVrn.h) and, when another user authorised it, queues the authorisation
// for the authorisation log together with the data that identify the element.
//
// No widget here: the screens are reached through their bases (FormasDataObjectVrn.h), created by
// the factories the application sets, and the viewer through IvrnVisorDatos.
#include "FormasDataObjectVrn.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vrn {

class TvrnDADatabase;
class TvrnDATransaction;
class TvrnEventoBitacora;
class TvrnParametrosCaptura;
class TvrnPersistorAutorizacionesBitacora;
class TvrnPersistorEventosBitacora;

enum TDatObjNaturaleza { onMasculino, onFemenino };
enum TDatObjCardinality { ocSingular, ocPlural };
enum TDatObjCase { osMinuscula, osMayuscula };
enum TDatObjOption {
    ooNuevo,
    ooAplicar,
    ooCancelar,
    ooImportar,
    ooExportar,
    ooEliminarHis,
    ooImprimir,
    ooVistaActual,
    ooPeriodoVista,
    ooAbrir,
    ooModificar,
    ooEliminar,
    ooReimprimir,
    ooLocalizar,
    ooEnviarEmail,
    ooPersonalizarVista
};
// A set of actions: bit n stands for the action of ordinal n.
using TDatObjOptions = std::uint16_t;
constexpr TDatObjOptions Opcion(TDatObjOption o) { return static_cast<TDatObjOptions>(1u << o); }

// The screens, made on demand with the owner given (nullptr: the application).
using TClaseFormaCaptura = std::function<TvrnFormaCapturaBase*(const void* AOwner)>;
using TClaseFormaImpresion = std::function<std::unique_ptr<TvrnFormaImpresionBase>(const void* AOwner)>;
using TClaseFormaProceso = std::function<std::unique_ptr<TvrnFormaProcesoBase>(const void* AOwner)>;
using TClaseFormaLocalizar = std::function<std::unique_ptr<TvrnFormaLocalizarBase>(const void* AOwner)>;
using TClaseFormaPropiedades = std::function<std::unique_ptr<IvrnFormaPropiedades>(const void* AOwner)>;
// The application's variable that holds the kind's one capture form; the application owns the form.
using PtrVarFormaCaptura = TvrnFormaCapturaBase**;

// The open company database the data objects write their authorisation log to; the desktop
// application sets it at sign-in. Not owned.
extern TvrnDADatabase* BaseDatosActualDataObjects;

class TvrnDataObject {
public:
    TvrnDataObject();
    virtual ~TvrnDataObject();
    TvrnDataObject(const TvrnDataObject&) = delete;
    TvrnDataObject& operator=(const TvrnDataObject&) = delete;

    // -- configuration --------------------------------------------------------------------------
    void SetFormaCaptura(TClaseFormaCaptura TipoForma, PtrVarFormaCaptura PtrForma);
    void SetFormaImpresion(TClaseFormaImpresion TipoForma) { FClaseFormaImpresion = std::move(TipoForma); }
    void SetFormaExportacion(TClaseFormaProceso TipoForma) { FClaseFormaProcesoExportar = std::move(TipoForma); }
    void SetFormaImportacion(TClaseFormaProceso TipoForma) { FClaseFormaProcesoImportar = std::move(TipoForma); }
    void SetFormaProceso(TClaseFormaProceso TipoForma) { FClaseFormaProceso = std::move(TipoForma); }
    void SetFormaPropiedades(TClaseFormaPropiedades TipoForma) { FClaseFormaPropiedades = std::move(TipoForma); }
    void SetFormaLocalizar(TClaseFormaLocalizar TipoForma) { FClaseFormaLocalizar = std::move(TipoForma); }
    void SetDatosSeguridad(const std::string& ADerechoNuevo, const std::string& ADerechoAbrir,
                           const std::string& ADerechoModificar, const std::string& ADerechoEliminar,
                           const std::string& ADerechoImportar, const std::string& ADerechoExportar,
                           const std::string& ADerechoImprimir, const std::string& ADescripObjSeguridad,
                           const std::string& ADerechoAplicar);
    void SetSeguridadLocalizar(const std::string& ADerechoLocalizar) { FDerechoLocalizar = ADerechoLocalizar; }
    void SetOptions(TDatObjOptions Value) { FOptions = Value; }

    TDatObjNaturaleza Naturaleza() const { return FNaturaleza; }
    void SetNaturaleza(TDatObjNaturaleza value) { FNaturaleza = value; }
    TDatObjOptions Options() const { return FOptions; }
    const std::string& DerechoNuevo() const { return FDerechoNuevo; }
    const std::string& DerechoAbrir() const { return FDerechoAbrir; }
    const std::string& DerechoModificar() const { return FDerechoModificar; }
    const std::string& DerechoEliminar() const { return FDerechoEliminar; }
    const std::string& DerechoImportar() const { return FDerechoImportar; }
    const std::string& DerechoExportar() const { return FDerechoExportar; }
    const std::string& DerechoAplicar() const { return FDerechoAplicar; }
    const std::string& DerechoImprimir() const { return FDerechoImprimir; }
    const std::string& DerechoLocalizar() const { return FDerechoLocalizar; }
    const std::string& DescripObjSeguridad() const { return FDescripObjSeguridad; }
    const std::string& NombreTabla() const { return FNombreTabla; }
    const std::string& AutorizadoPor() const { return FAutorizadoPor; }
    void SetAutorizadoPor(const std::string& value) { FAutorizadoPor = value; }
    TvrnDADataset* DataSetElemento() const { return FDataSetElemento; }
    void SetDataSetElemento(TvrnDADataset* value) { FDataSetElemento = value; }
    TvrnPersistorAutorizacionesBitacora* PersistorAutorizacionesBitacora() const { return FPersistor.get(); }
    // The database of the authorisation log; BaseDatosActualDataObjects when none is set.
    TvrnDADatabase* BaseDatos() const;
    void SetBaseDatos(TvrnDADatabase* value) { FBaseDatos = value; }

    // -- actions ----------------------------------------------------------------------------------
    virtual void Abrir(const void* AOwner, IvrnVisorDatos* AVisor, TvrnDADataset* DataSetVisor, bool EsNuevo,
                       bool Sincronizar);
    virtual void Eliminar(IvrnVisorDatos* AVisor);
    virtual void Imprimir(const void* AOwner, IvrnVisorDatos* AVisor, int AId);
    virtual void Exportar(IvrnVisorDatos* AVisor);
    virtual void Importar(IvrnVisorDatos* AVisor, const std::string& aArchivoFuente);
    // Another user's authorisation is written when the process ends, however it ends: without a
    // viewer it names the element AId names (none for 0), never whatever element is current.
    virtual void Aplicar(const void* AOwner, IvrnVisorDatos* AVisor, int AId);
    virtual int LocalizarId(const void* AOwner, int& ElemId);
    virtual void Localizar(const void* AOwner, TvrnDADataset* DataSet);
    virtual void Propiedades(const void* AOwner, TvrnDADataset* ADataSet);
    // The element's noun, singular or plural, starting lower- or upper-case.
    virtual std::string NombreElemento(TDatObjCase IniciarCon, TDatObjCardinality Cardinalidad) = 0;
    virtual bool DerechoAutorizado(const void* AOwner, TDatObjOption Accion);
    // FormaDuena: the capture form asking, when it is one (it is closed first, and the creation
    // stops when it refuses to close; an authorisation for it is then written at once, marked as
    // not carried out and naming no element).
    virtual void AltaAutom(const void* AOwner, TvrnElementoCat* AElementoCat,
                           TvrnFormaCapturaBase* FormaDuena = nullptr);

    // -- phrases ------------------------------------------------------------------------------------
    std::string DelElemento(TDatObjCardinality Cardinalidad);
    std::string LosNElementos(TDatObjCase IniciarCon, int NValue);

    // -- the capture form ---------------------------------------------------------------------------
    bool FormaCapturaAbierta() const;
    // The variable of the capture form, the form made first when the variable is empty; nullptr
    // when no variable is registered.
    PtrVarFormaCaptura GetFormaCaptura();

    // -- rights and the authorisation log ------------------------------------------------------------
    bool ChecaPermisoAutorizado(const void* AOwner, const std::string& ClaveDerecho, const std::string& DescripObjeto,
                                bool& AutorizadoPorOtro, bool AEventoIncompleto, bool AIgnorarDatosUnicos);
    // The identifying values of the element current in ADataset, by the columns CampoNombre names.
    bool getDatosUnicos(TvrnDADataset* ADataset, TvrnParametrosCaptura& InfoExtra);
    void GuardaEventoAutorizacion(const std::string& ADescCorta, bool AIncompleto, bool AIgnorarDatosUnicos);
    void CompletarEvento(TvrnPersistorEventosBitacora& Sender, TvrnEventoBitacora& Evento, bool& Guardar);
    // Writes the pending authorisations. An action that was not carried out (GuardarCambios false)
    // still writes them, marked so: an authorisation granted is never dropped unrecorded.
    void NotificaFinCaptura(bool GuardarCambios);
    void AgregaInfoPartida(const std::string& ANombre, const std::string& AValor);
    int ExisteEvento(const std::string& ADesc) const;
    void InicializaBitacora();

protected:
    virtual void ReiniciaDerechos();

    TClaseFormaCaptura FClaseFormaCaptura;
    PtrVarFormaCaptura PFormaCaptura = nullptr;
    TClaseFormaImpresion FClaseFormaImpresion;
    TClaseFormaProceso FClaseFormaProcesoExportar;
    TClaseFormaProceso FClaseFormaProcesoImportar;
    TClaseFormaProceso FClaseFormaProceso;
    TClaseFormaPropiedades FClaseFormaPropiedades;
    TClaseFormaLocalizar FClaseFormaLocalizar;
    TvrnFormaImpresionBase* FFormaImpresion = nullptr;
    std::string FNombreTabla;
    std::string FCampoNombre;
    int FIcono = -1;
    std::string FQryProps;
    std::string FQryFormatos;
    std::string FQryLocalizar;
    std::string FDerechoPersonalizarVista;

private:
    enum {
        kNuevo,
        kAbrir,
        kModificar,
        kEliminar,
        kImportar,
        kExportar,
        kImprimir,
        kAplicar,
        kLocalizar,
        kPersonalizarVista,
        kNumDerechos
    };
    bool Verifica(const void* AOwner, const std::string& ClaveDerecho, bool& AutorizadoPorOtro,
                  const std::string& DescripObjeto);
    bool ChecaDerecho(const void* AOwner, const std::string& ClaveDerecho, bool& Habilitado, bool AIgnorarDatosUnicos);
    // How many authorisations wait in the queue.
    std::size_t EventosPendientes() const;
    // Writes at once the authorisations queued from position `Desde` on (the ones the action in
    // hand was granted), completed from `Elemento` (nullptr: there is no element to name);
    // `Realizada` false marks them "Acción realizada=No". Whatever was queued before, for a
    // capture still under way, stays queued as it was.
    void EscribeAutorizacionesDesde(std::size_t Desde, bool Realizada, TvrnDADataset* Elemento);
    // For an action started without a viewer on the element `AId` names: a one-row data set
    // whose only column is the table's key holding AId, read on `Tr`, so that the element's
    // unique data are read as from a viewer's row. Nothing when AId is 0 or the table has no key
    // of one column.
    std::unique_ptr<TvrnDADataset> ElementoPorId(int AId, TvrnDATransaction& Tr);
    std::string DescripcionAutorizacion(const std::string& Accion, const std::string& Objeto) const;
    TvrnFormaCapturaBase* CreaFormaCaptura();
    void AbreFormaCaptura(IvrnVisorDatos* AVisor, TvrnDADataset* DataSet, bool EsNuevo, bool Sincronizar);

    TDatObjNaturaleza FNaturaleza = onMasculino;
    TDatObjOptions FOptions = 0;
    std::string FDerechoNuevo, FDerechoAbrir, FDerechoModificar, FDerechoEliminar, FDerechoImportar, FDerechoExportar,
        FDerechoImprimir, FDerechoAplicar, FDerechoLocalizar;
    std::string FDescripObjSeguridad;
    bool FHabilitado[kNumDerechos] = {};
    std::string FAutorizadoPor;
    std::unique_ptr<TvrnPersistorAutorizacionesBitacora> FPersistor;
    TvrnDADataset* FDataSetElemento = nullptr;
    TvrnDADatabase* FBaseDatos = nullptr;
    std::string FUsuario;
};

} // namespace vrn
