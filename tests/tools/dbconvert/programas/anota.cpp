// Writes down how it was started, into the file named by VRN_PRUEBA_ANOTA, one "name=value" line
// each: its arguments (arg=, in order), its working folder (cwd=), ISC_USER and ISC_PASSWORD
// ("(sin valor)" when unset), whether standard input is /dev/null (entrada_nula=1) and how many
// descriptors beyond the standard three it was given (descriptores=). The file is written beside
// and renamed into place, so a reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // Counted before this program opens anything itself.
    int descriptores = 0;
    for (int fd = 3; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++descriptores;
    struct stat entrada;
    struct stat nulo;
    const bool entradaNula = ::fstat(0, &entrada) == 0 && ::stat("/dev/null", &nulo) == 0 && S_ISCHR(entrada.st_mode) &&
                             entrada.st_rdev == nulo.st_rdev;

    const char* destino = std::getenv("VRN_PRUEBA_ANOTA");
    if (destino == nullptr)
        return 2;
    const std::string temporal = std::string(destino) + ".tmp";
    {
        std::ofstream out(temporal, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << "arg=" << argv[i] << "\n";
        char cwd[4096];
        out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (const char* nombre : {"ISC_USER", "ISC_PASSWORD"}) {
            const char* valor = std::getenv(nombre);
            out << nombre << "=" << (valor ? valor : "(sin valor)") << "\n";
        }
        out << "entrada_nula=" << (entradaNula ? 1 : 0) << "\n";
        out << "descriptores=" << descriptores << "\n";
        if (!out)
            return 3;
    }
    return std::rename(temporal.c_str(), destino) == 0 ? 0 : 4;
}
