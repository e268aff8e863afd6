// The parts of the data-access layer that need no server: the named-parameter rewriting, the
// transaction parameter block, identifiers, values and the defaults of new objects.
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "DAIBCStoredProc.h"
#include "FbClientVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <sstream>

using namespace vrn;

namespace {

// One SQL text, the text expected after rewriting, and one name per question mark in order. A
// plain ? written in the SQL takes a position too and has the empty name.
struct RewriteCase {
    const char* sql;
    const char* expected;
    std::vector<std::string> names;
};

TEST(NamedParams, RewrittenOnlyInCode) {
    const RewriteCase cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "b"}},
        // The same name twice is two positions of one parameter.
        {"UPDATE T SET X = :V WHERE Y = :V", "UPDATE T SET X = ? WHERE Y = ?", {"V", "V"}},
        {"SELECT ':A', \":B\" FROM T WHERE C = :C", "SELECT ':A', \":B\" FROM T WHERE C = ?", {"C"}},
        {"SELECT 'it''s :X' FROM T WHERE C = :C", "SELECT 'it''s :X' FROM T WHERE C = ?", {"C"}},
        {"SELECT 1 -- :A\nFROM T /* :B */ WHERE C = :C", "SELECT 1 -- :A\nFROM T /* :B */ WHERE C = ?", {"C"}},
        {"SELECT q'{:A}' FROM T WHERE C=:C", "SELECT q'{:A}' FROM T WHERE C=?", {"C"}},
        {"SELECT * FROM T WHERE A = ? AND B = :B", "SELECT * FROM T WHERE A = ? AND B = ?", {"", "B"}},
        {"SELECT * FROM T WHERE A = :\"Mixed Name\"", "SELECT * FROM T WHERE A = ?", {"Mixed Name"}},
        // The parameter list of an EXECUTE BLOCK takes values; its body has PSQL variables.
        {"EXECUTE BLOCK (X INTEGER = :X) RETURNS (Y INTEGER) AS BEGIN SELECT :X FROM RDB$DATABASE INTO :Y; "
         "SUSPEND; END",
         "EXECUTE BLOCK (X INTEGER = ?) RETURNS (Y INTEGER) AS BEGIN SELECT :X FROM RDB$DATABASE INTO :Y; "
         "SUSPEND; END",
         {"X"}},
        {"execute block returns (n varchar(63))\r\nas\r\nbegin\r\n  for select 1 from rdb$database into :n do "
         "suspend;\r\nend",
         "execute block returns (n varchar(63))\r\nas\r\nbegin\r\n  for select 1 from rdb$database into :n do "
         "suspend;\r\nend",
         {}},
        {"/* lead */ CREATE OR ALTER PROCEDURE P (A INT) AS DECLARE X INT; BEGIN X = :A; END",
         "/* lead */ CREATE OR ALTER PROCEDURE P (A INT) AS DECLARE X INT; BEGIN X = :A; END",
         {}},
        {"RECREATE TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.A = :B; END",
         "RECREATE TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.A = :B; END",
         {}},
        // AS elsewhere is not the start of a body.
        {"SELECT A AS B FROM T WHERE C = :C", "SELECT A AS B FROM T WHERE C = ?", {"C"}},
        {"SELECT CAST(:P AS INTEGER) FROM RDB$DATABASE", "SELECT CAST(? AS INTEGER) FROM RDB$DATABASE", {"P"}},
    };
    for (const auto& c : cases) {
        // Both halves are compared because they must stay in step: values are bound by position,
        // so a name too many or too few would shift the ones after it.
        TParsedSQL parsed = ParseSQLParams(c.sql);
        EXPECT_EQ(parsed.SQL, c.expected) << c.sql;
        EXPECT_EQ(parsed.Names, c.names) << c.sql;
    }
}

// Without a closing quote the literal runs to the end, so :X is still text. No error is raised
// here; the statement is passed on unchanged.
TEST(NamedParams, UnterminatedStringSwallowsTheRest) {
    TParsedSQL parsed = ParseSQLParams("SELECT 'abc :X FROM T");
    EXPECT_EQ(parsed.SQL, "SELECT 'abc :X FROM T");
    EXPECT_TRUE(parsed.Names.empty());
}

