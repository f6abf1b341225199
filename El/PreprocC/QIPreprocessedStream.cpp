/*
 * Runs the preprocessor into a memory stream and reads from that result, sharing its buffer when
 * there is output. A failure installs an error buffer and sets the error code.
 */
#include "QIPreprocessedStream.h"

#include "QOStream.h"

bool QIPreprocessedStream::open(const char* fileName, const PreprocOptions& options)
{
  QOStrStream text;
  int error = PreprocOK;
  if (!GPreprocessorFunctions->Preprocess(text, fileName, options, &error))
  {
    open(Ref<IFileBuffer>(new FileBufferError));
    SetError(error == PreprocCannotOpen ? LSFileNotFound : LSStructure);
    return false;
  }
  const size_t size = text.pcount();
  if (size == 0) open(Ref<IFileBuffer>(new FileBufferFromMemory("", 0)));
  else open(Ref<IFileBuffer>(new FileBufferMemory(text.GetBuffer(), size)));
  return true;
}
