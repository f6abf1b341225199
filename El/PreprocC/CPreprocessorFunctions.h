// The preprocessor's entry point: one replaceable object (GPreprocessorFunctions) that the
// string-table engine and QIPreprocessedStream call.
#pragma once

#include "Preproc.h"
#include "PreprocFileSystem.h"

#include <string>
#include <vector>

class QOStream;

struct PreprocOptions
{
  struct Define
  {
    std::string name;
    std::string body;
  };
  std::vector<Define> defines; // macros without parameters, defined before the run
  bool lineMarkers = false;    // '#line N "path"' on entering and leaving every file
  PreprocLimits limits;
};

class CPreprocessorFunctions
{
public:
  // Files come from `files` (the disk through the file server when nullptr). The object must
  // outlive every call.
  explicit CPreprocessorFunctions(PreprocFileSystem* files = nullptr);
  virtual ~CPreprocessorFunctions() = default;

  // Preprocesses the file `fileName` into `out`. On failure logs "Preprocessor failed on file
  // <name> - error <code> (source <file being read>, line <n>)." (or the short form without the
  // source when no file was open any more) and answers false; out then holds the text produced up
  // to the failure, which callers discard. `error` receives the run's error code when given.
  virtual bool Preprocess(QOStream& out, const char* fileName, const PreprocOptions& options = PreprocOptions(),
                          int* error = nullptr);

  PreprocFileSystem& Files() const { return *_files; }

private:
  PreprocFileSystem* _files;
};

// The entry point in use; never null. Points at an object reading from the disk unless replaced.
extern CPreprocessorFunctions* GPreprocessorFunctions;
CPreprocessorFunctions* DefaultPreprocessorFunctions();

// Installs an entry point for the life of the object and puts the previous one back afterwards.
class ScopedPreprocessorFunctions
{
public:
  explicit ScopedPreprocessorFunctions(CPreprocessorFunctions* functions) : _previous(GPreprocessorFunctions)
  {
    GPreprocessorFunctions = functions;
  }
  ~ScopedPreprocessorFunctions() { GPreprocessorFunctions = _previous; }
  ScopedPreprocessorFunctions(const ScopedPreprocessorFunctions&) = delete;
  ScopedPreprocessorFunctions& operator=(const ScopedPreprocessorFunctions&) = delete;

private:
  CPreprocessorFunctions* _previous;
};