TEST(NamedParams, AQuotedNameWithoutItsClosingQuoteIsAnError) {
    // Positions in the messages count from 1 and point at the colon: in the first text it is
    // character 27. They count characters and not bytes, so the ñ in 'año' is one and the colon
    // after it stands at 15, not 16.
    struct Case {
        const char* sql;
        const char* error; // empty: rewritten, with `names`
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM T WHERE A = :\"abc FROM T",
         "Error en ParseSQLParams, falta la comilla de cierre del nombre del parámetro en la posición 27 de la "
         "sentencia.",
         {}},
        // A doubled quote stands for one inside the name, so it does not close it either.
        {"UPDATE T SET A = :\"x\"\" WHERE B = 1", "falta la comilla de cierre", {}},
        {"SELECT 'año', :\"", "en la posición 15 de la sentencia", {}},
        {"SELECT * FROM T WHERE A = :\"\"", "Error en ParseSQLParams, el nombre del parámetro en la posición 27 de "
                                             "la sentencia está vacío.",
         {}},
        // What is not a named parameter keeps its way: copied for the server to judge.
        {"SELECT \"abc FROM T WHERE A = :A", "", {}},
        {"SELECT ':\"abc' FROM T WHERE A = :A", "", {"A"}},
        {"SELECT 1 FROM T -- :\"abc\nWHERE A = :A", "", {"A"}},
        {"EXECUTE BLOCK AS BEGIN :\"abc END", "", {}},
        {"SELECT * FROM T WHERE A = :\"a\"\"b\" AND B = :\"\"\"\"", "", {"a\"b", "\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // An empty error text marks a statement that must parse, so the names are compared and the
        // error check below is skipped.
        if (*c.error == '\0') {
            EXPECT_EQ(ParseSQLParams(c.sql).Names, c.names);
            continue;
        }
        try {
            ParseSQLParams(c.sql);
            ADD_FAILURE() << "no error";
        } catch (const EVrnError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The statement's own parameters say so too, rather than hand the server a truncated text.
    TvrnDASQL sql;
    // Setting the text does not raise; the error appears when the parameters are asked for.
    sql.SetSQLText("SELECT * FROM T WHERE A = :\"abc FROM T");
    EXPECT_THROW(sql.Params(), EVrnError);
}

TEST(NamedParams, ParamsFollowTheTextAndKeepValues) {
    TvrnDASQL sql;
    sql.SetSQLText("SELECT * FROM T WHERE A = :A AND B = :B AND A2 = :a");
    // Names are matched without regard to case, so :A and :a are one parameter and the three
    // markers give a count of 2.
    ASSERT_EQ(sql.Params().Count(), 2);
    sql.Params().ParamByName("b")->SetAsInteger(7);
    // Positions holds one entry per marker, and the first and third point to the same object, so a
    // value set once fills both places.
    EXPECT_EQ(sql.Params().Positions().size(), 3u);
    EXPECT_EQ(sql.Params().Positions()[0], sql.Params().Positions()[2]);
    // B appears in both texts and keeps its 7, C is new and starts as null, and A is gone because
    // the new text no longer names it.
    sql.SetSQLText("SELECT * FROM T WHERE B = :B OR C = :C");
    ASSERT_EQ(sql.Params().Count(), 2);
    EXPECT_EQ(sql.Params().ParamByName("B")->AsInteger(), 7);
    EXPECT_TRUE(sql.Params().ParamByName("C")->IsNull());
    // FindParam reports a missing name with a null pointer, while ParamByName raises.
    EXPECT_EQ(sql.Params().FindParam("A"), nullptr);
    EXPECT_THROW(sql.Params().ParamByName("A"), EVrnError);
}

TEST(NamedParams, AssignedParamsFeedThePositionsOfTheText) {
    TvrnDADataset ds;
    ds.SelectSQL() = {"SELECT * FROM T WHERE A = :A AND B = :B OR C = :A"};
    TvrnDAParams given;
    // The parameters are given in another order than the text uses, with b in lower case and one
    // the text does not name. Matching must go by name, and EXTRA must not be added: the count
    // stays 2.
    given.Add("b")->SetAsInteger(2);
    given.Add("A")->SetAsString("uno");
    given.Add("EXTRA")->SetAsInteger(9);
    ds.SetParams(given);
    const auto& positions = ds.Params().Positions();
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0]->AsString(), "uno");
    EXPECT_EQ(positions[1]->AsInteger(), 2);
    EXPECT_EQ(positions[2], positions[0]);
    EXPECT_EQ(ds.Params().Count(), 2);
    // The index is zero-based, so 1 reaches B and replaces the 2 assigned above.
    ds.SetParamValue(1, TDAValue::FromInteger(5));
    EXPECT_EQ(ds.ParamByName("B")->AsInteger(), 5);
}

// ---------------------------------------------------------------------------------------------

TEST(Transaction, NewTransactionDefaults) {
    TvrnDATransaction tr;
    EXPECT_EQ(tr.TPBMode(), tpbReadCommitted);
    EXPECT_EQ(tr.TimeoutAction(), taRollback);
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_EQ(tr.MainDatabase(), nullptr);
}

TEST(Transaction, ModeAndIsolationLevel) {
    TvrnDATransaction tr;
    // For these three modes the pair is one to one: setting the mode sets the level, and the mode
    // reads back unchanged.
    const std::pair<TTPBMode, TIsolationLevel> writes[] = {
        {tpbDefault, ilCustom}, {tpbRepeatableRead, ilSnapshot}, {tpbReadCommitted, ilReadCommitted}};
    for (auto [mode, level] : writes) {
        tr.SetTPBMode(mode);
        EXPECT_EQ(tr.IsolationLevel(), level);
        EXPECT_EQ(tr.TPBMode(), mode);
    }
    // There are more levels than modes. A level without a mode of its own reads back as
    // tpbDefault, so going through the mode loses which level it was.
    const std::pair<TIsolationLevel, TTPBMode> reads[] = {{ilReadOnlyReadCommitted, tpbDefault},
                                                          {ilTableStability, tpbDefault},
                                                          {ilReadOnlyTableStability, tpbDefault},
                                                          {ilCustom, tpbDefault},
                                                          {ilSnapshot, tpbRepeatableRead},
                                                          {ilReadCommitted, tpbReadCommitted}};
    for (auto [level, mode] : reads) {
        tr.SetIsolationLevel(level);
        EXPECT_EQ(tr.TPBMode(), mode) << level;
    }
}

TEST(Transaction, ParameterBlockFromModeAndWords) {
    using B = std::vector<unsigned char>;
    struct Case {
        TTPBMode mode;
        std::vector<std::string> words;
        // The exact bytes expected. A block that is not empty starts with isc_tpb_version3.
        B tpb;
    };
    // Words may carry the isc_tpb_ prefix, spaces and capitals. The parts come out in a fixed
    // order and not in that of the words: " Read " is given before rec_version but lands after it.
    // The timeout is written as a length and a little-endian number, so lock_timeout=10 becomes 4,
    // 10, 0, 0, 0.
    const Case cases[] = {
        // The custom mode: the words alone, and nothing at all means the server's defaults.
        {tpbDefault, {}, {}},
        {tpbDefault,
         {"read_committed", "rec_version", "nowait"},
         {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait}},
        {tpbDefault, {"concurrency", "nowait"}, {isc_tpb_version3, isc_tpb_concurrency, isc_tpb_nowait}},
        {tpbDefault,
         {"isc_tpb_read_committed", " Read ", "isc_tpb_rec_version", "nowait"},
         {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_read, isc_tpb_nowait}},
        // A level gives its parts; a word replaces the part it names.
        {tpbReadCommitted,
         {},
         {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write, isc_tpb_nowait}},
        {tpbReadCommitted,
         {"read_committed", "wait", "lock_timeout=10"},
         {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write, isc_tpb_wait,
          isc_tpb_lock_timeout, 4, 10, 0, 0, 0}},
        {tpbRepeatableRead, {}, {isc_tpb_version3, isc_tpb_concurrency, isc_tpb_write, isc_tpb_nowait}},
        {tpbRepeatableRead,
         {"read_committed", "no_rec_version"},
         {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_no_rec_version, isc_tpb_write, isc_tpb_nowait}},
    };
    for (const auto& c : cases) {
        TvrnDATransaction tr;
        tr.SetTPBMode(c.mode);
        // The words are set after the mode because they refine it: with tpbRepeatableRead,
        // read_committed takes the place of concurrency while write and nowait stay.
        tr.SetTRParams(c.words);
        EXPECT_EQ(tr.BuildTPB(), c.tpb) << c.mode << " " << c.words.size();
    }
}

TEST(Transaction, UnknownOrMalformedWordsAreRefused) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"read_comitted"}, {"lock_timeout=abc"}, {"lock_timeout=-1"},
                                               {"lock_write"}}) {
        TvrnDATransaction tr;
        // The words are accepted here unchecked; the refusal comes from BuildTPB, so a misspelt
        // word shows up when the block is built.
        tr.SetTRParams(words);
        EXPECT_THROW(tr.BuildTPB(), EVrnError) << words[0];
    }
}

