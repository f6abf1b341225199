// One named string table: a priority and the entries, keyed without regard to ASCII case.
#pragma once

#include "CaseInsensitive.h"

#include <string>
#include <unordered_map>

class StringTable
{
public:
  StringTable(std::string name, float priority) : _name(std::move(name)), _priority(priority) {}

  const std::string& GetName() const { return _name; }
  float GetPriority() const { return _priority; }
  size_t Size() const { return _entries.size(); }
  void Clear() { _entries.clear(); }

  // Adds an entry. A key already present keeps its first value: logs "Item <key> listed twice"
  // and answers false.
  bool Add(const std::string& key, const std::string& value);
  // The value of key, or nullptr.
  const std::string* Find(const std::string& key) const;

private:
  std::string _name;
  float _priority;
  std::unordered_map<std::string, std::string, CaseInsensitiveHash, CaseInsensitiveEqual> _entries;
};
