#include "DBTextVrn.h"

namespace vrn {

TvrnDBText::TvrnDBText(QWidget* AOwner) : QLabel(AOwner) {
    FDataLink.OnDataChange = [this] { Muestra(); };
    FDataLink.OnActiveChange = [this] { Muestra(); };
    // What a record holds is shown as it is, never read as markup.
    setTextFormat(Qt::PlainText);
}

void TvrnDBText::SetDataSource(TDataSource* value) {
    FDataLink.SetDataSource(value);
    Muestra();
}

void TvrnDBText::Muestra() {
    TField* f = Field();
    setText(f ? QString::fromStdString(f->DisplayText()) : QString());
}

} // namespace vrn
