#pragma once
#include <functional>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vrn {

class TvrnDADatabase;
class TvrnDAParam;
class TvrnDAQuery;
class TvrnDATransaction;

// Told about every value the settings tree writes: the current key's path, the value's name and
// its row identifier (-1 when the write left no row).
class IvrnRegistryObserver {
public:
    virtual ~IvrnRegistryObserver() = default;
    virtual void ValorCambiado(const std::string& Ruta, const std::string& Nombre, int Id) = 0;
};
using IvrnRegistryObserverPtr = std::shared_ptr<IvrnRegistryObserver>;

class IvrnRegistrySubject {
public:
    virtual ~IvrnRegistrySubject() = default;
    // Appends (the same observer may be registered twice, and is then told twice).
    virtual void RegisterObserver(IvrnRegistryObserverPtr ARegistryObserver) = 0;
    // Removes the first registration of that observer.
    virtual void RemoveObserver(const IvrnRegistryObserverPtr& ARegistryObserver) = 0;
    virtual void NotifyObservers(const std::string& ACampo) = 0;
};

// The idle-commit countdown. This layer has no message loop: the desktop hands in a timer of its
// own that calls the handler on the user-interface thread; without one the countdown never runs
// out, and pending writes wait for an explicit commit (CommitTrn, a write with Guardar, or the
// destructor).
class IvrnTemporizador {
public:
    virtual ~IvrnTemporizador() = default;
    virtual void SetInterval(int AMilisegundos) = 0;
    virtual void SetOnTimer(std::function<void()> AEvento) = 0;
    // Enabling starts the countdown from the beginning; disabling stops it.
    virtual void SetEnabled(bool AValue) = 0;
    virtual bool Enabled() const = 0;
};

// A timer that never runs out by itself; Dispara runs the handler as the expired countdown would.
class TvrnTemporizadorManual : public IvrnTemporizador {
public:
    void SetInterval(int AMilisegundos) override { FInterval = AMilisegundos; }
    int Interval() const { return FInterval; }
    void SetOnTimer(std::function<void()> AEvento) override { FEvento = std::move(AEvento); }
    void SetEnabled(bool AValue) override { FEnabled = AValue; }
    bool Enabled() const override { return FEnabled; }
    // Runs the handler only while enabled, as a real timer would.
    void Dispara() {
        if (FEnabled && FEvento)
            FEvento();
    }

private:
    int FInterval = 0;
    bool FEnabled = false;
    std::function<void()> FEvento;
};

// A tree of keys and values in the manner of the Windows registry, kept in the table REGISTRY of
// a database. Keys hold sub-keys and values; a value holds a text (VALOR, or VALOR_MEMO as a long
// text) or bytes (VALOR_BLOB). A key and a value may share a name under one parent: every
// look-up names the kind it wants.
//
// Paths are "\"-separated; one starting with "\" starts at the root, any other at the current
// key. Writes run in the object's own transaction (read committed, waiting on locks at most
// 10 seconds), committed by a write with Guardar, CommitTrn, the idle timer 15 seconds after the
// last database work, or the destructor; changing the database rolls them back.
//
// Its callers run inside window events, so nothing raises out of it: a failed database access is
// shown once per operation through the dialog service (unless OcultaErrores) and the operation
// answers False, an empty text or -1.
//
// The database is not owned: it must outlive the object, or be unset first.
class TvrnRegistry : public IvrnRegistrySubject {
public:
    static constexpr int kIntervaloCommitMs = 15000;

    explicit TvrnRegistry(std::unique_ptr<IvrnTemporizador> ATemporizador = nullptr);
    // Commits pending writes.
    ~TvrnRegistry() override;
    TvrnRegistry(const TvrnRegistry&) = delete;
    TvrnRegistry& operator=(const TvrnRegistry&) = delete;

    int PadreIdAct() const { return FPadreIdAct; }
    const std::string& CurrentKey() const { return FCurrentKey; }
    const std::string& CurrentPath() const { return FCurrentPath; }
    TvrnDATransaction* Transaction() const { return FTransaction.get(); }
    TvrnDADatabase* DataBase() const { return FDataBase; }
    // Rolls back pending writes before binding the statements to the new database.
    void SetDataBase(TvrnDADatabase* Value);
    bool OcultaErrores() const { return FOcultaErrores; }
    void SetOcultaErrores(bool Value) { FOcultaErrores = Value; }
    bool UsarCommitAutomatico() const { return FUsarCommitAutomatico; }
    void SetUsarCommitAutomatico(bool Value) { FUsarCommitAutomatico = Value; }

    // False when an open transaction could not be committed (its writes are lost).
    bool CommitTrn();

    // Moves the current key; with CanCreate the missing keys of the path are made (and committed).
    // On failure the current key stays where it was, and the keys this call made are removed.
    bool OpenKey(const std::string& Key, bool CanCreate);
    // Makes the missing keys of the path; the current key does not move.
    bool CreateKey(const std::string& Key);
    // Removes the key with its whole subtree. When the current key was in it, the deleted key's
    // parent becomes the current key.
    bool DeleteKey(const std::string& Key);
    bool KeyExists(const std::string& Key);
    bool HasSubKeys();

