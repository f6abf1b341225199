// master.cfg parsing, the data answer bytes, and the signed update files of the data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "master_catalog.h"
#include "master_fixture.h"
#include "update_signer.h"

namespace tovrel::mastersrv {
namespace {

using testing::DevKeyPath;
using testing::DevPublicKey;
using testing::SignedModule;
using testing::TempFolder;

// Written as 58 hex digits; the faulty cases below lengthen it or replace its last two digits.
const std::string kCheck = "0010000000400000004433221100000000000000000000000000000000";  // 29 bytes
// A 12-byte head, whose last four bytes are the little-endian L, then L data bytes: 12 + 4 = 16
// bytes.
const std::string kDetection = "07000500000000000400000061696d21";                           // L = 4

std::string Versions() { return "server_version=69\nclient_version=130\n"; }

TEST(CatalogConfig, ReadsEveryKeyWithCommentsSpacesAndCrlf) {
  // Blanks around keys and values are dropped, and only the first '=' splits a line, so the client
  // message keeps its second one.
  const std::string text =
      "# master data\r\n"
      "  server_version = 70 \r\n"
      "\n"
      "client_version=131\n"
      "server_update=TovrelServer.signed.dll\n"
      "client_update=TovrelClient.signed.dll\n"
      "server_message=Welcome to the server\n"
      "client_message= Play = fair \n"
      "check=" + kCheck + "\n"
      "detection=" + kDetection;  // no final line feed
  CatalogConfig config;
  std::string error;
  ASSERT_TRUE(ParseCatalogConfig(text, &config, &error)) << error;
  EXPECT_EQ(config.versions[kServerModule], 70u);
  EXPECT_EQ(config.versions[kClientModule], 131u);
  EXPECT_EQ(config.updateFiles[kServerModule], "TovrelServer.signed.dll");
  EXPECT_EQ(config.updateFiles[kClientModule], "TovrelClient.signed.dll");
  EXPECT_EQ(config.serverMessage, "Welcome to the server");
  EXPECT_EQ(config.clientMessage, "Play = fair");
  ASSERT_EQ(config.checkEntries.size(), 1u);
  EXPECT_EQ(config.checkEntries[0].size(), 29u);
  ASSERT_EQ(config.detections.size(), 1u);
  EXPECT_EQ(config.detections[0].size(), 16u);
}

// Each text must fail with an error that contains the expected fragment, so the rest of the
// wording is free to change.
TEST(CatalogConfig, RefusesFaultyFilesNamingTheLine) {
  std::string tenChecks;
  for (int i = 0; i < 10; ++i) tenChecks += "check=" + kCheck + "\n";
  std::string thirtyTwoDetections;
  // Exactly the permitted 32, so that one more entry is what breaks the limit.
  for (int i = 0; i < 32; ++i) thirtyTwoDetections += "detection=" + kDetection + "\n";
  // 16 entries of 12 + 64 bytes relay as 1 + 16 * 75 = 1201 bytes: more than one packet holds.
  std::string longDetections;
  // 0x40 is 64, the longest data an entry may carry, and 128 hex digits supply it. Each entry is
  // therefore valid alone and only their total can be refused.
  const std::string big = "0100050000000000" "40000000" + std::string(128, 'a');
  for (int i = 0; i < 14; ++i) longDetections += "detection=" + big + "\n";
  // 4294967296 is 2^32, one more than 32 bits hold. In the detection cases, one head announces 5
  // bytes where 4 follow, and another announces 0x41 = 65, one over the limit. The last text is
  // built with its length, 19, because a plain literal would end at the zero byte.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"server_version=69\n", "client_version missing"},
      {Versions() + "colour=blue\n", "line 3: unknown key 'colour'"},
      {Versions() + "server_message\n", "line 3: expected key=value"},
      {"server_version=4294967296\nclient_version=1\n", "line 1: bad version"},
      {"server_version=-1\nclient_version=1\n", "line 1: bad version"},
      {"server_version=\nclient_version=1\n", "line 1: bad version"},
      {Versions() + "server_update=../TovrelServer.dll\n", "plain name"},
      {Versions() + "client_update=/etc/passwd\n", "plain name"},
      {Versions() + "client_update=.hidden\n", "plain name"},
      {Versions() + "server_update=a\\b.dll\n", "plain name"},
      {Versions() + "server_message=" + std::string(256, 'x') + "\n", "longer than 255"},
      {Versions() + "check=" + kCheck + "00\n", "58 hex digits"},
      {Versions() + "check=" + kCheck.substr(0, 56) + "zz\n", "58 hex digits"},
      {Versions() + tenChecks + "check=" + kCheck + "\n", "line 13: more than 10 check entries"},
      {Versions() + "detection=07000500000000000500000061696d21\n", "does not match"},
      {Versions() + "detection=0700050000000000410000" + std::string(136, '0') + "\n", "longer than 64"},
      {Versions() + "detection=0700\n", "12-byte head"},
      {Versions() + thirtyTwoDetections + "detection=" + kDetection + "\n", "more than 32"},
      {Versions() + longDetections, "line 16: detection list too long"},
      {Versions() + std::string("server_message=a\0b\n", 19), "zero byte"},
  };
  for (const auto& c : cases) {
    CatalogConfig config;
    std::string error;
    EXPECT_FALSE(ParseCatalogConfig(c.text, &config, &error)) << c.text;
    // The position only has to exist: find returns npos when the fragment is absent.
    EXPECT_NE(error.find(c.error), std::string::npos) << "error '" << error << "' lacks '" << c.error << "'";
  }
}

TEST(CatalogConfig, DataAnswerIsTheWireLayout) {
  CatalogConfig config;
  std::string error;
  ASSERT_TRUE(ParseCatalogConfig(Versions() + "server_message=Hi\ncheck=" + kCheck + "\ndetection=" + kDetection +
                                     "\ndetection=" + kDetection,
                                 &config, &error));
  const Bytes answer = BuildDataAnswer(config);
  // In order: a length byte and "Hi", the length of the empty client message, the check count and
  // one entry of 29 bytes, the detection count and two entries of 16. That makes 67 bytes, with
  // the check entry at offsets 5 to 33 and the detection count at 34.
  ASSERT_EQ(answer.size(), 1u + 2 + 1 + 1 + 29 + 1 + 2 * 16);
  EXPECT_EQ(answer[0], 2);
  EXPECT_EQ(answer[1], 'H');
  EXPECT_EQ(answer[3], 0);   // empty client message
  EXPECT_EQ(answer[4], 1);   // one check entry
  EXPECT_EQ(answer[5], 0x00);
  EXPECT_EQ(answer[6], 0x10);
  EXPECT_EQ(answer[34], 2);  // two detections
  EXPECT_EQ(answer[35], 0x07);
  // 0x21, the final byte of kDetection: the last entry is copied whole and nothing follows it.
  EXPECT_EQ(answer.back(), '!');
}

TEST(CatalogConfig, EmptyDataAnswerIsFourZeroBytes) {
  CatalogConfig config;
  std::string error;
  ASSERT_TRUE(ParseCatalogConfig(Versions(), &config, &error));
  // Two empty message lengths and two empty list counts; the versions are not part of this answer.
  EXPECT_EQ(BuildDataAnswer(config), Bytes({0, 0, 0, 0}));
}

TEST(CatalogLoad, ServesSignedFilesWithTheirSize) {
  TempFolder data;
  // The signed kind and version have to agree with server_version=70 below, or the load would be
  // refused.
  const std::vector<uint8_t> server = SignedModule(3000, 0x5A, {crypto::kUpdateKindServer, 70});
  data.Write("server.dll", server);
  data.Write(kCatalogFileName, "server_version=70\nclient_version=130\nserver_update=server.dll\n");
  std::shared_ptr<const MasterCatalog> catalog;
  std::string error;
  ASSERT_TRUE(LoadCatalog(data.Path(), DevPublicKey(), &catalog, &error)) << error;
  EXPECT_EQ(catalog->versions[kServerModule], 70u);
  ASSERT_TRUE(catalog->updateAnswers[kServerModule]);
  // No client_update line, so there is no answer to serve and the pointer stays null.
  EXPECT_FALSE(catalog->updateAnswers[kClientModule]);
  const Bytes& answer = *catalog->updateAnswers[kServerModule];
  ASSERT_EQ(answer.size(), 4 + server.size());
  // The first four bytes hold the file's size, low byte first, without counting themselves.
  EXPECT_EQ(answer[0] | answer[1] << 8 | answer[2] << 16 | answer[3] << 24, static_cast<int>(server.size()));
  EXPECT_TRUE(std::equal(server.begin(), server.end(), answer.begin() + 4));
  // 3084 is the 3000 module bytes plus the 84-byte signature trailer; the 4-byte size prefix is
  // not included.
  EXPECT_NE(DescribeCatalog(*catalog).find("server version 70 (update 3084 bytes)"), std::string::npos);
}

TEST(CatalogLoad, RefusesFilesThatModulesWouldReject) {
  TempFolder data;
  TempFolder keys;
  std::string otherPublic;
  std::string error;
  ASSERT_TRUE(GenerateUpdateKey(keys.Path() + "/other.pem", &otherPublic, &error)) << error;
  std::vector<uint8_t> otherSigned;
  const crypto::UpdateIdentity client130{crypto::kUpdateKindClient, 130};
  // A well-formed signature for the right kind and version, so the key is the only thing wrong
  // with it.
  ASSERT_TRUE(SignUpdate(std::vector<uint8_t>(500, 1), client130, keys.Path() + "/other.pem", &otherSigned, &error));
  std::vector<uint8_t> tampered = SignedModule(500, 1, client130);
  // Flipping one bit guarantees a changed byte, whatever the fill value is.
  tampered[10] ^= 1;
  // The trailer's kind or version changed by hand: the signature no longer matches.
  std::vector<uint8_t> relabelled = SignedModule(500, 1, {crypto::kUpdateKindClient, 129});
  // The trailer starts right after the 500 module bytes. Changing 129 to 130 makes the file claim
  // the version master.cfg asks for, so only the signature check can refuse it.
  relabelled[500 + crypto::kUpdateIdentityOffset + 4] = 130;
  data.Write("unsigned.dll", std::vector<uint8_t>(500, 1));
  data.Write("other.dll", otherSigned);
  data.Write("tampered.dll", tampered);
  data.Write("relabelled.dll", relabelled);
  // The version is right and the signature valid; only the kind differs from the client_update it
  // is published as.
  data.Write("server.dll", SignedModule(500, 1, {crypto::kUpdateKindServer, 130}));
  data.Write("old.dll", SignedModule(500, 1, {crypto::kUpdateKindClient, 129}));
  // The first four fail on the signature, the next two are correctly signed for another identity,
  // and the last does not exist.
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {"unsigned.dll", "no valid update signature"},
      {"other.dll", "no valid update signature"},
      {"tampered.dll", "no valid update signature"},
      {"relabelled.dll", "no valid update signature"},
      {"server.dll", "signed as the server module version 130, but master.cfg publishes it as the client module "
                     "version 130 (sign it with --kind client --version 130)"},
      {"old.dll", "signed as the client module version 129, but master.cfg publishes it as the client module version 130"},
      {"missing.dll", "cannot read"},
  };
  for (const auto& c : cases) {
    data.Write(kCatalogFileName, "server_version=70\nclient_version=130\nclient_update=" + c.file + "\n");
    // New and null for each case, so the check at the end of the loop shows that a failed load
    // leaves it unset.
    std::shared_ptr<const MasterCatalog> catalog;
    EXPECT_FALSE(LoadCatalog(data.Path(), DevPublicKey(), &catalog, &error)) << c.file;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(catalog);
  }
}

TEST(CatalogLoad, MissingConfigIsAnError) {
  // Left empty on purpose: the error has to name the configuration file that could not be found.
  TempFolder data;
  std::shared_ptr<const MasterCatalog> catalog;
  std::string error;
  EXPECT_FALSE(LoadCatalog(data.Path(), DevPublicKey(), &catalog, &error));
  EXPECT_NE(error.find("master.cfg"), std::string::npos);
}

}  // namespace
}  // namespace tovrel::mastersrv
