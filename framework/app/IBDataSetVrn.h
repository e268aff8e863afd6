#pragma once
#include "DAIBCDataSet.h"
#include "IBDataSetFormatosVrn.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

class EIBCError;
class TvrnDAStoredProc;
class TvrnSemaforo;

// The direction handed to the skip procedure; its ordinal is the value the procedure receives.
enum TSkipDir { sdFirstRec, sdPriorRec, sdCurrRec, sdNextRec, sdLastRec };
// The grammatical gender of the element's name, for the articles of the messages.
enum TNaturalezaElem { neFemenino, neMasculino };
// One saved key: a record's key has at most five parts.
using TArrOfIds = std::array<TDAValue, 5>;

// Sender is the data set itself, except for BeforeEliminar when EliminaRegistroActual calls it:
// then it is that call's AOwner.
using TOnGuardarEvent = std::function<void(const void* Sender, bool EsAlta, bool& Error)>;
using TOnGuardarErrorEvent = std::function<void(const void* Sender)>;
using TOnEliminarEvent = std::function<void(const void* Sender, bool& Error)>;
using TOnRegistroLeidoEvent = std::function<void(const void* Sender, bool& Error)>;
using TIBDataSetNotifyEvent = std::function<void(const void* Sender)>;

// The record-editing data set of the desktop screens: one record of a catalogue or document at a
// time. Its SELECT has one parameter per key column (one to five), named like the key columns of
// its result; its first field is the record's id.
//
// Moving between records is the database's business: the skip procedure receives the direction
// (the TSkipDir ordinal) and the current key, and returns the key of the target record in the
// order of the SELECT's parameters, an empty or null first value when there is none. New records
// take their id from the first output of the id generator procedure. Saves and deletes run in the
// data set's own transaction, and every database error they meet becomes a Spanish message
// built from the element's name and gender (NombreElemento, NaturalezaElemento).
//
// The procedures, the base data set and the lock service are referenced, not owned: whoever owns
// them must keep them alive as long as this data set uses them, or unset them first. There is no
// form streaming: the owner sets the properties and then calls Loaded().
class TvrnIBDataSet : public TvrnDADataset {
public:
    explicit TvrnIBDataSet(void* AOwner = nullptr);
    ~TvrnIBDataSet() override;

    // -- settings ------------------------------------------------------------------------------
    // The id column and its table, for the id lookups. They are Firebird identifiers: a regular
    // one is used as it is, any other quoted.
    const std::string& NombreCampoId() const { return FNomCampoId; }
    void SetNombreCampoId(const std::string& value) { FNomCampoId = value; }
    const std::string& NombreTabla() const { return FNomTabla; }
    void SetNombreTabla(const std::string& value) { FNomTabla = value; }
    TvrnDAStoredProc* SkipStoredProc() const { return FSkipStoredProc; }
    void SetSkipStoredProc(TvrnDAStoredProc* value) { FSkipStoredProc = value; }
    TvrnDAStoredProc* GenIdStoredProc() const { return FGenIdStoredProc; }
    void SetGenIdStoredProc(TvrnDAStoredProc* value) { FGenIdStoredProc = value; }
    TNaturalezaElem NaturalezaElemento() const { return FNaturalezaElemento; }
    void SetNaturalezaElemento(TNaturalezaElem value);
    // 'o' for a masculine name, 'a' for a feminine one.
    char NatChar() const { return FNatChar; }
    const std::string& NombreElemento() const { return FNombreElemento; }
    void SetNombreElemento(const std::string& value) { FNombreElemento = value; }
    bool ConfirmaElim() const { return FConfirmaElim; }
    void SetConfirmaElim(bool value) { FConfirmaElim = value; }
    // Replaces the delete question when it is not blank.
    const std::string& MsgEliminar() const { return FMsgEliminar; }
    void SetMsgEliminar(const std::string& value) { FMsgEliminar = value; }
    // Off, a duplicate key reaches the caller of Guardar as the database error itself.
    bool AvisarDuplicado() const { return FAvisarDuplicado; }
    void SetAvisarDuplicado(bool value) { FAvisarDuplicado = value; }
    // A data set whose settings this one copies (now, and again in Loaded).
    TvrnIBDataSet* DataSetBase() const { return FDataSetBase; }
    void SetDataSetBase(TvrnIBDataSet* value);
    bool AutoOpen() const { return FAutoOpen; }
    void SetAutoOpen(bool value) { FAutoOpen = value; }
    // "FIELD=format" lines (IBDataSetFormatosVrn.h); attached to the fields each time the data set
    // opens.
    const std::vector<std::string>& Formatos() const { return FFormatos; }
    void SetFormatos(const std::vector<std::string>& value);
    // Document mode: a delete takes the application lock PrefijoSemaforo (or, with
    // CampoClaveSemaforo, the per-record lock of that field's integer value) from Semaforo.
    bool EsDocumento() const { return FEsDocumento; }
    void SetEsDocumento(bool value) { FEsDocumento = value; }
    TvrnSemaforo* Semaforo() const { return FSemaforo; }
    void SetSemaforo(TvrnSemaforo* value) { FSemaforo = value; }
    const std::string& PrefijoSemaforo() const { return FPrefijoSemaforo; }
    void SetPrefijoSemaforo(const std::string& value) { FPrefijoSemaforo = value; }
    const std::string& CampoClaveSemaforo() const { return FCampoClaveSemaforo; }
    void SetCampoClaveSemaforo(const std::string& value) { FCampoClaveSemaforo = value; }
    // The window the messages belong to (the dialog service's AOwner); the operations that
    // receive an AOwner use that one instead.
    const void* OwnerDlg() const { return FOwnerDlg; }
    void SetOwnerDlg(const void* value) { FOwnerDlg = value; }

