/*
 * Runs a child process with its standard streams tied to two pipes. RunProgram spawns the child,
 * closes the pipe ends that belong to it, writes all of the input, then collects output until end
 * of file and finally waits for the exit status.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

class Pipe
{
public:
  Pipe()
  {
    // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 do
    // not carry the flag. Otherwise the child would hold the write end of its own input and never
    // see it end.
    if (pipe2(m_fd, O_CLOEXEC) != 0)
      m_fd[0] = m_fd[1] = -1;
  }
  ~Pipe()
  {
    CloseRead();
    CloseWrite();
  }
  bool Ok() const { return m_fd[0] >= 0; }
  int Read() const { return m_fd[0]; }
  int Write() const { return m_fd[1]; }
  void CloseRead() { Close(m_fd[0]); }
  void CloseWrite() { Close(m_fd[1]); }

private:
  static void Close(int& fd)
  {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  int m_fd[2];
};

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output)
{
  output.clear();
  if (argv.empty())
    return -1;
  Pipe in, out;
  if (!in.Ok() || !out.Ok())
  {
    output = "cannot create a pipe";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), 1);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), 2);
  std::vector<char*> raw;
  for (const std::string& a : argv)
    raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
  {
    output = argv[0] + ": " + std::strerror(spawned);
    return -1;
  }
  in.CloseRead();
  // While this copy stayed open, the read loop below would never reach end of file.
  out.CloseWrite();
  // A child that stops reading early must not kill us with SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  for (size_t done = 0; done < input.size();)
  {
    const ssize_t n = write(in.Write(), input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  // Closing the pipe is what tells the child that its input is complete.
  in.CloseWrite();
  sigaction(SIGPIPE, &previous, nullptr);
  char chunk[4096];
  for (;;)
  {
    const ssize_t n = read(out.Read(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    output.append(chunk, static_cast<size_t>(n));
  }
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child has been reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
