// The reference host's own game protocol: plain ASCII datagrams, one command each.
//   client -> server  "JOIN <name> <identity>"  ("-" = no identity)   "LEAVE"   "PING <text>"
//   server -> client  "WELCOME <player number>"  "PONG <text>"  "KICKED <reason>"  "BYE"
// Anything else is not game traffic and is ignored (the modules' frames start with "QV").
#pragma once
#include <cstddef>
#include <string>

namespace tovrel::host {

constexpr const char kJoin[] = "JOIN";
constexpr const char kLeave[] = "LEAVE";
constexpr const char kPing[] = "PING";
constexpr const char kWelcome[] = "WELCOME";
constexpr const char kPong[] = "PONG";
constexpr const char kKicked[] = "KICKED";
constexpr const char kBye[] = "BYE";
constexpr const char kNoIdentity[] = "-";
constexpr size_t kMaxDatagram = 65536;
constexpr size_t kMaxNameLength = 63;

// Splits "WORD rest" into the word and the rest (without the blank).
inline void SplitCommand(const std::string& text, std::string* word, std::string* rest) {
  const size_t blank = text.find(' ');
  *word = text.substr(0, blank);
  *rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

}  // namespace tovrel::host
