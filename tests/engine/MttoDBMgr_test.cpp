/*
 * Runs the maintenance manager against a scripted process and a recording observer, then compares
 * the delivered text line by line. A test queues database names with the manager and starts the
 * run. The manager puts each name in the parameter bag, calls the process, turns its messages into
 * indented lines and its result code into totals, and sends everything to the registered
 * observers. Expected lists therefore hold the process's own lines, one " " line per database
 * handled and the summary at the end. Process and observer must be attached before the run, which
 * ManagerRun does in its constructor.
 */
#include "MttoDBMgrVrn.h"
#include "InterrupcionVrn.h"
#include "ProcesoMttoDBVrn.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <map>

using namespace vrn;

namespace {

// Records every line the manager delivers, with its level.
class Recorder : public IvrnTextObserver {
public:
    // Stores no level, so `lines` and `levels` match index by index only while the manager uses
    // the overload that carries one. Tests that read `levels[i]` rely on that.
    void Update(const std::string& AText) override { lines.push_back(AText); }
    void Update(const std::string& AText, TvrnInfoLevel ALevel) override {
        lines.push_back(AText);
        levels.push_back(ALevel);
    }
    void UpdateProgress(int, int, int) override {}
    // Not applied in Update: recorded lines keep markers such as `<vrn_b>`, which is why the
    // expected texts contain them.
    std::string CleanText(const std::string& AText) override { return QuitaMarcadoresTexto(AText); }

    std::vector<std::string> lines;
    std::vector<TvrnInfoLevel> levels;
};

// A process whose behaviour per database is a script: send messages, then return or throw.
class TestProcess : public TvrnProcesoMttoDB {
public:
    TestProcess() { FDescProcMtto = "probaron"; }
    // Looks up the behaviour by the name the manager has just put in the bag. A database with no
    // script counts as a success, code 1, so tests about other matters can queue bare names.
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string&) override {
        const std::string db = aConfiguracion.GetParamValue("NOMBRE_BD");
        // Recorded before the script runs, so a database whose script throws still appears in
        // `seen`.
        seen.push_back(db);
        auto it = script.find(db);
        return it == script.end() ? 1 : it->second(*this);
    }
    std::map<std::string, std::function<int(TestProcess&)>> script;
    std::vector<std::string> seen;
};

int Returns(int code) { return code; }

// Wires process, observer and manager together for one test. Members are destroyed in reverse
// order, so `mgr` goes before the struct lets go of `process` and `log`.
struct ManagerRun {
    std::shared_ptr<TestProcess> process = std::make_shared<TestProcess>();
    std::shared_ptr<Recorder> log = std::make_shared<Recorder>();
    TvrnMttoDBMgr mgr;
    TvrnParametrosCaptura bag;

    ManagerRun() {
        mgr.SetProcesoMttoDB(process);
        mgr.RegisterObserver(log);
    }
    // Queues the name and stores its script under the same key. Adding one name twice would queue
    // it twice but keep only the later script, so names given here should be distinct.
    void Add(const std::string& db, std::function<int(TestProcess&)> f) {
        mgr.AgregaEmpresa(db);
        process->script[db] = std::move(f);
    }
};

// Closing paragraphs shared by the notices for codes 5 and 6; only the lines before them differ.
const std::vector<std::string> kWarningTail = {
    "\t",
    "  A través de la experiencia, hemos detectado que estas situaciones se presentan ",
    "  cuando la base de datos ha sido personalizada o ajustada por herramientas ",
    "  externas, ajenas a los procesos estándar de Varenta. ",
    "\t",
    "  Estas bases de datos se encuentran en un ESTADO CRÍTICO. Aunque el ",
    "  sistema Varenta siga operativo, la capacidad para generar respaldos funcionales ",
    "  se ha perdido, lo que representa un riesgo inminente de pérdida total de información ",
    "  ante cualquier contingencia",
    "\t",
    "  La corrección de esta situación requiere una acción coordinada. Le solicitamos ",
    "  ponerse en contacto con su distribuidor Varenta para que él pueda gestionar ",
    "  la solución directamente con los desarrolladores de la aplicación externa correspondiente.",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ProcesoMttoDB, WithoutListenerSendingDoesNothing) {
    TestProcess p;
    EXPECT_FALSE(p.GetOnMensajeTextoEvent());
    p.EnviaMensajeTexto("nadie escucha", 0, ilNormal);
    EXPECT_EQ(p.GetDescProcMtto(), "probaron");
}