TEST(Transaction, SavepointWithoutTransactionIsRefused) {
    TvrnDATransaction tr;
    EXPECT_THROW(tr.SetSavePoint("SP1"), EVrnError);
    // A new transaction has no main database, so there is nothing to start it on and the call must
    // raise.
    EXPECT_THROW(tr.StartTransaction(), EVrnError);
}

// ---------------------------------------------------------------------------------------------

TEST(Database, NewConnectionDefaults) {
    TvrnDADatabase db;
    EXPECT_EQ(db.LibraryName(), "fbclient.dll");
    EXPECT_FALSE(db.UseLoginPrompt());
    EXPECT_TRUE(db.Options().EnableBCD());
    EXPECT_FALSE(db.Options().KeepDesignConnected());
    ASSERT_EQ(db.DataTypeMap().size(), 1u);
    EXPECT_EQ(db.DataTypeMap()[0].DBType, 417);
    EXPECT_EQ(db.DataTypeMap()[0].FieldType, ftMemo);
    EXPECT_EQ(db.Timeout(), 0);
    EXPECT_FALSE(db.Connected());
}

TEST(Database, DatabaseNameIsDBName) {
    TvrnDADatabase db;
    // Both setters write one shared value, so each getter shows what the other setter stored.
    db.SetDatabaseName("srv:/datos/A.fdb");
    EXPECT_EQ(db.DBName(), "srv:/datos/A.fdb");
    db.SetDBName("srv:/datos/B.fdb");
    EXPECT_EQ(db.DatabaseName(), "srv:/datos/B.fdb");
}

