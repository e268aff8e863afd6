#pragma once
// Helpers shared by the file-utility tests: environment overrides and reading zips back.
#include "EnvGuard.h"

#include <zip.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrntest {

struct EntradaZip {
    std::string contenido;
    int metodo = -1; // compression method
};

// The entries of a zip as libzip reads them; nullopt when it does not open.
inline std::optional<std::map<std::string, EntradaZip>> LeerZip(const std::string& ruta) {
    int err = 0;
    zip_t* za = zip_open(ruta.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (za == nullptr)
        return std::nullopt;
    std::map<std::string, EntradaZip> entradas;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            continue;
        EntradaZip e;
        e.metodo = st.comp_method;
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f != nullptr) {
            e.contenido.resize(static_cast<std::size_t>(st.size));
            zip_int64_t leidos = zip_fread(f, e.contenido.data(), st.size);
            e.contenido.resize(leidos < 0 ? 0 : static_cast<std::size_t>(leidos));
            zip_fclose(f);
        }
        entradas[st.name] = e;
    }
    zip_close(za);
    return entradas;
}

} // namespace vrntest
