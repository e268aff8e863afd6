/*
 * Turns a Firebird status, given as an object or as a raw vector, into an EIBCError. Each route
 * ends in IBCErrorFromVector, which walks the vector once for its numbers and lets the client
 * library interpret it a second time for the text.
 */
#include "IBCErrorVrn.h"

#include "TextCodec.h"

#include <firebird/Interface.h>
#include <ibase.h>

namespace vrn {

namespace {

std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            s += "\r\n";
        s += lines[i];
    }
    return s;
}

} // namespace

// The base is initialised before the members, so the message is joined from `lines` before FLines
// takes them over.
EIBCError::EIBCError(int errorNumber, std::vector<std::intptr_t> gdsCodes, std::vector<std::string> lines,
                     std::vector<std::intptr_t> statusVector)
    : EVrnError(JoinCrLf(lines)), FErrorNumber(errorNumber), FCodes(std::move(gdsCodes)), FLines(std::move(lines)),
      FStatus(std::move(statusVector)) {}

bool EIBCError::HasCode(std::intptr_t code) const {
    for (auto c : FCodes)
        if (c == code)
            return true;
    return false;
}

EIBCError IBCErrorFromVector(const std::intptr_t* vector) {
    std::vector<std::intptr_t> codes;
    std::vector<std::intptr_t> raw;
    if (vector) {
        // Most clusters are two entries, but isc_arg_cstring has three (kind, length, pointer), so
        // a wrong step would read a pointer as a kind. {isc_arg_gds, 335544344, isc_arg_string, p,
        // isc_arg_end} gives one code and keeps 0 in place of p.
        for (const std::intptr_t* p = vector; *p != isc_arg_end;) {
            std::intptr_t kind = p[0];
            raw.push_back(kind);
            if (kind == isc_arg_cstring) {
                raw.push_back(p[1]);
                raw.push_back(0);
                p += 3;
                continue;
            }
            if (kind == isc_arg_gds)
                codes.push_back(p[1]);
            bool isString = kind == isc_arg_string || kind == isc_arg_interpreted || kind == isc_arg_sql_state;
            raw.push_back(isString ? 0 : p[1]);
            p += 2;
        }
        raw.push_back(isc_arg_end);
    }
    std::vector<std::string> lines;
    if (vector && *vector != isc_arg_end) {
        const ISC_STATUS* pv = reinterpret_cast<const ISC_STATUS*>(vector);
        char buf[1024];
        // fb_interpret moves `pv` on by one message per call and returns 0 at the end; it needs
        // the original vector, whose string pointers are still there.
        while (fb_interpret(buf, sizeof buf, &pv) > 0)
            lines.push_back(Latin1ToUtf8(buf));
    }
    int number = codes.empty() ? 0 : static_cast<int>(codes.front());
    if (lines.empty())
        lines.push_back("Error de Firebird " + std::to_string(number));
    return EIBCError(number, std::move(codes), std::move(lines), std::move(raw));
}

EIBCError IBCErrorFromStatus(const Firebird::IStatus* status) {
    return IBCErrorFromVector(status ? const_cast<Firebird::IStatus*>(status)->getErrors() : nullptr);
}

void RaiseIBCError(const Firebird::IStatus* status) { throw IBCErrorFromStatus(status); }

} // namespace vrn
