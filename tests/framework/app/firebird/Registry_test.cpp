// The settings tree against the real server (tests/fixtures/escritorio.sql): paths, keys and
// values of the same name, every kind of value with what the observers hear, subtree deletion,
// the idle commit, and failures shown once without raising.
#include "RegistryVrn.h"

#include "EscritorioPrueba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace vrn;

namespace {

const std::string kMensajeError =
    "Error al tratar de accesar los valores de usuario.\rConsulte a su distribuidor autorizado Varenta.";

class Observador : public IvrnRegistryObserver {
public:
    void ValorCambiado(const std::string& Ruta, const std::string& Nombre, int Id) override {
        avisos.emplace_back(Ruta, Nombre, Id);
    }
    std::vector<std::tuple<std::string, std::string, int>> avisos;
};

class Registry : public vrntest::EscritorioPrueba {
protected:
    void SetUp() override {
        EscritorioPrueba::SetUp();
        if (HasFatalFailure())
            return;
        auto temporizador = std::make_unique<TvrnTemporizadorManual>();
        temporizador_ = temporizador.get();
        registry_ = std::make_unique<TvrnRegistry>(std::move(temporizador));
        registry_->SetDataBase(&Conexion());
    }
    void TearDown() override {
        registry_.reset();
        EscritorioPrueba::TearDown();
    }

    std::string Id(const std::string& condicion) const {
        return Valor("SELECT ELEMENTO_ID FROM REGISTRY WHERE " + condicion);
    }
    int Filas() const { return std::stoi(Valor("SELECT COUNT(*) FROM REGISTRY")); }

