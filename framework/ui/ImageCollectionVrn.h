#pragma once
// The framework's three process-wide image collections (small, large and edit-menu images), each
// holding named images in a fixed list of pixel sizes, loaded on first use from the resource
// library: the Qt resource bundle "VrnRes.rcc" beside the program.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace vrn {

// Named items, each with one source image per size; drawing picks the best size.
class TvrnImageCollection {
public:
    TvrnImageCollection() = default;
    virtual ~TvrnImageCollection() = default;
    TvrnImageCollection(const TvrnImageCollection&) = delete;
    TvrnImageCollection& operator=(const TvrnImageCollection&) = delete;

    const std::vector<int>& Sizes() const { return FSizes; }
    bool EsLegacy() const { return FEsLegacy; }
    void SetEsLegacy(bool value) { FEsLegacy = value; }

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Nombre(int AIndex) const;
    // -1 when no item has that name.
    int IndexOf(const std::string& ANombre) const;
    // The item's source image of exactly that size; a null image when it has none.
    QImage ImagenFuente(int AIndex, int ASize) const;
    // The item in every size it has.
    QIcon Icono(int AIndex) const;
    // The item drawn at ASize x ASize from its best source image.
    QPixmap Imagen(int AIndex, int ASize) const;

    // Sets the item's source image of size ASize, creating the item at the end when it is new.
    void AgregaImagen(const std::string& ANombre, int ASize, const QImage& AImagen);

protected:
    std::vector<int> FSizes;
    bool FConColor = false;
    std::string FColorMonocromatico;
    bool FEsLegacy = false;
    std::string FColorContorneado;

private:
    struct TElemento {
        std::string Nombre;
        std::map<int, QImage> Imagenes;
    };
    std::vector<TElemento> FItems;
};

// Toolbar, module and catalogue images in 16, 20, 24 and 28 pixels.
class TvrnImageCollection16 : public TvrnImageCollection {
public:
    TvrnImageCollection16();

protected:
    virtual void CargaImagenes();
};

// Module, catalogue and document images in 32, 40, 48, 56 and 64 pixels.
class TvrnImageCollection32 : public TvrnImageCollection {
public:
    TvrnImageCollection32();

protected:
    virtual void CargaImagenes();
};

// The edit-menu images in 16 to 32 pixels: "Deshacer", "Cortar", "Copiar", "Pegar", "Borrar",
// "Calc", "QueEs", at indices 0 to 6.
class TvrnEdtImageCollection16 : public TvrnImageCollection {
public:
    TvrnEdtImageCollection16();

protected:
    virtual void CargaImagenes();
};

// The image names of each set, in index order.
const std::vector<std::string>& NombresImageCollection16();
const std::vector<std::string>& NombresImageCollection32();
const std::vector<std::string>& NombresEdtImageCollection16();

// The shared collections, created and loaded on the first call. A load that fails raises EVrnError
// and leaves nothing behind, so the next call tries again.
TvrnImageCollection* VrnImageCollection16();
TvrnImageCollection* VrnImageCollection32();
TvrnImageCollection* VrnEdtImageCollection16();

// Loads image `N` in all the collection's sizes from the resource library (loading the library
// first when it is not loaded yet). A name the collection already holds gets a counter before it.
void CargarImagen(TvrnImageCollection& ACollection, const std::string& N);

// The folder the resource library is looked for in: the program's own folder unless set (tests
// point it elsewhere). Always an absolute path, never a search.
void SetCarpetaLibreriaVrnRes(const QString& ACarpeta);
QString RutaLibreriaVrnRes();

// What the module's end does: frees the collections and unloads the library.
void LiberaImageCollectionVrn();

} // namespace vrn
