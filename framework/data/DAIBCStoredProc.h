#pragma once
#include "DAIBCDataSet.h"

#include <string>

namespace vrn {

struct TvrnDAStoredProcOptions : TDADataSetOptions {
    TvrnDAStoredProcOptions();
};

// A stored-procedure call: set the inputs, run with ExecQuery, read the outputs through
// FieldByName, Fields and FieldIndex, which here are the procedure's output parameters. With
// DescribeParams on (the default) the parameter list is read from the server when the call is
// prepared, and preparing happens on demand the first time the parameters are reached.
// The procedure name is a Firebird identifier: a regular one is used as it is, any other quoted.
class TvrnDAStoredProc : public TCustomDADataSet {
public:
    explicit TvrnDAStoredProc(void* parent = nullptr);

    TvrnDADatabase* Database() const { return Connection(); }
    void SetDatabase(TvrnDADatabase* value) { SetConnection(value); }
    const std::string& StoredProcName() const { return FStoredProcName; }
    void SetStoredProcName(const std::string& value);
    TvrnDAStoredProcOptions& Options() { return static_cast<TvrnDAStoredProcOptions&>(*FOptions); }

    // The procedure's parameters (inputs and outputs), prepared on demand first.
    TvrnDAParams& Params();
    void SetParams(const TvrnDAParams& value);

    void Prepare();
    bool Prepared() const { return FPrepared; }
    void UnPrepare();

    // EXECUTE PROCEDURE with the inputs; the outputs land in the output parameters.
    void Execute() override;
    void ExecQuery() { Execute(); }
    void ExecProc() { Execute(); }

    TvrnDAParam* ParamByName(const std::string& name);
    TvrnDAParam* FindParam(const std::string& name);
    TvrnDAParam* FieldByName(const std::string& name) { return ParamByName(name); }
    // Counting output parameters only (ptOutput; input-output ones are not counted), in
    // collection order from 0; nullptr when there are fewer.
    TvrnDAParam* Fields(int Index) const { return GetField(Index); }
    TvrnDAParam* GetField(int Index) const;
    // The position, counted the same way, of the output parameter with exactly that name; -1.
    int FieldIndex(const std::string& FieldName) const { return GetFieldIndex(FieldName); }
    int GetFieldIndex(const std::string& FieldName) const;

protected:
    // Opening selects from the procedure: SELECT * FROM NAME(inputs).
    void InternalOpen() override;

private:
    void PrepareOnDemand();
    void DescribeParams();
    void SetCallText(bool select);
    void CopyInputs();

    std::string FStoredProcName;
    TvrnDAParams FProcParams;
    bool FPrepared = false;
    bool FSelectForm = false;
};

} // namespace vrn
