// The picture handling on real image controls: which files load, when a picture is stretched, the
// encoding a picture is saved in, damaged and oversized files, the program's resources, and the
// picture-open dialog asking again after a file it cannot take.
#include "EndlessFiles.h"
#include "CapturaPantalla.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "ManejadorImagenesVrn.h"
#include "ScratchDir.h"
#include "VrnError.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vrn;

namespace {

// Pictures drawn in memory are written to a scratch folder or wrapped in a QBuffer, passed to the
// picture handler, and the control is then inspected for size, colour, format and stretching. The
// fixture's control begins with a blue 8 x 8 picture and EsperaSinCambio looks for exactly that,
// so a refused load is seen to leave it alone. Refusal has two forms: an extension not accepted or
// a missing resource gives false, while damaged content throws EVrnError. In the dialog tests a
// timer types the answers, because the opening call blocks until the dialog closes.
QImage Imagen(int ancho, int alto, QColor color) {
    QImage imagen(ancho, alto, QImage::Format_ARGB32);
    imagen.fill(color);
    return imagen;
}

QByteArray Codifica(const QImage& imagen, const char* formato) {
    QByteArray datos;
    QBuffer buffer(&datos);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(imagen.save(&buffer, formato)) << formato;
    return datos;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The file is closed when
// archivo goes out of scope, so the caller can read it at once.
void EscribeArchivo(const std::string& ruta, const QByteArray& datos) {
    QFile archivo(QString::fromStdString(ruta));
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write(datos);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray LeeArchivo(const std::string& ruta) {
    QFile archivo(QString::fromStdString(ruta));
    return archivo.open(QIODevice::ReadOnly) ? archivo.readAll() : QByteArray();
}

// A PNG whose header claims `lado` x `lado` pixels and holds a few bytes of pixel data.
QByteArray PngGigante(quint32 lado) {
    // The CRC-32 that PNG puts after each chunk, worked out bit by bit. The mask 0u - (c & 1u) is
    // all ones when the low bit is set and zero otherwise, so the polynomial is applied without a
    // branch.
    auto crc = [](const QByteArray& d) {
        quint32 c = 0xFFFFFFFFu;
        for (const char ch : d) {
            // Through quint8 first: where char is signed, a byte from 0x80 up would be
            // sign-extended and flip the upper 24 bits too.
            c ^= static_cast<quint8>(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG numbers have the high byte first: 60000 is 0xEA60 and becomes 00 00 EA 60.
    auto be32 = [](quint32 v) {
        QByteArray b;
        for (int s = 24; s >= 0; s -= 8)
            b.append(static_cast<char>((v >> s) & 0xFF));
        return b;
    };
    // The length counts the data alone, while the CRC covers the type and the data. With both
    // correct, the size claimed in the header is what is left for the reader to refuse.
    auto chunk = [&](const char* tipo, const QByteArray& datos) {
        const QByteArray cuerpo = QByteArray(tipo) + datos;
        return be32(static_cast<quint32>(datos.size())) + cuerpo + be32(crc(cuerpo));
    };
    QByteArray ihdr = be32(lado) + be32(lado);
    // Eight bits per channel, RGBA, then the compression, filter and interlace bytes: 13 bytes of
    // header data in all. At 60000 x 60000 that claims 14.4 thousand million bytes of pixels.
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    // The explicit length of the IDAT bytes is needed because they contain zeros, where a plain C
    // string would end.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", {});
}

// Reads the picture itself, not what is painted, so stretching does not change the coordinates.
QColor ColorEn(const TvrnImage& control, int x = 0, int y = 0) { return control.Picture().Imagen().pixelColor(x, y); }

class ManejadorImagenes : public ::testing::Test {
protected:
    void SetUp() override {
        control_.resize(32, 32);
        // Every control starts with a known picture, so that "left as it was" can be seen.
        ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, Imagen(8, 8, Qt::blue), wifOther, wipmNone));
    }

    // As the helper returns void, its ASSERT ends only the helper; the context tells which case of
    // a loop failed.
    void EsperaSinCambio(const std::string& contexto) {
        ASSERT_FALSE(control_.Picture().Empty()) << contexto;
        EXPECT_EQ(control_.Picture().Width(), 8) << contexto;
        EXPECT_EQ(ColorEn(control_), QColor(Qt::blue)) << contexto;
    }

    vrntest::ScratchDir dir_;
    TvrnImage control_;
};

TEST_F(ManejadorImagenes, FromAFileOnlyTheAcceptedExtensions) {
    const QImage roja = Imagen(20, 10, Qt::red);
    struct Caso {
        const char* nombre;
        const char* formato;
        bool carga;
    };
    // The content is a real picture every time: only the name decides.
    const Caso casos[] = {
        {"a.png", "png", true},
        {"b.PNG", "png", true},
        {"c.jpg", "jpeg", true},
        {"d.JPEG", "jpeg", true},
        {"e.bmp", "bmp", true},
        {"f.ico", "ico", true},
        {"g.gif", "png", false},
        {"h.tif", "tiff", false},
        {"i.tiff", "tiff", false},
        {"j.webp", "png", false},
        {"k", "png", false},
        // No renderer for metafiles here: refused the same way, whatever the file holds.
        {"l.emf", "png", false},
        {"m.WMF", "png", false},
    };
    for (const auto& c : casos) {
        // Puts the blue picture back. Without it, a refused file that follows an accepted one
        // would find the red 20 x 10 picture and fail the check.
        SetUp();
        const std::string ruta = dir_.file(c.nombre);
        EscribeArchivo(ruta, Codifica(roja, c.formato));
        EXPECT_EQ(TvrnManejadorImagenes::GetImage(control_, ruta, wifOther, wipmLinear), c.carga) << c.nombre;
        if (c.carga) {
            EXPECT_EQ(control_.Picture().Width(), 20) << c.nombre;
            EXPECT_EQ(control_.Picture().Height(), 10) << c.nombre;
            EXPECT_EQ(control_.Picture().InterpolationMode(), wipmLinear) << c.nombre;
        } else {
            EsperaSinCambio(c.nombre);
        }
    }
}

TEST_F(ManejadorImagenes, FittingBySizeAndForced) {
    struct Caso {
        int lado;
        bool forzar;
        bool ajusta;
    };
    // The control is 32 x 32: 64 does not fit and is stretched, 32 fits exactly and is not, and 16
    // is stretched only when forced.
    const Caso casos[] = {{64, false, true}, {16, false, false}, {32, false, false}, {16, true, true}};
    for (const auto& c : casos) {
        QBuffer flujo;
        flujo.setData(Codifica(Imagen(c.lado, c.lado, Qt::green), "png"));
        ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, flujo, wifOther, wipmNone, c.forzar));
        EXPECT_EQ(control_.Stretch(), c.ajusta) << c.lado << " forced " << c.forzar;
        // Unstretched, the picture is drawn at its own size from the top left corner: the unforced
        // 16 gives QRect(0, 0, 16, 16), the forced one the whole control.
        EXPECT_EQ(control_.RectanguloDibujo(), c.ajusta ? control_.rect() : QRect(0, 0, c.lado, c.lado));
    }
    // From a file the picture is never forced: a small one keeps its size.
    const std::string ruta = dir_.file("chica.png");
    EscribeArchivo(ruta, Codifica(Imagen(16, 16, Qt::green), "png"));
    ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, ruta, wifOther, wipmNone));
    EXPECT_FALSE(control_.Stretch());
}

