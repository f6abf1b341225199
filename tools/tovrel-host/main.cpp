// tovrel-host: reference game host of the anti-cheat modules.
//   tovrel-host server [--module PATH] [--variant TEXT] [--bind A.B.C.D] [--port N] [--port-file F]
//                      [--wsock32] [--frame-ms N] [--run-seconds N]
//   tovrel-host client --server A.B.C.D:PORT [--name NAME] [--identity ID|-] [--module PATH]
//                      [--wsock32] [--frame-ms N] [--run-seconds N] [--ping-ms N]
// Console lines from stdin go to the module's ModuleCommand; "quit" ends the host.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client_host.h"
#include "server_host.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tovrel-host server [--module PATH] [--variant TEXT] [--bind ADDR] [--port N]\n"
               "                          [--port-file F] [--wsock32] [--frame-ms N] [--run-seconds N]\n"
               "       tovrel-host client --server ADDR:PORT [--name NAME] [--identity ID|-] [--module PATH]\n"
               "                          [--wsock32] [--frame-ms N] [--run-seconds N] [--ping-ms N]\n");
  return 2;
}

bool Number(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Plain line feeds, so logs read the same on every platform; flushed line by line.
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::setvbuf(stdout, nullptr, _IOLBF, 4096);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const bool server = args[0] == "server";
  if (!server && args[0] != "client") return Usage();
  tovrel::host::ServerOptions so;
  tovrel::host::ClientOptions co;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--wsock32") {
      so.wsock32Receive = co.wsock32Receive = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage();
    const std::string& value = args[++i];
    long n = 0;
    if (name == "--module") so.module = co.module = value;
    else if (name == "--frame-ms" && Number(value, 1, 1000, &n)) so.frameMs = co.frameMs = static_cast<int>(n);
    else if (name == "--run-seconds" && Number(value, 0, 86400, &n)) so.runSeconds = co.runSeconds = static_cast<int>(n);
    else if (server && name == "--variant") so.variant = value;
    else if (server && name == "--bind") so.bind = value;
    else if (server && name == "--port" && Number(value, 0, 65535, &n)) so.port = static_cast<uint16_t>(n);
    else if (server && name == "--port-file") so.portFile = value;
    else if (!server && name == "--server") co.server = value;
    else if (!server && name == "--name") co.name = value;
    else if (!server && name == "--identity") co.identity = value;
    else if (!server && name == "--ping-ms" && Number(value, 0, 60000, &n)) co.pingMs = static_cast<int>(n);
    else return Usage();
  }
  return server ? tovrel::host::RunServer(so) : tovrel::host::RunClient(co);
}
