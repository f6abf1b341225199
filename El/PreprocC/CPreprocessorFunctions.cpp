/*
 * Each call runs a fresh FilePreprocessor: defines, marker switch and limits go in first, then the
 * run fills a string that is copied to the stream even after a failure. Macros defined while
 * reading one file therefore don't carry over to the next call. Callers reach this through a
 * global pointer that starts out at a shared object reading from the disk.
 */
#include "CPreprocessorFunctions.h"

#include "AppFrame.h"
#include "FilePreprocessor.h"
#include "QOStream.h"

CPreprocessorFunctions::CPreprocessorFunctions(PreprocFileSystem* files)
  : _files(files ? files : &DiskPreprocFileSystem())
{
}

bool CPreprocessorFunctions::Preprocess(QOStream& out, const char* fileName, const PreprocOptions& options, int* error)
{
  const std::string name(fileName ? fileName : "");
  FilePreprocessor preprocessor(*_files);
  for (const PreprocOptions::Define& define : options.defines) preprocessor.Define(define.name, define.body);
  preprocessor.SetLineMarkers(options.lineMarkers);
  preprocessor.SetLimits(options.limits);

  std::string text;
  const bool ok = preprocessor.Process(name, text);
  if (!ok)
  {
    if (preprocessor.ErrorHasSource())
    {
      LogF("Preprocessor failed on file %s - error %d (source %s, line %d).", name.c_str(), preprocessor.GetError(),
           preprocessor.GetErrorSource().c_str(), preprocessor.GetErrorLine());
    }
    else
    {
      LogF("Preprocessor failed on file %s - error %d.", name.c_str(), preprocessor.GetError());
    }
  }
  out.write(text.data(), text.size());
  // Can be 8 to 10 although the result is true, since a dropped macro call doesn't end the run.
  if (error) *error = preprocessor.GetError();
  return ok;
}

CPreprocessorFunctions* DefaultPreprocessorFunctions()
{
  // Built on the first call, so the global below gets a finished object during static
  // initialisation.
  static CPreprocessorFunctions functions;
  return &functions;
}

CPreprocessorFunctions* GPreprocessorFunctions = DefaultPreprocessorFunctions();
