/*
 * Returns one of two shared instances by type number; an explicit 1 or 2 wins over EsHostWeb,
 * which decides for other values.
 */
#include "ArchivoUtilsFactoryVrn.h"

#include "ArchivoUtilsCybeleVrn.h"
#include "ArchivoUtilsLocalVrn.h"
#include "VrnCommon.h"

namespace vrn {

const TvrnArchivoUtils& TvrnArchivoUtilsFactory::CreateArchivoUtils(int ATipo) {
    if (ATipo == TipoLocal)
        return TvrnArchivoUtilsLocal::Instancia();
    if (ATipo == TipoHostWeb || EsHostWeb)
        return TvrnArchivoUtilsCybele::Instancia();
    return TvrnArchivoUtilsLocal::Instancia();
}

} // namespace vrn