    // The caller manages the transaction: moving between records does not restart it.
    bool InTransactionVrn() const { return FInTransactionVrn; }
    void SetInTransactionVrn(bool value) { FInTransactionVrn = value; }
    int LastGuardarError() const { return FLastGuardarError; }
    int LastEliminarError() const { return FLastEliminarError; }
    int LastLockError() const { return FLastLockError; }
    // An OnGuardar handler that rejects an edit may clear it to keep the message about a record
    // deleted meanwhile from showing.
    bool MostrarMsgError() const { return FMostrarMsgError; }
    void SetMostrarMsgError(bool value) { FMostrarMsgError = value; }
    bool EnModificar() const { return FEnModificar; }
    void SetEnModificar(bool value) { FEnModificar = value; }
    bool EnPostEdit() const { return FEnPostEdit; }
    void SetEnPostEdit(bool value) { FEnPostEdit = value; }

    // -- events ----------------------------------------------------------------------------------
    TOnRegistroLeidoEvent OnRegistroLeido; // a skip loaded a record; Error rejects it
    TOnGuardarEvent OnGuardar;             // after the post, before the commit; Error rejects
    TOnGuardarErrorEvent OnGuardarError;   // a save met a database error
    TIBDataSetNotifyEvent AfterGuardar;    // after the commit of a save
    TOnEliminarEvent BeforeEliminar;       // before the delete; Error stops it
    TOnEliminarEvent OnValidaEliminar;     // after the delete, before OnEliminar
    TOnEliminarEvent OnEliminar;           // after the delete, before the commit
    TIBDataSetNotifyEvent AfterEliminar;   // after the commit of a delete
    TIBDataSetNotifyEvent OnCancelar;      // at the start of Cancelar

    // -- operations ------------------------------------------------------------------------------
    // The owner calls it once the properties are set: copies the base data set's settings,
    // starts the transaction and opens when AutoOpen, and builds the field formats.
    void Loaded();

    // "el "/"la " and "este "/"esta " followed by NombreElemento.
    std::string ElElemento(bool IniciarConMayusc) const;
    std::string EsteElemento(bool IniciarConMayusc) const;

    // Moves to the record in direction Dir from the key Id, or, with no key, from the current
    // record (the saved key while closed). True when a record was loaded and accepted.
    bool Skip(TSkipDir Dir, const std::vector<TDAValue>& Id = {});
    bool GetFirst() { return Skip(sdFirstRec); }
    bool GetPrev() { return Skip(sdPriorRec); }
    bool GetRec() { return Skip(sdCurrRec); }
    bool GetNext() { return Skip(sdNextRec); }
    bool GetLast() { return Skip(sdLastRec); }

