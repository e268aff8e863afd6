#pragma once
// A stand-in for the dbagent whose every task fails with a text the test chooses: the agent's
// error classes and a script's failure cannot be had from the real agent on demand.
#include "HttpsTestServer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace vrntest {

// The agent compatible with the tools, running on `sistema` ("Linux", "Windows"): it takes every
// task and answers every poll with the task failed with `error`. The text is read at each poll, so
// a test may change it between runs; it must outlive the server.
inline HttpsTestServer::Handler AgenteTareaFallida(std::string sistema, const std::string& error) {
    return [sistema = std::move(sistema), &error](const HttpRequest& r) {
        HttpResponse res;
        if (r.target == "/version")
            res.body = R"({"version_servidor":"1.0.5","versiones_cliente_compatibles":["1.0.5"]})";
        else if (r.method == "POST")
            res.body = R"({"task_id":"t1","sistema":")" + sistema + R"("})";
        else
            res.body = nlohmann::json{{"estatus", "ERROR"}, {"msg_error", error}}.dump();
        return res;
    };
}

} // namespace vrntest