TEST(Database, UserAndPasswordAreParameterLines) {
    TvrnDADatabase db;
    // The password itself contains an equals sign, so a line must be split at its first one and
    // not at its last.
    db.SetDBParams({"user_name=ANA", "password=a=b"});
    EXPECT_EQ(db.Username(), "ANA");
    db.SetUsername("LUIS");
    // A line break in the password must not split it into a second parameter: the list still has
    // two entries afterwards.
    db.SetPassword("x\ny");
    EXPECT_EQ(db.Username(), "LUIS");
    EXPECT_EQ(db.DBParams(), (std::vector<std::string>{"user_name=LUIS", "password=x\ny"}));
    // An empty password removes its line instead of leaving "password=" behind.
    db.SetPassword("");
    EXPECT_EQ(db.DBParams(), (std::vector<std::string>{"user_name=LUIS"}));
}

TEST(Database, BadParameterLineNamesTheParameterButNotItsValue) {
    TvrnDADatabase db;
    db.SetDBName("127.0.0.1:/nowhere.fdb");
    // The misspelt name has to appear in the message so that it can be found, but the value behind
    // it may be a real password and must stay out.
    db.SetDBParams({"user_name=SYSDBA", "passwd=Sup3rSecret"});
    try {
        db.Connect();
        FAIL() << "an unknown parameter must be refused";
    } catch (const EVrnError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("passwd"), std::string::npos);
        EXPECT_EQ(text.find("Sup3rSecret"), std::string::npos);
    }
    // Here the name is known and the value is not a number. The usual conversion message would
    // quote the bad text, so this case checks that it is withheld too.
    db.SetDBParams({"user_name=SYSDBA", "sql_dialect=Sup3rSecret"});
    try {
        db.Connect();
        FAIL() << "a number that is none must be refused";
    } catch (const EVrnError& e) {
        EXPECT_EQ(std::string(e.what()).find("Sup3rSecret"), std::string::npos);
    }
}

TEST(Database, InformationNeedsAConnection) {
    TvrnDADatabase db;
    // Asking for server information without a connection raises, whereas the closing calls below
    // do nothing, so clean-up code may call them without checking first.
    EXPECT_THROW(db.ODSMajorVersion(), EVrnError);
    EXPECT_EQ(db.Attachment(), nullptr);
    EXPECT_NO_THROW(db.Disconnect());
    EXPECT_NO_THROW(db.CloseDataSets());
}

