/*
 * Keeps a table's entries in a hash map whose lookups ignore ASCII case.
 */
#include "StringTable.h"

#include "AppFrame.h"

bool StringTable::Add(const std::string& key, const std::string& value)
{
  // emplace never overwrites, so the first value stays.
  if (!_entries.emplace(key, value).second)
  {
    LogF("Item %s listed twice", key.c_str());
    return false;
  }
  return true;
}

const std::string* StringTable::Find(const std::string& key) const
{
  auto it = _entries.find(key);
  return it == _entries.end() ? nullptr : &it->second;
}