TEST_F(ManejadorImagenes, DamagedFilesFailWithoutTouchingTheControl) {
    const QByteArray png = Codifica(Imagen(40, 40, Qt::red), "png");
    const QByteArray jpg = Codifica(Imagen(40, 40, Qt::red), "jpeg");
    struct Caso {
        const char* nombre;
        QByteArray datos;
    };
    const Caso casos[] = {
        {"truncado.png", png.left(png.size() / 2)},
        {"solo_firma.png", png.left(8)},
        {"vacio.png", {}},
        {"texto.jpg", "esto no es una imagen"},
        {"jpeg_como_bmp.bmp", jpg.left(20)},
        {"gigante.png", PngGigante(60000)},
    };
    for (const auto& c : casos) {
        const std::string ruta = dir_.file(c.nombre);
        EscribeArchivo(ruta, c.datos);
        EXPECT_THROW(TvrnManejadorImagenes::GetImage(control_, ruta, wifOther, wipmNone), EVrnError) << c.nombre;
        EsperaSinCambio(c.nombre);
        QBuffer flujo;
        flujo.setData(c.datos);
        // An empty stream is no error: it empties the control and gives false, as
        // AnEmptyStreamEmptiesTheControl checks. Here it would destroy the picture the next cases
        // look for.
        if (!c.datos.isEmpty()) {
            EXPECT_THROW(TvrnManejadorImagenes::GetImage(control_, flujo, wifOther, wipmNone, false), EVrnError)
                << c.nombre;
            EsperaSinCambio(c.nombre);
        }
        // The operations that report by their result never let the error out.
        EXPECT_FALSE(TvrnManejadorImagenes::SaveToFile(flujo, dir_.file("salida.png"))) << c.nombre;
    }
    // A missing file with an accepted extension throws, unlike an extension that is not accepted,
    // which gives false.
    EXPECT_THROW(TvrnManejadorImagenes::GetImage(control_, dir_.file("no_existe.png"), wifOther, wipmNone), EVrnError);
    EsperaSinCambio("no_existe.png");
}