    TvrnTemporizadorManual* temporizador_ = nullptr;
    std::unique_ptr<TvrnRegistry> registry_;
};

TEST_F(Registry, OpeningAnAbsolutePathCreatesEveryLevelCommittedAtOnce) {
    ASSERT_TRUE(registry_->OpenKey("\\A\\B", true));
    EXPECT_EQ(registry_->CurrentPath(), "\\A\\B");
    EXPECT_EQ(registry_->CurrentKey(), "B");
    // Read on another attachment: both rows are committed.
    const std::string idA = Id("NOMBRE = 'A' AND TIPO = 'L' AND PADRE_ID = 0");
    ASSERT_NE(idA, "<sin filas>");
    const std::string idB = Id("NOMBRE = 'B' AND TIPO = 'L' AND PADRE_ID = " + idA);
    ASSERT_NE(idB, "<sin filas>");
    EXPECT_EQ(std::to_string(registry_->PadreIdAct()), idB);
    EXPECT_EQ(Valor("SELECT COALESCE(VALOR, 'nulo') || COALESCE(VALOR_MEMO, 'nulo') || "
                    "IIF(VALOR_BLOB IS NULL, 'nulo', 'blob') FROM REGISTRY WHERE ELEMENTO_ID = " +
                    idB),
              "nulonulonulo");
    EXPECT_EQ(Filas(), 2);

    // Opening again finds the same rows.
    ASSERT_TRUE(registry_->OpenKey("\\A\\B", true));
    EXPECT_EQ(Filas(), 2);
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, BadPathsFailAndLeaveTheCurrentKeyRelativePathsStartAtIt) {
    ASSERT_TRUE(registry_->OpenKey("\\A\\B", true));
    const int idB = registry_->PadreIdAct();
    for (const std::string ruta : {"", "\\", "\\\\", "A\\\\B", "\\A\\\\", "\\A\\B\\NoExiste"}) {
        const bool malFormada = ruta != "\\A\\B\\NoExiste";
        EXPECT_FALSE(registry_->OpenKey(ruta, false)) << ruta;
        if (malFormada) {
            EXPECT_FALSE(registry_->OpenKey(ruta, true)) << ruta;
        }
        EXPECT_FALSE(registry_->KeyExists(ruta)) << ruta;
        EXPECT_EQ(registry_->CurrentPath(), "\\A\\B") << ruta;
        EXPECT_EQ(registry_->CurrentKey(), "B") << ruta;
        EXPECT_EQ(registry_->PadreIdAct(), idB) << ruta;
    }
    EXPECT_EQ(Filas(), 2);

    // Relative to \A\B; a trailing backslash ends the path.
    ASSERT_TRUE(registry_->OpenKey("C\\D\\", true));
    EXPECT_EQ(registry_->CurrentPath(), "\\A\\B\\C\\D");
    EXPECT_EQ(registry_->CurrentKey(), "D");
    ASSERT_TRUE(registry_->OpenKey("\\A\\", false));
    EXPECT_EQ(registry_->CurrentPath(), "\\A");
    EXPECT_TRUE(registry_->KeyExists("B\\C"));
    EXPECT_FALSE(registry_->KeyExists("C"));
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, CreateKeyKeepsTheCurrentKeyAndUndoesWhatItMadeWhenALevelFails) {
    ASSERT_TRUE(registry_->OpenKey("\\Base", true));
    const int idBase = registry_->PadreIdAct();
    EXPECT_FALSE(registry_->HasSubKeys());

    ASSERT_TRUE(registry_->CreateKey("Hija\\Nieta"));
    EXPECT_EQ(registry_->CurrentPath(), "\\Base");
    EXPECT_EQ(registry_->CurrentKey(), "Base");
    EXPECT_EQ(registry_->PadreIdAct(), idBase);
    EXPECT_TRUE(registry_->HasSubKeys());
    EXPECT_TRUE(registry_->KeyExists("\\Base\\Hija\\Nieta"));
    EXPECT_TRUE(registry_->CreateKey("Hija")); // an existing key counts as made
    EXPECT_EQ(Filas(), 3);

    // A name longer than the column: the last level cannot be made, and the level above, made by
    // the same call, goes too; nothing is shown, as with any insert that fails.
    EXPECT_FALSE(registry_->CreateKey("Nueva\\" + std::string(150, 'x')));
    EXPECT_FALSE(registry_->OpenKey("\\Base\\Otra\\" + std::string(150, 'x'), true));
    EXPECT_EQ(registry_->CurrentPath(), "\\Base");
    EXPECT_EQ(Filas(), 3);
    EXPECT_FALSE(registry_->KeyExists("\\Base\\Nueva"));
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, AKeyAndAValueWithTheSameNameAreToldApart) {
    ASSERT_TRUE(registry_->OpenKey("\\Vistas", true));
    ASSERT_TRUE(registry_->WriteString("Rejilla", "columnas", true, false, false));
    // The value does not stop the key of that name, nor the key the value.
    ASSERT_TRUE(registry_->CreateKey("Rejilla"));
    ASSERT_TRUE(registry_->OpenKey("\\Vistas\\Dos", true));
    ASSERT_TRUE(registry_->OpenKey("\\Vistas", false));
    ASSERT_TRUE(registry_->WriteString("Dos", "2", true, false, false));

    std::vector<std::string> llaves, valores;
    ASSERT_TRUE(registry_->GetKeyNames(llaves));
    ASSERT_TRUE(registry_->GetValueNames(valores));
    std::sort(llaves.begin(), llaves.end());
    std::sort(valores.begin(), valores.end());
    EXPECT_EQ(llaves, (std::vector<std::string>{"Dos", "Rejilla"}));
    EXPECT_EQ(valores, (std::vector<std::string>{"Dos", "Rejilla"}));
    EXPECT_EQ(registry_->ReadString("Rejilla", false, false), "columnas");
    EXPECT_TRUE(registry_->ValueExists("Dos"));
    EXPECT_FALSE(registry_->ValueExists("Tres"));

    ASSERT_TRUE(registry_->OpenKey("Rejilla", false));
    EXPECT_EQ(registry_->CurrentPath(), "\\Vistas\\Rejilla");
    // Deleting the value leaves the key, and the key's deletion leaves the value.
    ASSERT_TRUE(registry_->OpenKey("\\Vistas", false));
    ASSERT_TRUE(registry_->DeleteValue("Dos"));
    EXPECT_FALSE(registry_->DeleteValue("Dos"));
    EXPECT_TRUE(registry_->KeyExists("Dos"));
    ASSERT_TRUE(registry_->DeleteKey("Rejilla"));
    EXPECT_EQ(registry_->ReadString("Rejilla", false, false), "columnas");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM REGISTRY WHERE NOMBRE = 'Rejilla'"), "1");
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, EveryKindOfValueReadsBackAndTheObserversHearOfEachWrite) {
    auto observador = std::make_shared<Observador>();
    registry_->RegisterObserver(observador);
    registry_->RegisterObserver(nullptr);
    ASSERT_TRUE(registry_->OpenKey("\\Valores", true));

    struct Caso {
        std::string nombre, valor;
        bool esBlob, asBytes;
        std::string leido, columna;
    };
    // "€" is one Windows-1252 byte (0x80); kept byte per character only its low byte (0xAC) stays.
    const std::string largo(3000, 'L');
    const Caso casos[] = {
        {"Texto", "año ü 1", false, false, "año ü 1", "VALOR"},
        {"Vacio", "", false, false, "", "VALOR"},
        {"Bytes", "ñ€", false, true, "ñ\u00AC", "VALOR"},
        {"Memo", "línea 1\r\nlínea 2 €" + largo, true, false, "línea 1\r\nlínea 2 €" + largo, "VALOR_MEMO"},
        {"MemoBytes", "ñ€", true, true, "ñ\u00AC", "VALOR_MEMO"},
    };
    for (const Caso& c : casos) {
        observador->avisos.clear();
        ASSERT_TRUE(registry_->WriteString(c.nombre, c.valor, true, c.esBlob, c.asBytes)) << c.nombre;
        EXPECT_EQ(registry_->ReadString(c.nombre, c.esBlob, c.asBytes), c.leido) << c.nombre;
        const std::string id = Id("NOMBRE = '" + c.nombre + "' AND TIPO = 'V'");
        ASSERT_EQ(observador->avisos.size(), 1u) << c.nombre;
        EXPECT_EQ(observador->avisos[0], std::make_tuple(std::string("\\Valores"), c.nombre, std::stoi(id)));
        EXPECT_EQ(registry_->GetIdName(c.nombre), std::stoi(id));
        // Only the column of the kind holds the value.
        const std::string otra = c.columna == "VALOR" ? "VALOR_MEMO" : "VALOR";
        EXPECT_EQ(Valor("SELECT IIF(" + otra +
                        " IS NULL AND VALOR_BLOB IS NULL, 'si', 'no') FROM REGISTRY "
                        "WHERE ELEMENTO_ID = " +
                        id),
                  "si")
            << c.nombre;
    }
    // The Windows-1252 long text: one byte per character.
    EXPECT_EQ(Valor("SELECT OCTET_LENGTH(VALOR_MEMO) FROM REGISTRY WHERE NOMBRE = 'Memo'"),
              std::to_string(18 + largo.size()));

    // A second write of a name updates its row; the texts of another kind are gone from it.
    const int idTexto = registry_->GetIdName("Texto");
    ASSERT_TRUE(registry_->WriteString("Texto", "largo", true, true, false));
    EXPECT_EQ(registry_->GetIdName("Texto"), idTexto);
    EXPECT_EQ(registry_->ReadString("Texto", false, false), "");
    EXPECT_EQ(registry_->ReadString("Texto", true, false), "largo");

    // A missing value.
    EXPECT_EQ(registry_->ReadString("Falta", false, false), "");
    EXPECT_EQ(registry_->GetIdName("Falta"), -1);

    // Streams: the bytes as they are, zeros included; no stream leaves a row with a null blob.
    observador->avisos.clear();
    const std::string bytes("\x00\x01\xFF\x80 fin", 8);
    std::stringstream entrada;
    entrada << "basura al frente";
    entrada.str(bytes);
    entrada.seekg(5);
    ASSERT_TRUE(registry_->WriteStream("Imagen", &entrada, true));
    std::stringstream salida("algo que había");
    ASSERT_TRUE(registry_->ReadStream("Imagen", salida));
    EXPECT_EQ(salida.str(), bytes);
    EXPECT_EQ(salida.tellg(), 0);
    const int idImagen = registry_->GetIdName("Imagen");
    ASSERT_TRUE(registry_->WriteStream("Imagen", nullptr, true));
    EXPECT_NE(registry_->GetIdName("Imagen"), idImagen); // a new row replaces the old one
    EXPECT_FALSE(registry_->ReadStream("Imagen", salida));
    EXPECT_EQ(salida.str(), "");
    std::stringstream vacio;
    ASSERT_TRUE(registry_->WriteStream("Vacia", &vacio, true));
    EXPECT_EQ(Valor("SELECT IIF(VALOR_BLOB IS NULL, 'nulo', 'blob') FROM REGISTRY WHERE NOMBRE IN ('Imagen', "
                    "'Vacia') GROUP BY 1"),
              "nulo");
    EXPECT_FALSE(registry_->ReadStream("NoEsta", salida));
    ASSERT_EQ(observador->avisos.size(), 3u);
    EXPECT_EQ(observador->avisos[0], std::make_tuple(std::string("\\Valores"), std::string("Imagen"), idImagen));
    EXPECT_EQ(std::get<2>(observador->avisos[1]), registry_->GetIdName("Imagen"));

    registry_->RemoveObserver(observador);
    ASSERT_TRUE(registry_->WriteString("Texto", "x", true, false, false));
    EXPECT_EQ(observador->avisos.size(), 3u);
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, ATextTheColumnCannotHoldExactlyIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(registry_->OpenKey("\\Textos", true));
    ASSERT_TRUE(registry_->WriteString("?x", "signo", true, false, false));
    const int filasAntes = Filas();

    // The connection and the columns are ISO8859_1: "€" is not there (only the long text, kept in
    // Windows-1252, holds it), and "Ω" is in neither. VALOR holds 255 characters, NOMBRE 100.
    struct Caso {
        std::string nombre, valor;
        bool esBlob;
        bool aceptado;
    };
    const Caso casos[] = {
        {"€x", "uno", false, false},
        {"€x", "uno", true, false},
        {"Precio", "€ 5", false, false},
        {"Memo", "€ y Ω", true, false},
        {"año", "señal ü ÿ", false, true},
        {"MemoEuro", "€ 5 ñ", true, true},
        {"Lleno", std::string(255, 'v'), false, true},
        {"Excedido", std::string(256, 'v'), false, false},
        {std::string(100, 'n'), "nombre lleno", false, true},
        {std::string(101, 'n'), "nombre excedido", false, false},
    };
    int rechazos = 0;
    for (const Caso& c : casos) {
        const int antes = Filas();
        EXPECT_EQ(registry_->WriteString(c.nombre, c.valor, true, c.esBlob, false), c.aceptado) << c.nombre;
        if (c.aceptado) {
            EXPECT_EQ(Filas(), antes + 1) << c.nombre;
            EXPECT_EQ(registry_->ReadString(c.nombre, c.esBlob, false), c.valor) << c.nombre;
        } else {
            ++rechazos;
            EXPECT_EQ(Filas(), antes) << c.nombre;
            EXPECT_FALSE(registry_->ValueExists(c.nombre)) << c.nombre;
        }
    }
    // A refused write is told like any other write the database refuses.
    EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>(static_cast<std::size_t>(rechazos), kMensajeError));
    // Read on another attachment: the accented letters are stored as they are.
    EXPECT_EQ(Valor("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'año'"), "señal ü ÿ");
    EXPECT_EQ(Filas(), filasAntes + 4);