TEST(MttoDBMgr, WithoutProcessTheRunIsRefused) {
    TvrnMttoDBMgr mgr;
    TvrnParametrosCaptura bag;
    // A database is queued so that the refusal can only come from the absent process, not from an
    // empty list. The bag must also stay untouched, which shows that the check comes before the
    // first name is written.
    mgr.AgregaEmpresa("EMP1");
    try {
        mgr.EjecutaProcesoMtto(bag);
        FAIL();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(),
                     "Error en TvrnMttoDBMgr.EjecutaProcesoMtto: estrategia para proceso de base de datos no asignada.");
    }
    EXPECT_FALSE(bag.ParamExists("NOMBRE_BD"));
}

TEST(MttoDBMgr, EmptyListGivesOnlyTheFirstSummaryLine) {
    ManagerRun r;
    EXPECT_TRUE(r.mgr.EjecutaProcesoMtto(r.bag));
    EXPECT_EQ(r.log->lines, std::vector<std::string>{"0 bases de datos se probaron correctamente."});
}

TEST(MttoDBMgr, MessagesAreSplitAtCarriageReturnsAndIndented) {
    ManagerRun r;
    r.Add("EMP1", [](TestProcess& p) {
        // A carriage return ends a line and line feeds are dropped, so "\r\n" gives one break.
        // Each piece gets two spaces per level, the default: level 1 gives "  uno" and "  dos".
        p.EnviaMensajeTexto("uno\r\ndos", 1, ilInformacion);
        // The text after the final break is an empty piece that still gets its indentation, hence
        // the line of four spaces at level 2.
        p.EnviaMensajeTexto("fin\r\n", 2, ilError);
        p.EnviaMensajeTexto("", 1, ilNormal); // no line at all
        // Splitting at the three carriage returns gives "a", "b\n\nc", "" and "". Without line
        // feeds the second becomes "bc".
        p.EnviaMensajeTexto("a\rb\n\nc\r\r", 0, ilNormal);
        return 1;
    });
    r.mgr.EjecutaProcesoMtto(r.bag);
    const std::vector<std::string> expected = {
        "  uno", "  dos", "    fin", "    ", "a", "bc", "", "", " ",
        "1 bases de datos se probaron correctamente.",
    };
    EXPECT_EQ(r.log->lines, expected);
    // Ten levels for ten lines: every piece inherits the level of its message, and the separator
    // and summary are ilNormal.
    const std::vector<TvrnInfoLevel> levels = {ilInformacion, ilInformacion, ilError, ilError, ilNormal,
                                               ilNormal,      ilNormal,      ilNormal, ilNormal, ilNormal};
    EXPECT_EQ(r.log->levels, levels);

    r.mgr.SetNumEspaciosIndentacion(4);
    r.log->lines.clear();
    // Sent outside a run: the manager listens from the moment the process is assigned, and the new
    // indentation applies to the next message. Level 1 now gives four spaces.
    r.process->EnviaMensajeTexto("x", 1, ilNormal);
    EXPECT_EQ(r.log->lines, std::vector<std::string>{"    x"});
}

