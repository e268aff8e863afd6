/*
 * Builds the query on its base, then clears both default-value switches.
 */
#include "DAIBCQuery.h"

namespace vrn {

TvrnDAQuery::TvrnDAQuery(void* AOwner) : TvrnDADataset(AOwner) {
    Options().DefaultValues = false;
    SetDefaultValuesVrn(false);
}

} // namespace vrn
