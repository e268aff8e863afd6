#pragma once
// Every way the framework moves a picture between an image control and its sources: a file the
// user picks, a file name, a stream, another image control, an image, a BLOB field, a data-access
// parameter and a resource. Pictures are decoded by Qt's image readers (BMP, JPEG, PNG, ICO, GIF
// and TIFF) under an allocation limit, always into a temporary first, so a picture that cannot be
// decoded never costs the control the picture it had.
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

namespace vrn {

class TField;
class TvrnDAParam;

// The encoding a picture is saved in; wifOther keeps the format its data came in.
enum TWICImageFormat { wifBmp, wifPng, wifJpeg, wifGif, wifTiff, wifWMPhoto, wifOther };
// How a picture is resampled when drawn stretched.
enum TWICImageInterpolationMode {
    wipmNone,
    wipmHighQualityCubic,
    wipmFant,
    wipmCubic,
    wipmLinear,
    wipmNearestNeighbor
};

// Largest picture the decoder accepts, in megabytes of decoded pixels: a file that claims more is
// refused before any memory is taken for it.
inline constexpr int kLimiteAsignacionImagenMB = 256;

// A decoded picture with the encoding it is saved in and the way it is resampled. It keeps the
// bytes it was decoded from, so saving it in its own format gives those bytes back unchanged.
class TvrnWICImage {
public:
    bool Empty() const { return FImagen.isNull(); }
    const QImage& Imagen() const { return FImagen; }
    int Width() const { return FImagen.width(); }
    int Height() const { return FImagen.height(); }

    TWICImageFormat ImageFormat() const { return FImageFormat; }
    void SetImageFormat(TWICImageFormat value) { FImageFormat = value; }
    TWICImageInterpolationMode InterpolationMode() const { return FInterpolationMode; }
    void SetInterpolationMode(TWICImageInterpolationMode value) { FInterpolationMode = value; }
    // Qt's name of the format the data came in ("png", "jpeg"...); empty for a picture that was
    // assigned rather than decoded.
    const QByteArray& FormatoDatos() const { return FFormatoDatos; }

    // Decodes `ADatos`; EVrnError when they are not a picture of a supported format, are damaged or
    // exceed the allocation limit. The picture is unchanged on failure.
    void LoadFromBytes(const QByteArray& ADatos);
    // Takes a picture that has no encoded form of its own.
    void Assign(const QImage& AImagen);
    // The picture encoded in its format; EVrnError when it is empty or the format has no encoder
    // here (GIF, Windows Media Photo).
    QByteArray SaveToBytes() const;

private:
    QImage FImagen;
    QByteArray FDatos;
    QByteArray FFormatoDatos;
    TWICImageFormat FImageFormat = wifOther;
    TWICImageInterpolationMode FInterpolationMode = wipmNone;
};

// The image control: it holds one picture and draws it at its natural size from the top left
// corner, or stretched to the whole control (keeping the proportions when asked).
class TvrnImage : public QWidget {
    Q_OBJECT
public:
    explicit TvrnImage(QWidget* AOwner = nullptr);

    TvrnWICImage& Picture() { return FPicture; }
    const TvrnWICImage& Picture() const { return FPicture; }
    void SetPicture(const TvrnWICImage& value);
    void ClearPicture();

    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool value);
    // The control takes the picture's size whenever the picture changes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    // Where the picture is drawn inside the control.
    QRect RectanguloDibujo() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Cambio();

    TvrnWICImage FPicture;
    bool FStretch = false;
    bool FProportional = false;
    bool FAutoSize = false;
};

// A module's resources: every module keeps its resources in Qt's resource system under a root of
// its own, "/" + type + "/" + name below it.
using TvrnInstancia = QString;
// The root of the programs' own resources (the message-dialog icons "MSG_ERROR", "MSG_WARNING"
// and "MSG_INFO" of type "RCDATA").
TvrnInstancia InstanciaPrograma();

class TvrnManejadorImagenes {
public:
    // The picture-open dialog, shown until the user cancels (false) or picks a file that loads
    // (true). A file that is refused or cannot be decoded is reported with the error dialog and the
    // dialog opens again.
    static bool OpenImageDialog(QWidget* AOwner, const std::string& ATitle, TvrnImage& AImage,
                                TWICImageFormat AImageFormat, TWICImageInterpolationMode AInterpolationMode);
    static bool OpenImageDialog(QWidget* AOwner, const std::string& ATitle, QIODevice& AStream,
                                TWICImageFormat AImageFormat, TWICImageInterpolationMode AInterpolationMode);

    // An empty stream empties the control and gives false. Data that cannot be decoded raise
    // EVrnError and leave the control as it was.
    static bool GetImage(TvrnImage& AImage, QIODevice& AStream, TWICImageFormat AImageFormat,
                         TWICImageInterpolationMode AInterpolationMode, bool AForzarAjuste);
    // False, with the control as it was, for an extension that is not taken and for a metafile
    // (EMF, WMF: there is no renderer for them here). A file that cannot be read or decoded raises
    // EVrnError and leaves the control as it was.
    static bool GetImage(TvrnImage& AImage, const std::string& AFileName, TWICImageFormat AImageFormat,
                         TWICImageInterpolationMode AInterpolationMode);
    static bool GetImage(const TvrnImage& AImgFte, TvrnImage& AImgDest, TWICImageFormat AImageFormat,
                         TWICImageInterpolationMode AInterpolationMode);
    static bool GetImage(TvrnImage& AImage, const QImage& AGraphic, TWICImageFormat AImageFormat,
                         TWICImageInterpolationMode AInterpolationMode);
    // False, with the control as it was, when the field is null or empty.
    static bool GetImage(TvrnImage& AImage, const TField& AField, TWICImageFormat AImageFormat,
                         TWICImageInterpolationMode AInterpolationMode);

    // These never raise: every failure gives false.
    static bool GetStream(QIODevice& AStream, const TField& AField);
    static bool GetStream(QIODevice& AStream, const TvrnImage& AImage);

    static bool LoadFromResource(TvrnImage& AImage, const TvrnInstancia& AInstance, const std::string& AResource,
                                 const std::string& AResType, TWICImageFormat AImageFormat,
                                 TWICImageInterpolationMode AInterpolationMode, bool AForzarAjuste);
    // The resource opened and rewound, or false with no stream when it does not exist.
    static bool LoadFromResource(std::unique_ptr<QIODevice>& AResourceStream, const TvrnInstancia& AInstance,
                                 const std::string& AResource, const std::string& AResType);

    // An empty stream stores null; an empty picture gives false. The field's data set must be in
    // edit or insert state.
    static bool SetField(TField& AField, const TvrnImage& AImage);
    static bool SetField(TField& AField, QIODevice& AStream);
    static bool SetParam(TvrnDAParam& AParam, const TvrnImage& AImage);
    static bool SetParam(TvrnDAParam& AParam, QIODevice& AStream);

    static bool SaveToFile(const TvrnImage& AImage, const std::string& AFileName);
    static bool SaveToFile(QIODevice& AStream, const std::string& AFileName);

private:
    static void AdjustImage(TvrnImage& AImage, TWICImageFormat AImageFormat,
                            TWICImageInterpolationMode AInterpolationMode, bool AForzarAjuste);
};

} // namespace vrn
