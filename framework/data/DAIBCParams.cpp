/*
 * Implements the tagged value that fields and parameters carry, the parameter built on it, and the
 * collection that owns the parameters. A value is made by a From function, which sets the kind and
 * the one payload that kind uses; the As functions switch on the kind to convert. The typed
 * parameter setters record a data type and then pass through SetAsVariant. The collection keeps
 * owned items apart from a list of statement positions, where one item may appear several times.
 * Free functions at the end move text in and out of raw bytes.
 */
#include "DAIBCParams.h"

#include "ConvertFuncsVrn.h"
#include "DAIBCDataSet.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>

namespace vrn {

namespace {

// Indexed directly by scale, 0 to 18. FromDecimal refuses other scales, which is what keeps the
// lookups in RoundScaled and AsFloat within the table.
constexpr std::int64_t kPow10[] = {1LL,
                                   10LL,
                                   100LL,
                                   1000LL,
                                   10000LL,
                                   100000LL,
                                   1000000LL,
                                   10000000LL,
                                   100000000LL,
                                   1000000000LL,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};

const char* KindName(TDAValueKind k) {
    switch (k) {
    case TDAValueKind::Null: return "nulo";
    case TDAValueKind::Boolean: return "lógico";
    case TDAValueKind::Integer: return "entero";
    case TDAValueKind::Decimal: return "decimal";
    case TDAValueKind::Float: return "flotante";
    case TDAValueKind::DateTime: return "fecha";
    case TDAValueKind::Text: return "texto";
    case TDAValueKind::Bytes: return "bytes";
    }
    return "?";
}

// Being noreturn, it can end a switch case without a break or a return.
[[noreturn]] void ConversionError(TDAValueKind from, const char* to) {
    throw EVrnError(std::string("No se puede convertir un valor ") + KindName(from) + " a " + to);
}

// Half away from zero, as amounts are rounded.
std::int64_t RoundScaled(std::int64_t scaled, int scale) {
    if (scale <= 0)
        return scaled;
    std::int64_t p = kPow10[scale];
    std::int64_t q = scaled / p;
    // Division truncates toward zero and the remainder keeps the sign of the amount, so each sign
    // needs its own test. 12.50 is 1250 with p=100: q=12, r=50, and 100>=100 gives 13; -1250 gives
    // -13.
    std::int64_t r = scaled % p;
    if (r * 2 >= p)
        ++q;
    else if (r * 2 <= -p)
        --q;
    return q;
}

std::int64_t RoundFloat(long double v) {
    long double r = std::round(v);
    // The test is written as a negated "in range" so that NaN, which fails both comparisons, is
    // refused as well. It must come before the cast, which is undefined for values that do not
    // fit.
    if (!(r >= -9.2233720368547758e18L && r < 9.2233720368547758e18L))
        throw EVrnError("Valor fuera de rango para un entero");
    return static_cast<std::int64_t>(r);
}

// The shortest text that reads back as the same double, with "." and no locale.
std::string FloatText(long double value) {
    double d = static_cast<double>(value);
    char buf[40];
    // 15 digits keep 0.1 as "0.1"; 17 are enough for any finite double, so the last attempt needs
    // no fallback. Fewer would lose 0.30000000000000004, for example.
    for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d)
            break;
    }
    return buf;
}

} // namespace

std::string DecimalToText(std::int64_t scaled, int scale) {
    if (scale <= 0)
        return std::to_string(scaled);
    bool negative = scaled < 0;
    // Work on the magnitude as unsigned so the smallest int64 is not a problem.
    unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
    std::string digits = std::to_string(mag);
    // Pads so that at least one digit stands before the point. For -5 with scale 2, "5" gets two
    // zeros to become "005", then "0.05", and the sign is put back last.
    if (digits.size() <= static_cast<std::size_t>(scale))
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    return negative ? "-" + digits : digits;
}

TDAValue TDAValue::FromBoolean(bool value) {
    TDAValue v;
    v.FKind = TDAValueKind::Boolean;
    v.FInt = value ? 1 : 0;
    return v;
}

TDAValue TDAValue::FromInteger(std::int64_t value) {
    TDAValue v;
    v.FKind = TDAValueKind::Integer;
    v.FInt = value;
    return v;
}

