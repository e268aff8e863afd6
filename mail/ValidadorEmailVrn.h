#pragma once
// Mail addresses as the system accepts them: a local part of plain characters (or quoted, with
// "\" escapes), "@", and a domain of at least two labels of letters, digits and inner hyphens.
#include <string>

namespace vrn {

class TvrnValidadorEmail {
public:
    // True for an address the system accepts (DescError empty); else False with the reason.
    static bool ValidarEmail(const std::string& AEmail, std::string& DescError);
};

} // namespace vrn
