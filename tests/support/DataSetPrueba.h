#pragma once
// What a screen holds over a test database: an open connection, a transaction on it and a data
// set in that transaction, torn down in the right order (data set, transaction, connection).
#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"

#include <string>
#include <vector>

namespace vrntest {

struct DataSetPrueba {
    DataSetPrueba(const FbTestServer& server, const std::string& ruta, const std::vector<std::string>& select = {}) {
        ConectaBasePrueba(conexion, server, ruta);
        conexion.Open();
        tr.SetDefaultDatabase(&conexion);
        ds.SetDatabase(&conexion);
        ds.SetTransaction(&tr);
        if (!select.empty())
            ds.SetSelectSQL(select);
    }
    DataSetPrueba(const DataSetPrueba&) = delete;
    DataSetPrueba& operator=(const DataSetPrueba&) = delete;

    vrn::TvrnDADatabase conexion;
    vrn::TvrnDATransaction tr;
    vrn::TvrnDADataset ds;
};

} // namespace vrntest
