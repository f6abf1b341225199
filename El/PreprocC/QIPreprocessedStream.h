// An input stream over the preprocessor's output for a file.
#pragma once

#include "CPreprocessorFunctions.h"
#include "QIStream.h"

class QIPreprocessedStream : public QIStreamDataSource
{
public:
  QIPreprocessedStream() = default;
  explicit QIPreprocessedStream(const char* fileName, const PreprocOptions& options = PreprocOptions())
  {
    open(fileName, options);
  }

  using QIStreamDataSource::open;
  // Preprocesses the file through GPreprocessorFunctions and reads the result. When that fails
  // the stream is failed (LSFileNotFound when a file could not be opened, LSStructure otherwise)
  // and delivers nothing. Answers success.
  bool open(const char* fileName, const PreprocOptions& options = PreprocOptions());
};
