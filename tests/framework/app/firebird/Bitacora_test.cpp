// The event log against the real server, on a company database with tests/fixtures/bitacora.sql:
// the two inserts, the date texts, the long description's bytes, both purges, the observers' text,
// the updates of an event and the log type.
#include "BitacoraVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DateTimeVrn.h"
#include "FbFixtures.h"
#include "IBCErrorVrn.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::FbDataFolder;

namespace {

// Stands for a line break inside a stored value: "Sur\r\nOeste" becomes "Sur", this mark, "Oeste",
// so that the value stays on its one NAME=value line.
const std::string kMarca = "\x1Evrn\x1F";
// A constant of its own because a hex escape takes every hex digit after it: written inside
// "Pe\xF1a", the final "a" would be read as part of the escape.
const std::string kEnieAnsi = "\xF1"; // the Windows-1252 byte of U+00F1

// The two Update overloads fill separate lists, so a test can tell which of them the log called.
// CleanText hands the text back unchanged, which leaves the expected strings exactly as the log
// built them.
class Observador : public IvrnTextObserver {
public:
    void Update(const std::string& AText) override { textos.push_back(AText); }
    void Update(const std::string& AText, TvrnInfoLevel) override { conNivel.push_back(AText); }
    void UpdateProgress(int, int, int) override {}
    std::string CleanText(const std::string& AText) override { return AText; }

    std::vector<std::string> textos;
    std::vector<std::string> conNivel;
};

// Two ways into the same company file: db_ belongs to the log under test, while folder_ reads on
// attachments of its own. Members are destroyed in reverse order, so db_ goes before folder_ and
// server_; keep it declared after them.
class Bitacora : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        folder_ = std::make_unique<FbDataFolder>(*server_, std::vector<std::string>{"ALFA"});
        file_ = folder_->CompanyFile("ALFA");
        {
            // The script runs on a short attachment that is closed before db_ connects, so db_
            // starts with the tables already there.
            vrntest::FbAttachment att = folder_->Attach(file_);
            vrntest::LoadSqlScript(att, "bitacora.sql");
            att.Detach();
        }
        vrntest::ConectaBasePrueba(db_, *server_, folder_->Path(file_));
    }

    // The clock and the company name are globals and would leak into the next test. The clock
    // matters more: one test installs a lambda that refers to its own local variable, which is
    // gone once the test body has ended.
    void TearDown() override {
        SetNowProvider(nullptr);
        ::vrn::NombreEmpresa.clear();
    }

    // The first column of every row, read on an attachment of the test's own: only committed work
    // shows.
    std::vector<std::string> Columna(const std::string& sql) const { return folder_->Column(file_, sql); }
    // Only the first row counts. The marker for no rows differs from an empty string, so a missing
    // row is not mistaken for an empty column.
    std::string Valor(const std::string& sql) const {
        const std::vector<std::string> filas = Columna(sql);
        return filas.empty() ? "<sin filas>" : filas.front();
    }
    // "yyyy-mm-dd|hh:nn:ss|user" of an event.
    std::string FechaHoraUsuario(int id) const {
        // The cast gives the time with its fraction, as in 14:03:09.0000, and the first 8
        // characters drop it. The result has fixed positions: date at 0, time at 11, user from 20;
        // the observers' test cuts it by these numbers.
        return Valor("SELECT FECHA || '|' || SUBSTRING(CAST(HORA AS VARCHAR(13)) FROM 1 FOR 8) || '|' || USUARIO "
                     "FROM BITACORA WHERE ID = " +
                     std::to_string(id));
    }
    std::vector<std::string> IdsDelTipo(int tipoId) const {
        return Columna("SELECT ID FROM BITACORA WHERE TIPO_BITACORA_ID = " + std::to_string(tipoId) + " ORDER BY ID");
    }
    // The stored bytes of an event's long description, as they are in the BLOB.
    std::string BytesDescLarga(int id) {
        // This reads through db_ but in a new transaction, so it sees what the log has committed
        // and not work still pending elsewhere.
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&db_);
        TvrnDAQuery q;
        q.SetDatabase(&db_);
        q.SetTransaction(&tr);
        q.SelectSQL() = {"SELECT DESCRIPCION_LARGA FROM BITACORA WHERE ID = " + std::to_string(id)};
        q.ExecQuery();
        // The raw bytes are taken, not text, so that the tests can check the encoding itself. They
        // are copied before the query closes.
        const std::string bytes = q.IsEmpty() ? "<sin filas>" : q.Fields(0)->AsBytes();
        q.Close();
        tr.Commit();
        return bytes;
    }

    std::optional<vrntest::FbTestServer> server_;
    std::unique_ptr<FbDataFolder> folder_;
    std::string file_;
    TvrnDADatabase db_;
};

