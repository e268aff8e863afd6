#pragma once
// The dialog that shows the audit properties of one record: its key and identifying values, when
// and by whom it was created, last changed and cancelled, who authorised each, the module it came
// from and, for documents sent by e-mail, when and to whom. It reads the record itself, in a
// transaction of its own that ends when the dialog closes.
#include "FormasDataObjectVrn.h"

#include <QDialog>

#include <memory>
#include <string>

class QFrame;
class QLabel;
class QTabWidget;

namespace vrn {

class TvrnButton;
class TvrnDATransaction;
class TvrnDataSourceDA;
class TvrnDBText;
class TvrnEnterAsTab;
class TvrnIBDataSet;
class TvrnImgLst32;
class TvrnVirtualImage;

class TPropiedadesForm : public QDialog, public IvrnFormaPropiedades {
    Q_OBJECT
public:
    explicit TPropiedadesForm(QWidget* AOwner = nullptr);
    ~TPropiedadesForm() override;

    // Reads the record that is current in DataSet (its first field is the key) and shows it
    // modally; the modal result. CampoNombre names the identifying columns separated by ";" (one
    // column, or caption;column pairs); QryProps replaces the statement built from NombreTabla and
    // CampoNombre; QryFormatos are the field formats of the document data set, one per line.
    // Icono is the image of the element kind, below 0 for none. A statement that lacks a column
    // the dialog needs raises before anything is shown.
    int ShowPropiedades(TvrnDADataset* DataSet, const std::string& Titulo, const std::string& NombreTabla,
                        const std::string& CampoNombre, const std::string& QryProps, const std::string& QryFormatos,
                        int Icono) override;

    TvrnIBDataSet& dtstProps() { return *FdtstProps; }
    // Ends the record's transaction with the dialog.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Bloque;
    void FormCreate();
    void CierraDatos();
    void AplicaBloque(Bloque& bloque, const std::vector<std::string>& nombres, int Icono);
    int px(int v) const;

    std::unique_ptr<TvrnDATransaction> FtrnsProps;
    std::unique_ptr<TvrnIBDataSet> FdtstProps;
    std::unique_ptr<TvrnDataSourceDA> FdtsrcProps;
    std::unique_ptr<TvrnImgLst32> FimglstVrn;
    bool FEscalarByFormaPrincipal = false;
    bool FEscalado = false;

public:
    TvrnEnterAsTab* vrnEnterAsTab = nullptr;
    TvrnButton* btnAceptar = nullptr;
    QTabWidget* pgctrlProps = nullptr;
    QWidget* tbsGeneral = nullptr;
    QWidget* tbsEnvio = nullptr;
    QFrame* bvlProps = nullptr;
    QFrame* bvlPropsE = nullptr;
    QLabel *lblId = nullptr, *lblCreado = nullptr, *lblCreadoPor = nullptr, *lblModificado = nullptr,
           *lblModificadoPor = nullptr, *lblCreadoEl = nullptr, *lblModificadoEl = nullptr, *lblEn = nullptr,
           *lblCreadoEn = nullptr, *lblAutCrea = nullptr, *lblAutModif = nullptr, *lblCancelado = nullptr,
           *lblCanceladoPor = nullptr, *lblAutCancel = nullptr, *lblCanceladoEl = nullptr, *lblEnviado = nullptr,
           *lblEnviadoEl = nullptr, *lblEnviado2 = nullptr, *lblEnviadoAl = nullptr;
    QLabel *lblTitulo1 = nullptr, *lblTitulo2 = nullptr, *lblTitulo3 = nullptr;
    QLabel *lblTitulo1E = nullptr, *lblTitulo2E = nullptr, *lblTitulo3E = nullptr;
    TvrnDBText *dbtxtDato1 = nullptr, *dbtxtDato2 = nullptr, *dbtxtDato3 = nullptr;
    TvrnDBText *dbtxtDato1E = nullptr, *dbtxtDato2E = nullptr, *dbtxtDato3E = nullptr;
    TvrnDBText *dbtxtId = nullptr, *dbtxtCreadoPor = nullptr, *dbtxtModificadoPor = nullptr, *dbtxtAutCrea = nullptr,
               *dbtxtAutModif = nullptr, *dbtxtCanceladoPor = nullptr, *dbtxtAutCancel = nullptr;
    TvrnVirtualImage *imgVrn = nullptr, *imgVrnE = nullptr;
};

} // namespace vrn
