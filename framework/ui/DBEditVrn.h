#pragma once
// The edit box bound to a field of a data set. It looks and behaves like the framework's plain
// edit box (caption label, not-editable look, context menu) and, on top of that, filters keys by
// the type of its field and keeps the field informed of every change that typing, cutting,
// pasting or undoing makes. A change that could not put the data set into edit state is taken
// back at once, so the box never shows a value its field does not hold.
#include "DataSourceDAVrn.h"
#include "EditVrn.h"
#include "PopupMenuVrn.h" // the data source as a property

#include <string>

namespace vrn {

class TvrnDBEdit : public TvrnEdit {
    Q_OBJECT
    Q_PROPERTY(vrn::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(bool TipoNombre READ TipoNombre WRITE SetTipoNombre)
    Q_PROPERTY(bool AceptaNegativos READ AceptaNegativos WRITE SetAceptaNegativos)
public:
    explicit TvrnDBEdit(QWidget* AOwner = nullptr);
    ~TvrnDBEdit() override;

    // The data source must be a TvrnDataSourceDA for the box to reach its field; not owned.
    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* value);
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const std::string& value) { FDataLink.SetFieldName(value); }
    TFieldDataLink& DataLink() { return FDataLink; }
    TField* Field() const { return FDataLink.Field(); }

    bool TipoNombre() const { return FTipoNombre; }
    void SetTipoNombre(bool value) { FTipoNombre = value; }
    bool AceptaNegativos() const { return FAceptaNegativos; }
    void SetAceptaNegativos(bool value) { FAceptaNegativos = value; }

    // The data link has a field.
    bool Bounded() const { return Field() != nullptr; }
    // The data link is editing.
    bool Editando() const { return FDataLink.Editing(); }
    // The field's text again, the caret at the start.
    void _Reset();

    // Modifiers of the last key pressed.
    Qt::KeyboardModifiers KeyShift;

public slots:
    void cut() override;
    void paste() override;
    void undo() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The box's own change: put the data set into edit state, or take the change back.
    virtual void Cambio();

private:
    bool AceptaTecla(char32_t tecla) const;
    void MuestraCampo();
    void EscribeCampo();

    TFieldDataLink FDataLink;
    bool FTipoNombre = false;
    bool FAceptaNegativos = true;
    bool FMostrando = false;
};

} // namespace vrn