TEST_F(Bitacora, StoresTheGivenDateTimeAndUserOnlyWhenAllThreeAreGiven) {
    TvrnBitacora bitacora("PRUEBA_LOG", "Prueba");
    bitacora.SetDatabase(&db_);
    // Asked of the server, not of this machine, because the defaults come from the server's clock
    // and login.
    const std::string hoyServidor = Valor("SELECT CURRENT_DATE FROM RDB$DATABASE");
    const std::string usuarioServidor = Valor("SELECT CURRENT_USER FROM RDB$DATABASE");
    struct Caso {
        std::string fecha, hora, usuario;
        bool dados;
    };
    // The first row gives all three values; each of the others leaves out just one: the user, then
    // the date, then the time. One gap is enough to discard the other two.
    const Caso casos[] = {
        {"05/03/2024", "14:03:09", "operador", true},
        {"2024-03-05", "14:03:09", "", false},
        {"", "14:03:09", "operador", false},
        {"05/03/2024", "", "operador", false},
    };
    for (const Caso& c : casos) {
        const std::string etiqueta = c.fecha + "|" + c.hora + "|" + c.usuario;
        bitacora.AddEvent("ALTA", "Alta " + etiqueta, "X=1", c.fecha, c.hora, c.usuario);
        // The identifier of the row just added; the checks below find their row by it, so a zero
        // would make them pointless.
        const int id = bitacora.UltEventoId();
        ASSERT_GT(id, 0) << etiqueta;
        EXPECT_EQ(Valor("SELECT TIPO_BITACORA_ID || '|' || TIPO_EVENTO || '|' || DESCRIPCION_CORTA FROM BITACORA "
                        "WHERE ID = " +
                        std::to_string(id)),
                  std::to_string(bitacora.TipoBitacoraId()) + "|ALTA|Alta " + etiqueta);
        const std::string guardado = FechaHoraUsuario(id);
        if (c.dados) {
            EXPECT_EQ(guardado, "2024-03-05|14:03:09|operador") << etiqueta;
        } else {
            // The database's own date, time and user: the given ones are not written at all.
            EXPECT_TRUE(guardado.starts_with(hoyServidor + "|")) << etiqueta << " -> " << guardado;
            // The bar before the name makes the whole user name match, not just its ending.
            EXPECT_TRUE(guardado.ends_with("|" + usuarioServidor)) << etiqueta << " -> " << guardado;
            // The stored time can't be known exactly, so a gap under 120 seconds counts as now.
            // Otherwise the query returns the time itself, which then shows in the failure
            // message.
            const std::string hora = "SELECT IIF(ABS(DATEDIFF(SECOND FROM HORA TO CURRENT_TIME)) < 120, 'ahora', "
                                     "CAST(HORA AS VARCHAR(13))) FROM BITACORA WHERE ID = ";
            EXPECT_EQ(Valor(hora + std::to_string(id)), "ahora") << etiqueta;
        }
    }
}

TEST_F(Bitacora, DateTextIsReadInFourOrdersElseTakenAsToday) {
    // A "today" far from the server's, so the fall-back cannot be mistaken for the database's date.
    SetNowProvider([] { return EncodeDateTime(2031, 7, 15, 10, 0, 0, 0); });
    TvrnBitacora bitacora("FECHAS_LOG", "Fechas");
    bitacora.SetDatabase(&db_);
    struct Caso {
        std::string texto, guardada;
    };
    // The first six are readable, and 5/3/2024 shows that single digits are accepted and the day
    // comes first. 31/02/2024 has a valid shape but no such day, so it falls back like the dotted
    // date and the plain word.
    const Caso casos[] = {
        {"05/03/2024", "2024-03-05"}, {"2024/03/05", "2024-03-05"}, {"05-03-2024", "2024-03-05"},
        {"2024-03-05", "2024-03-05"}, {"5/3/2024", "2024-03-05"},   {"31/12/2023", "2023-12-31"},
        {"31/02/2024", "2031-07-15"}, {"05.03.2024", "2031-07-15"}, {"ayer", "2031-07-15"},
    };
    for (const Caso& c : casos) {
        bitacora.AddEvent("T", "corta", "", c.texto, "08:30:00", "operador");
        // The fall-back replaces the date alone: the given time and user are still stored beside
        // 2031-07-15.
        EXPECT_EQ(FechaHoraUsuario(bitacora.UltEventoId()), c.guardada + "|08:30:00|operador") << c.texto;
    }
}