// A name with an image's extension that is no regular file: a FIFO nobody writes to (opening it
// would wait for ever) and a link to /dev/zero (reading it would fill the memory). Both are refused
// at once, like a damaged picture; run apart, so a regression cannot hang the test run.
TEST_F(ManejadorImagenes, AFileThatNeverEndsIsRefusedAtOnce) {
    const std::vector<std::string> sinFin = vrntest::MakeEndlessFiles(dir_.path());
    for (const std::string& destino : sinFin) {
        // The link gives the endless file a .png name; under a name without that extension it
        // would be refused before its content mattered.
        const std::string ruta = destino + ".png";
        ASSERT_EQ(::symlink(destino.c_str(), ruta.c_str()), 0);
        // No value means the time ran out. 1 stands for EVrnError; 0 covers both a load and a
        // plain false, so only the exception passes.
        const auto resultado = vrntest::ResultWithin(std::chrono::seconds(20), [&] {
            try {
                TvrnManejadorImagenes::GetImage(control_, ruta, wifOther, wipmNone);
            } catch (const EVrnError&) {
                return 1;
            }
            return 0;
        });
        ASSERT_TRUE(resultado.has_value()) << ruta << ": the reading did not end";
        EXPECT_EQ(*resultado, 1) << ruta;
    }
    EsperaSinCambio("sin fin");
}

TEST_F(ManejadorImagenes, AnEmptyStreamEmptiesTheControl) {
    QBuffer vacio;
    // False as in a refusal, yet the control loses its picture. The two saves below then have
    // nothing to write and give false as well.
    EXPECT_FALSE(TvrnManejadorImagenes::GetImage(control_, vacio, wifPng, wipmNone, false));
    EXPECT_TRUE(control_.Picture().Empty());
    QBuffer salida;
    EXPECT_FALSE(TvrnManejadorImagenes::GetStream(salida, control_));
    EXPECT_FALSE(TvrnManejadorImagenes::SaveToFile(control_, dir_.file("nada.png")));
}

