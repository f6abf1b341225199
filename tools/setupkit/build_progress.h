#pragma once
// Progress of a long `setupkit build` on standard error: a bar redrawn in place when it is
// a terminal, otherwise a plain line every few seconds (nothing at all for a build that
// ends before the first line is due). Each stage ("checksums", "packing") counts its
// bytes and files from zero against the totals it was begun with.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

enum class ProgressStyle
{
  Off,
  Bar,    // terminal: one line redrawn with a carriage return
  Lines,  // log or pipe: a line every kProgressLineInterval
};

// Where one stage stands.
struct ProgressSnapshot
{
  std::string stage;
  uint64_t bytesDone = 0, bytesTotal = 0;
  uint64_t filesDone = 0, filesTotal = 0;
  double seconds = 0;  // since the stage began
};

// "1.5 GiB", "12.0 MiB", "512 bytes".
std::string FormatByteCount(uint64_t bytes);
// The terminal bar: "packing [#####.....]  50%  512.0 MiB / 1.0 GiB  12/24 files  85.3 MiB/s  0:06 left".
std::string FormatProgressBar(const ProgressSnapshot& s);
// The plain line: "packing: 50%, 512.0 MiB of 1.0 GiB, 12 of 24 files, 85.3 MiB/s, 0:06 left".
std::string FormatProgressLine(const ProgressSnapshot& s);

class BuildProgress
{
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  BuildProgress(std::ostream& err, ProgressStyle style, Clock clock = std::chrono::steady_clock::now);
  ~BuildProgress() { EndStage(); }

  // Ends the stage before, if any, and starts counting `stage`.
  void BeginStage(const std::string& stage, uint64_t bytesTotal, uint64_t filesTotal);
  // Bytes read or written, and files finished, since the last call.
  void Advance(uint64_t bytes, uint64_t files);
  // Draws the final state (the bar ends its line; a plain line only if one was shown).
  void EndStage();

private:
  void Draw(bool final);

  std::ostream& m_err;
  ProgressStyle m_style;
  Clock m_clock;
  ProgressSnapshot m_state;
  bool m_active = false;
  bool m_shown = false;
  std::chrono::steady_clock::time_point m_start, m_lastDraw;
};

// The style for standard error: Off when quiet, a bar on a terminal, lines otherwise.
ProgressStyle ProgressStyleForStderr(bool quiet);
