/*
 * Hands out images of shared collections by index, either as pixmaps from a list with its own size
 * or painted across a widget. The list subclasses bind their collection on construction, while the
 * widget rebinds when its use flag or size changes, provided the flag is on. Images are not stored
 * here: a request goes back to the bound collection, and the index is checked at that moment.
 */
#include "ImgLstVrn.h"

#include "ImageCollectionVrn.h"

#include <QPainter>

#include <algorithm>

namespace vrn {

TvrnImgLst::TvrnImgLst(QObject* AOwner) : QObject(AOwner) {}

TvrnImgLst::~TvrnImgLst() = default;

void TvrnImgLst::SetSize(int AWidth, int AHeight) {
    FWidth = AWidth;
    FHeight = AHeight;
}

int TvrnImgLst::Count() const { return FImageCollection && FAutoFill ? FImageCollection->Count() : 0; }

QPixmap TvrnImgLst::Imagen(int AIndex) const {
    // Count() is 0 without a collection or with auto-fill off, so this test also keeps a null
    // collection from being used below.
    if (AIndex < 0 || AIndex >= Count())
        return {};
    // The longer side is requested: a 32 x 16 list asks for 32, then squeezes the result to 32 x
    // 16 without keeping proportions.
    QPixmap p = FImageCollection->Imagen(AIndex, std::max(FWidth, FHeight));
    if (FWidth != FHeight)
        p = p.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return p;
}

TvrnImgLst16::TvrnImgLst16(QObject* AOwner) : TvrnImgLst(AOwner) { SetImageCollection(VrnImageCollection16()); }

TvrnImgLst16::~TvrnImgLst16() = default;

TvrnImgLst32::TvrnImgLst32(QObject* AOwner) : TvrnImgLst(AOwner) {
    SetSize(32, 32);
    SetImageCollection(VrnImageCollection32());
}

TvrnImgLst32::~TvrnImgLst32() = default;

// The menus address the edit images by index, so the list holds the whole collection in order.
TvrnEdtImgLst16::TvrnEdtImgLst16(QObject* AOwner) : TvrnImgLst(AOwner) {
    SetImageCollection(VrnEdtImageCollection16());
}

TvrnEdtImgLst16::~TvrnEdtImgLst16() = default;

TvrnVirtualImage::TvrnVirtualImage(QWidget* AOwner) : QWidget(AOwner) {}

TvrnVirtualImage::~TvrnVirtualImage() = default;

void TvrnVirtualImage::SetUsarImagenesVrn(bool value) {
    FUsarImagenesVrn = value;
    Rebind();
}

void TvrnVirtualImage::SetSizeVrn(TSizeImg value) {
    const int indice = FImageIndex;
    FSizeVrn = value;
    Rebind();
    FImageIndex = indice;
    update();
}

void TvrnVirtualImage::SetImageCollection(TvrnImageCollection* value) {
    FImageCollection = value;
    update();
}

void TvrnVirtualImage::SetImageIndex(int value) {
    FImageIndex = value;
    update();
}

void TvrnVirtualImage::Rebind() {
    if (!FUsarImagenesVrn)
        return;
    SetImageCollection(FSizeVrn == si16 ? VrnImageCollection16() : VrnImageCollection32());
}

void TvrnVirtualImage::paintEvent(QPaintEvent*) {
    if (!FImageCollection || FImageIndex < 0 || FImageIndex >= FImageCollection->Count())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), FImageCollection->Imagen(FImageIndex, std::min(width(), height())));
}

} // namespace vrn
