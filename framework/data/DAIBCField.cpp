/*
 * Gives a field typed access to one column of its data set's current record. A field holds the
 * column's description but no value: reads ask the data set for the value at the field's index and
 * let TDAValue convert it, so results follow the record the data set is on. The typed setters wrap
 * their argument in a TDAValue and meet in SetAsVariant, which applies the read-only, empty-text
 * and type rules before handing the value back to the data set. The text methods add optional
 * event handlers on top of this path.
 */
#include "DAIBCDataSet.h"

#include "DAIBCInterno.h"
#include "ConvertFuncsVrn.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "ParametrosCapturaVrn.h"
#include "Strings.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrn {

using namespace dainterno;

// ---------------------------------------------------------------------------------------------
// Options

TvrnDADatasetOptions::TvrnDADatasetOptions() {
    // Consulted by TField::SetAsVariant on each write, so a change takes effect from the next
    // assignment.
    SetEmptyStrToNull = true;
    SetFieldsReadOnly = false;
    RequiredFields = false;
    DefaultValues = true;
    StrictUpdate = false;
    AutoPrepare = true;
    QueryRowsAffected = false;
    CacheBlobs = false;
    CacheArrays = false;
    DeferredBlobRead = true;
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TCustomDADataSet* dataSet, int index, const TDAColumn& column, TFieldType type)
    : FDataSet(dataSet), FIndex(index), FColumn(column), FName(column.Name), FDataType(type) {
    switch (column.SQLType) {
    case SQL_TEXT:
    case SQL_VARYING: {
        // Column.Length counts bytes while FSize counts characters, so the length is divided by
        // the widest character of the set: 80 bytes in UTF-8 give 80 / 4 = 20.
        unsigned bytesPerChar = 1;
        if (column.Charset == TFbCharset::csUtf8)
            bytesPerChar = 4;
        else if (column.Charset == TFbCharset::csUnicodeFss)
            bytesPerChar = 3;
        FSize = static_cast<int>(column.Length / bytesPerChar);
        break;
    }
    default: break;
    }
    // Firebird gives the scale as a negative power of ten; a column with scale -2 gets FScale 2,
    // the number of decimals.
    if (type == ftFMTBcd)
        FScale = -column.Scale;
}

// Empty unless both names are known, as for a computed column, so a caller never gets half a name
// such as "TABLE.".
std::string TField::Origin() const {
    if (FColumn.Relation.empty() || FColumn.Field.empty())
        return {};
    return FColumn.Relation + "." + FColumn.Field;
}

TDAValue TField::AsVariant() const { return FDataSet->CurrentValue(FIndex); }
bool TField::IsNull() const { return FDataSet->CurrentValue(FIndex).IsNull(); }
std::string TField::AsString() const { return FDataSet->CurrentValue(FIndex).AsString(); }
int TField::AsInteger() const { return FDataSet->CurrentValue(FIndex).AsInteger(); }
std::int64_t TField::AsLargeInt() const { return FDataSet->CurrentValue(FIndex).AsInt64(); }
long double TField::AsFloat() const { return FDataSet->CurrentValue(FIndex).AsFloat(); }
TDateTime TField::AsDateTime() const { return FDataSet->CurrentValue(FIndex).AsDateTime(); }
bool TField::AsBoolean() const { return FDataSet->CurrentValue(FIndex).AsBoolean(); }
std::string TField::AsBytes() const { return FDataSet->CurrentValue(FIndex).AsBytes(); }

// Bytes values come back untouched; others are turned into UTF-8 text and then encoded in the
// connection's character set, or in Latin-1 when the data set has no connection.
std::string TField::RawBytes() const {
    const TDAValue& v = FDataSet->CurrentValue(FIndex);
    if (v.Kind() == TDAValueKind::Bytes)
        return v.AsBytes();
    const TvrnDADatabase* db = FDataSet->Connection();
    return db ? db->ConnectionCharset().FromUtf8(v.AsString()) : Utf8ToLatin1(v.AsString());
}

void TField::SetAsVariant(const TDAValue& value) {
    if (FReadOnly)
        throw EVrnError("El campo '" + FName + "' no se puede modificar.");
    TDAValue v = value;
    // Runs before the conversion to the field's type, so clearing a numeric or date field with ""
    // gives null instead of an attempt to convert empty text. An empty Bytes value is kept.
    if (v.Kind() == TDAValueKind::Text && v.AsString().empty() && FDataSet->Options().SetEmptyStrToNull)
        v = TDAValue();
    FDataSet->SetCurrentValue(FIndex, ToFieldKind(v, FDataType, FScale));
}

void TField::SetAsString(const std::string& value) { SetAsVariant(TDAValue::FromText(value)); }
void TField::SetAsInteger(int value) { SetAsVariant(TDAValue::FromInteger(value)); }
void TField::SetAsLargeInt(std::int64_t value) { SetAsVariant(TDAValue::FromInteger(value)); }
void TField::SetAsFloat(long double value) { SetAsVariant(TDAValue::FromFloat(value)); }
void TField::SetAsDateTime(TDateTime value) { SetAsVariant(TDAValue::FromDateTime(value)); }
void TField::SetAsBoolean(bool value) { SetAsVariant(TDAValue::FromBoolean(value)); }
void TField::SetAsDecimal(const std::string& value) { SetAsVariant(TDAValue::FromDecimalText(value)); }
void TField::SetAsBytes(const std::string& bytes) { SetAsVariant(TDAValue::FromBytes(bytes)); }

std::string TField::Text() const {
    std::string text = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, false);
    return text;
}

// Differs from Text only in the last argument, true here, which lets the handler tell display from
// editing.
std::string TField::DisplayText() const {
    std::string text = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, true);
    return text;
}

// A handler replaces the assignment: nothing is stored unless it sets the field itself.
void TField::SetText(const std::string& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

TDAValue TField::OldValue() const { return FDataSet->OldValue(FIndex); }


} // namespace vrn
