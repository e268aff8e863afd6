// Which file names the picture loading takes and when a picture is stretched to its control.
#include "ManejadorImagenesReglas.h"

#include <gtest/gtest.h>

#include <string>

using namespace vrn;

namespace {

// Checks the decisions taken before a picture is drawn, from file names and sizes alone, so no
// image is opened. The extension decides whether a file is accepted and whether it is a metafile,
// and a separate rule compares picture and control sizes.
TEST(ManejadorImagenesReglas, AcceptedExtensions) {
    struct Caso {
        const char* archivo;
        bool aceptada;
        bool metaArchivo;
    };
    // Only the last extension of the final path component counts, whatever its case. A dot in a
    // folder name does not help, a trailing space is not trimmed, and a bare ".png" is accepted.
    const Caso casos[] = {
        {"foto.jpg", true, false},
        {"foto.JPEG", true, false},
        {"C:/a/b.Bmp", true, false},
        {"icono.ico", true, false},
        {"dibujo.PNG", true, false},
        {"logo.emf", true, true},
        {"logo.WMF", true, true},
        {"anim.gif", false, false},
        {"scan.tif", false, false},
        {"scan.tiff", false, false},
        {"foto.webp", false, false},
        {"sin_extension", false, false},
        {"carpeta.png/archivo", false, false},
        {"archivo.png.bak", false, false},
        {"", false, false},
        {"foto.png ", false, false},
        {".png", true, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(EsExtensionImagenAceptada(c.archivo), c.aceptada) << c.archivo;
        EXPECT_EQ(EsExtensionMetaArchivo(c.archivo), c.metaArchivo) << c.archivo;
    }
    // The extension comes back with its dot and its original case, so callers that compare it must
    // ignore case themselves.
    EXPECT_EQ(ExtensionArchivoImagen("/tmp/x.y/foto.Jpg"), ".Jpg");
    EXPECT_EQ(ExtensionArchivoImagen("/tmp/x.y/foto"), "");
}

TEST(ManejadorImagenesReglas, FittingToTheControl) {
    struct Caso {
        bool forzar;
        int anchoImg, altoImg, anchoCtl, altoCtl;
        bool ajusta;
    };
    // One dimension larger than the control is enough, as 33x10 in 32x32 shows. Equal sizes are
    // not stretched.
    const Caso casos[] = {
        {false, 64, 64, 32, 32, true},  // larger: stretched without being asked
        {false, 16, 16, 32, 32, false}, // smaller: natural size
        {false, 32, 32, 32, 32, false}, // exactly the control
        {false, 33, 10, 32, 32, true},  // wider only
        {false, 10, 33, 32, 32, true},  // taller only
        {true, 16, 16, 32, 32, true},   // forced
        {false, 0, 0, 0, 0, false},     // nothing to draw
    };
    for (const auto& c : casos)
        EXPECT_EQ(DebeAjustarImagen(c.forzar, c.anchoImg, c.altoImg, c.anchoCtl, c.altoCtl), c.ajusta)
            << c.anchoImg << "x" << c.altoImg << " in " << c.anchoCtl << "x" << c.altoCtl << " forced " << c.forzar;
}

} // namespace