TEST_F(Bitacora, UnreadableTimeRaisesTheConversionErrorAndAddsNoRow) {
    TvrnBitacora bitacora("HORAS_LOG", "Horas");
    bitacora.SetDatabase(&db_);
    bitacora.AddEvent("T", "primero", "", "05/03/2024", "07:00:00", "operador");
    const int primero = bitacora.UltEventoId();
    const int tipo = bitacora.TipoBitacoraId();
    // An hour out of range, a wrong separator and a plain word. Unlike an unreadable date, an
    // unreadable time has no fall-back.
    for (const std::string hora : {"25:00:00", "14h03", "mediodía"}) {
        try {
            bitacora.AddEvent("T", "con hora " + hora, "", "05/03/2024", hora, "operador");
            ADD_FAILURE() << hora << " was accepted";
        } catch (const EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + hora + "' no es una hora válida");
        }
        EXPECT_EQ(IdsDelTipo(tipo), std::vector<std::string>{std::to_string(primero)}) << hora;
        // A failed insert must not move the last event, since later calls with -1 are applied to
        // it.
        EXPECT_EQ(bitacora.UltEventoId(), primero);
    }
    // Nothing was left open: the next event is written and committed.
    bitacora.AddEvent("T", "segundo", "", "05/03/2024", "07:30:00", "operador");
    EXPECT_EQ(IdsDelTipo(tipo).size(), 2u);
}

TEST_F(Bitacora, LongDescriptionIsStoredAsWindows1252Bytes) {
    TvrnBitacora bitacora("ANSI_LOG", "Texto ANSI");
    bitacora.SetDatabase(&db_);
    // Characters of the code page's upper half, one beyond Latin-1 (the euro) and one that the
    // code page lacks.
    bitacora.AddEvent("T", "corta", "Año=2024\r\nImporte=1,500 € ½ Ω");
    const int id = bitacora.UltEventoId();
    // Each character becomes one byte: ñ is F1, the euro 80 and ½ BD, while Ω has no place in the
    // code page and turns into a question mark. Line breaks are kept as they are.
    EXPECT_EQ(BytesDescLarga(id), "A\xF1o=2024\r\nImporte=1,500 \x80 \xBD ?");

    // An identifier of -1 means the last event added, here the one in id. The description is
    // replaced as a whole, so nothing of the first text remains.
    bitacora.UpdateEvent(-1, "T2", "corta 2", "CLIENTE=Peña\r\nNOTA=x\r\n");
    EXPECT_EQ(BytesDescLarga(id), "CLIENTE=Pe" + kEnieAnsi + "a\r\nNOTA=x\r\n");
    EXPECT_EQ(Valor("SELECT TIPO_EVENTO || '|' || DESCRIPCION_CORTA FROM BITACORA WHERE ID = " + std::to_string(id)),
              "T2|corta 2");

    // The stored pairs are read back from their bytes, the given ones set into them.
    TvrnParametrosCaptura cambios;
    // NOTA exists and is changed in place; ZONA is new and goes to the end. CLIENTE isn't given,
    // so it must come through the read and rewrite with its ñ still a single byte.
    cambios.SetParamValue("NOTA", "sí");
    cambios.SetParamValue("ZONA", "Sur\r\nOeste");
    bitacora.UpdateDescLargaEvent(id, cambios);
    EXPECT_EQ(BytesDescLarga(id), "CLIENTE=Pe" + kEnieAnsi + "a\r\nNOTA=s\xED\r\nZONA=Sur" + kMarca + "Oeste\r\n");
}