TEST_F(ManejadorImagenes, SaveFormat) {
    const QByteArray png = Codifica(Imagen(12, 12, Qt::red), "png");
    struct Caso {
        TWICImageFormat formato;
        const char* lector; // what the saved bytes read as; null when saving must fail
    };
    const Caso casos[] = {{wifOther, "png"}, {wifPng, "png"},   {wifJpeg, "jpeg"},    {wifBmp, "bmp"},
                          {wifTiff, "tiff"}, {wifGif, nullptr}, {wifWMPhoto, nullptr}};
    for (const auto& c : casos) {
        QBuffer entrada;
        entrada.setData(png);
        // The format given at loading is the one used later by GetStream. Loading accepts wifGif
        // and wifWMPhoto too; it is the saving that fails for them.
        ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, entrada, c.formato, wipmNone, false));
        QBuffer salida;
        salida.open(QIODevice::ReadWrite);
        const bool guardo = TvrnManejadorImagenes::GetStream(salida, control_);
        EXPECT_EQ(guardo, c.lector != nullptr) << c.formato;
        if (!guardo)
            continue;
        if (c.formato == wifOther || c.formato == wifPng) {
            EXPECT_EQ(salida.data(), png) << "its own encoding gives its own bytes back";
        }
        QImage leida;
        EXPECT_TRUE(leida.loadFromData(salida.data(), c.lector)) << c.formato;
        EXPECT_EQ(leida.size(), QSize(12, 12));
    }
    // A format already set stays when a later load says wifOther.
    QBuffer entrada;
    entrada.setData(png);
    ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, entrada, wifBmp, wipmNone, false));
    TvrnImage copia;
    // Between two controls the source comes first and the destination second, the reverse of the
    // other GetImage overloads.
    ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, copia, wifOther, wipmCubic));
    EXPECT_EQ(copia.Picture().ImageFormat(), wifBmp);
    EXPECT_EQ(copia.Picture().InterpolationMode(), wipmCubic);
    const std::string ruta = dir_.file("copia.bmp");
    ASSERT_TRUE(TvrnManejadorImagenes::SaveToFile(copia, ruta));
    // The data came in as PNG, so a BMP signature shows that it was encoded again in the format
    // carried over by the copy.
    EXPECT_TRUE(LeeArchivo(ruta).startsWith("BM"));
    // A stream saved to a file keeps its own encoding.
    QBuffer flujo;
    flujo.setData(png);
    ASSERT_TRUE(TvrnManejadorImagenes::SaveToFile(flujo, dir_.file("flujo.png")));
    EXPECT_EQ(LeeArchivo(dir_.file("flujo.png")), png);
}

TEST_F(ManejadorImagenes, FromAnotherControl) {
    TvrnImage destino;
    destino.resize(4, 4);
    ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, destino, wifPng, wipmFant));
    EXPECT_EQ(ColorEn(destino), QColor(Qt::blue));
    EXPECT_TRUE(destino.Stretch()) << "8 x 8 in a 4 x 4 control";
    TvrnImage vacio;
    // An empty source empties the destination, just as an empty stream does.
    EXPECT_FALSE(TvrnManejadorImagenes::GetImage(vacio, destino, wifPng, wipmFant));
    EXPECT_TRUE(destino.Picture().Empty());
}

TEST_F(ManejadorImagenes, TheProgramsResources) {
    for (const char* nombre : {"MSG_ERROR", "MSG_WARNING", "MSG_INFO"}) {
        TvrnImage icono;
        icono.resize(32, 32);
        ASSERT_TRUE(TvrnManejadorImagenes::LoadFromResource(icono, InstanciaPrograma(), nombre, "RCDATA", wifOther,
                                                            wipmHighQualityCubic, false))
            << nombre;
        // FormatoDatos tells the encoding of the loaded bytes, even though wifOther was asked for.
        EXPECT_EQ(icono.Picture().FormatoDatos(), "png");
        EXPECT_TRUE(icono.Stretch()) << "a 64-pixel icon in a 32-pixel control";
    }
    std::unique_ptr<QIODevice> flujo;
    EXPECT_FALSE(TvrnManejadorImagenes::LoadFromResource(flujo, InstanciaPrograma(), "MSG_NADA", "RCDATA"));
    EXPECT_EQ(flujo, nullptr);
    // The same name under another type is not found: name and type must both match.
    EXPECT_FALSE(TvrnManejadorImagenes::LoadFromResource(flujo, InstanciaPrograma(), "MSG_ERROR", "PNG"));
    ASSERT_TRUE(TvrnManejadorImagenes::LoadFromResource(flujo, InstanciaPrograma(), "MSG_ERROR", "RCDATA"));
    EXPECT_EQ(flujo->pos(), 0);
    EXPECT_TRUE(flujo->readAll().startsWith("\x89PNG"));
    // A missing resource leaves the control alone, unlike an empty stream.
    EXPECT_FALSE(TvrnManejadorImagenes::LoadFromResource(control_, InstanciaPrograma(), "MSG_NADA", "RCDATA", wifOther,
                                                         wipmNone, false));
    EsperaSinCambio("missing resource");
}

