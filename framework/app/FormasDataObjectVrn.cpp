/*
 * Supplies the default behaviour of the capture, print, process and search forms, and moves
 * pending log events between data objects. A default either shows an error dialog and carries on,
 * throws, or returns a fixed answer, depending on the operation. Setting a form's data object also
 * hands over the events gathered by its source object and ties the target to the form's local
 * dataset.
 */
#include "FormasDataObjectVrn.h"

#include "DAIBCDataSet.h"
#include "DataObjectVrn.h"
#include "DialogsSp.h"
#include "IBDataSetVrn.h"
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

namespace vrn {

namespace {

// Raised by the operations a screen must provide and the base cannot stand in for.
[[noreturn]] void RaiseMetodoDescendiente() {
    throw EVrnError("Este metodo se debe implementar en la forma descendiente.");
}

} // namespace

// Only informs: control returns to the caller once the dialog is done, so each method using it
// still has to produce its own result.
void MensajeMetodoDescendiente() {
    MensajeErrorDlg(nullptr, "Este método debe ser implementado en la forma descendiente!!");
}

TvrnFormaCapturaBase::~TvrnFormaCapturaBase() = default;

void TvrnFormaCapturaBase::ShowEdit(IvrnVisorDatos*, TvrnDADataset*, bool, bool, bool) { MensajeMetodoDescendiente(); }
void TvrnFormaCapturaBase::ShowAltaAutom(int, const std::string&) { MensajeMetodoDescendiente(); }
void TvrnFormaCapturaBase::ShowAltaAutom(const std::string&, const std::string&) { MensajeMetodoDescendiente(); }
void TvrnFormaCapturaBase::ShowAltaAutom(TvrnElementoCat*) {
    // This one text has always carried a grave accent; screens and tests know it so.
    MensajeErrorDlg(nullptr, "Este mètodo debe ser implementado en la forma descendiente!!");
}
// These answer false silently, with neither dialog nor exception, unlike the ShowAltaAutom
// overloads.
bool TvrnFormaCapturaBase::AltaAutom(int, const std::string&) { return false; }
bool TvrnFormaCapturaBase::AltaAutom(const std::string&, const std::string&) { return false; }
bool TvrnFormaCapturaBase::AltaAutom(TvrnElementoCat*) { return false; }
// Throws instead of returning false, so a caller cannot mistake a missing implementation for an
// operation that was refused.
bool TvrnFormaCapturaBase::DeleteSel(IvrnVisorDatos*, TvrnDataObject*, bool) { RaiseMetodoDescendiente(); }
bool TvrnFormaCapturaBase::CancelaSel(IvrnVisorDatos*, TvrnDataObject*, bool) { RaiseMetodoDescendiente(); }
bool TvrnFormaCapturaBase::ModificaDocto(const void*) { RaiseMetodoDescendiente(); }
bool TvrnFormaCapturaBase::CancelaDocto(const void*) { RaiseMetodoDescendiente(); }
bool TvrnFormaCapturaBase::CopiaDocto() { RaiseMetodoDescendiente(); }
// The validations approve by default, so a form has to replace only those for which it has rules.
bool TvrnFormaCapturaBase::ValidarNuevo(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarModificacion() { return true; }
bool TvrnFormaCapturaBase::ValidarEliminacion(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarCancelacion(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarSegNuevo(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarSegModificacion() { return true; }
bool TvrnFormaCapturaBase::ValidarSegEliminacion(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarSegCancelacion(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarSegCancelarNuevo(const void*) { return true; }
bool TvrnFormaCapturaBase::ValidarDatos(bool) { return true; }

void TvrnFormaCapturaBase::SetDataObject(TvrnDataObject* ADataObject) {
    FDataObject = ADataObject;
    // The object is assigned even when null; the transfer then does nothing. Without a source
    // object it also returns early, and the new object's dataset is not set here.
    TransferirEventos(FDataObjectFuente, ADataObject);
}

void TvrnFormaCapturaBase::TransferirEventos(TvrnDataObject* Fuente, TvrnDataObject* Destino) {
    if (!Fuente || !Destino)
        return;
    // With one object in both roles, the clones would join the very list that is emptied
    // afterwards and all events would be lost.
    if (Fuente != Destino) {
        // Both logs are initialized before their persistors are dereferenced below.
        Fuente->InicializaBitacora();
        Destino->InicializaBitacora();
        TvrnPersistorAutorizacionesBitacora& origen = *Fuente->PersistorAutorizacionesBitacora();
        TvrnPersistorAutorizacionesBitacora& destino = *Destino->PersistorAutorizacionesBitacora();
        // All events are cloned in order before the first is removed, so an exception while
        // copying leaves the source list complete.
        const int n = static_cast<int>(origen.ListaEventos().size());
        for (int i = 0; i < n; ++i)
            destino.AddEvent(origen.CloneEvento(i));
        while (!origen.ListaEventos().empty())
            origen.EliminaEvento(0);
    }
    // Incomplete events are completed from the form's own record when they are written.
    Destino->SetDataSetElemento(FDataSetLocal);
}

void TvrnFormaCapturaBase::AsignaAutorizadoPor(const std::string& CampoAutorizadoPor) {
    if (!FDataSetLocal)
        return;
    // A form without a dataset, or a dataset without this field, is passed over silently.
    TField* campo = FDataSetLocal->FindField(CampoAutorizadoPor);
    if (!campo)
        return;
    // No authorizing user is stored as a null field rather than as an empty text.
    if (AutorizadoPor.empty())
        campo->Clear();
    else
        campo->SetAsString(AutorizadoPor);
}

// Looks at the text line by line and lets the first usable FROM line decide; later ones, such as
// those of a subquery or union, are not examined.
bool TvrnFormaCapturaBase::EsTablaQuery(const std::vector<std::string>& SQL, const std::string& NomTabla) {
    for (std::size_t i = 0; i < SQL.size(); ++i) {
        std::string linea = UpperCase(SQL[i]);
        // A line that also holds IIF is skipped, so a FROM beside a conditional expression does
        // not decide the answer.
        if (linea.find("FROM") == std::string::npos || linea.find("IIF") != std::string::npos)
            continue;
        // With FROM alone on its line the table is expected on the next: "SELECT *", "FROM",
        // "Clientes C" matches "clientes". A FROM that ends the query gives false.
        if (linea == "FROM") {
            if (i + 1 >= SQL.size())
                return false;
            linea = UpperCase(SQL[i + 1]);
        }
        // A plain substring test without regard to case, so a longer table name containing
        // NomTabla matches too.
        return linea.find(UpperCase(NomTabla)) != std::string::npos;
    }
    return false;
}

int TvrnFormaImpresionBase::ShowReporte(IvrnVisorDatos*, int) {
    MensajeMetodoDescendiente();
    // The caller receives mrOk even though no report was shown; the process and search forms
    // answer the same way.
    return mrOk;
}

int TvrnFormaProcesoBase::ShowProceso(IvrnVisorDatos*) {
    MensajeMetodoDescendiente();
    return mrOk;
}

int TvrnFormaProcesoBase::ShowProcesoId(int) {
    MensajeMetodoDescendiente();
    return mrOk;
}

// The reference argument is left as the caller set it, so mrOk from here does not mean that a
// record was found.
int TvrnFormaLocalizarBase::Localizar(int&) {
    MensajeMetodoDescendiente();
    return mrOk;
}

} // namespace vrn