TEST_F(Bitacora, CountPurgeKeepsTheNewestByDateTimeAndIdentifier) {
    // Seven events, more than the limit set below and older than all of its rows: a purge that
    // forgot to filter by log type would remove them.
    TvrnBitacora otra("OTRA_LOG", "Otra");
    otra.SetDatabase(&db_);
    for (int i = 0; i < 7; ++i)
        otra.AddEvent("T", "otra", "", "01/01/2020", "00:00:00", "operador");

    TvrnBitacora bitacora("CONTEO_LOG", "Conteo");
    bitacora.SetDatabase(&db_);
    // The purge starts when the count passes the first number and cuts down to the second. With 5
    // and 4, the fifth event removes nothing and the sixth removes two.
    bitacora.SetMaxEvents(5);
    bitacora.SetEventsToKeep(4);
    struct Evento {
        const char* fecha;
        const char* hora;
    };
    // Written out of date order; the third and fourth share date and time, so the identifier
    // decides which of them is older.
    const Evento eventos[] = {{"10/03/2024", "08:00:00"}, {"01/03/2024", "09:00:00"}, {"05/03/2024", "12:00:00"},
                              {"05/03/2024", "12:00:00"}, {"20/03/2024", "07:00:00"}, {"15/03/2024", "10:00:00"}};
    std::vector<std::string> ids;
    for (const Evento& e : eventos) {
        bitacora.AddEvent("T", "evento", "", e.fecha, e.hora, "operador");
        ids.push_back(std::to_string(bitacora.UltEventoId()));
        // The second event has the oldest date, so it is sure to be purged. Giving it a breakdown
        // row shows that the purge copes with dependent rows.
        if (ids.size() == 2)
            bitacora.AddDatoDesgloseEvento(-1, "CAMPO", "con desglose");
        if (ids.size() == 5) { // not more than MaxEvents yet
            EXPECT_EQ(IdsDelTipo(bitacora.TipoBitacoraId()).size(), 5u);
        }
    }
    // Six events, more than five: the two oldest go, the breakdown row of one of them with it.
    EXPECT_EQ(IdsDelTipo(bitacora.TipoBitacoraId()), (std::vector<std::string>{ids[0], ids[3], ids[4], ids[5]}));
    // By date the order is ids[1], ids[2], ids[3], ids[0], ids[5], ids[4]. The first two go, and
    // ids[1] held the only breakdown row.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM BITACORA_DESGLOSE_DATOS"), "0");
    EXPECT_EQ(IdsDelTipo(otra.TipoBitacoraId()).size(), 7u);
}

TEST_F(Bitacora, DayPurgeCutsTheOldestDatesAtMostOnceADay) {
    // The clock lambda holds this variable by reference, so changing it later moves the log's idea
    // of today.
    TDateTime hoy = EncodeDateTime(2031, 7, 15, 12, 0, 0, 0);
    SetNowProvider([&hoy] { return hoy; });
    auto fechasDelTipo = [this](int tipo) {
        return Columna("SELECT DISTINCT FECHA FROM BITACORA WHERE TIPO_BITACORA_ID = " + std::to_string(tipo) +
                       " ORDER BY FECHA");
    };

    // Writes under the same key as the log below, so its rows belong to the type that will be
    // purged, but sets no limits itself.
    TvrnBitacora historia("DIAS_LOG", "Días");
    historia.SetDatabase(&db_);
    // Six rows but five dates, since 02/03 comes twice. The limits count distinct dates, and
    // removing a date takes all its rows.
    for (const char* fecha : {"04/03/2024", "01/03/2024", "02/03/2024", "02/03/2024", "05/03/2024", "03/03/2024"})
        historia.AddEvent("T", "historia", "", fecha, "10:00:00", "operador");
    TvrnBitacora otra("OTRA_LOG", "Otra");
    otra.SetDatabase(&db_);
    otra.AddEvent("T", "otra", "", "01/01/2020", "10:00:00", "operador");

    TvrnBitacora bitacora("DIAS_LOG", "Días");
    bitacora.SetDatabase(&db_);
    bitacora.SetMaxDays(4);
    bitacora.SetDaysToKeep(2);
    // Six dates, more than four: the two oldest (4 - 2) go.
    bitacora.AddEvent("T", "nuevo", "", "06/03/2024", "10:00:00", "operador");
    const int tipo = bitacora.TipoBitacoraId();
    EXPECT_EQ(fechasDelTipo(tipo), (std::vector<std::string>{"2024-03-03", "2024-03-04", "2024-03-05", "2024-03-06"}));
    // The same day nothing more is purged.
    bitacora.AddEvent("T", "nuevo", "", "07/03/2024", "10:00:00", "operador");
    // Five dates are over the limit of four and still stay. The day that counts is the clock's,
    // which hasn't moved, not the event's own date.
    EXPECT_EQ(fechasDelTipo(tipo).size(), 5u);
    // The next day the type is cut again.
    hoy += 1;
    bitacora.AddEvent("T", "nuevo", "", "08/03/2024", "10:00:00", "operador");
    // With 08/03 there are six dates again, from 03/03 to 08/03, and the two oldest go.
    EXPECT_EQ(fechasDelTipo(tipo), (std::vector<std::string>{"2024-03-05", "2024-03-06", "2024-03-07", "2024-03-08"}));
    EXPECT_EQ(fechasDelTipo(otra.TipoBitacoraId()), std::vector<std::string>{"2020-01-01"});
}

