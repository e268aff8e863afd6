#pragma once
// Image lists and an image control that bind themselves to the framework's shared image
// collections; they only refer to the collections, which live to the end of the process.
#include <QObject>
#include <QPixmap>
#include <QWidget>

namespace vrn {

class TvrnImageCollection;

// A list that draws the images of a collection at its own size. With auto-fill it takes every
// image of its collection, in collection order; image names are not used for lookup.
class TvrnImgLst : public QObject {
    Q_OBJECT
public:
    explicit TvrnImgLst(QObject* AOwner = nullptr);
    ~TvrnImgLst() override;

    TvrnImageCollection* ImageCollection() const { return FImageCollection; }
    void SetImageCollection(TvrnImageCollection* value) { FImageCollection = value; }
    bool AutoFill() const { return FAutoFill; }
    void SetAutoFill(bool value) { FAutoFill = value; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetSize(int AWidth, int AHeight);

    int Count() const;
    // The image at the list's size; a null pixmap for an index outside the list.
    QPixmap Imagen(int AIndex) const;

private:
    TvrnImageCollection* FImageCollection = nullptr;
    bool FAutoFill = true;
    int FWidth = 16;
    int FHeight = 16;
};

// Bound to the small collection.
class TvrnImgLst16 : public TvrnImgLst {
    Q_OBJECT
public:
    explicit TvrnImgLst16(QObject* AOwner = nullptr);
    ~TvrnImgLst16() override;
};

// 32 x 32, bound to the large collection.
class TvrnImgLst32 : public TvrnImgLst {
    Q_OBJECT
public:
    explicit TvrnImgLst32(QObject* AOwner = nullptr);
    ~TvrnImgLst32() override;
};

// Bound to the edit-menu collection.
class TvrnEdtImgLst16 : public TvrnImgLst {
    Q_OBJECT
public:
    explicit TvrnEdtImgLst16(QObject* AOwner = nullptr);
    ~TvrnEdtImgLst16() override;
};

enum TSizeImg { si16, si32 };

// An image control that shows one image of a collection at the control's size. With
// UsarImagenesVrn it binds itself to the framework's small (si16) or large (si32) collection.
class TvrnVirtualImage : public QWidget {
    Q_OBJECT
public:
    explicit TvrnVirtualImage(QWidget* AOwner = nullptr);
    ~TvrnVirtualImage() override;

    bool UsarImagenesVrn() const { return FUsarImagenesVrn; }
    void SetUsarImagenesVrn(bool value);
    TSizeImg SizeVrn() const { return FSizeVrn; }
    // Re-binds and keeps the image index.
    void SetSizeVrn(TSizeImg value);

    TvrnImageCollection* ImageCollection() const { return FImageCollection; }
    void SetImageCollection(TvrnImageCollection* value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Binds the collection that UsarImagenesVrn and SizeVrn name; nothing when not in use.
    void Rebind();

    bool FUsarImagenesVrn = false;
    TSizeImg FSizeVrn = si16;
    TvrnImageCollection* FImageCollection = nullptr;
    int FImageIndex = -1;
};

} // namespace vrn
