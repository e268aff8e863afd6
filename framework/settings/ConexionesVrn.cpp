/*
 * Holds a list of database connections in memory, copies it to and from the XML settings store,
 * and builds the database location prefix for the selected one. Load passes the stored entries
 * through Add, so what comes from the file obeys the same checks as what a caller adds. The
 * selection is a pair, FIndex and FConexionActual, which Clear, Delete and SetConexionActual keep
 * in step. The property getters go through Actual, so a connection must be loaded or added, and
 * then selected, before its properties are read.
 */
#include "ConexionesVrn.h"

#include "DialogsSp.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

namespace vrn {

namespace {

const char* const kClaveConexiones = "\\Software\\Varenta\\Conexiones";

// The element path a connection name is stored under: two names with the same form would share
// one key in the settings file.
std::string FormaAlmacenada(const std::string& nombre) {
    std::string norm = TxmlRegistry::NormalizeKeyPath(nombre);
    std::string out;
    std::size_t pos = 0;
    while (pos < norm.size()) {
        // pos stands on a backslash, so the search starts one place further on. "Caja 1" comes out
        // as "\caja_1", the same form as "caja_1".
        auto next = norm.find('\\', pos + 1);
        if (next == std::string::npos)
            next = norm.size();
        out += "\\" + LowerCase(TvrnAppXMLFileStorage::ElementName(norm.substr(pos + 1, next - pos - 1)));
        pos = next;
    }
    return out;
}

// The name that Load reads back for a stored name ("_" back to a blank, trimmed).
std::string NombreLeido(const std::string& nombre) {
    std::string norm = TxmlRegistry::NormalizeKeyPath(nombre);
    if (norm.empty())
        return "";
    // substr(1) drops the leading backslash. "2024" is stored as "_2024_" and so comes back as
    // "2024".
    return Trim(ReplaceAll(TvrnAppXMLFileStorage::ElementName(norm.substr(1)), "_", " "));
}

} // namespace

TvrnConexiones::TvrnConexiones() : TvrnConexiones(TFabricaRegistro{}) {}

TvrnConexiones::TvrnConexiones(TFabricaRegistro fabrica) : FFabrica(std::move(fabrica)) {
    // An empty function stands for the default store; the default constructor relies on this.
    if (!FFabrica)
        FFabrica = [] { return std::make_unique<TxmlRegistry>(); };
}

TvrnConexiones::~TvrnConexiones() { Clear(); }

// FLoaded is left alone, so once Load has run, GetNames after a Clear gives an empty list instead
// of reading the settings again.
void TvrnConexiones::Clear() {
    FConexiones.clear();
    FIndex = -1;
    FConexionActual.clear();
}

int TvrnConexiones::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < FConexiones.size(); ++i)
        if (SameText(FConexiones[i].Nombre, name))
            return static_cast<int>(i);
    return -1;
}

bool TvrnConexiones::ValidarConexion(const std::string& AConnectName, TTipoAcceso ATipoAcceso,
                                     const std::string& AServerName, const std::string& ADirDatos) {
    // FEnLoad keeps the dialog away while Load runs, so a bad entry in the file is dropped without
    // asking anything of the user.
    auto falla = [this](const char* texto) {
        if (!FEnLoad)
            MensajeAdvertenciaDlg(nullptr, texto);
        return false;
    };
    // A backslash would split the name into nested keys, and the entry would no longer be one
    // child of the connections key.
    bool nombreValido = !Trim(AConnectName).empty() && AConnectName.find('\\') == std::string::npos;
    // A name must come back from the settings file as itself (but for "_" read as a blank), or a later Load would lose it or rename it: "_X" is read back as "X" (another
    // key), "Nº 1" as "N  1", " A" as "A".
    if (nombreValido && !SameText(NombreLeido(AConnectName), ReplaceAll(AConnectName, "_", " ")))
        nombreValido = false;
    if (nombreValido) {
        // With "Caja 1" in the list, "caja_1" is refused here: Save would write both into the same
        // element and the second would overwrite the first.
        std::string forma = FormaAlmacenada(AConnectName);
        for (const TEntrada& e : FConexiones)
            if (SameText(Trim(e.Nombre), Trim(AConnectName)) || FormaAlmacenada(e.Nombre) == forma) {
                nombreValido = false;
                break;
            }
    }
    if (!nombreValido)
        return falla("El nombre de la conexión no es válido.");
    if (ATipoAcceso == taRemoto && Trim(AServerName).empty())
        return falla("El nombre del servidor no es válido.");
    if (Trim(ADirDatos).empty())
        return falla("El directorio de datos de la conexión no es válido.");
    return true;
}

bool TvrnConexiones::Add(const std::string& AConnectName, TTipoAcceso ATipoAcceso, const std::string& AServerName,
                         TProtocolo AProtocolo, const std::string& ADirDatos) {
    if (!ValidarConexion(AConnectName, ATipoAcceso, AServerName, ADirDatos))
        return false;
    auto datos = std::make_unique<TDatosConexion>();
    datos->TipoAcceso = ATipoAcceso;
    // For local access the server and protocol passed in are dropped, so they can neither be saved
    // nor show up later through the getters.
    if (ATipoAcceso == taLocal) {
        datos->ServerName.clear();
        datos->Protocolo = prTCP;
    } else {
        datos->ServerName = AServerName;
        datos->Protocolo = AProtocolo;
    }
    datos->DirDatos = ADirDatos;
    FConexiones.push_back(TEntrada{AConnectName, std::move(datos)});
    return true;
}

