#pragma once
// The windows the Details button of a message dialog opens: the rows of a data set in a
// read-only grid (here) and a read-only text (DetallesMemoFrm.h). Both save what they show to a
// text file and remember its name in the user's settings, so that the next save starts in the
// same folder.
#include "DataSourceDAVrn.h"
#include "DialogsSpQt.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;

namespace vrn {

// What the save dialog is asked.
struct TDialogoGuardarDetalles {
    std::string Titulo;
    std::string Filtro;         // description and mask, separated by "|"
    std::string CarpetaInicial; // with its final "/"; empty: the dialog's own choice
    std::string NombreArchivo;  // the name proposed
};
// Runs the save dialog over `AOwner`: true with the chosen path in `AElegido`, false when the
// user cancels.
using TSelectorGuardarDetalles =
    std::function<bool(QWidget* AOwner, const TDialogoGuardarDetalles& ADialogo, std::string& AElegido)>;
// The file dialog, unless something else is installed here (tests install their answers); none
// puts the file dialog back.
void SetSelectorGuardarDetalles(TSelectorGuardarDetalles selector);

// The output file of a detail window and the save both windows share. The lines are gathered and
// written when the file is closed, through a temporary file in the same folder renamed over the
// target, so a save that fails half-way never costs the file that was there.
class TArchivoDetalles {
public:
    // The settings key under the current user's section.
    static std::string LlaveRegistro();
    // The name of the last file saved, when there is one.
    static bool LoadFileName(std::string& AFileName);
    static void SaveFileNameTipo(const std::string& AFileName);
    // The folder of a path with its final "/"; empty without one.
    static std::string StripOffPath(const std::string& APath);

    void CreaArch(const std::string& AFileName);
    void WriteLine(const std::string& ATexto);
    // Writes the file, or with `Eliminar` drops what was written and leaves the target alone.
    // A file that cannot be written raises EVrnError "Error al tratar de crear: " + name.
    void Close(bool Eliminar);
    bool Abierto() const { return FAbierto; }
    const std::string& FileName() const { return FFileName; }

    // The whole save: asks for the file (again after "&No" to replacing one), runs `escribe`
    // between CreaArch and Close and remembers the name. False when the user gave up; errors
    // raise.
    bool Guardar(QWidget* AOwner, const std::function<void(TArchivoDetalles&)>& escribe);

private:
    bool FAbierto = false;
    std::string FFile; // the bytes written so far
    std::string FFileName;
};

class TvrnButton;
class TvrnDBGrid;
class TvrnEnterAsTab;

class TDetallesForm : public QDialog {
    Q_OBJECT
public:
    explicit TDetallesForm(QWidget* AOwner);
    ~TDetallesForm() override;

    TvrnEnterAsTab* vrnEnterAsTab = nullptr;
    TvrnButton* btnAceptar = nullptr;
    TvrnDataSourceDA dtsrcDetalles;
    TvrnDBGrid* grdDetalles = nullptr;
    QLabel* lblFooter = nullptr;
    TvrnButton* btnGuardar = nullptr;
    // A save has completed in this window: it then lives as long as the dialog that owns it.
    bool FVengoDeGuardar = false;

    void btnGuardarClick();
    TArchivoDetalles& Archivo() { return FArchivo; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    friend void MostrarDetallesGrid(QWidget*);
    void FormCreate();
    void FormShow();
    // Places the grid, the buttons and the footer for the grid's size at the window's dpi.
    void Disponer();
    // One line per row, the empty line and the footer.
    void EscribeRenglones(TArchivoDetalles& archivo);

    TArchivoDetalles FArchivo;
    // The grid's size at 96 dpi.
    int FAnchoGrid = 0;
    int FAltoGrid = 0;
    // The footer line as shown and saved (count, blank, footer); empty without a footer.
    std::string FFooter;
    bool FMostrada = false;
};

// Opens the rows window modally over `AOwner` (the message dialog) with what DetallesMensaje()
// holds: the data set, its column layout, caption, sizes, help context and footer. A column
// layout that names a field the data set lacks, or a width that is no integer, raises EVrnError
// before the window shows.
void MostrarDetallesGrid(QWidget* AOwner);

} // namespace vrn
