#pragma once
#include <memory>

namespace vrn {

// The pointer shape that tells the user a database request is running. The logic layers ask for
// it around their database work; the desktop installs an implementation that changes the screen
// cursor, and a console program installs none, so nothing happens there.
class IvrnCursorEspera {
public:
    virtual ~IvrnCursorEspera() = default;
    // Shows the SQL-wait cursor on top of whatever is shown. Calls may nest: each is undone by
    // one Restaura, innermost first.
    virtual void MuestraEsperaSQL() = 0;
    virtual void Restaura() = 0;
};

// The process's implementation; nullptr (the default) removes it.
void SetCursorEspera(std::shared_ptr<IvrnCursorEspera> cursor);
std::shared_ptr<IvrnCursorEspera> CursorEspera();

// Shows the wait cursor for its own lifetime, so every exit of the scope (an exception too) puts
// the previous cursor back. It keeps the implementation it started with: replacing the process's
// one meanwhile does not leave a cursor shown.
class TvrnEsperaSQL {
public:
    TvrnEsperaSQL();
    ~TvrnEsperaSQL();
    TvrnEsperaSQL(const TvrnEsperaSQL&) = delete;
    TvrnEsperaSQL& operator=(const TvrnEsperaSQL&) = delete;

    // Puts the cursor back before the scope ends (before a message box, say); the destructor then
    // does nothing.
    void Restaura();

private:
    std::shared_ptr<IvrnCursorEspera> FCursor;
};

} // namespace vrn