void TvrnConexiones::Delete(const std::string& AConnectName) {
    int i = IndexOf(AConnectName);
    if (i < 0)
        return;
    FConexiones.erase(FConexiones.begin() + i);
    // Entries behind the erased one move down a place, so the index has to follow: with 3 selected
    // and 1 removed it becomes 2.
    if (i == FIndex) {
        FIndex = -1;
        FConexionActual.clear();
    } else if (i < FIndex) {
        --FIndex; // the same connection stays selected
    }
}

// The names are collected before the old list is cleared. A failure at that stage ends in an empty
// list with FLoaded set, so GetNames does not try again by itself.
void TvrnConexiones::Load() {
    std::vector<std::string> nombres;
    std::unique_ptr<TxmlRegistry> reg;
    try {
        reg = FFabrica();
        reg->SetAccess(KEY_READ);
        reg->SetRootKey(HKEY_LOCAL_MACHINE);
        if (reg->OpenKey(kClaveConexiones, false))
            reg->GetKeyNames(nombres);
    } catch (const std::exception&) {
        nombres.clear();
    }
    // This also drops the selection, so a connection has to be selected again after a Load.
    Clear();
    FEnLoad = true;
    for (const std::string& nombre : nombres) {
        try {
            if (!reg->OpenKey(std::string(kClaveConexiones) + "\\" + nombre, false))
                continue;
            std::string servidor = reg->ReadString("Nombre del servidor");
            // A missing number reads as 0, which is prTCP here and taRemoto for the access type.
            // Text that is not a number raises, and the entry is skipped.
            int protocolo = reg->ReadInteger("Protocolo");
            std::string dir = reg->ReadString("Directorio de datos");
            int tipo = reg->ReadInteger("Tipo de acceso");
            if (tipo < taRemoto || tipo > taLocal || protocolo < prTCP || protocolo > prSPX)
                continue; // not a value the enumerations know: an invalid entry
            Add(nombre, static_cast<TTipoAcceso>(tipo), servidor, static_cast<TProtocolo>(protocolo), dir);
        } catch (const std::exception&) {
            // an unreadable entry is skipped
        }
    }
    FEnLoad = false;
    reg.reset();
    FLoaded = true;
}

void TvrnConexiones::Save() {
    std::unique_ptr<TxmlRegistry> reg = FFabrica();
    // With any other access the store is read-only, and CloseKey would write nothing without
    // raising an error.
    reg->SetAccess(KEY_ALL_ACCESS);
    reg->SetRootKey(HKEY_LOCAL_MACHINE);
    // The whole change is made in memory and written once, so the file never holds a partial
    // list and its history copy keeps the list before the save.
    reg->XmlStorage().DeletePath(TxmlRegistry::NormalizeKeyPath(reg->SectionPrefix() + kClaveConexiones));
    // Opening with creation marks the store for writing even when the list is empty, so removing
    // the last connection also reaches the file.
    reg->OpenKey(kClaveConexiones, true);
    for (const TEntrada& e : FConexiones) {
        reg->OpenKey(std::string(kClaveConexiones) + "\\" + e.Nombre, true);
        reg->WriteInteger("Tipo de acceso", static_cast<int>(e.Datos->TipoAcceso));
        reg->WriteString("Nombre del servidor", e.Datos->ServerName);
        reg->WriteInteger("Protocolo", static_cast<int>(e.Datos->Protocolo));
        reg->WriteString("Directorio de datos", e.Datos->DirDatos);
    }
    // The file is written here and a failure reaches the caller; left to the destructor of the
    // store, the error would be swallowed.
    reg->CloseKey();
}

void TvrnConexiones::GetNames(std::vector<std::string>& Lista) {
    if (!FLoaded)
        Load();
    Lista.clear();
    for (const TEntrada& e : FConexiones)
        Lista.push_back(e.Nombre);
}

void TvrnConexiones::SetConexionActual(const std::string& Value) {
    int i = IndexOf(Value);
    if (i < 0) {
        FIndex = -1;
        FConexionActual.clear();
        throw EVrnError("Error al seleccionar conexión. " + Value + " no existe.");
    }
    FIndex = i;
    // The spelling comes from the list, since Value may differ from it in case.
    FConexionActual = FConexiones[static_cast<std::size_t>(i)].Nombre;
}

const TDatosConexion& TvrnConexiones::Actual() const {
    if (FIndex < 0 || FIndex >= static_cast<int>(FConexiones.size()))
        throw EVrnError("No esta asignada una conexión.");
    // The reference is good until the entry is deleted or the list is cleared or loaded again.
    return *FConexiones[static_cast<std::size_t>(FIndex)].Datos;
}

TTipoAcceso TvrnConexiones::TipoAcceso() const { return Actual().TipoAcceso; }

std::string TvrnConexiones::ServerName() const { return ReplaceAll(Actual().ServerName, "/", ":"); }

TProtocolo TvrnConexiones::Protocolo() const { return Actual().Protocolo; }

std::string TvrnConexiones::DirDatos() const { return Actual().DirDatos; }

std::string TvrnConexiones::DataBasePath() const {
    const TDatosConexion& c = Actual();
    if (!FUsarSintaxisLegacy) {
        if (c.TipoAcceso == taLocal)
            return "xnet://" + c.DirDatos;
        return "inet://" + ReplaceAll(c.ServerName, "/", ":") + "/" + c.DirDatos;
    }
    if (c.TipoAcceso == taLocal)
        return c.DirDatos;
    // The older form gives "\\srv\C:\Datos" for NetBEUI and "srv:C:\Datos" for the other two
    // protocols, where a port keeps the "/" it was stored with.
    if (c.Protocolo == prNetBeui)
        return "\\\\" + c.ServerName + "\\" + c.DirDatos;
    return c.ServerName + ":" + c.DirDatos;
}

} // namespace vrn