// The scale is kept as given, not reduced: 1230 with scale 2 stays 12.30.
TDAValue TDAValue::FromDecimal(std::int64_t scaled, int scale) {
    if (scale < 0 || scale > 18)
        throw EVrnError("Escala decimal fuera de rango");
    TDAValue v;
    v.FKind = TDAValueKind::Decimal;
    v.FInt = scaled;
    v.FScale = scale;
    return v;
}

// Reads sign, digits and at most one point, building the magnitude without passing through
// floating point. Surrounding blanks are trimmed, and ".5" and "5." are accepted. Trailing zeros
// count toward the scale, so "12.30" becomes 1230 with scale 2.
TDAValue TDAValue::FromDecimalText(const std::string& text) {
    std::string t = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    unsigned long long mag = 0;
    int scale = 0;
    bool point = false, any = false;
    // The magnitude may reach 2^63 only for a negative value.
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // A second point also ends here, since the test above takes only the first one.
        if (c < '0' || c > '9')
            throw EVrnError("\"" + text + "\" no es un número decimal válido");
        any = true;
        auto digit = static_cast<unsigned>(c - '0');
        // Checked before multiplying, so mag cannot wrap. With the positive limit and mag
        // 922337203685477580, a digit 7 still fits because (limit-7)/10 equals mag, while for 8
        // the quotient is one less and the text is refused.
        if (mag > (limit - digit) / 10)
            throw EVrnError("\"" + text + "\" excede el rango de un decimal exacto");
        mag = mag * 10 + digit;
        if (point)
            ++scale;
    }
    // Catches empty text, a lone sign and a lone point, none of which fail inside the loop.
    if (!any)
        throw EVrnError("\"" + text + "\" no es un número decimal válido");
    if (scale > 18)
        throw EVrnError("\"" + text + "\" tiene más de 18 decimales");
    // Negating while unsigned lets 2^63 become the smallest int64; negating it as a signed value
    // would overflow.
    if (negative)
        return FromDecimal(static_cast<std::int64_t>(0ULL - mag), scale);
    return FromDecimal(static_cast<std::int64_t>(mag), scale);
}

TDAValue TDAValue::FromFloat(long double value) {
    TDAValue v;
    v.FKind = TDAValueKind::Float;
    v.FFloat = value;
    return v;
}

TDAValue TDAValue::FromDateTime(TDateTime value) {
    TDAValue v;
    v.FKind = TDAValueKind::DateTime;
    v.FFloat = value;
    return v;
}

TDAValue TDAValue::FromText(const std::string& utf8) {
    TDAValue v;
    v.FKind = TDAValueKind::Text;
    v.FText = utf8;
    return v;
}

TDAValue TDAValue::FromBytes(const std::string& bytes) {
    TDAValue v;
    v.FKind = TDAValueKind::Bytes;
    v.FText = bytes;
    return v;
}

std::string TDAValue::AsString() const {
    switch (FKind) {
    case TDAValueKind::Null: return {};
    case TDAValueKind::Boolean: return FInt ? "True" : "False";
    case TDAValueKind::Integer: return std::to_string(FInt);
    case TDAValueKind::Decimal: return DecimalToText(FInt, FScale);
    case TDAValueKind::Float: return FloatText(FFloat);
    case TDAValueKind::DateTime: {
        auto dt = static_cast<TDateTime>(FFloat);
        // A whole number of days prints as a date alone, and a value within one day of zero as a
        // time alone: 45000.0 is a date, 0.5 a time, 45000.5 both. The order matters for exactly
        // 0, which comes out as a date.
        if (dt == std::trunc(dt))
            return DateToStr(dt);
        if (std::fabs(dt) < 1.0)
            return TimeToStr(dt);
        return DateTimeToStr(dt);
    }
    case TDAValueKind::Text:
    case TDAValueKind::Bytes: return FText;
    }
    return {};
}