// ---------------------------------------------------------------------------------------------

TEST(Identifiers, RegularOnesStandUnquotedOthersAreQuoted) {
    // A regular name is raised to upper case and left bare. A space, a semicolon, a quote or a
    // leading digit forces quoting, and then the case is kept and inner quotes are doubled, so the
    // whole text remains one name.
    const std::pair<const char*, const char*> cases[] = {
        {"sp1", "SP1"},
        {"GET_ULTIMA_VERSION_DB", "GET_ULTIMA_VERSION_DB"},
        {"RDB$X", "RDB$X"},
        {"mi punto", "\"mi punto\""},
        {"X; DROP TABLE T", "\"X; DROP TABLE T\""},
        {"a\"b", "\"a\"\"b\""},
        {"1ABC", "\"1ABC\""},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(QuoteIdentifier(in), out) << in;
    EXPECT_THROW(QuoteIdentifier(""), EVrnError);
    // This is the form for comparing with stored names: upper case for a regular name, unchanged
    // for others, and without the surrounding quotes.
    EXPECT_EQ(IdentifierAsStored("proc"), "PROC");
    EXPECT_EQ(IdentifierAsStored("Mi Proc"), "Mi Proc");
}

TEST(Identifiers, DelimitedOnesKeepTheirExactCase) {
    // Unlike QuoteIdentifier, this one quotes regular names as well and does not change their
    // case, so it suits names that were read back from the database.
    const std::pair<const char*, const char*> cases[] = {
        {"CLIENTES", "\"CLIENTES\""},
        {"clientes", "\"clientes\""}, // not CLIENTES: a stored lower-case name is another object
        {"mi tabla", "\"mi tabla\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"", "\"\"\"\""},
        {"trg 'b'", "\"trg 'b'\""}, // single quotes are not the identifier's business
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(DelimitedIdentifier(in), out) << in;
    EXPECT_THROW(DelimitedIdentifier(""), EVrnError);
}

TEST(StringLiterals, QuotedWithTheirOwnQuotesDoubled) {
    // Two quotes become six: each is doubled, which makes four, and the outer pair is added.
    // Doubling keeps the text inside the literal, as in the last case, where the DROP stays data.
    const std::pair<const char*, const char*> cases[] = {
        {"ALFA", "'ALFA'"},
        {"", "''"},
        {"O'Brien", "'O''Brien'"},
        {"''", "''''''"},
        {"a \"b\"", "'a \"b\"'"},
        {"x'); DROP TABLE T; --", "'x''); DROP TABLE T; --'"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(SqlStringLiteral(in), out) << in;
}

TEST(ParamLines, ValueIsEverythingAfterTheFirstEquals) {
    // The name is trimmed and put in lower case, but the value is taken as it is, with its second
    // equals sign and its line break.
    TParamLine p = SplitParamLine(" Password =a=b\nlc_ctype=UTF8");
    EXPECT_EQ(p.Name, "password");
    EXPECT_EQ(p.Value, "a=b\nlc_ctype=UTF8");
    EXPECT_TRUE(p.HasValue);
    // HasValue tells a bare word from a line with an equals sign.
    EXPECT_FALSE(SplitParamLine("nowait").HasValue);
}

// ---------------------------------------------------------------------------------------------

TEST(Values, ExactDecimals) {
    // Each text gives a whole number and a count of decimals: "12.30" is 1230 with scale 2, so the
    // final zero is kept, and "-0.05" is -5 with scale 2.
    const std::pair<const char*, std::pair<long long, int>> cases[] = {
        {"12.30", {1230, 2}},   {"-0.05", {-5, 2}},       {"0", {0, 0}},
        {"+7.", {7, 0}},        {"123456789012345678", {123456789012345678LL, 0}},
        {".5", {5, 1}},         {"-922337203685477.5807", {-9223372036854775807LL, 4}},
    };
    for (auto [text, expected] : cases) {
        TDAValue v = TDAValue::FromDecimalText(text);
        EXPECT_EQ(v.Scaled(), expected.first) << text;
        EXPECT_EQ(v.Scale(), expected.second) << text;
    }
    // The lowest 64-bit value has no positive counterpart, so reading the digits as a positive
    // number first and negating afterwards would overflow.
    EXPECT_EQ(TDAValue::FromDecimalText("-9223372036854775808").Scaled(), INT64_MIN);
    // Refused are texts without digits, a comma, an exponent, a second point and numbers beyond 64
    // bits; 9223372036854775808 is one above the maximum. The last text has small digits but too
    // many decimals.
    for (const char* bad : {"", "-", "1,5", "1.2.3", "1e5", "9223372036854775808", "12345678901234567890", "abc",
                            "0.0000000000000000001"})
        EXPECT_THROW(TDAValue::FromDecimalText(bad), EVrnError) << bad;
}

TEST(Values, DecimalTextAndRounding) {
    EXPECT_EQ(DecimalToText(1230, 2), "12.30");
    EXPECT_EQ(DecimalToText(-5, 2), "-0.05");
    EXPECT_EQ(DecimalToText(5, 0), "5");
    // Again the lowest value: the sign has to be handled without negating the number in 64 bits.
    EXPECT_EQ(DecimalToText(INT64_MIN, 4), "-922337203685477.5808");
    // Halves are rounded away from zero: 12.5 gives 13 and -12.5 gives -13, while -12.4 goes to
    // -12.
    EXPECT_EQ(TDAValue::FromDecimal(125, 1).AsInt64(), 13);
    EXPECT_EQ(TDAValue::FromDecimal(-125, 1).AsInt64(), -13);
    EXPECT_EQ(TDAValue::FromDecimal(-124, 1).AsInt64(), -12);
    EXPECT_EQ(TDAValue::FromText(" 42").AsInteger(), 42);
    // The text has as many digits as it takes to read the same double back: 17 here, but just two
    // for 2.5.
    EXPECT_EQ(TDAValue::FromFloat(0.1 + 0.2).AsString(), "0.30000000000000004");
    EXPECT_EQ(TDAValue::FromFloat(2.5).AsString(), "2.5");
    EXPECT_THROW(TDAValue::FromText("x").AsInteger(), EVrnError);
    // 1LL << 40 does not fit a 32-bit integer, so the conversion raises instead of cutting it off.
    EXPECT_THROW(TDAValue::FromInteger(1LL << 40).AsInteger(), EVrnError);
}

// ---------------------------------------------------------------------------------------------

TEST(Params, StringBytesTakeTheLowByteOfEachCodeUnit) {
    TvrnDAParam p("X");
    // The two bytes are the UTF-8 form of one character. Its code unit is 0x0141 and the high byte
    // is dropped, which leaves 0x41, so the original text cannot be recovered.
    SetParamStringBytes(p, "\xC5\x81"); // U+0141
    EXPECT_EQ(p.AsBytes(), "\x41");
    SetParamStringBytes(p, "\xC3\xA9" "A\xF0\x9F\x98\x80"); // U+00E9, A, U+1F600 (D83D DE00)
    // The surrogates D83D and DE00 leave 3D and 00. The length 4 is given explicitly because the
    // string ends in a zero byte that would otherwise be cut off.
    EXPECT_EQ(p.AsBytes(), std::string("\xE9\x41\x3D\x00", 4));
    EXPECT_EQ(p.AsVariant().Kind(), TDAValueKind::Bytes);
}

TEST(Params, AnsiBlobAndStreams) {
    TvrnDAParam p("X");
    // The UTF-8 text is converted to single bytes in the Windows-1252 code page, where the euro
    // sign is 80 and the n with tilde F1.
    SetParamAnsiBlob(p, "\xE2\x82\xAC" "a\xC3\xB1"); // euro sign, a, n with tilde
    EXPECT_EQ(p.AsBlob(), "\x80" "a\xF1");
    std::ostringstream out;
    p.SaveToStream(out);
    EXPECT_EQ(out.str(), "\x80" "a\xF1");
    // The zero byte comes first, so without the length the string would be empty. The bytes must
    // come back unconverted.
    std::istringstream in(std::string("\x00\x01\xFF", 3));
    p.LoadFromStream(in);
    EXPECT_EQ(p.AsBlob(), std::string("\x00\x01\xFF", 3));
}

TEST(Params, WritingByNameChangesNothing) {
    TvrnDAParams params;
    params.Add("A")->SetAsInteger(1);
    // Neither call has an effect: A keeps its 1, and B is not created. To change a value, go
    // through the parameter object.
    params.SetByName("A", TDAValue::FromInteger(2));
    params.SetByName("B", TDAValue::FromInteger(3));
    EXPECT_EQ(params.Count(), 1);
    EXPECT_EQ(params.ByName("a")->AsInteger(), 1);
    EXPECT_EQ(params.Vars(0), params.Items(0));
    EXPECT_THROW(params.ByName("B"), EVrnError);
    EXPECT_THROW(params.Items(1), EVrnError);
}

// ---------------------------------------------------------------------------------------------

TEST(StoredProc, FieldsCountOnlyOutputParameters) {
    TvrnDAStoredProc proc;
    proc.SetStoredProcName("P");
    TvrnDAParams params;
    // The input-output parameter sits between the two outputs on purpose: it is skipped in the
    // numbering, so C has index 1 although it is fourth in the list.
    params.Add("A", ptOutput);
    params.Add("B", ptInputOutput);
    params.Add("I", ptInput);
    params.Add("C", ptOutput);
    proc.SetParams(params);
    ASSERT_NE(proc.Fields(0), nullptr);
    EXPECT_EQ(proc.Fields(0)->Name(), "A");
    ASSERT_NE(proc.Fields(1), nullptr);
    EXPECT_EQ(proc.Fields(1)->Name(), "C");
    // An index past the last output gives a null pointer and no exception, so callers have to
    // check.
    EXPECT_EQ(proc.Fields(2), nullptr);
    EXPECT_EQ(proc.FieldIndex("C"), 1);
    // Case matters in this lookup, unlike in the lookup of named parameters.
    EXPECT_EQ(proc.FieldIndex("c"), -1);
    EXPECT_EQ(proc.FieldIndex("B"), -1);
}

TEST(StoredProc, WithoutConnectionNothingIsPreparedAndAMissingNameRaises) {
    TvrnDAStoredProc proc;
    proc.SetStoredProcName("GET_ULTIMA_VERSION_DB");
    // The double negation amounts to DescribeParams being on by default.
    EXPECT_FALSE(proc.Options().DescribeParams == false);
    EXPECT_FALSE(proc.AutoCommit());
    // The name and the option are set, but without a connection the parameters cannot be
    // described, so the list stays empty and the lookup raises.
    EXPECT_THROW(proc.ParamByName("V_CLAVE_DB"), EVrnError);
    EXPECT_FALSE(proc.Prepared());
}

TEST(DataSets, NewObjectsDefaults) {
    TvrnDADataset ds;
    EXPECT_FALSE(ds.AutoCommit());
    EXPECT_TRUE(ds.RefreshAfterPost());
    EXPECT_TRUE(ds.LegacyFilterRecord());
    EXPECT_TRUE(ds.DefaultValuesVrn());
    EXPECT_TRUE(ds.Options().DefaultValues);
    EXPECT_TRUE(ds.Options().SetEmptyStrToNull);
    EXPECT_FALSE(ds.Options().RequiredFields);
    EXPECT_FALSE(ds.Options().StrictUpdate);
    EXPECT_TRUE(ds.Options().DeferredBlobRead);
    EXPECT_TRUE(ds.Options().TrimFixedChar);
    EXPECT_FALSE(ds.DefaultValuesBuffer().DefaultsGuardados());

    TvrnDAQuery q;
    EXPECT_FALSE(q.AutoCommit());
    // The plain query starts with default values switched off, in contrast to the data set above.
    EXPECT_FALSE(q.Options().DefaultValues);
    EXPECT_FALSE(q.DefaultValuesVrn());
    EXPECT_FALSE(q.Open());
}

TEST(DataSets, FieldLookupOnAClosedDataSet) {
    TvrnDADataset ds;
    // A value no lookup would give by chance: FieldExist must leave the index untouched when it
    // answers no, so it may be read just after a yes. GetFieldIndex reports the same miss as -1.
    int index = 42;
    EXPECT_FALSE(ds.FieldExist("X", index));
    EXPECT_EQ(index, 42);
    EXPECT_EQ(ds.GetFieldIndex("X"), -1);
    EXPECT_THROW(ds.FieldByName("X"), EVrnError);
    EXPECT_THROW(ds.Open(), EVrnError); // no connection
}

} // namespace