    // EsBlob stores a long text in VALOR_MEMO; AsBytes stores the low byte of each character
    // (Windows-1252 text otherwise, for the long text). A name, or a value other than AsBytes,
    // that the table could not give back exactly (a character its character set lacks, more
    // characters than the column holds) is refused: False, with the failure shown, and nothing
    // written. Such a name is never found either, so "€x" is not taken for "?x".
    bool WriteString(const std::string& Name, const std::string& Value, bool Guardar, bool EsBlob, bool AsBytes);
    std::string ReadString(const std::string& Name, bool EsBlob, bool AsBytes);
    bool ValueExists(const std::string& Name);
    bool DeleteValue(const std::string& Name);
    // The value's row identifier, -1 when there is none.
    int GetIdName(const std::string& Name);

    // Replaces the value by a new row holding the stream's bytes from its start; without a stream
    // (or with an empty one) the row's VALOR_BLOB is null.
    bool WriteStream(const std::string& Name, std::istream* Value, bool Guardar);
    // The stream is emptied and gets the value's bytes, read position at the start; True when it
    // got at least one byte.
    bool ReadStream(const std::string& Name, std::stringstream& Stream);
    // The stream's bytes from its start become the parameter's BLOB; an empty stream makes it null.
    static void SalvaStreamaBlob(TvrnDAParam& BlobField, std::istream& lStream);

    // The names under the current key, in the database's order; False (with the list empty) when
    // the database could not be read.
    bool GetKeyNames(std::vector<std::string>& Strings);
    bool GetValueNames(std::vector<std::string>& Strings);

    void RegisterObserver(IvrnRegistryObserverPtr ARegistryObserver) override;
    void RemoveObserver(const IvrnRegistryObserverPtr& ARegistryObserver) override;
    void NotifyObservers(const std::string& ACampo) override;

private:
    enum class TBusqueda { Error, NoExiste, Existe };
    struct TElemento {
        int Id = -1;
        int PadreId = 0;
    };
    struct TEstado {
        int PadreIdAct;
        std::string CurrentKey;
        std::string CurrentPath;
    };
    class TOperacion;
    class TAccesoBd;

    void IniciaTrn();
    void TimerCommitTrn();
    bool CierraConsultas();
    void ReportaError();
    void Ejecuta(TvrnDAQuery& AConsulta);
    TBusqueda BuscaElemento(int PadreId, const std::string& Nombre, char Tipo, TElemento& Elemento);
    TBusqueda BuscaValor(const std::string& Nombre, TElemento& Elemento) {
        return BuscaElemento(FPadreIdAct, Nombre, 'V', Elemento);
    }
    bool Recorre(const std::string& Ruta, bool CanCreate, TElemento* Ultimo);
    // Recorre, with the current key put back where it was; RutaAlcanzada gets the path walked.
    bool RecorreYRegresa(const std::string& Ruta, bool CanCreate, TElemento* Ultimo, std::string* RutaAlcanzada);
    // Finds the value under the current key and hands its row to ALee; False when it is not there
    // or could not be read (the failure reported).
    template <class TLectura>
    bool LeeValor(const std::string& Name, TLectura&& ALee);
    void InsertaFila(const std::string& Nombre, char Tipo);
    void BorraFila(int Id);
    void BorraSubarbol(int Id, std::vector<int>& Borrados);
    bool Nombres(char Tipo, std::vector<std::string>& Strings);
    TEstado Estado() const { return {FPadreIdAct, FCurrentKey, FCurrentPath}; }
    void Restaura(const TEstado& AEstado);
    std::vector<TvrnDAQuery*> Sentencias() const;

    int FPadreIdAct = 0;
    std::string FCurrentKey;
    std::string FCurrentPath;
    TvrnDADatabase* FDataBase = nullptr;
    std::unique_ptr<TvrnDAQuery> FibsqlSelect;
    std::unique_ptr<TvrnDAQuery> FibsqlInsert;
    std::unique_ptr<TvrnDAQuery> FibsqlDelete;
    std::unique_ptr<TvrnDAQuery> FibsqlUpdate;
    std::unique_ptr<TvrnDAQuery> FibsqlSubKeys;
    std::unique_ptr<TvrnDAQuery> FibsqlSelectAll;
    std::unique_ptr<TvrnDAQuery> FibsqlSelectV;
    std::unique_ptr<TvrnDATransaction> FTransaction;
    std::unique_ptr<IvrnTemporizador> FtmrVrn;
    bool FAccesandoBd = false;
    bool FUsarCommitAutomatico = true;
    bool FOcultaErrores = false;
    std::vector<IvrnRegistryObserverPtr> FObservers;
    // Nesting of the public operations, and whether the running one has shown its message.
    int FOperaciones = 0;
    bool FErrorMostrado = false;
};

// The settings tree that the saved views write to; none until the host application sets one.
extern TvrnRegistry* RegistryActual;
// The key under which they write.
extern std::string RutaBaseRegistry;

} // namespace vrn