std::int64_t TDAValue::AsInt64() const {
    switch (FKind) {
    case TDAValueKind::Null: return 0;
    case TDAValueKind::Boolean:
    case TDAValueKind::Integer: return FInt;
    case TDAValueKind::Decimal: return RoundScaled(FInt, FScale);
    case TDAValueKind::Float: return RoundFloat(FFloat);
    // A date-time gives its day number with the time cut off, not rounded: 45000.75 gives 45000.
    case TDAValueKind::DateTime: return RoundFloat(std::trunc(FFloat));
    case TDAValueKind::Text: {
        std::int64_t v = 0;
        // Whole numbers take the direct route. Text with decimals falls through to the exact
        // parser and is rounded, so "12.50" gives 13.
        if (TryStrToInt64(Trim(FText), v))
            return v;
        try {
            TDAValue d = FromDecimalText(FText);
            return RoundScaled(d.FInt, d.FScale);
        } catch (const EVrnError&) {
            // Replaces the decimal parser's message with one about integers, as that is what the
            // caller asked for.
            throw EVrnError("\"" + FText + "\" no es un valor entero válido");
        }
    }
    case TDAValueKind::Bytes: ConversionError(FKind, "entero");
    }
    return 0;
}

int TDAValue::AsInteger() const {
    std::int64_t v = AsInt64();
    // The range is checked on the 64-bit result, after any rounding, because the cast would
    // silently lose the high part.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EVrnError("Valor fuera de rango para un entero: " + std::to_string(v));
    return static_cast<int>(v);
}

long double TDAValue::AsFloat() const {
    switch (FKind) {
    case TDAValueKind::Null: return 0;
    case TDAValueKind::Boolean:
    case TDAValueKind::Integer: return static_cast<long double>(FInt);
    case TDAValueKind::Decimal: return static_cast<long double>(FInt) / static_cast<long double>(kPow10[FScale]);
    case TDAValueKind::Float:
    case TDAValueKind::DateTime: return FFloat;
    case TDAValueKind::Text: {
        long double v = 0;
        TFormatSettings fs = FormatSettings();
        // Works on a copy of the settings, so text values are read with "." whatever separator the
        // program shows to the user.
        fs.DecimalSeparator = '.';
        if (TryStrToFloat(FText, v, fs))
            return v;
        throw EVrnError("\"" + FText + "\" no es un valor de punto flotante válido");
    }
    case TDAValueKind::Bytes: ConversionError(FKind, "flotante");
    }
    return 0;
}

TDateTime TDAValue::AsDateTime() const {
    switch (FKind) {
    case TDAValueKind::Null: return 0;
    case TDAValueKind::DateTime:
    case TDAValueKind::Float: return static_cast<TDateTime>(FFloat);
    // Plain numbers are taken as day counts with the time as the fraction, so 1.5 is noon of day
    // 1. Boolean and Bytes are refused below.
    case TDAValueKind::Integer: return static_cast<TDateTime>(FInt);
    case TDAValueKind::Decimal: return static_cast<TDateTime>(AsFloat());
    case TDAValueKind::Text: {
        TDateTime v = 0;
        if (TryStrToDateTime(FText, v))
            return v;
        throw EVrnError("\"" + FText + "\" no es una fecha válida");
    }
    default: ConversionError(FKind, "fecha");
    }
}

bool TDAValue::AsBoolean() const {
    switch (FKind) {
    case TDAValueKind::Null: return false;
    case TDAValueKind::Boolean:
    case TDAValueKind::Integer:
    // A decimal is zero exactly when its scaled integer is zero, so the scale plays no part.
    case TDAValueKind::Decimal: return FInt != 0;
    case TDAValueKind::Float: return FFloat != 0;
    case TDAValueKind::Text: {
        std::string t = UpperCase(Trim(FText));
        if (t == "TRUE" || t == "T" || t == "1")
            return true;
        // Blank text counts as false, like null; a word outside these two lists raises an error
        // instead of being guessed.
        if (t == "FALSE" || t == "F" || t == "0" || t.empty())
            return false;
        throw EVrnError("\"" + FText + "\" no es un valor lógico válido");
    }
    default: ConversionError(FKind, "lógico");
    }
}

std::string TDAValue::AsBytes() const {
    // Kinds without text or bytes of their own give the characters of their AsString form; null
    // gives an empty string.
    if (FKind == TDAValueKind::Text || FKind == TDAValueKind::Bytes)
        return FText;
    return AsString();
}

