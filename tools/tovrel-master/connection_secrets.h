// The database password: where a connection URL holds one (to hide it in logs and in the
// process list), and the password file that keeps it off the command line.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tovrel::mastersrv {

// Where a connection URL holds a password: the user info's "user:PASSWORD@" and the value of every
// query parameter whose name, percent-decoded, contains "password" (password=, sslpassword=,
// pass%77ord=, ...). Offsets and lengths into `url`, in order.
std::vector<std::pair<size_t, size_t>> ConnectionPasswordSpans(const std::string& url);
// The URL with each of those spans replaced by "***".
std::string RedactConnectionString(const std::string& url);

// The password in the first line of `path` (a trailing CR/LF is not part of it). False with a
// message when the file cannot be read or the line is empty.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

}  // namespace tovrel::mastersrv
