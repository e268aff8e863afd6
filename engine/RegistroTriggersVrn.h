#pragma once
// The record of the commit triggers that a run switched off on a database: a file beside the
// database (its folder + its name + ".triggers.lock"), held with flock by the run that wrote it for
// as long as those triggers may be off. The kernel drops the lock when the process ends, however it
// ends, so a record whose lock can be taken belongs to a run that is over: whatever it still names
// was left off by a run that did not get to switch it back on.
//
// The file holds one "TRIGGER=<name>" line per trigger and ends with the line "FIN"; what follows
// "FIN" is ignored, so a record shortened in place never shows a half-written name. In the names
// "%", CR, LF and other control characters are written as "%" and two hexadecimal digits. The file
// is removed, while still locked, once it names no trigger; a run that took the lock on a file
// removed meanwhile sees it and takes the new one instead.
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnRegistroTriggers {
public:
    enum TToma {
        rtTomado,   // the record is this object's until it is destroyed or removed
        rtNoExiste, // no record (only when it was not to be created)
        rtEnUso,    // a run that is still alive holds it
    };

    static constexpr const char* kSufijo = ".triggers.lock";

    // The record's path for a database file: its folder and name, without the extension, and the
    // suffix ("/datos/ACME.fdb" gives "/datos/ACME.triggers.lock").
    static std::string RutaPara(const std::string& ARutaBD);

    // Opens the record at ARuta, creating it when ACrear, and locks it without waiting. An error of
    // the file system other than a missing record raises EVrnError.
    static TToma Toma(const std::string& ARuta, bool ACrear, std::unique_ptr<TvrnRegistroTriggers>& ARegistro);

    // Closes the file: the lock goes, what it names stays for the next run (a record that names
    // nothing is removed first).
    ~TvrnRegistroTriggers();
    TvrnRegistroTriggers(const TvrnRegistroTriggers&) = delete;
    TvrnRegistroTriggers& operator=(const TvrnRegistroTriggers&) = delete;

    const std::string& Ruta() const { return FRuta; }
    // The names recorded, in the order written.
    const std::vector<std::string>& Triggers() const { return FTriggers; }

    // Adds the names not yet recorded; returns once the file says so on disk (written and synced).
    // Raises EVrnError when it cannot.
    void Agrega(const std::vector<std::string>& ATriggers);
    // Takes the names out; a record left without names is removed. Raises EVrnError when the file
    // cannot be changed (it then still names them, which only makes a later run switch on a
    // trigger that is on).
    void Quita(const std::vector<std::string>& ATriggers);
    bool Vacio() const { return FTriggers.empty(); }

    // The file's text for the names, and the names of such a text (for the tests of the format).
    static std::string Contenido(const std::vector<std::string>& ATriggers);
    static std::vector<std::string> LeeContenido(const std::string& ATexto);

private:
    TvrnRegistroTriggers(std::string ARuta, int AFd);
    void Escribe(const std::vector<std::string>& ATriggers);

    std::string FRuta;
    int FFd = -1;
    std::vector<std::string> FTriggers;
};

} // namespace vrn