// Strict identity of kind and representation, not numeric equality: Integer 1 differs from Decimal
// 1, and 1.5 differs from 1.50 because the scales differ. ValuesMatch is the comparison that
// treats those as equal.
bool TDAValue::operator==(const TDAValue& o) const {
    if (FKind != o.FKind)
        return false;
    switch (FKind) {
    case TDAValueKind::Null: return true;
    case TDAValueKind::Boolean:
    case TDAValueKind::Integer: return FInt == o.FInt;
    case TDAValueKind::Decimal: return FInt == o.FInt && FScale == o.FScale;
    case TDAValueKind::Float:
    case TDAValueKind::DateTime: return FFloat == o.FFloat;
    case TDAValueKind::Text:
    case TDAValueKind::Bytes: return FText == o.FText;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

TvrnDAParam::TvrnDAParam(const std::string& name, TParamType paramType, TFieldType dataType)
    : FName(name), FParamType(paramType), FDataType(dataType) {}

void TvrnDAParam::Changed() {}

// Leaves FDataType alone, so a parameter set to null through Clear keeps the type it had. The
// typed setters set the type themselves before calling this.
void TvrnDAParam::SetAsVariant(const TDAValue& value) {
    FValue = value;
    Changed();
}

void TvrnDAParam::SetAsString(const std::string& value) {
    // Unlike the other typed setters, text does not override a type already known: an ftInteger
    // parameter stays ftInteger while holding a Text value.
    FDataType = FDataType == ftUnknown ? ftString : FDataType;
    SetAsVariant(TDAValue::FromText(value));
}

void TvrnDAParam::SetAsInteger(int value) {
    FDataType = ftInteger;
    SetAsVariant(TDAValue::FromInteger(value));
}

void TvrnDAParam::SetAsLargeInt(std::int64_t value) {
    FDataType = ftLargeint;
    SetAsVariant(TDAValue::FromInteger(value));
}

void TvrnDAParam::SetAsFloat(long double value) {
    FDataType = ftFloat;
    SetAsVariant(TDAValue::FromFloat(value));
}

void TvrnDAParam::SetAsDateTime(TDateTime value) {
    FDataType = ftDateTime;
    SetAsVariant(TDAValue::FromDateTime(value));
}

void TvrnDAParam::SetAsDate(TDateTime value) {
    FDataType = ftDate;
    // The time is cut off here, so a full timestamp can be passed: 45000.75 is stored as 45000.
    SetAsVariant(TDAValue::FromDateTime(std::trunc(value)));
}

void TvrnDAParam::SetAsTime(TDateTime value) {
    FDataType = ftTime;
    SetAsVariant(TDAValue::FromDateTime(value - std::trunc(value)));
}

void TvrnDAParam::SetAsBoolean(bool value) {
    FDataType = ftBoolean;
    SetAsVariant(TDAValue::FromBoolean(value));
}

void TvrnDAParam::SetAsDecimal(const std::string& value) {
    FDataType = ftFMTBcd;
    SetAsVariant(TDAValue::FromDecimalText(value));
}

void TvrnDAParam::SetAsBytes(const std::string& bytes) {
    FDataType = ftVarBytes;
    SetAsVariant(TDAValue::FromBytes(bytes));
}

void TvrnDAParam::SetAsBlob(const std::string& bytes) {
    FDataType = ftBlob;
    SetAsVariant(TDAValue::FromBytes(bytes));
}

void TvrnDAParam::SetAsMemo(const std::string& text) {
    FDataType = ftMemo;
    SetAsVariant(TDAValue::FromText(text));
}

void TvrnDAParam::LoadFromStream(std::istream& value) {
    std::ostringstream buffer;
    // Copies from the stream's current position to its end without interpreting the content. A
    // stream with nothing left gives an empty BLOB value, not null.
    buffer << value.rdbuf();
    SetAsBlob(buffer.str());
}

void TvrnDAParam::SaveToStream(std::ostream& value) const {
    // A null value writes nothing, the same as an empty one.
    std::string bytes = FValue.AsBytes();
    value.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the name too, so assigning over an item in a collection renames it. FOwner is left out
// because membership belongs to the target.
void TvrnDAParam::Assign(const TvrnDAParam& source) {
    FName = source.FName;
    FParamType = source.FParamType;
    FDataType = source.FDataType;
    SetAsVariant(source.FValue);
}

// ---------------------------------------------------------------------------------------------

TvrnDAParams::TvrnDAParams(void*) {}
TvrnDAParams::~TvrnDAParams() = default;

TvrnDAParam* TvrnDAParams::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EVrnError("Índice de parámetro fuera de rango: " + std::to_string(Index));
    return FItems[static_cast<std::size_t>(Index)].get();
}

void TvrnDAParams::SetItem(int Index, const TvrnDAParam& Value) { GetItem(Index)->Assign(Value); }

// Nameless positional parameters are skipped, so an empty name finds nothing. Returns null when
// absent, where ParamByName raises; with repeated names the first added wins.
TvrnDAParam* TvrnDAParams::FindParam(const std::string& Value) const {
    for (const auto& p : FItems)
        if (!p->Name().empty() && SameText(p->Name(), Value))
            return p.get();
    return nullptr;
}

TvrnDAParam* TvrnDAParams::ParamByName(const std::string& Value) const {
    if (TvrnDAParam* p = FindParam(Value))
        return p;
    throw EVrnError("No se encontró el parámetro '" + Value + "'.");
}

TvrnDAParam* TvrnDAParams::Add(const std::string& name, TParamType paramType, TFieldType dataType) {
    // Each parameter has its own allocation, so pointers handed out here or held in FPositions
    // stay valid when the vector grows.
    FItems.push_back(std::make_unique<TvrnDAParam>(name, paramType, dataType));
    FItems.back()->FOwner = this;
    return FItems.back().get();
}

void TvrnDAParams::Clear() {
    // Positions are plain pointers into the owned items, so both lists must be emptied together.
    // Pointers that callers kept from Add or ParamByName are dead after this.
    FPositions.clear();
    FItems.clear();
}

void TvrnDAParams::Assign(const TvrnDAParams& source) {
    // Without this check, Clear would empty the source before it was copied.
    if (&source == this)
        return;
    Clear();
    for (const auto& p : source.FItems)
        Add(p->Name())->Assign(*p);
    // Positions must point at the new copies, not at the source's objects, so each is translated
    // through its index. Items A, B with positions A, B, A give the same pattern over the copied A
    // and B.
    for (TvrnDAParam* pos : source.FPositions) {
        for (std::size_t i = 0; i < source.FItems.size(); ++i)
            if (source.FItems[i].get() == pos)
                FPositions.push_back(FItems[i].get());
    }
}

void TvrnDAParams::Rebuild(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<TvrnDAParam>> old;
    // The former parameters stay alive in this local list while the new ones take their values,
    // and are destroyed on return. Pointers obtained before the call must not be used afterwards.
    old.swap(FItems);
    FPositions.clear();
    for (const auto& name : names) {
        // Searches only the new list, so a repeated name finds the item just added. Names "A", "",
        // "a" give two parameters and the positions A, nameless, A.
        TvrnDAParam* target = name.empty() ? nullptr : FindParam(name);
        if (!target) {
            target = Add(name);
            for (auto& o : old)
                if (o && !name.empty() && SameText(o->Name(), name)) {
                    target->Assign(*o);
                    // Assign brought the old spelling along; the one in the new statement takes
                    // its place. Nameless parameters never reach this point and start without a
                    // value.
                    target->SetName(name);
                    break;
                }
        }
        FPositions.push_back(target);
    }
}

// ---------------------------------------------------------------------------------------------

std::string FieldAsAnsiString(const TField& field) {
    if (field.IsNull())
        return {};
    return AnsiToUtf8(field.RawBytes());
}

std::string FieldBytesAsString(const TField& field) {
    // Null and an empty field both come out as an empty string.
    if (field.IsNull())
        return {};
    return Latin1ToUtf8(field.RawBytes());
}

double FieldAsDateTime(const TField& field) { return field.AsDateTime(); }

void SetParamAnsiBlob(TvrnDAParam& param, const std::string& text) { param.SetAsBlob(Utf8ToAnsi(text)); }

// For characters up to U+00FF this is the inverse of FieldBytesAsString; higher ones lose their
// upper bits, so U+20AC is stored as the byte AC.
void SetParamStringBytes(TvrnDAParam& param, const std::string& text) {
    std::string bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = Utf8Next(text, pos);
        if (cp > 0xFFFF) {
            // Two UTF-16 code units, each giving its low byte.
            char32_t v = cp - 0x10000;
            // For U+1F600, v is F600: the units are D83D and DE00, and the bytes stored are 3D and
            // 00.
            bytes += static_cast<char>((0xD800 + (v >> 10)) & 0xFF);
            bytes += static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF);
        } else {
            bytes += static_cast<char>(cp & 0xFF);
        }
    }
    param.SetAsBytes(bytes);
}

} // namespace vrn
