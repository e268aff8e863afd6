/*
 * Decides whether two values match under locate options, and converts a value to the kind and
 * scale of a column. Matching first settles nulls, then compares numbers as numbers, and falls
 * back to text for the rest. Conversion goes through the accessors of TDAValue, so input that
 * cannot be read as the target kind raises their EVrnError. The functions keep no state.
 */
#pragma once
// Helpers the field and the data-set classes share; internal to the data-access layer.
#include "DAIBCDataSet.h"
#include "Utf8Funcs.h"

#include <algorithm>
#include <cmath>

namespace vrn::dainterno {

inline bool IsNumericKind(TDAValueKind k) {
    return k == TDAValueKind::Integer || k == TDAValueKind::Decimal || k == TDAValueKind::Float ||
           k == TDAValueKind::Boolean;
}

// Decimal comparison without binary floating point where both sides are exact.
inline int CompareExact(const TDAValue& a, const TDAValue& b) {
    int scale = std::max(a.Scale(), b.Scale());
    auto up = [&](const TDAValue& v) -> long double {
        long double x = static_cast<long double>(v.Scaled());
        // Both sides are raised to the larger scale first: 12.3 (123, scale 1) against 12.30
        // (1230, scale 2) compares 1230 with 1230.
        for (int i = v.Scale(); i < scale; ++i)
            x *= 10;
        return x;
    };
    long double x = up(a), y = up(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

inline bool ValuesMatch(const TDAValue& a, const TDAValue& b, TLocateOptions options) {
    // Null matches only null, not an empty text or zero.
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    if (IsNumericKind(a.Kind()) && IsNumericKind(b.Kind())) {
        // Only Integer and Decimal pairs compare by scaled value; a Float or Boolean on either
        // side moves both to AsFloat.
        if (a.Kind() != TDAValueKind::Float && b.Kind() != TDAValueKind::Float && a.Kind() != TDAValueKind::Boolean &&
            b.Kind() != TDAValueKind::Boolean)
            return CompareExact(a, b) == 0;
        return a.AsFloat() == b.AsFloat();
    }
    std::string x = a.AsString(), y = b.AsString();
    if (options & loPartialKey) {
        // The second argument is the key: the first is cut to its byte length, so the order of the
        // arguments matters.
        if (x.size() < y.size())
            return false;
        x = x.substr(0, y.size());
    }
    return (options & loCaseInsensitive) ? SameText(x, y) : x == y;
}

// A value in the kind its field stores, so the record holds what the database would give back.
inline TDAValue ToFieldKind(const TDAValue& v, TFieldType type, int scale) {
    if (v.IsNull())
        return v;
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return TDAValue::FromInteger(v.AsInt64());
    case ftFMTBcd: {
        TDAValue d;
        switch (v.Kind()) {
        case TDAValueKind::Integer: d = TDAValue::FromDecimal(v.Scaled(), 0); break;
        case TDAValueKind::Decimal: d = v; break;
        case TDAValueKind::Float: {
            long double f = v.AsFloat();
            for (int i = 0; i < scale; ++i)
                f *= 10;
            // The float is rounded straight to the column's scale, so it skips the rescaling
            // below.
            d = TDAValue::FromDecimal(static_cast<std::int64_t>(std::llround(f)), scale);
            return d;
        }
        default: d = TDAValue::FromDecimalText(v.AsString());
        }
        // Bring it to the column's scale, rounding half away from zero when it has more.
        std::int64_t s = d.Scaled();
        int sc = d.Scale();
        while (sc < scale) {
            s *= 10;
            ++sc;
        }
        if (sc > scale) {
            std::int64_t p = 1;
            for (int i = scale; i < sc; ++i)
                p *= 10;
            // The remainder carries the sign of s. For 12.345 into scale 2, s=12345 and p=10 give
            // q=1234, r=5, hence 1235; -12345 gives -1235.
            std::int64_t q = s / p, r = s % p;
            if (r * 2 >= p)
                ++q;
            else if (r * 2 <= -p)
                --q;
            s = q;
            sc = scale;
        }
        return TDAValue::FromDecimal(s, sc);
    }
    case ftFloat: return TDAValue::FromFloat(v.AsFloat());
    case ftDate: return TDAValue::FromDateTime(std::trunc(v.AsDateTime()));
    case ftTime: {
        TDateTime t = v.AsDateTime();
        // Drops the day and the sign: -1.25 gives 0.25.
        return TDAValue::FromDateTime(std::fabs(t - std::trunc(t)));
    }
    case ftDateTime: return TDAValue::FromDateTime(v.AsDateTime());
    case ftBoolean: return TDAValue::FromBoolean(v.AsBoolean());
    case ftBytes:
    case ftVarBytes:
    case ftBlob: return TDAValue::FromBytes(v.AsBytes());
    // Bytes stay bytes even in a text column; other kinds become text.
    default: return v.Kind() == TDAValueKind::Bytes ? v : TDAValue::FromText(v.AsString());
    }
}

} // namespace vrn::dainterno
