/*
 * Builds the shared image collections on demand. The first request constructs a collection, whose
 * constructor sets its sizes and loads each name through CargarImagen; that registers the resource
 * library if needed and stores one decoded image per size. The module state owns the collections
 * and remembers the registered file. Pointers handed out stay valid only until
 * LiberaImageCollectionVrn, after which a new request loads everything again.
 */
#include "ImageCollectionVrn.h"

#include "ImageCollectionReglas.h"
#include "ManejadorImagenesVrn.h"
#include "VrnError.h"

#include <QCoreApplication>
#include <QDir>
#include <QResource>

#include <memory>

namespace vrn {

namespace {

// Where the library's resources appear in Qt's resource system once it is loaded.
const QString kInstanciaLibreria = QStringLiteral("/VrnRes");
constexpr const char* kTipoRecurso = "PNG";

struct TEstadoModulo {
    QString Carpeta;
    QString LibreriaCargada; // the file registered, empty while the library is not loaded
    std::unique_ptr<TvrnImageCollection> Coleccion16;
    std::unique_ptr<TvrnImageCollection> Coleccion32;
    std::unique_ptr<TvrnImageCollection> ColeccionEdt16;

    ~TEstadoModulo() { Libera(); }

    // Can run repeatedly: once emptied, it finds nothing to free or unregister. The chosen folder
    // survives, so a later load uses it again.
    void Libera() {
        Coleccion16.reset();
        Coleccion32.reset();
        ColeccionEdt16.reset();
        // Unregistering needs the same path and root as registering, so the stored path is used;
        // the folder may have been changed since.
        if (!LibreriaCargada.isEmpty())
            QResource::unregisterResource(LibreriaCargada, kInstanciaLibreria);
        LibreriaCargada.clear();
    }
};

TEstadoModulo& Estado() {
    static TEstadoModulo estado;
    return estado;
}

void CargaLibreria() {
    TEstadoModulo& e = Estado();
    // Once loaded, a change of folder has no effect until the library is released.
    if (!e.LibreriaCargada.isEmpty())
        return;
    const QString ruta = RutaLibreriaVrnRes();
    if (!QResource::registerResource(ruta, kInstanciaLibreria))
        throw EVrnError("Error al cargar la librería VrnRes.dll");
    // Recorded only after registration succeeds, so a failed attempt is repeated on the next call.
    e.LibreriaCargada = ruta;
}

template <class TColeccion>
TvrnImageCollection* Accede(std::unique_ptr<TvrnImageCollection>& referencia) {
    // The reference is set only once loading has finished: a failed load leaves it empty.
    if (!referencia)
        referencia = std::make_unique<TColeccion>();
    return referencia.get();
}

void CargaLista(TvrnImageCollection& coleccion, const std::vector<std::string>& nombres) {
    for (const auto& n : nombres)
        CargarImagen(coleccion, n);
}

} // namespace

// -- the collection -----------------------------------------------------------------------

const std::string& TvrnImageCollection::Nombre(int AIndex) const {
    // Raises, unlike the image getters, because it returns a reference and a bad index has no item
    // to refer to.
    if (AIndex < 0 || AIndex >= Count())
        throw EVrnError("Índice de imagen fuera de rango: " + std::to_string(AIndex));
    return FItems[static_cast<std::size_t>(AIndex)].Nombre;
}

int TvrnImageCollection::IndexOf(const std::string& ANombre) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Nombre == ANombre)
            return static_cast<int>(i);
    return -1;
}

QImage TvrnImageCollection::ImagenFuente(int AIndex, int ASize) const {
    if (AIndex < 0 || AIndex >= Count())
        return {};
    const auto& imagenes = FItems[static_cast<std::size_t>(AIndex)].Imagenes;
    const auto it = imagenes.find(ASize);
    return it == imagenes.end() ? QImage() : it->second;
}

QIcon TvrnImageCollection::Icono(int AIndex) const {
    QIcon icono;
    if (AIndex < 0 || AIndex >= Count())
        return icono;
    for (const auto& [size, imagen] : FItems[static_cast<std::size_t>(AIndex)].Imagenes)
        icono.addPixmap(QPixmap::fromImage(imagen));
    return icono;
}

