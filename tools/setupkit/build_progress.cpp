/*
 * Counts the bytes and files of one stage at a time and prints where it stands, as a bar redrawn
 * in place or as separate lines. BeginStage resets the counts and the clock, Advance adds to them
 * and draws only when the style's interval has passed, and EndStage prints the final state. The
 * formatting functions work from a snapshot alone, so they need neither a stream nor a clock.
 */
#include "build_progress.h"

#include <algorithm>
#include <cstdio>

#include "stderr_terminal.h"

namespace {

// The bar is redrawn at most this often; plain lines come this far apart.
const std::chrono::milliseconds kBarInterval(200);
const std::chrono::seconds kLineInterval(5);
const int kBarWidth = 24;

std::string Fixed1(double v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Rounds to the nearest second: 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string Duration(double seconds)
{
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

// Bytes decide the percentage; files stand in when the stage has no bytes, and a stage with
// neither is complete. Division rounds down, so 999 of 1000 bytes is 99.
int Percent(const ProgressSnapshot& s)
{
  if (s.bytesTotal == 0)
    return s.filesTotal == 0 ? 100 : static_cast<int>(100 * s.filesDone / s.filesTotal);
  return static_cast<int>(std::min<uint64_t>(100, 100 * s.bytesDone / s.bytesTotal));
}

// Rate and time left, once there is something to go by.
std::string RateAndTimeLeft(const ProgressSnapshot& s, const char* separator)
{
  if (s.seconds < 0.5 || s.bytesDone == 0)
    return "";
  // The average since the stage began: 100 of 300 MiB in 4 seconds is 25 MiB/s, which leaves 200 /
  // 25 = 8 seconds, shown as "0:08 left". The test above rules out dividing by zero.
  const double rate = double(s.bytesDone) / s.seconds;
  std::string text = separator + FormatByteCount(static_cast<uint64_t>(rate)) + "/s";
  // Also keeps the unsigned subtraction from wrapping when more was counted than announced.
  if (s.bytesDone < s.bytesTotal)
    text += separator + Duration(double(s.bytesTotal - s.bytesDone) / rate) + " left";
  return text;
}

}  // namespace

std::string FormatByteCount(uint64_t bytes)
{
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024)
    return std::to_string(bytes) + " bytes";
  double v = double(bytes) / 1024;
  int unit = 0;
  // Stops at the last unit, so 2048 TiB is shown as "2048.0 TiB".
  while (v >= 1024 && unit < 3)
  {
    v /= 1024;
    ++unit;
  }
  return Fixed1(v) + " " + units[unit];
}

std::string FormatProgressBar(const ProgressSnapshot& s)
{
  const int percent = Percent(s);
  // 50% fills 12 of the 24 places and 99% fills 23; only 100% fills the bar. Percent must not
  // exceed 100, or the count of dots would turn negative.
  const int filled = percent * kBarWidth / 100;
  char head[16];
  std::snprintf(head, sizeof head, "%3d%%", percent);
  return s.stage + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " + head + "  " +
         FormatByteCount(s.bytesDone) + " / " + FormatByteCount(s.bytesTotal) + "  " + std::to_string(s.filesDone) +
         "/" + std::to_string(s.filesTotal) + " files" + RateAndTimeLeft(s, "  ");
}

std::string FormatProgressLine(const ProgressSnapshot& s)
{
  return s.stage + ": " + std::to_string(Percent(s)) + "%, " + FormatByteCount(s.bytesDone) + " of " +
         FormatByteCount(s.bytesTotal) + ", " + std::to_string(s.filesDone) + " of " + std::to_string(s.filesTotal) +
         " files" + RateAndTimeLeft(s, ", ");
}

BuildProgress::BuildProgress(std::ostream& err, ProgressStyle style, Clock clock)
    : m_err(err), m_style(style), m_clock(std::move(clock))
{
}

void BuildProgress::BeginStage(const std::string& stage, uint64_t bytesTotal, uint64_t filesTotal)
{
  // Must come before the reset, since it draws the old stage's final counts.
  EndStage();
  m_state = ProgressSnapshot();
  m_state.stage = stage;
  m_state.bytesTotal = bytesTotal;
  m_state.filesTotal = filesTotal;
  m_active = true;
  m_shown = false;
  m_start = m_lastDraw = m_clock();
  if (m_style == ProgressStyle::Bar)
    Draw(false);
}

void BuildProgress::Advance(uint64_t bytes, uint64_t files)
{
  if (!m_active)
    return;
  // Counted even when nothing is drawn, so the next drawing is up to date.
  m_state.bytesDone += bytes;
  m_state.filesDone += files;
  const auto now = m_clock();
  if (now - m_lastDraw >= (m_style == ProgressStyle::Bar ? std::chrono::steady_clock::duration(kBarInterval)
                                                          : std::chrono::steady_clock::duration(kLineInterval)))
    Draw(false);
}

void BuildProgress::EndStage()
{
  if (!m_active)
    return;
  if (m_style == ProgressStyle::Bar || m_shown)
    Draw(true);
  // Makes a repeated call, such as the destructor's, do nothing.
  m_active = false;
}

void BuildProgress::Draw(bool final)
{
  if (m_style == ProgressStyle::Off)
    return;
  // Restarts the interval that Advance measures.
  m_lastDraw = m_clock();
  m_state.seconds = std::chrono::duration<double>(m_lastDraw - m_start).count();
  if (m_style == ProgressStyle::Bar)
  {
    // Blanks after the text wipe what a longer line before left behind.
    m_err << "\rsetupkit build: " << FormatProgressBar(m_state) << "      " << (final ? "\n" : "") << std::flush;
  }
  else
  {
    m_err << "setupkit build: " << FormatProgressLine(m_state) << (final ? " (done)" : "") << "\n" << std::flush;
  }
  m_shown = true;
}

ProgressStyle ProgressStyleForStderr(bool quiet)
{
  if (quiet)
    return ProgressStyle::Off;
  return StderrIsTerminal() ? ProgressStyle::Bar : ProgressStyle::Lines;
}
