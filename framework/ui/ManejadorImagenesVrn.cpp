/*
 * Loads pictures from files, streams, fields, resources and other controls into an image control,
 * and writes them back out as encoded bytes. Most sources are first reduced to a byte array,
 * decoded into a local picture, placed in the control and only then adjusted for format,
 * resampling and stretch. In the other direction the picture yields its bytes, which pass through
 * a stream to a field or parameter, or go straight to a file. Loading raises EVrnError for data
 * that cannot be decoded, whereas the writing operations turn exceptions into false.
 */
#include "ManejadorImagenesVrn.h"

#include "DAIBCDataSet.h"
#include "DAIBCParams.h"
#include "DialogsSp.h"
#include "ManejadorImagenesReglas.h"
#include "VrnError.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

// Resources compiled into the desktop library reach the program only when their initialiser is
// called: a static library would otherwise drop them at link time.
static void IniciaRecursosPrograma() {
    // Stands at global scope because Q_INIT_RESOURCE cannot be used inside a namespace. The flag
    // lets both callers, InstanciaPrograma and LoadFromResource, ask for it as often as they like.
    static std::once_flag una;
    std::call_once(una, [] { Q_INIT_RESOURCE(vrn_programa); });
}

namespace vrn {

namespace {

constexpr const char* kFormatoIncorrecto = "El formato de la imagen es incorrecto.";
constexpr const char* kFiltroImagenes =
    "Todos los archivos|*.*|Todas las imágenes|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.png|Formato JPEG|*.jpg;*.jpeg|"
    "Mapa de bits de Windows|*.bmp|Iconos|*.ico|Meta archivo mejorado de Windows|*.emf|Meta archivo de "
    "Windows|*.wmf|Formato PNG|*.png";

// Encoded files beyond the decoder's own limit are refused before they are read into memory.
constexpr qint64 kTamanoMaximoArchivo = static_cast<qint64>(kLimiteAsignacionImagenMB) * 1024 * 1024;

// The comparison is exact and expects Qt's lower-case names. Content that no reader recognises has
// an empty format name, which matches nothing and is refused too.
bool FormatoAdmitido(const QByteArray& formato) {
    static const QByteArray admitidos[] = {"bmp", "png", "jpeg", "jpg", "gif", "ico", "tiff", "tif"};
    for (const auto& a : admitidos)
        if (formato == a)
            return true;
    return false;
}

// The design's filter ("caption|patterns|caption|patterns...", patterns separated by ";") in the
// form Qt's file dialog takes ("caption (pattern pattern)").
QStringList FiltrosQt(const QString& filtro) {
    const QStringList partes = filtro.split('|');
    QStringList filtros;
    // Walks caption and pattern in pairs, so "Formato JPEG|*.jpg;*.jpeg" becomes "Formato JPEG
    // (*.jpg *.jpeg)". A last caption without patterns would be left out.
    for (int i = 0; i + 1 < partes.size(); i += 2)
        filtros << partes[i] + " (" + QString(partes[i + 1]).replace(';', ' ') + ")";
    return filtros;
}

std::string ElegirArchivo(QWidget* owner, const std::string& titulo) {
    QFileDialog dlg(owner, QString::fromStdString(titulo));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setOption(QFileDialog::ReadOnly, true);
    const QStringList filtros = FiltrosQt(QString::fromUtf8(kFiltroImagenes));
    dlg.setNameFilters(filtros);
    // Preselects the second pair of kFiltroImagenes, the one for all images. Reordering that
    // constant changes the default, and it must keep at least two pairs.
    dlg.selectNameFilter(filtros[1]);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return "";
    return dlg.selectedFiles().first().toStdString();
}

// Streams handed in closed are opened as the operation needs them.
bool Abre(QIODevice& stream, QIODevice::OpenMode modo) {
    // An open device is taken as it is and never reopened: it must already have every mode bit
    // asked for, so a write-only stream makes LeeTodo raise.
    if (stream.isOpen())
        return (stream.openMode() & modo) == modo;
    // Read and write, when the device allows it: a memory stream is often written and then read.
    return stream.open(QIODevice::ReadWrite) || stream.open(modo);
}

QByteArray LeeTodo(QIODevice& stream) {
    if (!Abre(stream, QIODevice::ReadOnly))
        throw EVrnError("No se pudo leer el flujo de la imagen.");
    // Reading starts at the beginning wherever the caller left the position. Without this, a
    // buffer just filled by Escribe would read as empty, since its position is at the end.
    stream.seek(0);
    return stream.readAll();
}

// Rewinds and writes `datos` at the start; true when the stream then holds something.
bool Escribe(QIODevice& stream, const QByteArray& datos) {
    if (!Abre(stream, QIODevice::WriteOnly) || !stream.seek(0))
        return false;
    if (stream.write(datos) != datos.size())
        return false;
    // Writing no bytes to a fresh buffer succeeds but leaves its size at 0, which is how an empty
    // field comes out of GetStream as false.
    return stream.size() > 0;
}

} // namespace

// -- the picture ----------------------------------------------------------------------------

void TvrnWICImage::LoadFromBytes(const QByteArray& ADatos) {
    // Process-wide in Qt; set on every decode so that no other code can widen it for ours.
    QImageReader::setAllocationLimit(kLimiteAsignacionImagenMB);
    QBuffer buffer;
    buffer.setData(ADatos);
    buffer.open(QIODevice::ReadOnly);
    QImageReader lector(&buffer);
    // The bytes decide the format, not a file name: a PNG stored with a .jpg extension is decoded
    // as PNG and remembered as "png".
    lector.setDecideFormatFromContent(true);
    const QByteArray formato = lector.format();
    // Checked before read(), so a format outside the list is refused without being decoded.
    if (!FormatoAdmitido(formato))
        throw EVrnError("El formato de la imagen no es compatible.");
    QImage imagen;
    if (!lector.read(&imagen) || imagen.isNull())
        throw EVrnError("La imagen no se pudo leer: " + lector.errorString().toStdString());
    // The members change only once decoding has succeeded, which leaves the old picture whole
    // after an exception. The three belong together: FDatos must be the encoded form of FImagen,
    // in the format FFormatoDatos names.
    FImagen = std::move(imagen);
    FDatos = ADatos;
    FFormatoDatos = formato;
}

void TvrnWICImage::Assign(const QImage& AImagen) {
    FImagen = AImagen;
    // Bytes left over from an earlier decode would make SaveToBytes return the previous picture
    // instead of this one.
    FDatos.clear();
    FFormatoDatos.clear();
}

QByteArray TvrnWICImage::SaveToBytes() const {
    if (Empty())
        throw EVrnError("No hay imagen que guardar.");
    QByteArray formato;
    switch (FImageFormat) {
    case wifBmp:
        formato = "bmp";
        break;
    case wifPng:
        formato = "png";
        break;
    case wifJpeg:
        formato = "jpeg";
        break;
    case wifTiff:
        formato = "tiff";
        break;
    case wifGif:
        throw EVrnError("No se puede guardar una imagen en formato GIF.");
    case wifWMPhoto:
        throw EVrnError("No se puede guardar una imagen en formato Windows Media Photo.");
    case wifOther:
        // A picture keeps its own encoding; one that never had any is saved without loss.
        formato = FFormatoDatos.isEmpty() ? QByteArray("png") : FFormatoDatos;
        break;
    }
    // Qt knows JPEG and TIFF by two names each, so "jpg" data saved as wifJpeg still count as the
    // same format.
    const bool mismoFormato = formato == FFormatoDatos || (formato == "jpeg" && FFormatoDatos == "jpg") ||
                              (formato == "tiff" && FFormatoDatos == "tif");
    // Returning the source bytes avoids a second lossy compression of a JPEG. It also lets a
    // decoded GIF left at wifOther be saved, although wifGif itself raises above. A PNG set to
    // wifBmp does not match and is encoded anew from FImagen.
    if (mismoFormato && !FDatos.isEmpty())
        return FDatos;
    QByteArray datos;
    QBuffer buffer(&datos);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter escritor(&buffer, formato);
    if (!escritor.write(FImagen))
        throw EVrnError("No se pudo guardar la imagen: " + escritor.errorString().toStdString());
    return datos;
}

// -- the image control ---------------------------------------------------------------------

TvrnImage::TvrnImage(QWidget* AOwner) : QWidget(AOwner) {}

void TvrnImage::SetPicture(const TvrnWICImage& value) {
    // Copies the save format and resampling mode along with the pixels, so settings made on the
    // control's earlier picture are lost. This is why callers run AdjustImage after this method.
    FPicture = value;
    Cambio();
}

void TvrnImage::ClearPicture() {
    FPicture = TvrnWICImage();
    Cambio();
}

void TvrnImage::SetStretch(bool value) {
    FStretch = value;
    update();
}

void TvrnImage::SetProportional(bool value) {
    FProportional = value;
    update();
}

void TvrnImage::SetAutoSize(bool value) {
    FAutoSize = value;
    // Switching it on fits the control to the current picture at once; switching it off leaves the
    // size as it stands.
    Cambio();
}

void TvrnImage::Cambio() {
    // An empty picture has size 0 x 0, so without the second test clearing it would shrink the
    // control to nothing.
    if (FAutoSize && !FPicture.Empty())
        resize(FPicture.Width(), FPicture.Height());
    update();
}

QRect TvrnImage::RectanguloDibujo() const {
    if (FPicture.Empty())
        return {};
    if (!FStretch)
        return {0, 0, FPicture.Width(), FPicture.Height()};
    if (!FProportional)
        return rect();
    // The largest size that fits and keeps the proportions, anchored at the top left rather than
    // centred: a 200 x 100 picture in a 100 x 100 control is drawn at 100 x 50. Small pictures are
    // enlarged in the same way.
    const QSize ajustado = FPicture.Imagen().size().scaled(size(), Qt::KeepAspectRatio);
    return {0, 0, ajustado.width(), ajustado.height()};
}

void TvrnImage::paintEvent(QPaintEvent*) {
    if (FPicture.Empty())
        return;
    QPainter painter(this);
    const auto modo = FPicture.InterpolationMode();
    // Qt offers smoothing on or off only, so the cubic, Fant and linear modes all draw alike.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, modo != wipmNone && modo != wipmNearestNeighbor);
    painter.drawImage(RectanguloDibujo(), FPicture.Imagen());
}

TvrnInstancia InstanciaPrograma() {
    // Registers the resources before handing out their root, so a caller can open paths below it
    // right away.
    IniciaRecursosPrograma();
    return QStringLiteral("/Programa");
}

// -- the operations -----------------------------------------------------------------------

void TvrnManejadorImagenes::AdjustImage(TvrnImage& AImage, TWICImageFormat AImageFormat,
                                        TWICImageInterpolationMode AInterpolationMode, bool AForzarAjuste) {
    AImage.Picture().SetInterpolationMode(AInterpolationMode);
    // With wifOther the picture keeps the save format it already has: the default for a newly
    // decoded one, or the source's choice for one copied from another control.
    if (AImageFormat != wifOther)
        AImage.Picture().SetImageFormat(AImageFormat);
    // Depends on the picture being in place already: its dimensions are compared with those of the
    // control, which auto-size may have just changed.
    AImage.SetStretch(DebeAjustarImagen(AForzarAjuste, AImage.Picture().Width(), AImage.Picture().Height(),
                                        AImage.width(), AImage.height()));
}

bool TvrnManejadorImagenes::OpenImageDialog(QWidget* AOwner, const std::string& ATitle, TvrnImage& AImage,
                                            TWICImageFormat AImageFormat,
                                            TWICImageInterpolationMode AInterpolationMode) {
    // Leaves only by an empty name, meaning the user cancelled, or by a successful load.
    // Exceptions other than EVrnError are not caught and end the loop too.
    for (;;) {
        const std::string archivo = ElegirArchivo(AOwner, ATitle);
        if (archivo.empty())
            return false;
        bool cargo = false;
        try {
            cargo = GetImage(AImage, archivo, AImageFormat, AInterpolationMode);
        } catch (const EVrnError&) {
            // A damaged or undecodable file is a wrong picture to the user, like a wrong extension.
            cargo = false;
        }
        if (cargo)
            return true;
        MensajeErrorDlg(AOwner, kFormatoIncorrecto);
    }
}

bool TvrnManejadorImagenes::OpenImageDialog(QWidget* AOwner, const std::string& ATitle, QIODevice& AStream,
                                            TWICImageFormat AImageFormat,
                                            TWICImageInterpolationMode AInterpolationMode) {
    // A control without a parent, never shown, serves as the carrier. AStream is not touched until
    // a picture has loaded, and it then receives the bytes in AImageFormat, or the file's own
    // encoding under wifOther.
    TvrnImage temporal;
    if (!OpenImageDialog(AOwner, ATitle, temporal, AImageFormat, AInterpolationMode))
        return false;
    return GetStream(AStream, temporal);
}

bool TvrnManejadorImagenes::GetImage(TvrnImage& AImage, QIODevice& AStream, TWICImageFormat AImageFormat,
                                     TWICImageInterpolationMode AInterpolationMode, bool AForzarAjuste) {
    const QByteArray datos = LeeTodo(AStream);
    if (datos.isEmpty()) {
        AImage.ClearPicture();
        return false;
    }
    TvrnWICImage nueva;
    nueva.LoadFromBytes(datos);
    AImage.SetPicture(nueva);
    AdjustImage(AImage, AImageFormat, AInterpolationMode, AForzarAjuste);
    return true;
}

bool TvrnManejadorImagenes::GetImage(TvrnImage& AImage, const std::string& AFileName, TWICImageFormat AImageFormat,
                                     TWICImageInterpolationMode AInterpolationMode) {
    // Both name tests come before the file is opened, so a refused extension gives false even when
    // the file does not exist.
    if (!EsExtensionImagenAceptada(AFileName))
        return false;
    // No metafile renderer exists on this platform: such a file is refused like a wrong format.
    if (EsExtensionMetaArchivo(AFileName))
        return false;
    // Only a regular file: opening a FIFO would wait for a writer for ever, and a device such as
    // /dev/zero never ends. Opened without waiting, then checked on the open file itself, so a
    // name swapped in between changes nothing; and never more read than the limit and one byte.
    const int fd = ::open(AFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EVrnError("No se pudo abrir el archivo de imagen " + AFileName + ": " + std::strerror(errno) + ".");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EVrnError("El archivo de imagen " + AFileName + " no es un archivo.");
    }
    // Until open() succeeds the descriptor belongs to this method, so the failure paths up to
    // there close it by hand. AutoCloseHandle then passes it to QFile, which closes it on return
    // and on exceptions.
    QFile archivo;
    if (!archivo.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EVrnError("No se pudo abrir el archivo de imagen " + AFileName + ": " +
                        archivo.errorString().toStdString());
    }
    // The extra byte tells a full file from one that is too long: 268435456 bytes are accepted,
    // while a result of 268435457 proves the limit was passed.
    const QByteArray datos = archivo.read(kTamanoMaximoArchivo + 1);
    if (datos.size() > kTamanoMaximoArchivo)
        throw EVrnError("El archivo de imagen " + AFileName + " es demasiado grande.");
    TvrnWICImage nueva;
    // An empty file has no recognisable format and raises here, unlike an empty stream, which
    // clears the control and gives false.
    nueva.LoadFromBytes(datos);
    AImage.SetPicture(nueva);
    AdjustImage(AImage, AImageFormat, AInterpolationMode, false);
    return true;
}

bool TvrnManejadorImagenes::GetImage(const TvrnImage& AImgFte, TvrnImage& AImgDest, TWICImageFormat AImageFormat,
                                     TWICImageInterpolationMode AInterpolationMode) {
    if (AImgFte.Picture().Empty()) {
        AImgDest.ClearPicture();
        return false;
    }
    // The encoded bytes travel with the picture, so the copy can still be saved unchanged in its
    // own format.
    AImgDest.SetPicture(AImgFte.Picture());
    AdjustImage(AImgDest, AImageFormat, AInterpolationMode, false);
    return true;
}

bool TvrnManejadorImagenes::GetImage(TvrnImage& AImage, const QImage& AGraphic, TWICImageFormat AImageFormat,
                                     TWICImageInterpolationMode AInterpolationMode) {
    TvrnWICImage nueva;
    // There are no encoded bytes after this, so a later save has to encode the pixels, as PNG when
    // the format is wifOther.
    nueva.Assign(AGraphic);
    AImage.SetPicture(nueva);
    AdjustImage(AImage, AImageFormat, AInterpolationMode, false);
    return true;
}

bool TvrnManejadorImagenes::GetImage(TvrnImage& AImage, const TField& AField, TWICImageFormat AImageFormat,
                                     TWICImageInterpolationMode AInterpolationMode) {
    QBuffer memoria;
    // A field that cannot be read gives false here, but bytes that are read and then fail to
    // decode still raise EVrnError from the call below.
    if (!GetStream(memoria, AField))
        return false;
    return GetImage(AImage, memoria, AImageFormat, AInterpolationMode, false);
}

bool TvrnManejadorImagenes::GetStream(QIODevice& AStream, const TField& AField) {
    try {
        return Escribe(AStream, QByteArray::fromStdString(AField.AsBytes()));
    } catch (...) {
        return false;
    }
}

bool TvrnManejadorImagenes::GetStream(QIODevice& AStream, const TvrnImage& AImage) {
    try {
        // SaveToBytes raises for an empty picture or a format it cannot write; the handler below
        // turns that into false before anything reaches the stream.
        return Escribe(AStream, AImage.Picture().SaveToBytes());
    } catch (...) {
        return false;
    }
}

bool TvrnManejadorImagenes::LoadFromResource(TvrnImage& AImage, const TvrnInstancia& AInstance,
                                             const std::string& AResource, const std::string& AResType,
                                             TWICImageFormat AImageFormat,
                                             TWICImageInterpolationMode AInterpolationMode, bool AForzarAjuste) {
    std::unique_ptr<QIODevice> recurso;
    if (!LoadFromResource(recurso, AInstance, AResource, AResType))
        return false;
    // Only a missing resource gives false through the test above. One that exists but cannot be
    // decoded raises EVrnError.
    return GetImage(AImage, *recurso, AImageFormat, AInterpolationMode, AForzarAjuste);
}

bool TvrnManejadorImagenes::LoadFromResource(std::unique_ptr<QIODevice>& AResourceStream,
                                             const TvrnInstancia& AInstance, const std::string& AResource,
                                             const std::string& AResType) {
    // Dropped first, so every failure below leaves the caller with no stream instead of an earlier
    // one.
    AResourceStream.reset();
    try {
        IniciaRecursosPrograma();
        // The leading colon selects Qt's resource system: "/Programa", "RCDATA" and "MSG_ERROR"
        // give ":/Programa/RCDATA/MSG_ERROR".
        auto archivo = std::make_unique<QFile>(":" + AInstance + "/" + QString::fromStdString(AResType) + "/" +
                                               QString::fromStdString(AResource));
        if (!archivo->open(QIODevice::ReadOnly) || !archivo->seek(0))
            return false;
        AResourceStream = std::move(archivo);
        return true;
    } catch (...) {
        return false;
    }
}

bool TvrnManejadorImagenes::SetField(TField& AField, const TvrnImage& AImage) {
    QBuffer memoria;
    // An empty picture stops here, so this overload never clears the field; only an empty stream
    // given to the other one does.
    if (!GetStream(memoria, AImage))
        return false;
    return SetField(AField, memoria);
}

bool TvrnManejadorImagenes::SetField(TField& AField, QIODevice& AStream) {
    try {
        // Takes the whole stream from its start. One that cannot be opened for reading raises
        // inside LeeTodo and ends as false, with the field untouched.
        const QByteArray datos = LeeTodo(AStream);
        if (datos.isEmpty())
            AField.Clear();
        else
            AField.SetAsBytes(datos.toStdString());
        return true;
    } catch (...) {
        return false;
    }
}

bool TvrnManejadorImagenes::SetParam(TvrnDAParam& AParam, const TvrnImage& AImage) {
    QBuffer memoria;
    if (!GetStream(memoria, AImage))
        return false;
    return SetParam(AParam, memoria);
}

// Follows the same rules as SetField, storing the bytes as a BLOB or clearing the parameter when
// there are none.
bool TvrnManejadorImagenes::SetParam(TvrnDAParam& AParam, QIODevice& AStream) {
    try {
        const QByteArray datos = LeeTodo(AStream);
        if (datos.isEmpty())
            AParam.Clear();
        else
            AParam.SetAsBlob(datos.toStdString());
        return true;
    } catch (...) {
        return false;
    }
}

bool TvrnManejadorImagenes::SaveToFile(const TvrnImage& AImage, const std::string& AFileName) {
    try {
        // The encoding comes from the picture's own format setting, not from the extension of
        // AFileName.
        const QByteArray datos = AImage.Picture().SaveToBytes();
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so
        // returning early leaves an existing file as it was.
        QSaveFile archivo(QString::fromStdString(AFileName));
        if (!archivo.open(QIODevice::WriteOnly) || archivo.write(datos) != datos.size())
            return false;
        return archivo.commit();
    } catch (...) {
        return false;
    }
}

bool TvrnManejadorImagenes::SaveToFile(QIODevice& AStream, const std::string& AFileName) {
    TvrnImage temporal;
    try {
        // Decoding serves as a check, so data that are not a picture never reach the file. With
        // wifOther the stream's bytes are then written back unchanged, and the linear mode has no
        // effect on them.
        if (!GetImage(temporal, AStream, wifOther, wipmLinear, false))
            return false;
    } catch (...) {
        return false;
    }
    return SaveToFile(temporal, AFileName);
}

} // namespace vrn
