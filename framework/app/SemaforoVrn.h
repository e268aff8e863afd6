#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnDADatabase;
class TvrnDADataset;
class TvrnDAQuery;
class TvrnDATransaction;

// Named locks ("semaphores") shared by every workstation of one company database, rows of the
// table SEMAFOROS (keys in upper case).
//
// An ordinary lock is a row lock held by the object's read transaction: it ends with that
// transaction, so a crashed program or a lost connection frees it by itself. A missing row is
// created (and committed at once) on first use; when two workstations create it at the same
// moment the unique key lets one insert win and both go on to lock the row.
//
// A per-user lock is a row naming its holder; it outlives the object and the program until it is
// released by that same user.
//
// The database is not owned: it must outlive the object, or be unset first.
class TvrnSemaforo {
public:
    // The designed wait for a lock held elsewhere.
    static constexpr int kSegundosEsperaPorOmision = 10;
    // Answers of GetSemaforoUsrNoWait.
    static constexpr int kUsrOcupado = 0;
    static constexpr int kUsrTomado = 1;
    static constexpr int kUsrYaEraDelUsuario = 2;

    TvrnSemaforo();
    // Releases every ordinary lock held.
    ~TvrnSemaforo();
    TvrnSemaforo(const TvrnSemaforo&) = delete;
    TvrnSemaforo& operator=(const TvrnSemaforo&) = delete;

    TvrnDADatabase* Database() const { return FDatabase; }
    // Releases what was held on the previous database first.
    void SetDatabase(TvrnDADatabase* Value);
    // How long GetSemaforos waits for each lock held elsewhere (the server's lock time-out).
    int SegundosEspera() const { return FSegundosEspera; }
    void SetSegundosEspera(int Value);

    // Takes every lock, in order, waiting for each at most SegundosEspera; releases whatever the
    // object held before. When one cannot be taken it raises EVrnError naming it, and the object
    // then holds nothing. Database failures other than a busy lock raise too, likewise.
    void GetSemaforos(const std::vector<std::string>& Semaforos);
    // The lock "@" + Prefijo + "-" + ObjetoId, through GetSemaforos.
    void GetSemaforoObjeto(const std::string& Prefijo, int ObjetoId);
    // Tries one lock without waiting on a holder; releases whatever the object held before.
    bool GetSemaforoNoWait(const std::string& Semaforo);
    // Releases every ordinary lock held.
    void RelSemaforos();
    // True while an ordinary lock is held.
    bool TieneSemaforosTomados() const { return !FSemaforosTomados.empty(); }

    // kUsrTomado when the row was made for Usuario; kUsrYaEraDelUsuario when Usuario (in any
    // letter case) already held it; kUsrOcupado when another user holds it (UsuarioErr names the
    // holder; empty for a row of an ordinary lock) or took it at the same moment (UsuarioErr
    // empty). Any other failure raises.
    int GetSemaforoUsrNoWait(const std::string& Semaforo, const std::string& Usuario, std::string& UsuarioErr);
    // Deletes the per-user lock when Usuario holds it. False when another user holds it or the
    // database failed; True when it is free afterwards.
    bool RelSemaforoUsr(const std::string& Semaforo, const std::string& Usuario);
    bool SemaforoUsrTomado(const std::string& Semaforo);

private:
    void TerminaTransaccion(bool DeUsuario);
    void ConfiguraEspera(bool Esperar);
    std::vector<std::string> ParametrosLectura(bool Esperar) const;
    bool TomaSemaforo(const std::string& Clave);
    void InsertaSemaforo(const std::string& Clave);
    void AbreSemaforoUsr(const std::string& Clave);

    std::unique_ptr<TvrnDATransaction> FTransactionRead;
    std::unique_ptr<TvrnDATransaction> FTransactionInsert;
    std::unique_ptr<TvrnDATransaction> FTransactionWrite;
    std::unique_ptr<TvrnDAQuery> FqrySelectWithLock;
    std::unique_ptr<TvrnDAQuery> FqryInsert;
    std::unique_ptr<TvrnDADataset> FDataSetUsr;
    TvrnDADatabase* FDatabase = nullptr;
    bool FWaitForRead = true;
    std::string FSemaforosTomados;
    int FSegundosEspera = kSegundosEsperaPorOmision;
};

} // namespace vrn
