/*
 * Keeps the data module's path, but answers every resource lookup with false and empty bytes.
 */
#include "data_module.h"

namespace {
std::wstring g_dataModulePath;
}

void SetDataModulePath(const std::wstring& path) { g_dataModulePath = path; }
const std::wstring& DataModulePath() { return g_dataModulePath; }

bool ReadDataResource(const std::wstring&, std::string& bytes) {
  bytes.clear();
  return false;
}