// Tries the exact size, then lets the icon choose, then stretches. With sources of 16, 20, 24 and
// 28, a request for 24 returns the stored image, while one for 64 gets the 28-pixel image enlarged
// to 64 x 64.
QPixmap TvrnImageCollection::Imagen(int AIndex, int ASize) const {
    const QImage exacta = ImagenFuente(AIndex, ASize);
    if (!exacta.isNull())
        return QPixmap::fromImage(exacta);
    const QIcon icono = Icono(AIndex);
    if (icono.isNull())
        return {};
    QPixmap p = icono.pixmap(QSize(ASize, ASize));
    // The icon never scales up: a size above the largest source is stretched here.
    if (p.width() != ASize || p.height() != ASize)
        p = p.scaled(ASize, ASize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return p;
}

void TvrnImageCollection::AgregaImagen(const std::string& ANombre, int ASize, const QImage& AImagen) {
    int i = IndexOf(ANombre);
    if (i < 0) {
        // New items go at the end, so existing indices do not move; a known name keeps its index
        // and has only the image of that size added or replaced.
        FItems.push_back({ANombre, {}});
        i = Count() - 1;
    }
    FItems[static_cast<std::size_t>(i)].Imagenes[ASize] = AImagen;
}

TvrnImageCollection16::TvrnImageCollection16() {
    FSizes = {16, 20, 24, 28};
    // The sizes must be set first, because CargarImagen loops over them and an empty list would
    // load nothing without an error. Called from a constructor, this runs this class's own
    // version, not an override in a derived class.
    CargaImagenes();
}

void TvrnImageCollection16::CargaImagenes() { CargaLista(*this, NombresImageCollection16()); }

TvrnImageCollection32::TvrnImageCollection32() {
    FSizes = {32, 40, 48, 56, 64};
    CargaImagenes();
}

void TvrnImageCollection32::CargaImagenes() { CargaLista(*this, NombresImageCollection32()); }

TvrnEdtImageCollection16::TvrnEdtImageCollection16() {
    FSizes = {16, 20, 24, 28, 32};
    CargaImagenes();
}

void TvrnEdtImageCollection16::CargaImagenes() { CargaLista(*this, NombresEdtImageCollection16()); }

// The product's own image sets are not part of this system; these are the images its parts use.
const std::vector<std::string>& NombresImageCollection16() {
    // The position in this list becomes the item's index, so inserting a name shifts those after
    // it.
    static const std::vector<std::string> nombres{"CalcBtn", "Deshacer", "Cortar", "Copiar",
                                                  "Pegar",   "Borrar",   "Calc",   "QueEs"};
    return nombres;
}

const std::vector<std::string>& NombresImageCollection32() {
    static const std::vector<std::string> nombres{"MSG_ERROR", "MSG_WARNING", "MSG_INFO", "Calc", "QueEs"};
    return nombres;
}

const std::vector<std::string>& NombresEdtImageCollection16() {
    static const std::vector<std::string> nombres{"Deshacer", "Cortar", "Copiar", "Pegar", "Borrar", "Calc", "QueEs"};
    return nombres;
}

TvrnImageCollection* VrnImageCollection16() { return Accede<TvrnImageCollection16>(Estado().Coleccion16); }

TvrnImageCollection* VrnImageCollection32() { return Accede<TvrnImageCollection32>(Estado().Coleccion32); }

TvrnImageCollection* VrnEdtImageCollection16() { return Accede<TvrnEdtImageCollection16>(Estado().ColeccionEdt16); }

void CargarImagen(TvrnImageCollection& ACollection, const std::string& N) {
    CargaLibreria();
    // Settled once, before the loop. After the first size is stored the name exists in the
    // collection, so asking again for each size would split one image over several items.
    // Resources are still looked up under `N`.
    const std::string nombre =
        NombreElementoColeccion(N, [&](const std::string& s) { return ACollection.IndexOf(s) >= 0; });
    for (const int size : ACollection.Sizes()) {
        std::unique_ptr<QIODevice> recurso;
        // The candidates are tried in order and the first one found is used.
        for (const auto& candidato : RecursosCandidatos(N, size, ACollection.EsLegacy()))
            if (TvrnManejadorImagenes::LoadFromResource(recurso, kInstanciaLibreria, candidato, kTipoRecurso))
                break;
        // Every size is required. Sizes stored before the failure stay in the caller's collection,
        // while a shared collection is discarded because its constructor throws.
        if (!recurso)
            throw EVrnError(MensajeRecursoNoEncontrado(N));
        try {
            TvrnWICImage imagen;
            imagen.LoadFromBytes(recurso->readAll());
            ACollection.AgregaImagen(nombre, size, imagen.Imagen());
        } catch (const std::exception& e) {
            // Decoding errors are raised again as EVrnError with the cause appended, so callers
            // handle one error type.
            throw EVrnError(std::string("Se ha presentado un problema al cargar un recurso. ") + e.what());
        }
    }
}

void SetCarpetaLibreriaVrnRes(const QString& ACarpeta) { Estado().Carpeta = ACarpeta; }

QString RutaLibreriaVrnRes() {
    const QString carpeta = Estado().Carpeta.isEmpty() ? QCoreApplication::applicationDirPath() : Estado().Carpeta;
    return QDir(carpeta).absoluteFilePath(QStringLiteral("VrnRes.rcc"));
}

void LiberaImageCollectionVrn() { Estado().Libera(); }

} // namespace vrn
