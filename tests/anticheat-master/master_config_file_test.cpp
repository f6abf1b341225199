// "tovrel.cfg": host and port overrides, comments, and each problem reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_master_io.h"
#include "tovrel/master/master_config_file.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

// The parser reports through a plain function pointer and a void pointer, so the static Print
// casts the context back to this object. Whole lists are compared later, which checks the texts,
// their order and that nothing was reported twice.
struct Printed {
  std::vector<std::string> lines;
  static void Print(void* context, const char* text) {
    static_cast<Printed*>(context)->lines.push_back(text);
  }
};

TEST(MasterConfigFile, Cases) {
  const struct {
    const char* name;
    std::string text;
    // Two values are markers, resolved in the loop below: "default" stands for kDefaultMasterHost
    // and the empty string for a host of 253 'h' characters, the longest accepted.
    const char* host;
    uint16_t port;
    std::vector<std::string> printed;
  } cases[] = {
      {"empty", "", "default", 2313, {}},
      {"both", "master_host=qv.example.org\nmaster_port=4000\n", "qv.example.org", 4000, {}},
      {"comments, blanks, CRLF, spaces", "# master\r\n\r\n  master_host = 10.0.0.7 \r\n\t\nmaster_port=1\r\n",
       "10.0.0.7", 1, {}},
      {"last line without newline", "master_port=65535", "default", 65535, {}},
      {"unknown key", "master_hots=x\nmaster_port=99\n", "default", 99,
       {"tovrel.cfg line 1: unknown key 'master_hots'"}},
      {"no equals sign", "master_host\n", "default", 2313, {"tovrel.cfg line 1: expected key=value"}},
      {"bad ports", "master_port=0\nmaster_port=65536\nmaster_port=12a\nmaster_port=\nmaster_port=-5\n", "default",
       2313,
       {"tovrel.cfg line 1: bad value for master_port", "tovrel.cfg line 2: bad value for master_port",
        "tovrel.cfg line 3: bad value for master_port", "tovrel.cfg line 4: bad value for master_port",
        "tovrel.cfg line 5: bad value for master_port"}},
      {"bad hosts", "master_host=\nmaster_host=a b\nmaster_host=x;rm\nmaster_host=" + std::string(254, 'a') + "\n",
       "default", 2313,
       {"tovrel.cfg line 1: bad value for master_host", "tovrel.cfg line 2: bad value for master_host",
        "tovrel.cfg line 3: bad value for master_host", "tovrel.cfg line 4: bad value for master_host"}},
      {"longest host", "master_host=" + std::string(253, 'h'), "", 2313, {}},
      {"key is case-sensitive", "MASTER_PORT=5\n", "default", 2313, {"tovrel.cfg line 1: unknown key 'MASTER_PORT'"}},
      {"odd bytes in a key are masked", std::string("k\x01\xff=1\n"), "default", 2313,
       {"tovrel.cfg line 1: unknown key 'k\?\?'"}},
      {"the key never comes from the file", "update_public_key=04aa\n", "default", 2313,
       {"tovrel.cfg line 1: unknown key 'update_public_key'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from fresh defaults, because a rejected or unnamed key leaves its field
    // alone. "last line without newline" sets port 65535 and keeps the default host; the five
    // lines of "bad ports" leave 2313.
    MasterEndpoint endpoint = DefaultMasterEndpoint();
    Printed printed;
    const int problems = ParseMasterConfig(c.text.data(), c.text.size(), &endpoint, &Printed::Print, &printed);
    const std::string expectedHost = std::string(c.host) == "default" ? std::string(kDefaultMasterHost)
                                     : std::string(c.host).empty()   ? std::string(253, 'h')
                                                                     : std::string(c.host);
    EXPECT_EQ(endpoint.host, expectedHost);
    EXPECT_EQ(endpoint.port, c.port);
    EXPECT_EQ(printed.lines, c.printed);
    // The return value counts the reported problems: 5 for "bad ports", 0 for the case with
    // comments and blank lines, since those are no problems.
    EXPECT_EQ(problems, static_cast<int>(c.printed.size()));
  }
}

TEST(MasterConfigFile, ReadFromTheModulesFolderOrDefaults) {
  testing::ScriptedMasterIo io;
  io.modulePath = "C:\\Games\\Server\\TovrelServer.dll";
  Printed printed;
  // The scripted folder holds no "tovrel.cfg" yet, so both defaults come back. That load also has
  // to stay silent: the same Printed object is used for the second load and must hold just one
  // line at the end.
  MasterEndpoint endpoint = LoadMasterEndpoint(io, &Printed::Print, &printed);
  EXPECT_EQ(endpoint.host, kDefaultMasterHost);
  EXPECT_EQ(endpoint.port, kDefaultMasterPort);

  io.smallFiles["C:\\Games\\Server\\tovrel.cfg"] = "master_host=127.0.0.1\nmaster_port=40000\nbogus=1\n";
  endpoint = LoadMasterEndpoint(io, &Printed::Print, &printed);
  EXPECT_EQ(endpoint.host, "127.0.0.1");
  EXPECT_EQ(endpoint.port, 40000);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"tovrel.cfg line 3: unknown key 'bogus'"});
}

}  // namespace
}  // namespace tovrel::master