    // Prepares the lookup of a record by NombreCampoId in NombreTabla.
    void CheckQueryId();
    bool GotoId(int Id);
    bool GotoId(const std::string& Id);
    // Loads the record current in another data set (its first field is the id).
    bool GotoCurrent(TCustomDADataSet& DataSetFuente);
    // Positions another data set (a list) on this data set's key.
    void Sincroniza(TCustomDADataSet& DataSet);

    // Saves the current record; PostEdit posts and goes back into edit without committing.
    bool Guardar(bool PostEdit);
    // Asks, deletes, commits and moves to the next record.
    bool Eliminar();
    // Deletes the current record inside the caller's transaction: no question, commit or move.
    virtual bool EliminaRegistroActual(const void* AOwner);
    // Re-reads the current record and holds its row lock for editing.
    bool LockRegistroActual(const void* AOwner, bool MsgEliminado);
    // Loads the record with that id and holds it for editing, silently.
    bool LockId(int AId);
    // Abandons the edit: rolls back and opens again.
    void Cancelar();

    void SalvaIdActual();
    void SalvaIdRepos();
    bool SkipIdActual();
    bool SkipIdRepos();

    // Build and drop the parsed field formats (the code lists among them).
    void AsignarObjFormatos();
    void ClearObjFormatos();

protected:
    // Opens, then attaches the field formats to the new fields.
    void InternalOpen() override;

private:
    struct TIdGuardado {
        TArrOfIds Ids;
        int Id0 = 0;
        std::string Id0Str;
        bool EsStr = false;
    };

    void SalvaId(TIdGuardado& destino);
    bool SkipId(const TIdGuardado& origen);
    bool GotoIdValor(const TDAValue& Id);
    void CopiaDeBase();
    void AsignaFormatosACampos();
    TvrnDATransaction& TransaccionDatos();
    // Close, roll back when active, start again.
    void Reinicia();
    // Skip(Dir, the saved key), else GetFirst/GetLast.
    void Reposiciona(TSkipDir Dir, bool AlPrimero);
    std::string MsgEliminadoPorOtro() const;
    // False when the error must reach the caller.
    bool TraduceErrorGuardar(const EIBCError& E);
    void TraduceErrorEliminar(const EIBCError& E, const void* AOwner, bool ConCodigo);

    TNaturalezaElem FNaturalezaElemento = neMasculino;
    char FNatChar = 'o';
    bool FEsStrId = false;
    std::string FNombreElemento;
    bool FConfirmaElim = true;
    std::string FMsgEliminar;
    bool FAvisarDuplicado = true;
    TvrnDAStoredProc* FSkipStoredProc = nullptr;
    TvrnDAStoredProc* FGenIdStoredProc = nullptr;
    TvrnIBDataSet* FDataSetBase = nullptr;
    bool FAutoOpen = false;
    bool FInTransactionVrn = false;
    bool FEnModificar = false;
    bool FEsNuevo = false;
    bool FEnPostEdit = false;
    int FLastGuardarError = 0;
    int FLastEliminarError = 0;
    int FLastLockError = 0;
    bool FEsDocumento = false;
    TvrnSemaforo* FSemaforo = nullptr;
    std::string FPrefijoSemaforo;
    std::string FCampoClaveSemaforo;
    TIdGuardado FIdSalv;
    TIdGuardado FIdRepos;
    std::unique_ptr<TvrnDADataset> FQSelectId;
    std::string FNomCampoId;
    std::string FNomTabla;
    std::vector<std::string> FFormatos;
    // Parsed once per Formatos; shared with the handlers of the open fields.
    std::vector<std::pair<std::string, std::shared_ptr<const TFormatoCampo>>> FObjFormatos;
    bool FObjFormatosAsignados = false;
    bool FMostrarMsgError = true;
    const void* FOwnerDlg = nullptr;
};

} // namespace vrn
