#pragma once
// The bases of the screens a data object opens: the capture form (one element), the print form,
// the process form (export, import, apply) and the find form. They fix the operations the data
// object calls and the state those calls hand over; an application derives its screens from them.
// Every operation a screen must provide tells the user so or raises in the base; none does real
// work there.
//
// These bases hold no widget: the desktop's forms (framework/ui/FormasDataObjectQt.h) add the
// window, and the data object reaches the window only through the few operations below.
#include <string>
#include <vector>

namespace vrn {

class TvrnDADataset;
class TvrnDataObject;
class TvrnElementoCat;
class TvrnIBDataSet;

// What a data object needs of the viewer (the list screen) an action starts from: its data set,
// how many rows are selected, and the form it sits in (the owner of the messages).
class IvrnVisorDatos {
public:
    virtual ~IvrnVisorDatos() = default;
    virtual TvrnDADataset* DataSet() const = 0;
    virtual int NumSeleccionados() const = 0;
    virtual const void* FormaPadre() const = 0;
};

// The window operations the data object uses on a form.
class IvrnVentanaForma {
public:
    virtual ~IvrnVentanaForma() = default;
    // Shows it, a minimised one restored to normal.
    virtual void MuestraVentana() {}
    virtual bool VentanaVisible() const { return false; }
    // Asks the window to close; it may refuse (then it stays visible).
    virtual void CierraVentana() {}
};

// "Este método debe ser implementado en la forma descendiente!!", shown with no owner.
void MensajeMetodoDescendiente();

class TvrnFormaCapturaBase : public IvrnVentanaForma {
public:
    TvrnFormaCapturaBase() = default;
    ~TvrnFormaCapturaBase() override;
    TvrnFormaCapturaBase(const TvrnFormaCapturaBase&) = delete;
    TvrnFormaCapturaBase& operator=(const TvrnFormaCapturaBase&) = delete;

    virtual void ShowEdit(IvrnVisorDatos* AVisor, TvrnDADataset* DataSetVisor, bool EsNuevo, bool Sincronizar,
                          bool Continuar);
    virtual void ShowAltaAutom(int IdFuente, const std::string& Info);
    virtual void ShowAltaAutom(const std::string& AInfoXml, const std::string& Info);
    virtual void ShowAltaAutom(TvrnElementoCat* AElementoCat);
    virtual bool AltaAutom(int IdFuente, const std::string& Info);
    virtual bool AltaAutom(const std::string& AInfoXml, const std::string& Info);
    virtual bool AltaAutom(TvrnElementoCat* AElementoCat);
    // Delete or cancel the viewer's selected rows on behalf of ADataObject; AGuardarEvento: the
    // action was authorised by another user and goes to ADataObject's log. A screen must provide
    // them: the base raises.
    virtual bool DeleteSel(IvrnVisorDatos* AVisor, TvrnDataObject* ADataObject, bool AGuardarEvento);
    virtual bool CancelaSel(IvrnVisorDatos* AVisor, TvrnDataObject* ADataObject, bool AGuardarEvento);
    virtual bool ModificaDocto(const void* AOwner);
    virtual bool CancelaDocto(const void* AOwner);
    virtual bool CopiaDocto();
    virtual bool ValidarNuevo(const void* AOwner);
    virtual bool ValidarModificacion();
    virtual bool ValidarEliminacion(const void* AOwner);
    virtual bool ValidarCancelacion(const void* AOwner);
    virtual bool ValidarSegNuevo(const void* AOwner);
    virtual bool ValidarSegModificacion();
    virtual bool ValidarSegEliminacion(const void* AOwner);
    virtual bool ValidarSegCancelacion(const void* AOwner);
    virtual bool ValidarSegCancelarNuevo(const void* AOwner);
    virtual bool ValidarDatos(bool GenerandoMaestroId);

