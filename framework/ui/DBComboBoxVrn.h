#pragma once
// The pick-only drop-down list bound to a field of a data set: the field holds the text of the
// item chosen. Home, End, Page Up and Page Down choose the first or last item, F4 opens and closes
// the list, the arrow keys in the open list choose as they move, and a paste is taken only when
// the pasted text is one of the items. While the box is read-only (not editable) nothing the user
// does changes it and its list never opens.
#include "DataSourceDAVrn.h"
#include "PopupMenuVrn.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>

#include <string>

namespace vrn {

class TvrnDBComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(vrn::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QLabel* Etiqueta READ Etiqueta WRITE SetEtiqueta)
    Q_PROPERTY(bool NoEditable READ NoEditable WRITE SetNoEditable)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool UseHomeEndKeys READ UseHomeEndKeys WRITE SetUseHomeEndKeys)
    Q_PROPERTY(bool PopupMenuStd READ PopupMenuStd WRITE SetPopupMenuStd)
    Q_PROPERTY(bool PopupMenuCtx READ PopupMenuCtx WRITE SetPopupMenuCtx)
public:
    explicit TvrnDBComboBox(QWidget* AOwner = nullptr);
    ~TvrnDBComboBox() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* value);
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const std::string& value) { FDataLink.SetFieldName(value); }
    TFieldDataLink& DataLink() { return FDataLink; }
    TField* Field() const { return FDataLink.Field(); }

    QLabel* Etiqueta() const { return FEtiqueta; }
    void SetEtiqueta(QLabel* value);
    bool NoEditable() const { return FNoEditable; }
    void SetNoEditable(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool UseHomeEndKeys() const { return FUseHomeEndKeys; }
    void SetUseHomeEndKeys(bool value) { FUseHomeEndKeys = value; }
    bool PopupMenuStd() const { return FPopupMenuStd; }
    void SetPopupMenuStd(bool value) { FPopupMenuStd = value; }
    bool PopupMenuCtx() const { return FPopupMenuCtx; }
    void SetPopupMenuCtx(bool value) { FPopupMenuCtx = value; }

    // The item index when the list was last opened.
    int ItmIdxAct() const { return FItmIdxAct; }
    // Opens the list; a read-only box stays closed.
    void DropDown();
    void showPopup() override;

public slots:
    // A pick-only list has no text of its own to cut or to take back.
    void cut() {}
    void undo() {}
    // Chooses the item whose text is on the clipboard; any other text leaves the box and its field
    // alone, a value that is none of the items included.
    void paste();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool SoloLectura() const { return FReadOnly || FNoEditable; }
    // The user's choice: through the data link when the box is bound.
    void Elige(int indice);
    void MuestraCampo();
    void EscribeCampo();

    TFieldDataLink FDataLink;
    QPointer<QLabel> FEtiqueta;
    bool FNoEditable = false;
    bool FReadOnly = false;
    int FItmIdxAct = -1;
    bool FUseHomeEndKeys = true;
    bool FPopupMenuStd = true;
    bool FPopupMenuCtx = true;
};

} // namespace vrn