TEST(MttoDBMgr, EachDatabaseIsNamedInTheBagAndSeparatedByABlankLine) {
    ManagerRun r;
    r.bag.SetParamValue("USER_NAME", "SYSDBA");
    // EMP1 is queued twice on purpose: duplicates are kept and processed in order. Afterwards the
    // bag still holds the last name, and parameters set by the caller survive.
    for (const char* db : {"EMP1", "EMP2", "EMP1"})
        r.mgr.AgregaEmpresa(db);
    r.mgr.EjecutaProcesoMtto(r.bag);
    EXPECT_EQ(r.process->seen, (std::vector<std::string>{"EMP1", "EMP2", "EMP1"}));
    EXPECT_EQ(r.bag.GetParamValue("NOMBRE_BD"), "EMP1");
    EXPECT_EQ(r.bag.GetParamValue("USER_NAME"), "SYSDBA");
    EXPECT_EQ(r.log->lines, (std::vector<std::string>{" ", " ", " ", "3 bases de datos se probaron correctamente."}));
}

TEST(MttoDBMgr, SummaryLinesForEveryResultCode) {
    // Each case gives one result code per database and the summary it must produce. Code 1 is a
    // success, 2 busy, 3 an error and 4 a repair. Code 5 counts as a success and code 6 as an
    // error, and both add a warning notice. So {5, 5, 1} reports 3 successes and then 2 with
    // problems, while {6, 1} reports one success and one error. The first line appears even at
    // zero; the other totals are left out when they are zero.
    struct Case {
        std::vector<int> codes;
        std::vector<std::string> summary;
    } cases[] = {
        {{1, 2, 3},
         {"1 bases de datos se probaron correctamente.", "1 bases de datos no se probaron por estar ocupadas.",
          "1 bases de datos no se probaron por errores."}},
        {{4, 4, 1}, {"1 bases de datos se probaron correctamente.", "2 bases de datos se repararon correctamente."}},
        // Codes outside 1..6 count in no total.
        {{0, 7, -1}, {"0 bases de datos se probaron correctamente."}},
        {{5, 5, 1},
         Concat({"3 bases de datos se probaron correctamente.", "  ",
                 "2 bases de datos presentaron un problema al finalizar la conversión.",
                 "  <vrn_b>AVISO IMPORTANTE:<!vrn_b>", "  ",
                 "  Aunque, para estas bases de datos, el proceso de conversión finalizó ",
                 "  exitosamente, se detectaron problemas de compatibilidad en algunos objetos ",
                 "  de la base de datos (como Stored Procedures, Triggers y Tablas)."},
                kWarningTail)},
        {{6, 1},
         Concat({"1 bases de datos se probaron correctamente.", "1 bases de datos no se probaron por errores.",
                 "  <vrn_b>AVISO IMPORTANTE:<!vrn_b>", "  ",
                 "  Se detectaron problemas de compatibilidad en algunos objetos ",
                 "  de la base de datos (como Stored Procedures, Triggers y Tablas)."},
                kWarningTail)},
    };
    for (const auto& c : cases) {
        ManagerRun r;
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            int code = c.codes[i];
            // The code is captured by value because the script runs later, inside
            // EjecutaProcesoMtto, when this loop variable no longer exists.
            r.Add("DB" + std::to_string(i), [code](TestProcess&) { return Returns(code); });
        }
        r.mgr.EjecutaProcesoMtto(r.bag);
        // These processes send no messages, so each database contributes just its separator line
        // before the summary.
        std::vector<std::string> expected(c.codes.size(), " ");
        expected.insert(expected.end(), c.summary.begin(), c.summary.end());
        EXPECT_EQ(r.log->lines, expected) << "codes starting " << c.codes[0];
    }
}

TEST(MttoDBMgr, CountersAreResetForEveryRun) {
    ManagerRun r;
    r.Add("A", [](TestProcess&) { return 6; });
    r.mgr.EjecutaProcesoMtto(r.bag);
    // The second run goes through the same list again, so the list survives a run while the totals
    // restart: 1 and not 2. Code 6 raises two counters at once, the errors and the
    // structure-validation failures.
    r.mgr.EjecutaProcesoMtto(r.bag);
    EXPECT_EQ(r.mgr.TotalDBProcIncorrectos(), 1);
    EXPECT_EQ(r.mgr.TotalDBFallaValidarEstructuraDiagnostico(), 1);
    EXPECT_EQ(r.mgr.TotalDBProcCorrectos(), 0);
}