    IvrnVisorDatos* Visor() const { return FVisor; }
    const std::string& NombreVisor() const { return FNombreVisor; }
    TvrnDADataset* DataSetVisor() const { return FDataSetVisor; }
    TvrnIBDataSet* DataSetLocal() const { return FDataSetLocal; }
    void SetDataSetLocal(TvrnIBDataSet* value) { FDataSetLocal = value; }
    bool UsarDataSetVisor() const { return FUsarDataSetVisor; }
    void SetUsarDataSetVisor(bool value) { FUsarDataSetVisor = value; }
    bool HuboCambios() const { return FHuboCambios; }
    void SetHuboCambios(bool value) { FHuboCambios = value; }
    TvrnDataObject* DataObject() const { return FDataObject; }
    TvrnDataObject* DataObjectFuente() const { return FDataObjectFuente; }

    // The form's own data object; it takes over the pending authorisations of the one that
    // opened the form.
    void SetDataObject(TvrnDataObject* ADataObject);
    void SetDataObjectFuente(TvrnDataObject* ADataObject) { FDataObjectFuente = ADataObject; }
    // Moves the pending authorisation events of DataObjectFuente to DataObject (nothing when
    // either argument is missing) and points DataObject's element data set at the form's record.
    void TransferirEventos(TvrnDataObject* Fuente, TvrnDataObject* Destino);
    // The form's record field of that name receives AutorizadoPor (null when empty); nothing when
    // there is no such field.
    void AsignaAutorizadoPor(const std::string& CampoAutorizadoPor);
    // Whether the statement's FROM line names the table (a substring test).
    static bool EsTablaQuery(const std::vector<std::string>& SQL, const std::string& NomTabla);

    bool InicioCaptura = false;
    void* SkipCtrl = nullptr;
    std::string SkipText;
    int IdActual = 0;
    // Who authorised the action that opened the form (set by the data object).
    std::string AutorizadoPor;

protected:
    IvrnVisorDatos* FVisor = nullptr;
    std::string FNombreVisor;
    TvrnDADataset* FDataSetVisor = nullptr;
    TvrnIBDataSet* FDataSetLocal = nullptr;
    bool FSincronizar = false;
    bool FUsarDataSetVisor = false;
    bool FHuboCambios = false;
    TvrnDataObject* FDataObject = nullptr;
    TvrnDataObject* FDataObjectFuente = nullptr;
    bool FEnCerrarContinuar = false;
};

class TvrnFormaImpresionBase : public IvrnVentanaForma {
public:
    ~TvrnFormaImpresionBase() override = default;
    // The base tells the user a screen must provide it and answers 1.
    virtual int ShowReporte(IvrnVisorDatos* AVisor, int AId);

    bool EsCreditoCxp = false;
    bool EsMovtoBa = false;
    bool EsPagoNo = false;
    std::string ModFact;
    std::string TipoConcepto;
    std::string TipoDocto;
    bool EnviarEmailDespuesDeImprimir = false;
    bool CertificarDocto = false;
};

class TvrnFormaProcesoBase : public IvrnVentanaForma {
public:
    ~TvrnFormaProcesoBase() override = default;
    virtual int ShowProceso(IvrnVisorDatos* AVisor);
    virtual int ShowProcesoId(int AId);

    bool EsPagoXLib = false;
    // Who authorised the process (set by the data object).
    std::string AutorizadoPor;
    // The source file of an import.
    std::string ArchivoFuente;
};

class TvrnFormaLocalizarBase : public IvrnVentanaForma {
public:
    ~TvrnFormaLocalizarBase() override = default;
    // 1 with ElemId set to the chosen element, another result when the user gives up.
    virtual int Localizar(int& ElemId);
};

// The properties dialog as the data object opens it (PropiedadesFrm.h on the desktop).
class IvrnFormaPropiedades {
public:
    virtual ~IvrnFormaPropiedades() = default;
    virtual int ShowPropiedades(TvrnDADataset* DataSet, const std::string& Titulo, const std::string& NombreTabla,
                                const std::string& CampoNombre, const std::string& QryProps,
                                const std::string& QryFormatos, int Icono) = 0;
};

} // namespace vrn
