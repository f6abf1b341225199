// `tovrel-master reports`: what the report store holds, for operators.
//   tovrel-master reports --data DIR [--reports URL|FILE] [--reports-password-file PATH]
//                         [--report-from CIDR[,CIDR...]] [--since TIME] [--player NAME]
//                         [--server ADDR[:PORT]] [--format table|csv|json]
//   tovrel-master reports --data DIR [--reports URL|FILE] [--reports-password-file PATH]
//                         [--report-from CIDR[,CIDR...]] --ipbans [--since TIME]
//                         [--ban-for DURATION|permanent] [--min-servers N]
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tovrel::mastersrv {

// `args` without the word "reports". Returns the exit status (0, 1 store fault, 2 usage).
int RunReportsCommand(const std::vector<std::string>& args, int64_t now, FILE* out, FILE* err);

// "90s", "30m", "12h", "7d", "2w": seconds. False on anything else (or a span beyond 100 years).
bool ParseDuration(const std::string& text, int64_t* seconds);
// A duration back from `now`, or a UTC date "YYYY-MM-DD" with an optional time "hh:mm[:ss]"
// after a space or 'T' and an optional 'Z': Unix seconds.
bool ParseSince(const std::string& text, int64_t now, int64_t* since);
// One CSV cell (RFC 4180 quoting); a cell starting with = + - @ TAB or CR gets a leading quote
// mark inside the quotes, so a spreadsheet shows it as text instead of running it as a formula.
std::string CsvField(const std::string& text);
// "YYYY-MM-DD hh:mm:ss" (UTC), as the log writes it.
std::string FormatUtc(int64_t seconds);

}  // namespace tovrel::mastersrv