    // "€x" is not "?x": nothing of that name is there to read, find or delete, and "?x" is untouched.
    dialogos_->mensajes.clear();
    EXPECT_EQ(registry_->ReadString("€x", false, false), "");
    EXPECT_EQ(registry_->GetIdName("€x"), -1);
    EXPECT_FALSE(registry_->DeleteValue("€x"));
    EXPECT_EQ(registry_->ReadString("?x", false, false), "signo");

    // Nor can a key be named so; a key "?" stays apart from it.
    ASSERT_TRUE(registry_->CreateKey("?"));
    EXPECT_FALSE(registry_->OpenKey("€", true));
    EXPECT_FALSE(registry_->CreateKey("€\\Hija"));
    EXPECT_FALSE(registry_->KeyExists("€"));
    EXPECT_FALSE(registry_->DeleteKey("€"));
    EXPECT_TRUE(registry_->KeyExists("?"));
    EXPECT_EQ(registry_->CurrentPath(), "\\Textos");
    EXPECT_EQ(Filas(), filasAntes + 5);
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, WritesWithoutGuardarWaitForTheIdleTimerOrACommit) {
    ASSERT_TRUE(registry_->OpenKey("\\Pendiente", true));
    EXPECT_EQ(temporizador_->Interval(), 15000);
    ASSERT_TRUE(registry_->WriteString("Uno", "1", false, false, false));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM REGISTRY WHERE NOMBRE = 'Uno'"), "0");
    EXPECT_TRUE(temporizador_->Enabled());
    temporizador_->Dispara();
    EXPECT_EQ(Valor("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'Uno'"), "1");
    EXPECT_FALSE(temporizador_->Enabled());
    EXPECT_FALSE(registry_->Transaction()->InTransaction());

    // Changing the database rolls pending writes back.
    ASSERT_TRUE(registry_->WriteString("Dos", "2", false, false, false));
    registry_->SetDataBase(&Conexion());
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM REGISTRY WHERE NOMBRE = 'Dos'"), "0");
    ASSERT_TRUE(registry_->WriteString("Tres", "3", false, false, false));
    ASSERT_TRUE(registry_->CommitTrn());
    EXPECT_EQ(Valor("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'Tres'"), "3");
}

