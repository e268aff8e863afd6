#pragma once
#include "DAIBCDataSet.h"

namespace vrn {

// The statement runner of the maintenance queries: an editable data set that never asks the
// server for column defaults.
class TvrnDAQuery : public TvrnDADataset {
public:
    explicit TvrnDAQuery(void* AOwner = nullptr);

    // Both run the statement: INSERT, UPDATE, DELETE, EXECUTE PROCEDURE or EXECUTE BLOCK, or a
    // SELECT whose rows are then readable.
    void ExecQuery() { Execute(); }
    void ExecProc() { Execute(); }
    // True while the data set is active. (This name hides the inherited Open(): a query is
    // opened by ExecQuery or SetActive(true).)
    bool Open() const { return Active(); }
};

} // namespace vrn
