/*
 * Keeps a window's place, size, zoom and toolbar layout among the current user's settings, under a
 * key that LlaveDe builds afresh for each access. Sizes go through the window's scale factor on
 * the way out and again on the way in, so what is saved at one zoom can be restored at another.
 * Loading falls back to a scaled, centred window when no key is found, and it ends by fitting the
 * frame into the desktop. Standard exceptions raised by the settings store are caught here, so
 * they do not stop a window from opening or closing.
 */
#include "DatosForma.h"

#include "DatosFormaReglas.h"
#include "EscalamientoFuncsReglas.h"
#include "EscalamientoFuncsVrn.h"
#include "VersionesSis.h"
#include "VrnCommon.h"
#include "XmlRegistryVrn.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <set>

namespace vrn {

namespace {

std::string LlaveDe(const QWidget* forma) {
    // The programs set the system year at start-up; a desktop program that has not loaded its
    // version table still keys its windows by the built-in year.
    const int anio = AnioSistema > 0 ? AnioSistema : kAnioSistema;
    // The caption is part of the key: a window whose title changes between saving and loading
    // finds none of its stored values.
    return LlaveForma(anio, NombreSistema, forma->windowTitle().toStdString());
}

TRectForma Escritorio() {
    const QScreen* pantalla = QGuiApplication::primaryScreen();
    if (!pantalla)
        return {};
    // The virtual geometry joins all monitors, so Left or Top is negative when a monitor lies to
    // the left of the primary one or above it.
    const QRect r = pantalla->virtualGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void CentrarEnEscritorio(QWidget* forma) {
    const TRectForma e = Escritorio();
    const QRect marco = forma->frameGeometry();
    // The desktop's origin has to be added because it need not be 0: with Left -1920, Width 3840
    // and a frame 800 wide, x is -1920 + 1520 = -400.
    forma->move(e.Left + (e.Width - marco.width()) / 2, e.Top + (e.Height - marco.height()) / 2);
}

void MultiplicarPorEscala(QWidget* forma) {
    const double f = FactorEscalaForma(forma);
    // Starts from the current size, so a second call would enlarge the window again;
    // CargarDimensiones asks FormaEscalada first.
    forma->resize(DimensionCargada(forma->width(), f), DimensionCargada(forma->height(), f));
}

// These names are the last segment of each bar's key, so changing one leaves the values already
// stored under the old name unread. The third bar, index 2, is "Barra 2".
std::string NombreBarra(int i) {
    if (i == 0)
        return "Barra de menús";
    if (i == 1)
        return "Barra de herramientas";
    return "Barra " + std::to_string(i);
}

} // namespace

int ZoomSistema() { return ZoomSistemaDpi(PpiPantalla()); }

void GuardarDimensiones(QWidget* forma, bool SinBarras) {
    try {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        if (reg.OpenKey(LlaveDe(forma), true)) {
            // Position is that of the frame's corner and is stored as it is; height and width are
            // those of the client area and have the scale taken out.
            const double f = FactorEscalaForma(forma);
            reg.WriteInteger("Posición en X", forma->x());
            reg.WriteInteger("Posición en Y", forma->y());
            reg.WriteInteger("Altura", DimensionAlmacenada(forma->height(), f));
            reg.WriteInteger("Longitud", DimensionAlmacenada(forma->width(), f));
            reg.CloseKey();
        }
    } catch (const std::exception&) {
        // a settings file that cannot be written costs the window its stored place, nothing more
    }
    // Outside the try block, so the toolbars are still attempted when the window's own values
    // could not be written.
    if (!SinBarras)
        GuardarBarras(forma);
}

void GuardarBarras(QWidget* forma) {
    // Qt's toolbar manager is the main window itself; its bars in creation order.
    auto* ventana = qobject_cast<QMainWindow*>(forma);
    if (!ventana)
        return;
    const QList<QToolBar*> barras = ventana->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
    if (barras.isEmpty())
        return;

    // A row is a line of docked bars in one area: the same top for horizontal areas, the same
    // left for vertical ones.
    auto fila = [&](const QToolBar* b) {
        const Qt::ToolBarArea area = ventana->toolBarArea(b);
        const bool horizontal = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
        return std::make_pair(static_cast<int>(area), horizontal ? b->y() : b->x());
    };
    // With top bars at y 0, 0 and 26, porFila counts 2 and 1, and filasDeArea holds {0, 26} for
    // that area. The first two bars then get row 0 and share it; the third gets row 1 and is alone
    // in it.
    std::map<std::pair<int, int>, int> porFila;
    std::map<int, std::set<int>> filasDeArea;
    for (const QToolBar* b : barras) {
        // A floating bar has screen coordinates and no row, so counting it would shift the rows of
        // the docked ones.
        if (b->isFloating())
            continue;
        const auto f = fila(b);
        ++porFila[f];
        filasDeArea[f.first].insert(f.second);
    }

    try {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        for (int i = 0; i < barras.size(); ++i) {
            const QToolBar* b = barras[i];
            if (!reg.OpenKey(LlaveDe(forma) + "\\" + NombreBarra(i), true))
                continue;
            try {
                const bool flotante = b->isFloating();
                const auto f = fila(b);
                const std::set<int>& filas = filasDeArea[f.first];
                // The set is ordered, so the distance from its start is the row's index from the
                // top or left. A docked bar's offset is found because the first pass inserted it.
                const int renglon = flotante ? 0 : static_cast<int>(std::distance(filas.begin(), filas.find(f.second)));
                reg.WriteInteger("Estilo actual", flotante ? 0 : f.first);
                reg.WriteInteger("Posición en X", flotante ? 0 : b->x());
                reg.WriteInteger("Posición en Y", flotante ? 0 : b->y());
                reg.WriteBool("Una en renglón", !flotante && porFila[f] == 1);
                reg.WriteInteger("Renglón", renglon);
                reg.WriteInteger("Flotante en X", flotante ? b->x() : 0);
                reg.WriteInteger("Flotante en Y", flotante ? b->y() : 0);
                reg.WriteInteger("Longitud flotante", flotante ? b->width() : 0);
                reg.WriteInteger("Altura flotante", flotante ? b->height() : 0);
                reg.WriteInteger("Estilo", static_cast<int>(b->allowedAreas()));
                // Tells whether the bar would show if the window did, so the value is right even
                // when the window itself is already hidden.
                reg.WriteBool("Visible", b->isVisibleTo(forma));
            } catch (const std::exception&) {
            }
            // Reached after a failed write too, so the next bar does not start with this one's key
            // still open.
            reg.CloseKey();
        }
    } catch (const std::exception&) {
    }
}

int LeerZoom(QWidget* forma) {
    const int sistema = ZoomSistema();
    try {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        // Opened without creating it: asking for the zoom leaves no empty key behind. The two
        // flags passed to ZoomLeido say whether the key was there and whether reading failed.
        if (!reg.OpenKey(LlaveDe(forma), false))
            return ZoomLeido(false, false, 0, sistema);
        return ZoomLeido(true, false, reg.ReadInteger("Zoom"), sistema);
    } catch (const std::exception&) {
        return ZoomLeido(true, true, 0, sistema);
    }
}

void CargarDimensiones(QWidget* forma) {
    bool existe = false;
    try {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        existe = reg.OpenKey(LlaveDe(forma), false);
        if (existe) {
            try {
                const int alto = reg.ReadInteger("Altura");
                const int ancho = reg.ReadInteger("Longitud");
                // Without stored sizes the window keeps the size its scaling gave it: multiplying
                // by the scale factor again would scale it twice.
                if (alto + ancho > 0) {
                    const double f = FactorEscalaForma(forma);
                    forma->resize(DimensionCargada(ancho, f), DimensionCargada(alto, f));
                }
            } catch (const std::exception&) {
                // The key exists but its sizes cannot be read: the window is centred at its
                // present size, and existe stays true so that the block below does not scale it.
                CentrarEnEscritorio(forma);
            }
        }
    } catch (const std::exception&) {
        existe = false;
    }
    if (!existe) {
        // A window already scaled has the factor in its size; only one that is not gets multiplied
        // here.
        if (!FormaEscalada(forma))
            MultiplicarPorEscala(forma);
        CentrarEnEscritorio(forma);
    }
    // Runs on every path, since a size stored on a larger desktop may no longer fit this one.
    AjustarAlEscritorio(forma);
}

void AjustarAlEscritorio(QWidget* forma) {
    const QRect marco = forma->frameGeometry();
    const TRectForma antes{marco.x(), marco.y(), marco.width(), marco.height()};
    const TRectForma r = AjustaAlEscritorio(antes, Escritorio());
    if (r == antes)
        return;
    // The frame is what must fit; the client area gives up what the frame takes.
    forma->move(r.Left, r.Top);
    // If a frame 1000 wide is cut to 900, a client area of 984 becomes 884: the borders keep their
    // 16 pixels.
    forma->resize(forma->width() - (antes.Width - r.Width), forma->height() - (antes.Height - r.Height));
}

} // namespace vrn