TEST_F(Bitacora, ObserversGetEachEventAsNameValueLines) {
    ::vrn::NombreEmpresa = "ALFA";
    TvrnBitacora bitacora("CLIENTES_LOG", "Clientes");
    bitacora.SetDatabase(&db_);
    bitacora.SetNombreEmpresa("Otra empresa"); // stored only: the text names the current company
    auto observador = std::make_shared<Observador>();
    auto retirado = std::make_shared<Observador>();
    bitacora.RegisterObserver(observador);
    bitacora.RegisterObserver(retirado);
    bitacora.RemoveObserver(retirado);

    bitacora.AddEvent("ALTA", "Alta de cliente", "CLIENTE=Peña\r\nZONA=Sur", "05/03/2024", "14:03:09", "operador");
    // Without date, time and user: the stored ones.
    bitacora.AddEvent("BAJA", "Baja de cliente", "");
    // The server chose these values, so the expected text is built from the stored row. The
    // observers must get what was really written, not blanks.
    const std::string guardado = FechaHoraUsuario(bitacora.UltEventoId()); // yyyy-mm-dd|hh:nn:ss|user
    // Drops the hyphens: 2024-03-05 gives 20240305, the form the observers receive whatever form
    // the caller used.
    const std::string fecha = guardado.substr(0, 4) + guardado.substr(5, 2) + guardado.substr(8, 2);

    const std::string cabecera =
        "NOMBRE_EMPRESA=ALFA\r\nTIPO_BITACORA_CLAVE=CLIENTES_LOG\r\nTIPO_BITACORA_NOMBRE=Clientes\r\n";
    // The break inside the long description arrives as the mark, so each field keeps to one line.
    // An empty description still sends its name with nothing after it.
    EXPECT_EQ(observador->textos,
              (std::vector<std::string>{
                  cabecera + "TIPO_EVENTO=ALTA\r\nDESCRIPCION_CORTA=Alta de cliente\r\nDESCRIPCION_LARGA=CLIENTE=Peña" +
                      kMarca + "ZONA=Sur\r\nFECHA=20240305\r\nHORA=14:03:09\r\nUSUARIO=operador\r\n",
                  cabecera + "TIPO_EVENTO=BAJA\r\nDESCRIPCION_CORTA=Baja de cliente\r\nDESCRIPCION_LARGA=\r\nFECHA=" +
                      fecha + "\r\nHORA=" + guardado.substr(11, 8) + "\r\nUSUARIO=" + guardado.substr(20) + "\r\n"}));
    EXPECT_TRUE(observador->conNivel.empty());
    EXPECT_TRUE(retirado->textos.empty());
}

