#pragma once
// The test mail server (tests/fixtures/servidor_smtp.py) as a child process, and what it
// received. The login it accepts reaches it through its environment only.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpsTestCa.h"
#include "ProgramaHijo.h"
#include "ScratchDir.h"

namespace vrntest {

class ServidorSmtpPrueba {
public:
    enum class Modo { Implicito, StartTls, Plano };

    struct Recibido {
        std::string De;
        std::vector<std::string> Para;
        std::string Datos;
    };

    // Serves on host:puerto (0: a free port) with the given certificate; `rechaza` is a recipient
    // it answers with 550; `callaEnDatos` makes it stall once it has a message's data; `token`
    // makes it offer OAUTHBEARER too and accept that access token; each of `respuestas`,
    // "stage=reply", scripts the reply to one stage (see the script).
    ServidorSmtpPrueba(const std::string& carpeta, Modo modo, const std::string& host, int puerto,
                       const TestCa::ServerFiles& certificado, const std::string& usuario, const std::string& clave,
                       const std::string& rechaza = "", bool callaEnDatos = false, const std::string& token = "",
                       const std::vector<std::string>& respuestas = {})
        : carpeta_(carpeta), host_(host) {
        std::filesystem::create_directories(carpeta_);
        std::vector<std::string> args = {std::string(VRN_TEST_SOURCE_DIR) + "/fixtures/servidor_smtp.py",
                                         "--modo",
                                         modo == Modo::Implicito  ? "implicito"
                                         : modo == Modo::StartTls ? "starttls"
                                                                  : "plano",
                                         "--host",
                                         host,
                                         "--port",
                                         std::to_string(puerto),
                                         "--carpeta",
                                         carpeta_};
        if (modo != Modo::Plano) {
            args.insert(args.end(), {"--cert", certificado.cert, "--key", certificado.key});
        }
        if (!rechaza.empty())
            args.insert(args.end(), {"--rechaza", rechaza});
        if (callaEnDatos)
            args.push_back("--calla-en-datos");
        for (const std::string& r : respuestas)
            args.insert(args.end(), {"--responde", r});
        hijo_ = std::make_unique<ProgramaHijo>(
            "/usr/bin/python3", args, carpeta_ + "/salida.txt", carpeta_ + "/error.txt",
            std::vector<std::string>{"SMTP_PRUEBA_USUARIO=" + usuario, "SMTP_PRUEBA_CLAVE=" + clave,
                                     "SMTP_PRUEBA_TOKEN=" + token});
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (hijo_->Arrancado() && std::chrono::steady_clock::now() < fin) {
            const std::string salida = hijo_->Salida();
            const auto p = salida.find("PUERTO ");
            if (p != std::string::npos && salida.find('\n', p) != std::string::npos) {
                puerto_ = std::atoi(salida.c_str() + p + 7);
                return;
            }
            if (salida.find("ERROR") != std::string::npos || !hijo_->Error().empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The server on port 465 (implicit TLS is chosen by that port) on a loopback address of its
    // own, so that test programs running side by side do not fight over the port. Needs the
    // right to listen on a low port; Puerto() is 0 without it.
    static std::unique_ptr<ServidorSmtpPrueba> EnPuerto465(const std::string& carpeta, TestCa& ca,
                                                           const std::string& usuario, const std::string& clave) {
        std::mt19937 azar(std::random_device{}());
        std::uniform_int_distribution<int> octeto(1, 254);
        for (int intento = 0; intento < 10; ++intento) {
            const std::string host = "127." + std::to_string(octeto(azar)) + "." + std::to_string(octeto(azar)) + "." +
                                     std::to_string(octeto(azar));
            const std::string sub = carpeta + "/" + std::to_string(intento);
            std::filesystem::create_directories(sub);
            const auto cert = ca.IssueServer("smtp465-" + std::to_string(intento), host, {"IP:" + host});
            auto s = std::make_unique<ServidorSmtpPrueba>(sub, Modo::Implicito, host, 465, cert, usuario, clave);
            if (s->Puerto() == 465)
                return s;
        }
        return nullptr;
    }

    int Puerto() const { return puerto_; }
    const std::string& Host() const { return host_; }
    std::string Diagnostico() const { return hijo_->Salida() + hijo_->Error(); }

    // AUTH commands the server saw, whatever came of them.
    int Autenticaciones() const {
        const std::string log = ReadAll(carpeta_ + "/auth.log");
        int n = 0;
        for (char c : log)
            n += c == '\n';
        return n;
    }

    // Each OAUTHBEARER initial response received, as it came.
    std::vector<std::string> RespuestasOAuthBearer() const {
        std::vector<std::string> r;
        for (int i = 1;; ++i) {
            const std::string archivo = carpeta_ + "/oauthbearer-" + std::to_string(i) + ".bin";
            if (!std::filesystem::exists(archivo))
                return r;
            r.push_back(ReadAll(archivo));
        }
    }

    std::vector<Recibido> Mensajes() const {
        std::vector<Recibido> r;
        for (int i = 1;; ++i) {
            const std::string sobre = carpeta_ + "/sobre-" + std::to_string(i) + ".txt";
            if (!std::filesystem::exists(sobre))
                break;
            Recibido m;
            std::istringstream lineas(ReadAll(sobre));
            for (std::string linea; std::getline(lineas, linea);) {
                if (linea.rfind("FROM ", 0) == 0)
                    m.De = linea.substr(5);
                else if (linea.rfind("TO ", 0) == 0)
                    m.Para.push_back(linea.substr(3));
            }
            m.Datos = ReadAll(carpeta_ + "/mensaje-" + std::to_string(i) + ".eml");
            r.push_back(std::move(m));
        }
        return r;
    }

private:
    std::string carpeta_;
    std::string host_;
    int puerto_ = 0;
    std::unique_ptr<ProgramaHijo> hijo_;
};

} // namespace vrntest
