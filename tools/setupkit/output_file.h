#pragma once
// A file written under a temporary name beside its final one and renamed over it only
// when Commit() succeeds; dropped otherwise. Keeps failed runs from leaving
// half-written output.
#include <fstream>
#include <string>

class OutputFile
{
public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file; false with a reason when it cannot.
  bool Open(std::string& error);
  std::ofstream& Stream() { return m_stream; }
  // Closes and renames onto the final name; false with a reason (the temporary file is
  // removed).
  bool Commit(std::string& error);
  const std::string& Path() const { return m_path; }

private:
  void Discard();

  std::string m_path;
  std::string m_temporary;
  std::ofstream m_stream;
  bool m_committed = false;
};
