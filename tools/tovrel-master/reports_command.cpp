/*
 * Turns command-line options into a filtered read of the report store and prints the result as a
 * table, CSV, JSON or a ban list. RunReportsCommand checks the options before it reads the
 * password file or opens the store, so a usage mistake costs no database access. The store hands
 * over its rows one at a time; those from accepted reporters are gathered in memory and given to a
 * single writer. Output therefore starts only after the whole query has succeeded, and a store
 * fault leaves `out` untouched.
 */
#include "reports_command.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "peer_limits.h"
#include "report_store.h"

namespace tovrel::mastersrv {

namespace {

// 3,162,240,000 seconds, which does not fit in 32 bits; the LL suffix makes the whole product
// 64-bit.
constexpr int64_t kLongestSpan = 100LL * 366 * 86400;
constexpr int64_t kDefaultBanSeconds = 30LL * 86400;

int Usage(FILE* err) {
  std::fprintf(err,
               "usage: tovrel-master reports --data DIR [--reports URL|FILE] [--reports-password-file PATH]\n"
               "                             [--report-from CIDR[,CIDR...]] [--since TIME] [--player NAME]\n"
               "                             [--server ADDR[:PORT]] [--format table|csv|json]\n"
               "       tovrel-master reports --data DIR [--reports URL|FILE] [--reports-password-file PATH]\n"
               "                             [--report-from CIDR[,CIDR...]] --ipbans [--since TIME]\n"
               "                             [--ban-for DURATION|permanent] [--min-servers N]\n"
               "TIME: 7d, 12h, 30m, 90s, 2w back from now, or a UTC date YYYY-MM-DD[ hh:mm[:ss]]\n");
  return 2;
}

// Fills the filter as it goes, so after a false return it may already hold the address; the caller
// gives up in that case. Without a colon serverPort is left as it was.
bool ParseServer(const std::string& text, ReportFilter* filter) {
  const size_t colon = text.find(':');
  const std::string address = text.substr(0, colon);
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  filter->serverAddress = address;
  if (colon == std::string::npos) return true;
  const std::string port = text.substr(colon + 1);
  // At most five digits keeps atoi within range (99999 at most); the range check below then
  // refuses 0 and anything above 65535. A bare colon with no port is refused here.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  filter->serverPort = std::atoi(port.c_str());
  return filter->serverPort >= 1 && filter->serverPort <= 65535;
}

}  // namespace

// A cell a spreadsheet would take for a formula (player names are chosen by players) starts with
// a quote mark, which the spreadsheet shows as text and does not run; such a cell is quoted.
std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = formula ? "\"'" : "\"";
  // Quotes inside a cell are doubled: a"b becomes "a""b". A formula such as =1+1 becomes "'=1+1".
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

namespace {

// The stored texts are printable ASCII already (names are escaped); only '"' and '\' need care.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string IsoUtc(int64_t seconds) {
  std::string text = FormatUtc(seconds);
  // Relies on FormatUtc's layout: a four-digit year, two-digit month and day and two dashes fill
  // indexes 0 to 9, so index 10 is the space before the time.
  text[10] = 'T';
  return text + "Z";
}

void WriteTable(const std::vector<ReportRecord>& rows, FILE* out) {
  // The headings are row 0 of the cells, so they count towards the column widths like any data;
  // the total at the end uses `rows` and leaves them out.
  std::vector<std::vector<std::string>> cells{{"time (UTC)", "server", "detection", "player", "name"}};
  for (const ReportRecord& r : rows) {
    std::string detection = std::to_string(r.detection);
    if (!r.detectionName.empty()) detection += " " + r.detectionName;
    cells.push_back({FormatUtc(r.receivedAt), r.serverAddress + ":" + std::to_string(r.serverPort), detection,
                     r.playerAddress + ":" + std::to_string(r.playerPort), r.playerName});
  }
  std::vector<size_t> width(cells[0].size(), 0);
  for (const auto& line : cells) {
    for (size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  }
  for (const auto& line : cells) {
    std::string text;
    for (size_t c = 0; c < line.size(); ++c) {
      text += line[c];
      // Pads to the widest cell plus two: in a column 10 wide, a 4-character cell gets 8 spaces.
      // The last column is not padded, so lines have no trailing blanks.
      if (c + 1 < line.size()) text += std::string(width[c] - line[c].size() + 2, ' ');
    }
    std::fprintf(out, "%s\n", text.c_str());
  }
  std::fprintf(out, "(%zu reports)\n", rows.size());
}

void WriteCsv(const std::vector<ReportRecord>& rows, FILE* out) {
  std::fprintf(out, "time,server_address,server_port,detection,detection_name,player_address,player_port,player_name\n");
  for (const ReportRecord& r : rows) {
    std::fprintf(out, "%s,%s,%u,%u,%s,%s,%u,%s\n", IsoUtc(r.receivedAt).c_str(), CsvField(r.serverAddress).c_str(),
                 r.serverPort, r.detection, CsvField(r.detectionName).c_str(), CsvField(r.playerAddress).c_str(),
                 r.playerPort, CsvField(r.playerName).c_str());
  }
}

void WriteJson(const std::vector<ReportRecord>& rows, FILE* out) {
  std::fprintf(out, "[");
  for (size_t i = 0; i < rows.size(); ++i) {
    const ReportRecord& r = rows[i];
    std::fprintf(out,
                 "%s\n{\"time\":\"%s\",\"server_address\":%s,\"server_port\":%u,\"detection\":%u,"
                 "\"detection_name\":%s,\"player_address\":%s,\"player_port\":%u,\"player_name\":%s}",
                 i == 0 ? "" : ",", IsoUtc(r.receivedAt).c_str(), JsonString(r.serverAddress).c_str(), r.serverPort,
                 r.detection, JsonString(r.detectionName).c_str(), JsonString(r.playerAddress).c_str(), r.playerPort,
                 JsonString(r.playerName).c_str());
  }
  // With no rows the output is [] on one line, which is still valid JSON.
  std::fprintf(out, "%s]\n", rows.empty() ? "" : "\n");
}

// The ban list's own format: "address expiry", one player address a line, in the order first
// reported; a line starting with '#' is skipped by the module like any line without an address.
// Reports are not signed: a player is listed only when at least `minServers` different addresses
// reported them, so one forged or mistaken reporter cannot ban anybody alone.
void WriteIpBans(const std::vector<ReportRecord>& rows, int64_t expiry, const std::string& window, size_t minServers,
                 FILE* out) {
  // Keyed by address without port, so players behind one address are counted as one. The set holds
  // server addresses, also without ports: five reports from two servers on the same host count as
  // one reporter.
  std::map<std::string, std::set<std::string>> reporters;  // player -> server addresses
  std::set<std::string> servers;
  std::vector<std::string> order;
  for (const ReportRecord& r : rows) {
    auto& by = reporters[r.playerAddress];
    // The set is empty only on a player's first report, because an address is added right after;
    // this keeps `order` free of duplicates.
    if (by.empty()) order.push_back(r.playerAddress);
    by.insert(r.serverAddress);
    // Counts the reporters of all rows, including those whose players stay below the threshold.
    servers.insert(r.serverAddress);
  }
  std::vector<std::string> banned;
  for (const std::string& a : order) {
    if (reporters[a].size() >= minServers) banned.push_back(a);
  }
  std::fprintf(out, "# %zu players reported %s by %zu reporting addresses (tovrel-master reports --ipbans)\n",
               banned.size(), window.c_str(), servers.size());
  // With 5 players reported and 3 listed, this notes the other 2, so that a short list is not
  // taken for a lack of reports.
  if (banned.size() < order.size()) {
    std::fprintf(out, "# %zu more reported by fewer than %zu reporting addresses are not listed (--min-servers)\n",
                 order.size() - banned.size(), minServers);
  }
  for (const std::string& a : banned) std::fprintf(out, "%s %lld\n", a.c_str(), static_cast<long long>(expiry));
}

}  // namespace

bool ParseDuration(const std::string& text, int64_t* seconds) {
  // Ten characters leave at most nine digits, which stoll can always hold. Two is the least: one
  // digit and a unit.
  if (text.size() < 2 || text.size() > 10) return false;
  const std::string digits = text.substr(0, text.size() - 1);
  if (!std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  int64_t unit = 0;
  switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    case 'w': unit = 7 * 86400; break;
    default: return false;
  }
  const int64_t n = std::stoll(digits);
  // Dividing the limit avoids an overflowing product. For weeks 3,162,240,000 / 604,800 gives
  // 5228, so 5228w passes and 5229w is refused. `seconds` is written only on success.
  if (n > kLongestSpan / unit) return false;
  *seconds = n * unit;
  return true;
}

bool ParseSince(const std::string& text, int64_t now, int64_t* since) {
  int64_t span = 0;
  // A date cannot be mistaken for a duration, because it does not end in a unit letter.
  if (ParseDuration(text, &span)) {
    *since = now - span;
    return true;
  }
  // 'd' stands for a digit, everything else for itself.
  auto shaped = [&text](size_t at, const char* shape) {
    for (size_t i = 0; shape[i] != '\0'; ++i) {
      // The length is checked before the character is read, so a text that ends early is a plain
      // mismatch.
      if (at + i >= text.size()) return false;
      const char c = text[at + i];
      if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
    }
    return true;
  };
  auto number = [&text](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
  if (!shaped(0, "dddd-dd-dd")) return false;
  std::tm tm{};
  tm.tm_year = number(0, 4);
  tm.tm_mon = number(5, 2);
  tm.tm_mday = number(8, 2);
  size_t at = 10;
  // `at` is the index of the first character not yet read: 10 after the date, 16 after hh:mm, 19
  // after the seconds and 20 after a Z. The text is accepted only if this reaches its size.
  if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
    if (!shaped(at + 1, "dd:dd")) return false;
    tm.tm_hour = number(at + 1, 2);
    tm.tm_min = number(at + 4, 2);
    at += 6;
    // If the seconds are malformed, `at` stays put and the leftover characters fail the size check
    // below.
    if (shaped(at, ":dd")) {
      tm.tm_sec = number(at + 1, 2);
      at += 3;
    }
  }
  if (at < text.size() && text[at] == 'Z') ++at;
  if (at != text.size()) return false;
  // Copied while the fields still hold the year and month as typed; timegm then rewrites `tm` in
  // place, and the comparison shows whether it had to move anything.
  const std::tm wanted = tm;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, so the machine's time zone has no effect; mktime would apply
  // it.
  const time_t t = timegm(&tm);
  // timegm carries 2026-02-31 into March and 24:00 into the next day: such input is refused.
  if (tm.tm_year + 1900 != wanted.tm_year || tm.tm_mon + 1 != wanted.tm_mon || tm.tm_mday != wanted.tm_mday ||
      tm.tm_hour != wanted.tm_hour || tm.tm_min != wanted.tm_min || tm.tm_sec != wanted.tm_sec) {
    return false;
  }
  *since = static_cast<int64_t>(t);
  return true;
}

std::string FormatUtc(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

int RunReportsCommand(const std::vector<std::string>& args, int64_t now, FILE* out, FILE* err) {
  std::string data, storeName, format = "table", sinceText, banFor, passwordFile, from, minServersText;
  bool ipbans = false;
  ReportFilter filter;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // The one option without a value, so it is handled before the next argument is taken as one.
    if (name == "--ipbans") { ipbans = true; continue; }
    if (i + 1 >= args.size()) return Usage(err);
    const std::string& value = args[++i];
    if (name == "--data") data = value;
    else if (name == "--reports") storeName = value;
    else if (name == "--since") sinceText = value;
    else if (name == "--player") filter.player = value;
    else if (name == "--format") format = value;
    else if (name == "--ban-for") banFor = value;
    else if (name == "--reports-password-file") passwordFile = value;
    else if (name == "--report-from") from = value;
    else if (name == "--min-servers") minServersText = value;
    else if (name == "--server") {
      if (!ParseServer(value, &filter)) {
        std::fprintf(err, "tovrel-master: --server takes an IPv4 address with an optional :port, not '%s'\n",
                     value.c_str());
        return 2;
      }
    } else {
      return Usage(err);
    }
  }
  // --data may be left out when --reports names a store; the name "none" is refused even with
  // --data.
  if ((data.empty() && (storeName.empty() || storeName == "none")) || storeName == "none") return Usage(err);
  if (format != "table" && format != "csv" && format != "json") return Usage(err);
  // The ban options would have no effect on a plain listing, so they are refused there and not
  // silently ignored.
  if ((!banFor.empty() || !minServersText.empty()) && !ipbans) return Usage(err);
  std::vector<Ipv4Range> allowed;
  std::string error;
  if (!from.empty() && !ParseIpv4Ranges(from, &allowed, &error)) {
    std::fprintf(err, "tovrel-master: --report-from: %s\n", error.c_str());
    return 2;
  }
  // Reports from the operators' own servers are trusted one by one; any others need a second.
  size_t minServers = allowed.empty() ? 2 : 1;
  if (!minServersText.empty()) {
    const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    // At most four digits keeps atoi in range. Zero is refused; 1 lets a single reporter be
    // enough.
    if (minServersText.size() > 4 || !std::all_of(minServersText.begin(), minServersText.end(), digit) ||
        std::atoi(minServersText.c_str()) < 1) {
      std::fprintf(err, "tovrel-master: --min-servers takes a number from 1, not '%s'\n", minServersText.c_str());
      return 2;
    }
    minServers = static_cast<size_t>(std::atoi(minServersText.c_str()));
  }
  if (!sinceText.empty()) {
    if (!ParseSince(sinceText, now, &filter.since)) {
      std::fprintf(err, "tovrel-master: --since takes 7d, 12h, 30m, 90s, 2w or a UTC date YYYY-MM-DD[ hh:mm[:ss]], not '%s'\n",
                   sinceText.c_str());
      return 2;
    }
    filter.haveSince = true;
  }
  int64_t expiry = now + kDefaultBanSeconds;
  if (banFor == "permanent") {
    // -1 marks a ban without end. It lies below the 32-bit cap, so the cap leaves it alone.
    expiry = -1;
  } else if (!banFor.empty()) {
    int64_t span = 0;
    if (!ParseDuration(banFor, &span)) {
      std::fprintf(err, "tovrel-master: --ban-for takes 12h, 7d, 2w ... or permanent, not '%s'\n", banFor.c_str());
      return 2;
    }
    expiry = now + span;
  }
  // The ban list holds a signed 32-bit expiry.
  if (expiry > 0x7FFFFFFF) expiry = 0x7FFFFFFF;

  std::string password;
  if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, &password, &error)) {
    std::fprintf(err, "tovrel-master: %s\n", error.c_str());
    return 2;
  }
  // Only a warning: the command goes on with the URL as given.
  if (IsPostgresUrl(storeName) && !ConnectionPasswordSpans(storeName).empty()) {
    std::fprintf(err, "tovrel-master: warning: a password in the --reports URL can be read by other users of this "
                      "machine in the process list; use --reports-password-file, PGPASSFILE (~/.pgpass) or "
                      "PGPASSWORD\n");
  }
  const std::unique_ptr<ReportStore> store = MakeReportStore(storeName, data, password);
  std::vector<ReportRecord> rows;
  // The reporter ranges are applied here and not in the query, so rows outside them are still read
  // but never kept. With no ranges given, each row passes.
  auto take = [&rows, &allowed](const ReportRecord& r) {
    if (allowed.empty() || InRanges(allowed, PeerAddress(r.serverAddress))) rows.push_back(r);
  };
  // Rows gathered before a fault are dropped, so a cut-off result is not printed as if it were
  // complete.
  if (!store->Query(filter, take, &error)) {
    std::fprintf(err, "tovrel-master: %s\n", error.c_str());
    return 1;
  }
  // --ipbans wins over --format, which has been checked but is not used here.
  if (ipbans) {
    WriteIpBans(rows, expiry, filter.haveSince ? "since " + FormatUtc(filter.since) + " UTC" : "so far", minServers,
                out);
  } else if (format == "csv") {
    WriteCsv(rows, out);
  } else if (format == "json") {
    WriteJson(rows, out);
  } else {
    WriteTable(rows, out);
  }
  // Finding no reports also counts as success.
  return 0;
}

}  // namespace tovrel::mastersrv
