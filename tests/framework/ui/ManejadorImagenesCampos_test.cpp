// Pictures through a real database: a picture stored with a parameter and with a field comes back
// as the same PNG bytes, an empty stream stores NULL, and a NULL field leaves the control as it was.
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "ManejadorImagenesVrn.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vrn;

namespace {

// A picture goes from an image control into a BLOB column and back, once through query parameters
// and once through the fields of an editable dataset. SetUp builds the scratch database, opens the
// connection and the transaction, and loads the control from the PNG bytes kept in png_, which are
// the reference for later comparisons. Both tests commit what they wrote and then read the rows
// again through queries on the same connection and transaction objects.
class ImagenesEnBaseDeDatos : public ::testing::Test {
protected:
    void SetUp() override {
        // Must stay first: the lines below dereference server_, which is empty until a server has
        // been found.
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "imagenes");
        db_->Execute({"CREATE TABLE FOTOS (ID INTEGER NOT NULL PRIMARY KEY, FOTO BLOB SUB_TYPE BINARY)"});
        vrntest::ConectaBasePrueba(conn_, *server_, db_->Path());
        tr_.SetDefaultDatabase(&conn_);
        tr_.StartTransaction();

        QImage imagen(30, 20, QImage::Format_ARGB32);
        imagen.fill(Qt::magenta);
        QBuffer buffer(&png_);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(imagen.save(&buffer, "PNG"));
        QBuffer flujo;
        // wifOther asks for no particular encoding, so the control keeps the PNG as it came;
        // another format here would break the byte comparisons.
        flujo.setData(png_);
        control_.resize(64, 64);
        ASSERT_TRUE(TvrnManejadorImagenes::GetImage(control_, flujo, wifOther, wipmNone, false));
    }

    // Binds the query to the fixture's connection and transaction and sets its text, but does not
    // run it. The caller fills in the parameters and then calls ExecQuery.
    void Ejecuta(TvrnDAQuery& q, const std::string& sql) {
        q.SetDatabase(&conn_);
        q.SetTransaction(&tr_);
        q.SelectSQL() = {sql};
    }

    bool EsNulo(int id) {
        TvrnDAQuery q;
        Ejecuta(q, "SELECT FOTO FROM FOTOS WHERE ID = :ID");
        q.ParamByName("ID")->SetAsInteger(id);
        q.ExecQuery();
        return q.FieldByName("FOTO")->IsNull();
    }

    // Members are destroyed in reverse order, so the transaction and the connection go before the
    // scratch database and the server they use. Keep this order when adding members.
    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::FbScratchDatabase> db_;
    TvrnDADatabase conn_;
    TvrnDATransaction tr_;
    QByteArray png_;
    TvrnImage control_;
};

TEST_F(ImagenesEnBaseDeDatos, ParameterAndFieldGiveBackTheSamePngBytes) {
    TvrnDAQuery alta;
    Ejecuta(alta, "INSERT INTO FOTOS (ID, FOTO) VALUES (:ID, :FOTO)");
    alta.ParamByName("ID")->SetAsInteger(1);
    ASSERT_TRUE(TvrnManejadorImagenes::SetParam(*alta.ParamByName("FOTO"), control_));
    alta.ExecQuery();
    // An empty stream stores NULL, not an empty BLOB.
    alta.ParamByName("ID")->SetAsInteger(2);
    QBuffer vacio;
    ASSERT_TRUE(TvrnManejadorImagenes::SetParam(*alta.ParamByName("FOTO"), vacio));
    alta.ExecQuery();
    tr_.Commit();
    EXPECT_FALSE(EsNulo(1));
    EXPECT_TRUE(EsNulo(2));

    TvrnDAQuery lectura;
    Ejecuta(lectura, "SELECT FOTO FROM FOTOS WHERE ID = :ID");
    lectura.ParamByName("ID")->SetAsInteger(1);
    lectura.ExecQuery();
    QBuffer bytes;
    ASSERT_TRUE(TvrnManejadorImagenes::GetStream(bytes, *lectura.FieldByName("FOTO")));
    // Equal bytes, not just equal pixels: the picture was not encoded again on its way in or out.
    EXPECT_EQ(bytes.data(), png_);
    TvrnImage otro;
    otro.resize(10, 10);
    ASSERT_TRUE(TvrnManejadorImagenes::GetImage(otro, *lectura.FieldByName("FOTO"), wifOther, wipmLinear));
    EXPECT_EQ(otro.Picture().Imagen().size(), QSize(30, 20));
    EXPECT_EQ(otro.Picture().Imagen().pixelColor(5, 5), QColor(Qt::magenta));
    // 30 x 20 is larger than the 10 x 10 control, so it is stretched.
    EXPECT_TRUE(otro.Stretch());

    // A NULL field: no picture, and the control keeps the one it had.
    lectura.ParamByName("ID")->SetAsInteger(2);
    lectura.ExecQuery();
    QBuffer nada;
    EXPECT_FALSE(TvrnManejadorImagenes::GetStream(nada, *lectura.FieldByName("FOTO")));
    EXPECT_FALSE(TvrnManejadorImagenes::GetImage(otro, *lectura.FieldByName("FOTO"), wifOther, wipmLinear));
    EXPECT_EQ(otro.Picture().Imagen().size(), QSize(30, 20));
}

TEST_F(ImagenesEnBaseDeDatos, AFieldOfAnEditableDataSet) {
    db_->Execute({"INSERT INTO FOTOS (ID) VALUES (1)"});
    TvrnDADataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    ds.SelectSQL() = {"SELECT ID, FOTO FROM FOTOS ORDER BY ID"};
    ds.UpdateSQL() = {"UPDATE FOTOS SET FOTO = :FOTO WHERE ID = :OLD_ID"};
    ds.Open();
    // Outside edit state the field cannot be written: false, not an exception.
    EXPECT_FALSE(TvrnManejadorImagenes::SetField(*ds.FieldByName("FOTO"), control_));
    ds.Edit();
    ASSERT_TRUE(TvrnManejadorImagenes::SetField(*ds.FieldByName("FOTO"), control_));
    ds.Post();
    tr_.Commit();
    ASSERT_FALSE(EsNulo(1));
    {
        TvrnDAQuery q;
        Ejecuta(q, "SELECT FOTO FROM FOTOS WHERE ID = 1");
        q.ExecQuery();
        EXPECT_EQ(QByteArray::fromStdString(q.FieldByName("FOTO")->AsBytes()), png_);
    }
    // An empty picture gives false and writes nothing; an empty stream writes NULL.
    ds.Close();
    ds.Open();
    ds.Edit();
    TvrnImage vacio;
    EXPECT_FALSE(TvrnManejadorImagenes::SetField(*ds.FieldByName("FOTO"), vacio));
    // Still in edit state: the refused empty picture has left the PNG stored before in the field.
    EXPECT_FALSE(ds.FieldByName("FOTO")->IsNull());
    QBuffer flujoVacio;
    ASSERT_TRUE(TvrnManejadorImagenes::SetField(*ds.FieldByName("FOTO"), flujoVacio));
    ds.Post();
    tr_.Commit();
    EXPECT_TRUE(EsNulo(1));
}

} // namespace