using vrntest::DialogosGrabados;

// Answers each file dialog as it opens with the next file name typed into it and Enter; an empty
// name presses Esc.
class RespuestasDialogo {
public:
    // Build this before opening the dialog: the modal dialog's own event loop is what runs the
    // timer. The lambda holds this, so the object must not be moved, and destroying it stops the
    // timer with it.
    explicit RespuestasDialogo(std::vector<std::string> respuestas) : respuestas_(std::move(respuestas)) {
        QObject::connect(&reloj_, &QTimer::timeout, [this] { Revisa(); });
        reloj_.start(10);
    }

    int Respondidos() const { return static_cast<int>(siguiente_); }
    // Taken from the first dialog only; later ones do not overwrite them.
    QString Titulo, FiltroElegido;
    QStringList Filtros;

private:
    void Revisa() {
        // Any other modal window, or none, gives null here and the next tick tries again.
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        // A dialog that took no answer, or that stays open after one, would wait forever: the test
        // fails and the dialog is closed instead.
        if (dlg->property("respondido").toBool() || siguiente_ >= respuestas_.size()) {
            // espera_ runs from the latest answer, so the limit applies to a dialog that did not
            // close after it or to one that came when the answers had run out.
            if (espera_.isValid() && espera_.elapsed() > kEsperaMaximaMs) {
                ADD_FAILURE() << "a file dialog stayed open without an answer";
                // Stops the clock so the same dialog is not reported again on the next tick.
                espera_.invalidate();
                dlg->reject();
            }
            return;
        }
        espera_.start();
        // Marked before the keys are sent, since the capture or the key press may process events
        // and bring the timer back in here. The mark belongs to the dialog object, so a second
        // attempt is answered only if it opens a new dialog.
        dlg->setProperty("respondido", true);
        if (siguiente_ == 0) {
            Titulo = dlg->windowTitle();
            Filtros = dlg->nameFilters();
            FiltroElegido = dlg->selectedNameFilter();
            vrntest::GuardaCaptura(*dlg, "ManejadorImagenes_AbrirImagen");
        }
        // Advanced before the key press, which may close this dialog and let the next one open.
        const std::string respuesta = respuestas_[siguiente_++];
        if (respuesta.empty()) {
            QTest::keyClick(dlg, Qt::Key_Escape);
            return;
        }
        // fileNameEdit is a child of Qt's own file dialog; a native one would not have it. The
        // ASSERT then returns with the dialog already marked, and the time limit closes it.
        auto* edicion = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edicion, nullptr);
        edicion->setText(QString::fromStdString(respuesta));
        QTest::keyClick(edicion, Qt::Key_Return);
    }

    static constexpr qint64 kEsperaMaximaMs = 20000;
    std::vector<std::string> respuestas_;
    std::size_t siguiente_ = 0;
    QTimer reloj_;
    QElapsedTimer espera_;
};

