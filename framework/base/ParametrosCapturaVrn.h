#pragma once
#include "VrnError.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vrn {

// The system's NAME=VALUE bag: the configuration file in memory, the run parameters of every
// maintenance process, header parameters, default-value buffers. Entries keep insertion order as
// text lines; a value with line breaks stays on one line (the breaks become a marker); a
// precedence entry "@Pre:<name>=P|U" says whether a stored default beats the last value typed.
class TvrnParametrosCaptura {
public:
    // Stands for a line break inside a value: record separator, "vrn", unit separator.
    static constexpr const char* kMarcaSaltoLinea = "\x1Evrn\x1F";
    static constexpr const char* kPrefijoPrecedencia = "@Pre:";

    TvrnParametrosCaptura();
    ~TvrnParametrosCaptura();
    TvrnParametrosCaptura(const TvrnParametrosCaptura&) = delete;
    TvrnParametrosCaptura& operator=(const TvrnParametrosCaptura&) = delete;

    const std::string& PrecedenciaDefault() const { return FPrecedenciaDefault; }
    void SetPrecedenciaDefault(const std::string& value) { FPrecedenciaDefault = value; }
    // Lines, precedence lines included.
    int Count() const { return static_cast<int>(FLista.size()); }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }

    void SetParamValue(const std::string& AParamName, const std::string& AParamValue,
                       const std::string& APrecedencia = "");
    void SetParamPrecedencia(const std::string& AParamName, const std::string& APrecedencia);
    // Attaches an object to the name's line (adding the line when absent). The bag frees attached
    // objects only in Clear(true) and its destructor; an object that was attached before is left
    // to whoever holds it.
    void SetParamObject(const std::string& AParamName, TObject* AObjeto);

    std::string GetParamName(int Index) const;
    std::string GetParamValue(const std::string& AParamName) const;
    std::string GetParamValue(int Index) const;
    std::string GetParamPrecedencia(const std::string& AParamName) const;
    std::string GetParamPrecedencia(int Index) const;
    TObject* GetParamObject(const std::string& AParamName) const;
    TObject* GetParamObject(int Index) const;

    // Removes the first line of that name; its object is not freed and its precedence line stays.
    void DeleteParam(const std::string& AParamName);
    bool ParamExists(const std::string& AParamName) const;
    void Clear(bool LiberarObjetos);

    // The default to offer for a field, from the stored value, its precedence and the last value
    // the user typed.
    std::string CalcParamDefault(const std::string& AParamName, const std::string& UltimoValorCapturado) const;

    // All lines, each followed by CR LF / replaces everything (attached objects are freed).
    std::string GetParamsText() const;
    void SetParamsText(const std::string& Value);

    // Writes the lines as Windows-1252 text, each ended by CR LF, through a temporary file renamed
    // over the target. A symbolic link at AFileName is followed: its target is the file written
    // (temporary file beside the target), and the link stays a link. An empty bag writes nothing
    // and says why in AMsgError. A new file gets `modoNuevo` (less the umask); an existing file
    // keeps its mode. File-system errors raise.
    bool SaveToFile(const std::string& AFileName, std::string& AMsgError, mode_t modoNuevo = 0666) const;
    // Replaces the lines with the file's (BOM-detected; Windows-1252 without one). Attached
    // objects are not freed. A file that cannot be read raises and leaves the bag as it was.
    bool LoadFromFile(const std::string& AFileName);

    // The raw line at Index, as stored.
    const std::string& Line(int Index) const;

private:
    struct TLinea {
        std::string Texto;
        TObject* Objeto = nullptr;
    };

    int IndexOfName(const std::string& AName) const;
    void PutParam(const std::string& AName, const std::string& AValue);
    void CheckIndex(int Index) const;
    static std::string NameOf(const std::string& line);
    static std::string ValueOf(const std::string& line);

    std::vector<TLinea> FLista;
    std::string FPrecedenciaDefault;
    bool FCaseSensitive = false;
};

} // namespace vrn
