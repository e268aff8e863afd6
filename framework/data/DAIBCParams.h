#pragma once
#include "DAIBCDatabase.h"
#include "DateTimeVrn.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

// ---------------------------------------------------------------------------------------------
// One value of a field or a parameter. Text is UTF-8; Bytes are raw octets (OCTETS columns,
// binary BLOBs, and the byte-per-character values). Exact NUMERIC/DECIMAL values are a scaled
// 64-bit integer with the number of decimals (12.30 in NUMERIC(9,2) is 1230 with scale 2), so no
// binary floating point stands between the database and the program.
enum class TDAValueKind { Null, Boolean, Integer, Decimal, Float, DateTime, Text, Bytes };

class TDAValue {
public:
    TDAValue() = default;
    static TDAValue FromBoolean(bool value);
    static TDAValue FromInteger(std::int64_t value);
    // value / 10^scale, scale 0..18.
    static TDAValue FromDecimal(std::int64_t scaled, int scale);
    // A decimal text with "." ("-1234.50"); raises EVrnError for anything else or more than 18
    // digits.
    static TDAValue FromDecimalText(const std::string& text);
    static TDAValue FromFloat(long double value);
    static TDAValue FromDateTime(TDateTime value);
    static TDAValue FromText(const std::string& utf8);
    static TDAValue FromBytes(const std::string& bytes);

    TDAValueKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == TDAValueKind::Null; }
    // The scaled integer and the scale of a Decimal (Integer gives scale 0).
    std::int64_t Scaled() const { return FInt; }
    int Scale() const { return FScale; }

    // Conversions. Null gives "", 0, False; a conversion that makes no sense raises EVrnError.
    // Decimals become exact text ("12.30"), floats the shortest text that reads back the same,
    // date-times the format settings' date and time.
    std::string AsString() const;
    std::int64_t AsInt64() const; // decimals and floats rounded half away from zero
    int AsInteger() const;
    long double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    // The raw bytes (text as its UTF-8 bytes).
    std::string AsBytes() const;

    bool operator==(const TDAValue& other) const;

private:
    TDAValueKind FKind = TDAValueKind::Null;
    std::int64_t FInt = 0;
    int FScale = 0;
    long double FFloat = 0;
    std::string FText;
};

// Exact text of a scaled integer ("-0.05" for -5 with scale 2).
std::string DecimalToText(std::int64_t scaled, int scale);

// ---------------------------------------------------------------------------------------------
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TvrnDAParams;

// One statement or procedure parameter.
class TvrnDAParam {
public:
    TvrnDAParam() = default;
    explicit TvrnDAParam(const std::string& name, TParamType paramType = ptUnknown,
                         TFieldType dataType = ftUnknown);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType value) { FParamType = value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; }

    const TDAValue& AsVariant() const { return FValue; }
    void SetAsVariant(const TDAValue& value);
    const TDAValue& Value() const { return FValue; }
    void SetValue(const TDAValue& value) { SetAsVariant(value); }
    bool IsNull() const { return FValue.IsNull(); }
    void Clear() { SetAsVariant(TDAValue()); }

    std::string AsString() const { return FValue.AsString(); }
    void SetAsString(const std::string& value);
    int AsInteger() const { return FValue.AsInteger(); }
    void SetAsInteger(int value);
    std::int64_t AsLargeInt() const { return FValue.AsInt64(); }
    void SetAsLargeInt(std::int64_t value);
    long double AsFloat() const { return FValue.AsFloat(); }
    void SetAsFloat(long double value);
    TDateTime AsDateTime() const { return FValue.AsDateTime(); }
    void SetAsDateTime(TDateTime value);
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);
    bool AsBoolean() const { return FValue.AsBoolean(); }
    void SetAsBoolean(bool value);
    // An exact decimal ("1234.56").
    void SetAsDecimal(const std::string& value);
    std::string AsBytes() const { return FValue.AsBytes(); }
    void SetAsBytes(const std::string& bytes);
    // BLOB values: binary (bytes) and text (UTF-8).
    std::string AsBlob() const { return FValue.AsBytes(); }
    void SetAsBlob(const std::string& bytes);
    std::string AsMemo() const { return FValue.AsString(); }
    void SetAsMemo(const std::string& text);

    // The stream's content becomes the parameter's BLOB value / the BLOB value goes to the stream.
    void LoadFromStream(std::istream& value);
    void SaveToStream(std::ostream& value) const;

    void Assign(const TvrnDAParam& source);

private:
    void Changed();

    std::string FName;
    TParamType FParamType = ptUnknown;
    TFieldType FDataType = ftUnknown;
    TDAValue FValue;
    TvrnDAParams* FOwner = nullptr;
    friend class TvrnDAParams;
};

// The parameter collection of every statement, data set and stored procedure. Names are looked up
// without regard to case, as Firebird does for regular identifiers.
class TvrnDAParams {
public:
    explicit TvrnDAParams(void* Owner = nullptr);
    ~TvrnDAParams();
    TvrnDAParams(const TvrnDAParams&) = delete;
    TvrnDAParams& operator=(const TvrnDAParams&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index out of range raises EVrnError.
    TvrnDAParam* Items(int Index) const { return GetItem(Index); }
    TvrnDAParam* GetItem(int Index) const;
    void SetItem(int Index, const TvrnDAParam& Value);
    TvrnDAParam* Vars(int Index) const { return GetVar(Index); }
    TvrnDAParam* GetVar(int Index) const { return GetItem(Index); }
    void SetVar(int Index, const TvrnDAParam& Value) { SetItem(Index, Value); }
    TvrnDAParam* ByName(const std::string& name) const { return GetByName(name); }
    TvrnDAParam* GetByName(const std::string& name) const { return ParamByName(name); }
    // Writing a parameter through ByName has no effect, by design.
    void SetByName(const std::string&, const TDAValue&) {}

    // Raises EVrnError "Parameter 'NAME' not found" when absent.
    TvrnDAParam* ParamByName(const std::string& Value) const;
    TvrnDAParam* FindParam(const std::string& Value) const;

    TvrnDAParam* Add(const std::string& name, TParamType paramType = ptUnknown, TFieldType dataType = ftUnknown);
    void Clear();
    // Copies names, types, directions and values of `source`.
    void Assign(const TvrnDAParams& source);
    // Rebuilds the list for these names (duplicates share one parameter; empty names are
    // positional parameters of their own), keeping the values of names that were already there.
    void Rebuild(const std::vector<std::string>& names);

    // The parameter that feeds each position of the statement, in order.
    const std::vector<TvrnDAParam*>& Positions() const { return FPositions; }

private:
    std::vector<std::unique_ptr<TvrnDAParam>> FItems;
    std::vector<TvrnDAParam*> FPositions;
};

// ---------------------------------------------------------------------------------------------
// Text and raw bytes. The "ANSI code page" of the design is Windows-1252 here.
class TField;
// The field's raw bytes decoded as Windows-1252.
std::string FieldAsAnsiString(const TField& field);
// The field's raw bytes as text, one character per byte (U+0000..U+00FF).
std::string FieldBytesAsString(const TField& field);
// The field's date-time value as days since 1899-12-30.
double FieldAsDateTime(const TField& field);
// The parameter's BLOB value := the text encoded as Windows-1252.
void SetParamAnsiBlob(TvrnDAParam& param, const std::string& text);
// The parameter's bytes := one byte per character, the low 8 bits of each UTF-16 code unit.
void SetParamStringBytes(TvrnDAParam& param, const std::string& text);

} // namespace vrn
