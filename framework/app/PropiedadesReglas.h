#pragma once
// What the properties dialog of a record shows and where, without widgets: the statement that
// reads the record's audit columns, what the statement and the record say about the rows to show,
// and the running layout of those rows. Distances are design pixels at 96 dpi; the dialog scales
// them to its resolution.
#include <string>
#include <vector>

namespace vrn {

// The statement of a table whose element is named by one column: its key, that column and the
// creation and change audit columns. Key, table and column are the developer's identifiers.
std::vector<std::string> SentenciaPropiedades(const std::string& Llave, const std::string& CampoNombre,
                                              const std::string& NombreTabla);

// What the statement text asks for, looked up line by line as the record will be read.
struct TColumnasPropiedades {
    bool Origen = false;      // SISTEMA_ORIGEN
    bool AutCreacion = false; // USUARIO_AUT_CREACION
    bool AutModif = false;    // USUARIO_AUT_MODIF
    bool Cancelacion = false; // USUARIO_CANCELACION
    bool Envio = false;       // ENVIADO
};
TColumnasPropiedades ColumnasPropiedades(const std::vector<std::string>& Sentencia);

// What the record holds, as far as the layout cares.
struct TRegistroPropiedades {
    bool Origen = false;
    bool AutCreacion = false; // the statement has the column and it is not null
    bool Modificado = false;  // change time differs from creation time
    bool AutModif = false;
    bool Cancelado = false;
    bool AutCancel = false;
    bool Enviado = false;
};

// One row of the dialog: shown or hidden, and its top.
struct TRenglonPropiedades {
    bool Visible = false;
    int Top = 0;
};

struct TDisposicionPropiedades {
    TRenglonPropiedades En, CreadoPor, AutCrea, Modificado, ModificadoPor, AutModif, Cancelado, CanceladoPor, AutCancel;
    int AlturaPaginas = 0;
    int TopBoton = 0;
    int AlturaCliente = 0;
};

// The designed tops and sizes the layout starts from.
inline constexpr int kTopCreadoEl = 96;
inline constexpr int kAltoBotonPropiedades = 25;
TDisposicionPropiedades DisposicionPropiedades(const TRegistroPropiedades& Registro);

// The identifying block (up to three caption and value rows) for the names of CampoNombre split at
// ";": one name shows its field alone and wide; four and six names pair captions with fields; any
// other count keeps the designed captions and shows no field.
struct TFilaIdentificacion {
    bool Visible = true;
    std::string Titulo; // empty: the designed caption stays
    std::string Campo;  // empty: no field shown
    bool TituloVisible = true;
    int Top = 0;
    int LeftTitulo = 60;
    int LeftValor = 120;
    int AnchoValor = 230;
};
struct TBloqueIdentificacion {
    TFilaIdentificacion Filas[3];
};
// Icono below 0 hides the icon and moves captions and values to the columns of the key's caption
// and value.
TBloqueIdentificacion BloqueIdentificacion(const std::vector<std::string>& Nombres, int Icono);
inline constexpr int kLeftTituloId = 8;
inline constexpr int kLeftValorId = 104;

// The suite's module a two-letter origin code stands for; empty for an unknown code.
std::string NombreModuloOrigen(const std::string& Codigo);

} // namespace vrn