class DialogoAbrirImagen : public ManejadorImagenes {
protected:
    // The recording service takes the error messages, which would otherwise need an answer of
    // their own.
    void SetUp() override {
        ManejadorImagenes::SetUp();
        SetServicioDialogos(dialogos_);
    }
    // The dialog service is shared by the whole program, so a console one is put in its place for
    // the tests that follow.
    void TearDown() override { SetServicioDialogos(std::make_shared<TvrnServicioDialogosConsola>()); }

    std::shared_ptr<DialogosGrabados> dialogos_ = std::make_shared<DialogosGrabados>();
};

TEST_F(DialogoAbrirImagen, AsksAgainUntilAFileLoads) {
    const QByteArray png = Codifica(Imagen(24, 24, Qt::yellow), "png");
    EscribeArchivo(dir_.file("animada.gif"), png);
    // Thirty bytes end inside the first chunk: 8 of signature, 8 of length and type, 13 of header
    // data and 1 of its 4 CRC bytes.
    EscribeArchivo(dir_.file("rota.png"), png.left(30));
    EscribeArchivo(dir_.file("dibujo.emf"), png);
    EscribeArchivo(dir_.file("buena.png"), png);
    RespuestasDialogo respuestas(
        {dir_.file("animada.gif"), dir_.file("rota.png"), dir_.file("dibujo.emf"), dir_.file("buena.png")});
    QWidget dueno;
    EXPECT_TRUE(TvrnManejadorImagenes::OpenImageDialog(&dueno, "Seleccione la imagen", control_, wifPng, wipmLinear));
    EXPECT_EQ(respuestas.Respondidos(), 4);
    // One message for each of the first three files: a refused extension and a damaged picture are
    // reported alike.
    EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>(3, "El formato de la imagen es incorrecto."));
    EXPECT_EQ(dialogos_->tipos, std::vector<TMsgDlgType>(3, mtError));
    EXPECT_EQ(ColorEn(control_), QColor(Qt::yellow));
    EXPECT_EQ(control_.Picture().ImageFormat(), wifPng);

    EXPECT_EQ(respuestas.Titulo, QStringLiteral("Seleccione la imagen"));
    ASSERT_EQ(respuestas.Filtros.size(), 8);
    EXPECT_EQ(respuestas.Filtros[0], QStringLiteral("Todos los archivos (*.*)"));
    EXPECT_EQ(respuestas.FiltroElegido,
              QString::fromUtf8("Todas las imágenes (*.jpg *.jpeg *.bmp *.ico *.emf *.wmf *.png)"));
    EXPECT_EQ(respuestas.Filtros[7], QStringLiteral("Formato PNG (*.png)"));
}

TEST_F(DialogoAbrirImagen, CancelarReturnsFalseAndTouchesNothing) {
    RespuestasDialogo respuestas({dir_.file("animada.gif"), ""});
    // Writing the file after respuestas is built is early enough, because the timer cannot fire
    // until the dialog runs an event loop.
    EscribeArchivo(dir_.file("animada.gif"), Codifica(Imagen(24, 24, Qt::yellow), "png"));
    EXPECT_FALSE(TvrnManejadorImagenes::OpenImageDialog(nullptr, "Imagen", control_, wifOther, wipmNone));
    // The message is for the .gif file; cancelling adds none.
    EXPECT_EQ(dialogos_->mensajes.size(), 1u);
    EsperaSinCambio("cancelled");

    // Into a stream: the encoded picture of the file chosen.
    const QByteArray png = Codifica(Imagen(10, 10, Qt::red), "png");
    EscribeArchivo(dir_.file("roja.png"), png);
    // respuestas is still alive and ticking, but both its answers are spent, so only otra types
    // into this dialog.
    RespuestasDialogo otra({dir_.file("roja.png")});
    QBuffer flujo;
    flujo.open(QIODevice::ReadWrite);
    EXPECT_TRUE(TvrnManejadorImagenes::OpenImageDialog(nullptr, "Imagen", flujo, wifOther, wipmNone));
    EXPECT_EQ(flujo.data(), png);
}

} // namespace
