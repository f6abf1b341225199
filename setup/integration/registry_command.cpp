/*
 * Turns ParseRegistryEntry's flag and output parameter into an optional, dropping partly filled
 * commands.
 */
#include "registry_data.h"

#include "script_reader.h"

std::optional<RegistryCommand> ParseRegistryCommand(const std::wstring& text) {
  RegistryCommand command;
  if (!ParseRegistryEntry(text, command)) return std::nullopt;
  return command;
}
