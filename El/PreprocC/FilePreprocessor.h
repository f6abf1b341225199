// The preprocessor reading real files: include names are resolved against the folder of the file
// that includes them and opened through a PreprocFileSystem.
#pragma once

#include "Preproc.h"
#include "PreprocFileSystem.h"

class FilePreprocessor : public Preproc
{
public:
  explicit FilePreprocessor(PreprocFileSystem& files) : _files(files) {}

protected:
  // Logs "Include file <path> not found." when the resolved name does not exist.
  std::unique_ptr<QIStream> OpenFile(const std::string& name, std::string& path) override;

private:
  PreprocFileSystem& _files;
};
