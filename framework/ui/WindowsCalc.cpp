/*
 * Looks for the first installed program in a configurable list of calculators and starts it. The
 * list is read again from the machine settings on every call, so a changed setting applies to the
 * next one. When nothing is found, or the program does not start, the user gets an error dialog.
 */
#include "WindowsCalc.h"

#include "DialogsSp.h"
#include "ProcesoExternoVrn.h"
#include "Procesos.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "XmlRegistryVrn.h"

namespace vrn {

std::vector<std::string> ProgramasCalculadora() {
    std::string lista;
    TxmlRegistry reg;
    reg.SetAccess(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey("\\Software\\Varenta\\Escritorio", false))
        lista = reg.ReadString("Calculadoras");
    reg.CloseKey();
    // A settings key that does not open leaves the list empty, so it ends in the default names
    // just as a blank value does.
    if (Trim(lista).empty())
        lista = kCalculadorasPorOmision;
    std::vector<std::string> piezas, nombres;
    SplitToList(lista, ";", piezas);
    // Blank pieces are dropped: "kcalc; ;xcalc" gives two names.
    for (const std::string& p : piezas)
        if (!Trim(p).empty())
            nombres.push_back(Trim(p));
    return nombres;
}

void AbrirCalculadoraWindows() {
    std::string ruta;
    for (const std::string& nombre : ProgramasCalculadora()) {
        ruta = BuscaProgramaEnPath(nombre);
        if (!ruta.empty())
            break;
    }
    if (ruta.empty()) {
        MensajeErrorDlg(nullptr, "No es posible encontrar la calculadora estándar de Windows.\rVerifique que el "
                                 "archivo \"Calc.exe\" exista o se encuentre disponible en la ruta de acceso a los "
                                 "archivos.");
        return;
    }
    // For "/usr/bin/kcalc" the last slash is at 8, so nine characters are kept: "/usr/bin/".
    // Without a slash, npos + 1 wraps to 0 and the folder is empty.
    const std::string carpeta = ruta.substr(0, ruta.rfind('/') + 1);
    // The path goes quoted, so that a folder with blanks stays one word.
    if (!EjecutarPrograma("\"" + ruta + "\"", carpeta, mvMostrarNormal, 0))
        MensajeErrorDlg(nullptr, "No es posible abrir la calculadora estándar de Windows.\rVerifique que el archivo "
                                 "\"Calc.exe\" no se encuentre dañado y que éste sea el correcto.");
}

} // namespace vrn