TEST(MttoDBMgr, AnExceptionGivesTwoErrorLinesCodeThreeAndTheRunGoesOn) {
    ManagerRun r;
    // The explicit return type is needed: a lambda that only throws would be deduced as void and
    // could not be stored in a function returning int.
    r.Add("EMP1", [](TestProcess& p) -> int {
        p.EnviaMensajeTexto("Iniciando EMP1", 0, ilNormal);
        // The exception text is split like any message, so its two lines arrive separately, each
        // indented by one level.
        throw EVrnError("Primera línea\r\nSegunda línea");
    });
    r.Add("EMP2", [](TestProcess&) -> int { throw std::runtime_error("fallo de biblioteca"); });
    r.Add("EMP3", [](TestProcess&) { return 1; });
    EXPECT_TRUE(r.mgr.EjecutaProcesoMtto(r.bag));
    const std::vector<std::string> expected = {
        "Iniciando EMP1",
        "<vrn_b>Se presentó un problema al procesar EMP1<!vrn_b>",
        "  Es necesario contactar a su distribuidor Varenta y compartirle los siguientes detalles: ",
        "  Primera línea",
        "  Segunda línea",
        " ",
        "<vrn_b>Se presentó un problema al procesar EMP2<!vrn_b>",
        "  Es necesario contactar a su distribuidor Varenta y compartirle los siguientes detalles: ",
        "  fallo de biblioteca",
        " ",
        " ",
        "1 bases de datos se probaron correctamente.",
        "2 bases de datos no se probaron por errores.",
    };
    EXPECT_EQ(r.log->lines, expected);
    // Index 1 is the heading for EMP1, 3 the first line of detail and 5 the separator, which goes
    // back to the normal level.
    EXPECT_EQ(r.log->levels[1], ilError);
    EXPECT_EQ(r.log->levels[3], ilError);
    EXPECT_EQ(r.log->levels[5], ilNormal);
}

TEST(MttoDBMgr, SomethingOutsideTheExceptionFamilyEndsTheRun) {
    ManagerRun r;
    // An int does not derive from std::exception, so it leaves the manager uncaught and EMP2 is
    // never reached.
    r.Add("EMP1", [](TestProcess&) -> int { throw 42; });
    r.Add("EMP2", [](TestProcess&) { return 1; });
    EXPECT_THROW(r.mgr.EjecutaProcesoMtto(r.bag), int);
    EXPECT_EQ(r.process->seen, std::vector<std::string>{"EMP1"});
}

TEST(MttoDBMgr, ObserversRegisteredTwiceGetEveryLineTwiceAndRemoveTakesOne) {
    ManagerRun r;
    // Lives on the stack and is destroyed before `r`, since locals go in reverse order. It has to
    // be unregistered by then, or the manager would be left with a dangling pointer.
    Recorder component; // freed by its owner, not by the manager
    auto comp = NonOwningObserver(&component);
    r.mgr.RegisterObserver(comp);
    // ManagerRun already registered this observer once. Registrations are not merged, so each line
    // now reaches it twice until one is removed.
    r.mgr.RegisterObserver(r.log);
    r.process->EnviaMensajeTexto("hola", 0, ilNormal);
    EXPECT_EQ(r.log->lines, (std::vector<std::string>{"hola", "hola"}));
    EXPECT_EQ(component.lines, std::vector<std::string>{"hola"});

    r.mgr.RemoveObserver(r.log);
    r.process->EnviaMensajeTexto("otra", 0, ilNormal);
    EXPECT_EQ(r.log->lines, (std::vector<std::string>{"hola", "hola", "otra"}));
    r.mgr.RemoveObserver(comp);
    r.mgr.RemoveObserver(comp); // nothing left to remove
    r.process->EnviaMensajeTexto("fin", 0, ilNormal);
    EXPECT_EQ(component.lines, (std::vector<std::string>{"hola", "otra"}));
}

