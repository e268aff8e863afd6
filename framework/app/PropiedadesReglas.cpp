/*
 * Works out the contents of a record's properties dialog as plain data. The statement's text tells
 * which audit columns exist, the record's flags then tell which rows show, and the layout stacks
 * the visible rows downwards from a fixed top. The identification block and the module name are
 * worked out separately from their own inputs.
 */
#include "PropiedadesReglas.h"

#include <array>
#include <utility>

namespace vrn {

std::vector<std::string> SentenciaPropiedades(const std::string& Llave, const std::string& CampoNombre,
                                              const std::string& NombreTabla) {
    // The names are joined into the text as they come, while the key's value stays a parameter
    // named after the key column: Llave "ID" ends the statement with "WHERE ID=:ID".
    return {"SELECT " + Llave + ", " + CampoNombre + ",", "USUARIO_CREADOR, FECHA_HORA_CREACION, USUARIO_AUT_CREACION,",
            "USUARIO_ULT_MODIF, FECHA_HORA_ULT_MODIF, USUARIO_AUT_MODIF", "FROM " + NombreTabla,
            "WHERE " + Llave + "=:" + Llave};
}

TColumnasPropiedades ColumnasPropiedades(const std::vector<std::string>& Sentencia) {
    TColumnasPropiedades c;
    for (const std::string& l : Sentencia) {
        // A plain, case-sensitive search in each line; once found, a column stays found whatever
        // the later lines hold.
        c.Origen = c.Origen || l.find("SISTEMA_ORIGEN") != std::string::npos;
        c.AutCreacion = c.AutCreacion || l.find("USUARIO_AUT_CREACION") != std::string::npos;
        c.AutModif = c.AutModif || l.find("USUARIO_AUT_MODIF") != std::string::npos;
        c.Cancelacion = c.Cancelacion || l.find("USUARIO_CANCELACION") != std::string::npos;
        c.Envio = c.Envio || l.find("ENVIADO") != std::string::npos;
    }
    return c;
}

TDisposicionPropiedades DisposicionPropiedades(const TRegistroPropiedades& r) {
    constexpr int kPaso = 16;
    constexpr int kPasoGrande = 24;
    TDisposicionPropiedades d;
    int t = kTopCreadoEl;
    // The step is added before the row is placed, so it is the gap above the row. A hidden row
    // adds nothing, keeps Top at 0 and lets the next one move up.
    auto Renglon = [&t](TRenglonPropiedades& renglon, bool visible, int paso) {
        renglon.Visible = visible;
        if (visible) {
            t += paso;
            renglon.Top = t;
        }
    };
    // The calls must stay in screen order, since each row starts from the last visible one. With
    // no flags set, CreadoPor lands at 96 + 16 = 112, the pages are 173 high, the button sits at
    // 184 and the client area is 215. With Modificado set, its two rows follow at 136 and 152.
    Renglon(d.En, r.Origen, kPaso);
    Renglon(d.CreadoPor, true, kPaso);
    Renglon(d.AutCrea, r.AutCreacion, kPaso);
    Renglon(d.Modificado, r.Modificado, kPasoGrande);
    Renglon(d.ModificadoPor, r.Modificado, kPaso);
    // Who authorised a change only matters when there was one.
    Renglon(d.AutModif, r.Modificado && r.AutModif, kPaso);
    Renglon(d.Cancelado, r.Cancelado, kPasoGrande);
    Renglon(d.CanceladoPor, r.Cancelado, kPaso);
    Renglon(d.AutCancel, r.Cancelado && r.AutCancel, kPaso);
    d.AlturaPaginas = t + 61;
    d.TopBoton = t + 72;
    d.AlturaCliente = d.TopBoton + kAltoBotonPropiedades + 6;
    return d;
}

TBloqueIdentificacion BloqueIdentificacion(const std::vector<std::string>& n, int Icono) {
    TBloqueIdentificacion b;
    constexpr int kTops[3] = {4, 20, 36};
    for (int i = 0; i < 3; ++i)
        b.Filas[i].Top = kTops[i];
    // The single name goes in the middle row, with the rows above and below hidden, and its value
    // starts where a caption otherwise would.
    if (n.size() == 1) {
        for (int i : {0, 2})
            b.Filas[i].Visible = false;
        b.Filas[1].TituloVisible = false;
        b.Filas[1].Campo = n[0];
        b.Filas[1].LeftValor = 60;
        b.Filas[1].AnchoValor = 290;
    } else if (n.size() == 4) {
        // Two pairs use the outer rows, each drawn 4 pixels towards the hidden middle one: tops 8
        // and 32 instead of 4 and 36.
        b.Filas[0] = {true, n[0] + ":", n[1], true, kTops[0] + 4};
        b.Filas[1].Visible = false;
        b.Filas[2] = {true, n[2] + ":", n[3], true, kTops[2] - 4};
    } else if (n.size() == 6) {
        for (int i = 0; i < 3; ++i)
            b.Filas[i] = {true, n[static_cast<std::size_t>(2 * i)] + ":", n[static_cast<std::size_t>(2 * i + 1)], true,
                          kTops[i]};
    }
    if (Icono < 0)
        for (TFilaIdentificacion& f : b.Filas) {
            // The wide single value keeps its width and starts where the key's caption does.
            f.LeftValor = f.LeftValor == 60 ? kLeftTituloId : kLeftValorId;
            f.LeftTitulo = kLeftTituloId;
        }
    return b;
}

std::string NombreModuloOrigen(const std::string& Codigo) {
    // The suite's programs that create records, and the records brought over from the old version.
    static const std::array<std::pair<const char*, const char*>, 8> kModulos = {{
        {"AD", "Varenta Administración"},
        {"CO", "Varenta Contabilidad"},
        {"NO", "Varenta Nómina"},
        {"BA", "Varenta Bancos"},
        {"PV", "Varenta Punto de Venta"},
        {"FE", "Varenta Facturación Electrónica"},
        {"WE", "Varenta Web"},
        {"CV", "Conversión de la versión anterior"},
    }};
    for (const auto& [codigo, nombre] : kModulos)
        if (Codigo == codigo)
            return nombre;
    return {};
}

} // namespace vrn