TEST_F(Registry, DeletingAKeyTakesItsSubtreeAndMovesACurrentKeyInsideIt) {
    ASSERT_TRUE(registry_->OpenKey("\\A\\B\\C", true));
    ASSERT_TRUE(registry_->WriteString("EnC", "c", true, false, false));
    ASSERT_TRUE(registry_->OpenKey("\\A\\B", false));
    const int idB = registry_->PadreIdAct();
    ASSERT_TRUE(registry_->WriteString("EnB", "b", true, true, false));
    ASSERT_TRUE(registry_->CreateKey("D"));
    ASSERT_TRUE(registry_->OpenKey("\\A", false));
    const int idA = registry_->PadreIdAct();
    ASSERT_TRUE(registry_->WriteString("EnA", "a", true, false, false));
    ASSERT_TRUE(registry_->OpenKey("\\Otra", true));
    ASSERT_EQ(Filas(), 8);

    // Relative to \Otra there is no B: nothing goes.
    EXPECT_FALSE(registry_->DeleteKey("B"));
    ASSERT_TRUE(registry_->OpenKey("\\A\\B\\C", false));
    ASSERT_TRUE(registry_->DeleteKey("\\A\\B"));
    EXPECT_EQ(Columna("SELECT NOMBRE FROM REGISTRY ORDER BY NOMBRE"), (std::vector<std::string>{"A", "EnA", "Otra"}));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM REGISTRY WHERE PADRE_ID = " + std::to_string(idB)), "0");
    EXPECT_EQ(registry_->CurrentPath(), "\\A");
    EXPECT_EQ(registry_->CurrentKey(), "A");
    EXPECT_EQ(registry_->PadreIdAct(), idA);
    EXPECT_EQ(registry_->ReadString("EnA", false, false), "a");

    // A current key outside the subtree stays.
    ASSERT_TRUE(registry_->OpenKey("\\Otra", false));
    ASSERT_TRUE(registry_->DeleteKey("\\A"));
    EXPECT_EQ(registry_->CurrentPath(), "\\Otra");
    EXPECT_EQ(Columna("SELECT NOMBRE FROM REGISTRY"), (std::vector<std::string>{"Otra"}));
    // The current key itself, at the root.
    ASSERT_TRUE(registry_->DeleteKey("\\Otra"));
    EXPECT_EQ(registry_->CurrentPath(), "");
    EXPECT_EQ(registry_->CurrentKey(), "");
    EXPECT_EQ(registry_->PadreIdAct(), 0);
    EXPECT_EQ(Filas(), 0);
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Registry, AFailureIsShownOnceAndNothingRaises) {
    ASSERT_TRUE(registry_->OpenKey("\\Fallas", true));
    // Too long for VALOR: the update is refused by the server.
    EXPECT_FALSE(registry_->WriteString("Largo", std::string(300, 'x'), true, false, false));
    EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>{kMensajeError});
    EXPECT_FALSE(registry_->ValueExists("Largo"));

    // Without a database every operation fails, each with one message.
    registry_->SetDataBase(nullptr);
    struct Caso {
        const char* nombre;
        std::function<bool()> operacion;
    };
    std::stringstream flujo("x");
    std::vector<std::string> nombres;
    const Caso casos[] = {
        {"WriteString", [&] { return registry_->WriteString("V", "1", true, false, false); }},
        {"WriteString sin guardar", [&] { return registry_->WriteString("V", "1", false, true, false); }},
        {"ReadString", [&] { return !registry_->ReadString("V", false, false).empty(); }},
        {"WriteStream", [&] { return registry_->WriteStream("V", &flujo, true); }},
        {"ReadStream", [&] { return registry_->ReadStream("V", flujo); }},
        {"OpenKey", [&] { return registry_->OpenKey("\\Fallas\\Hija", true); }},
        {"CreateKey", [&] { return registry_->CreateKey("Hija"); }},
        {"DeleteKey", [&] { return registry_->DeleteKey("\\Fallas"); }},
        {"DeleteValue", [&] { return registry_->DeleteValue("V"); }},
        {"HasSubKeys", [&] { return registry_->HasSubKeys(); }},
        {"GetKeyNames", [&] { return registry_->GetKeyNames(nombres); }},
        {"GetIdName", [&] { return registry_->GetIdName("V") != -1; }},
    };
    for (const Caso& c : casos) {
        dialogos_->mensajes.clear();
        bool resultado = true;
        EXPECT_NO_THROW(resultado = c.operacion()) << c.nombre;
        EXPECT_FALSE(resultado) << c.nombre;
        EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>{kMensajeError}) << c.nombre;
    }
    EXPECT_EQ(registry_->CurrentPath(), "\\Fallas");

    dialogos_->mensajes.clear();
    registry_->SetOcultaErrores(true);
    EXPECT_FALSE(registry_->WriteString("V", "1", true, false, false));
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

} // namespace