TEST(MttoDBMgr, ProcessOutlivingTheManagerNoLongerCallsIt) {
    auto process = std::make_shared<TestProcess>();
    {
        // The inner scope ends the manager's life while the test still holds the process. The
        // manager must clear the callback on destruction, or the next message would call into a
        // destroyed object.
        TvrnMttoDBMgr mgr;
        mgr.SetProcesoMttoDB(process);
        EXPECT_TRUE(process->GetOnMensajeTextoEvent());
    }
    EXPECT_FALSE(process->GetOnMensajeTextoEvent());
    process->EnviaMensajeTexto("sin manager", 0, ilNormal);
}

TEST(TextObserver, MarkersAreRemovedInAnyCase) {
    // Only the marker itself is removed, not the spaces around it: "a vrn_no_saltar_linea b" keeps
    // both and becomes "a  b". Only that marker sets the no-break flag; the bold ones do not.
    struct Case {
        const char* in;
        const char* clean;
        bool noBreak;
    } cases[] = {
        {"Enviando log por correo... VRN_NO_SALTAR_LINEA", "Enviando log por correo... ", true},
        {"<VRN_B>negrita<!Vrn_B> normal", "negrita normal", false},
        {"a vrn_no_saltar_linea b", "a  b", true},
        {"<vrn_b>x<!vrn_b><vrn_b>y<!vrn_b>", "xy", false},
        {"sin marcas", "sin marcas", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuitaMarcadoresTexto(c.in), c.clean) << c.in;
        EXPECT_EQ(TieneMarcaNoSaltarLinea(c.in), c.noBreak) << c.in;
    }
}

// A stop signal during a database: the process finishes it (here it returns, or leaves with the
// interruption raised at a safe point), the manager says where the run stopped and which databases
// it left out, skips them, and still gives the totals.
TEST(MttoDBMgr, AStopSignalEndsTheListAfterTheDatabaseInHand) {
    for (const bool lanza : {false, true}) {
        SCOPED_TRACE(lanza ? "the process raises the interruption" : "the process returns");
        ManagerRun r;
        r.Add("A", [](TestProcess&) { return 1; });
        r.Add("B", [lanza](TestProcess&) {
            // Leaves a stop request pending without a real signal, so the test program itself is
            // not ended.
            SimulaInterrupcion(SIGTERM);
            if (lanza)
                RevisaInterrupcion();
            return 3;
        });
        r.Add("C", [](TestProcess&) { return 1; });
        r.Add("D", [](TestProcess&) { return 1; });
        r.mgr.EjecutaProcesoMtto(r.bag);
        // Clears the simulated signal, which would otherwise still be pending in the next pass and
        // in later tests.
        SimulaInterrupcion(0);
        EXPECT_EQ(r.process->seen, (std::vector<std::string>{"A", "B"}));
        const std::vector<std::string> esperadas = {
            "<vrn_b>El proceso se interrumpió por la señal SIGTERM durante la base de datos B.<!vrn_b>",
            "No se procesaron: C, D.",
            " ", "1 bases de datos se probaron correctamente.", "1 bases de datos no se probaron por errores."};
        // Guards the subtraction below, which would step before the first element if fewer lines
        // had arrived. Only the tail is compared, because the two variants need not send the same
        // lines before it.
        ASSERT_GE(r.log->lines.size(), esperadas.size());
        EXPECT_EQ(std::vector<std::string>(r.log->lines.end() - static_cast<long>(esperadas.size()), r.log->lines.end()),
                  esperadas);
        // B counts as one error either way: through the 3 it returns or through the interruption
        // it raises.
        EXPECT_EQ(r.mgr.TotalDBProcIncorrectos(), 1);
    }
}
