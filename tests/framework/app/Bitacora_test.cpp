// What the event log decides before it reaches a database: the refusals of its setters, the
// last-event rule of the update operations, the log-type look-up without a database and the
// observer list. The writing itself is tested against the server (firebird/).
#include "BitacoraVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vrn;

namespace {

// The text of the error the call raises, or nothing when it does not raise.
std::optional<std::string> Error(const std::function<void()>& llamada) {
    // Only EVrnError is turned into text; any other exception passes through and fails the test. A
    // call that succeeds gives nullopt, which stays distinct from an error with an empty message,
    // so one EXPECT_EQ covers both accepted and refused values.
    try {
        llamada();
    } catch (const EVrnError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST(BitacoraSinBase, EventsToKeepMustBePositiveAndBelowMaxEvents) {
    struct Caso {
        int maxEvents, eventsToKeep;
        std::optional<std::string> error;
    };
    // The upper bound is strict and applies only when maxEvents is not zero: with 100, 99 passes
    // and 100 is refused, while with 0 even 500 passes. The lower bound holds in both cases, so -3
    // is refused with maxEvents 0.
    const Caso casos[] = {
        {100, 80, std::nullopt},
        {100, 99, std::nullopt},
        {0, 500, std::nullopt}, // no count purge: any positive keep
        {100, 100, "Error en TvrnBitacora.SetEventsToKeep: \"100\" debe ser menor que \"100\"."},
        {100, 150, "Error en TvrnBitacora.SetEventsToKeep: \"150\" debe ser menor que \"100\"."},
        {100, 0, "Error en TvrnBitacora.SetEventsToKeep: \"0\" debe ser mayor que cero."},
        {0, -3, "Error en TvrnBitacora.SetEventsToKeep: \"-3\" debe ser mayor que cero."},
    };
    for (const Caso& c : casos) {
        // A new log for each row, so that the value a refusal must leave in place is the initial 0
        // and not one accepted in an earlier row.
        TvrnBitacora bitacora("CLAVE", "Nombre");
        // The maximum has to be set first, because SetEventsToKeep compares against the value held
        // at the time of the call.
        bitacora.SetMaxEvents(c.maxEvents);
        EXPECT_EQ(Error([&] { bitacora.SetEventsToKeep(c.eventsToKeep); }), c.error)
            << c.maxEvents << "/" << c.eventsToKeep;
        // A refused value leaves the old one.
        EXPECT_EQ(bitacora.EventsToKeep(), c.error ? 0 : c.eventsToKeep);
    }
}

TEST(BitacoraSinBase, DaysToKeepMustBeBelowMaxDaysSoMaxDaysGoesFirst) {
    const std::string kError = "Error en TvrnBitacora: DaysToKeep debe ser menor que MaxDays.";
    TvrnBitacora bitacora("CLAVE", "Nombre");
    // Zero does not mean "no limit" here, unlike MaxEvents above: with MaxDays still 0, 90 is
    // refused, and the same 90 is accepted once MaxDays is 365.
    EXPECT_EQ(bitacora.MaxDays(), 0);
    EXPECT_EQ(Error([&] { bitacora.SetDaysToKeep(90); }), kError);
    bitacora.SetMaxDays(365);
    EXPECT_EQ(Error([&] { bitacora.SetDaysToKeep(365); }), kError);
    EXPECT_EQ(Error([&] { bitacora.SetDaysToKeep(90); }), std::nullopt);
    EXPECT_EQ(bitacora.DaysToKeep(), 90);
}

TEST(BitacoraSinBase, LastEventRuleRaisesBeforeAnyEvent) {
    TvrnBitacora bitacora("AUTORIZACIONES_LOG", "Autorizaciones");
    // The -1 is the mark for "no event yet", and the expected messages below quote it.
    ASSERT_EQ(bitacora.UltEventoId(), -1);
    TvrnParametrosCaptura pares;
    pares.SetParamValue("A", "1");
    struct Caso {
        const char* operacion;
        std::function<void()> llamada;
        std::string error;
    };
    // The messages are written out in full because UpdateEvent words the end of its text
    // differently from the other three. The lambdas hold bitacora and pares by reference, so both
    // must be declared before the table.
    const Caso casos[] = {
        {"UpdateEvent", [&] { bitacora.UpdateEvent(-1, "T", "corta", "larga"); },
         "Error en TvrnBitacora.UpdateEvent: No existe un evento recién registrado (FUltEventoId = -1): "
         "\"AUTORIZACIONES_LOG\"."},
        {"UpdateTipoEventoEvent", [&] { bitacora.UpdateTipoEventoEvent(-1, "T"); },
         "Error en TvrnBitacora.UpdateTipoEventoEvent: No existe un evento recién registrado (FUltEventoId = -1). "
         "Clave bitácora: \"AUTORIZACIONES_LOG\"."},
        {"UpdateDescLargaEvent", [&] { bitacora.UpdateDescLargaEvent(-1, pares); },
         "Error en TvrnBitacora.UpdateDescLargaEvent: No existe un evento recién registrado (FUltEventoId = -1). "
         "Clave bitácora: \"AUTORIZACIONES_LOG\"."},
        {"AddDatoDesgloseEvento", [&] { bitacora.AddDatoDesgloseEvento(-1, "CAMPO", "dato"); },
         "Error en TvrnBitacora.AddDatoDesgloseEvento: No existe un evento recién registrado (FUltEventoId = -1). "
         "Clave bitácora: \"AUTORIZACIONES_LOG\"."},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(Error(c.llamada), c.error) << c.operacion;
}

TEST(BitacoraSinBase, LogTypeIsLookedUpOnceSoAFailedLookUpStaysFailed) {
    TvrnBitacora bitacora("CONVERSION", "Conversión");
    // This must be the first call that needs the log type: it uses up the only look-up, and later
    // calls report a different error.
    EXPECT_EQ(Error([&] { bitacora.AddEvent("T", "corta", "larga"); }),
              "Error en TvrnBitacora.GetIdTipoBitacora: No se ha asignado aún la base de datos.");
    const std::string kNoEstablecido =
        "Error en TvrnBitacora.GetIdTipoBitacora: El tipo de bitácora \"CONVERSION\" no pudo ser establecido.";
    EXPECT_EQ(Error([&] { bitacora.AddEvent("T", "corta", "larga"); }), kNoEstablecido);
    // The getter shares the look-up result with AddEvent, so it repeats the second error and not
    // the one about the database.
    EXPECT_EQ(Error([&] { (void)bitacora.TipoBitacoraId(); }), kNoEstablecido);
    // Failed AddEvent calls must not leave an id that the update operations could take for a real
    // event.
    EXPECT_EQ(bitacora.UltEventoId(), -1);
}

// Writes each notice into a list owned by the test and shared by several observers, so the list
// shows the order between them. It keeps a reference, so the list must outlive the observers.
class Registro : public IvrnTextObserver {
public:
    Registro(std::string nombre, std::vector<std::string>& llamadas)
        : nombre_(std::move(nombre)), llamadas_(llamadas) {}
    void Update(const std::string& AText) override { llamadas_.push_back(nombre_ + ":" + AText); }
    // The different prefix reveals which overload was called; a notice sent with a level would
    // break the comparison at the end.
    void Update(const std::string& AText, TvrnInfoLevel) override { llamadas_.push_back(nombre_ + "(nivel):" + AText); }
    void UpdateProgress(int, int, int) override {}
    std::string CleanText(const std::string& AText) override { return AText; }

private:
    std::string nombre_;
    std::vector<std::string>& llamadas_;
};

TEST(BitacoraSinBase, ObserversAreToldOnceEachInRegistrationOrder) {
    std::vector<std::string> llamadas;
    auto a = std::make_shared<Registro>("a", llamadas);
    auto b = std::make_shared<Registro>("b", llamadas);
    auto c = std::make_shared<Registro>("c", llamadas);
    TvrnBitacora bitacora("CLAVE", "Nombre");
    // Registered as b, then a, so that an order by name or by creation would give a different list
    // from the expected one.
    bitacora.RegisterObserver(b);
    bitacora.RegisterObserver(a);
    bitacora.RegisterObserver(b); // already there
    bitacora.RegisterObserver(c);
    bitacora.RemoveObserver(c);
    bitacora.RemoveObserver(c); // no longer there
    bitacora.NotifyObservers();
    // No event yet: the text is empty, and it goes through the one-argument Update.
    EXPECT_EQ(llamadas, (std::vector<std::string>{"b:", "a:"}));
}

} // namespace