TEST_F(Bitacora, UpdatesAndBreakdownRowsFollowTheLastEventRule) {
    TvrnBitacora bitacora("CAMBIOS_LOG", "Cambios");
    bitacora.SetDatabase(&db_);
    bitacora.AddEvent("ALTA", "primero", "A=1");
    const int primero = bitacora.UltEventoId();
    bitacora.AddEvent("ALTA", "segundo", "A=2");
    const int segundo = bitacora.UltEventoId();
    ASSERT_NE(primero, segundo);

    bitacora.UpdateEvent(-1, "MODIF", "segundo cambiado", "A=3");
    // Changes the event type alone: the row must keep its short description "primero".
    bitacora.UpdateTipoEventoEvent(primero, "REVISADO");
    bitacora.AddDatoDesgloseEvento(-1, "PRECIO", "10.50");
    bitacora.AddDatoDesgloseEvento(primero, "COSTO", "7.25");
    bitacora.AddDatoDesgloseEvento(primero, "COSTO", "7.30");

    const std::string filas = "SELECT ID || '|' || TIPO_EVENTO || '|' || DESCRIPCION_CORTA FROM BITACORA WHERE "
                              "TIPO_BITACORA_ID = " +
                              std::to_string(bitacora.TipoBitacoraId()) + " ORDER BY ID";
    EXPECT_EQ(Columna(filas), (std::vector<std::string>{std::to_string(primero) + "|REVISADO|primero",
                                                        std::to_string(segundo) + "|MODIF|segundo cambiado"}));
    EXPECT_EQ(BytesDescLarga(segundo), "A=3");
    // Each breakdown row numbered by the database; a record type may repeat.
    EXPECT_EQ(
        Columna("SELECT BITACORA_ID || '|' || TIPO_REGISTRO || '|' || DATO FROM BITACORA_DESGLOSE_DATOS "
                "ORDER BY BITACORA_DESGLOSE_DATO_ID"),
        (std::vector<std::string>{std::to_string(segundo) + "|PRECIO|10.50", std::to_string(primero) + "|COSTO|7.25",
                                  std::to_string(primero) + "|COSTO|7.30"}));
    // Three distinct positive numbers for three rows, so none was left at zero or reused.
    EXPECT_EQ(Valor("SELECT COUNT(DISTINCT BITACORA_DESGLOSE_DATO_ID) FROM BITACORA_DESGLOSE_DATOS WHERE "
                    "BITACORA_DESGLOSE_DATO_ID > 0"),
              "3");

    // The calls made with an explicit identifier did not change the last event, so -1 still means
    // the second one.
    bitacora.UpdateTipoEventoEvent(-1, "FINAL");
    EXPECT_EQ(Valor("SELECT TIPO_EVENTO FROM BITACORA WHERE ID = " + std::to_string(segundo)), "FINAL");

    // An event that does not exist.
    TvrnParametrosCaptura pares;
    pares.SetParamValue("B", "1");
    try {
        bitacora.UpdateDescLargaEvent(99999999, pares);
        ADD_FAILURE() << "a missing event was updated";
    } catch (const EVrnError& e) {
        // The message carries the log's key, which tells the reader which log failed.
        EXPECT_STREQ(e.what(), "Error en TvrnBitacora.UpdateDescLargaEvent: No existe la descripción larga del "
                               "evento. Clave bitácora: \"CAMBIOS_LOG\".");
    }
    EXPECT_THROW(bitacora.AddDatoDesgloseEvento(99999999, "X", "y"), EIBCError); // the foreign key refuses it
    // The failures left no transaction behind: the next event is written and committed.
    bitacora.AddEvent("ALTA", "tercero", "");
    EXPECT_EQ(Valor("SELECT DESCRIPCION_CORTA FROM BITACORA WHERE ID = " + std::to_string(bitacora.UltEventoId())),
              "tercero");
}

TEST_F(Bitacora, LogTypeIsAddedOnceAndFoundByItsKeyAfterwards) {
    TvrnBitacora primera("VENTAS_LOG", "Ventas");
    primera.SetDatabase(&db_);
    // Asking for the type is enough to add it, before any event exists. The query below runs on
    // another attachment, so the new type must already be committed.
    const int id = primera.TipoBitacoraId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(Valor("SELECT TIPO_BITACORA_ID || '|' || NOMBRE FROM TIPOS_BITACORAS WHERE CLAVE = 'VENTAS_LOG'"),
              std::to_string(id) + "|Ventas");

    // Same key, different name: the key decides, and the name already stored is not overwritten.
    TvrnBitacora segunda("VENTAS_LOG", "Otro nombre");
    segunda.SetDatabase(&db_);
    segunda.AddEvent("T", "corta", "");
    EXPECT_EQ(segunda.TipoBitacoraId(), id);
    TvrnBitacora otra("COMPRAS_LOG", "Compras");
    otra.SetDatabase(&db_);
    EXPECT_NE(otra.TipoBitacoraId(), id);
    // Exactly two rows: the second object added no type of its own.
    EXPECT_EQ(Columna("SELECT CLAVE || '|' || NOMBRE FROM TIPOS_BITACORAS ORDER BY TIPO_BITACORA_ID"),
              (std::vector<std::string>{"VENTAS_LOG|Ventas", "COMPRAS_LOG|Compras"}));
}

} // namespace
