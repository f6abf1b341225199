#pragma once
// The LZ benchmark corpus: 4 MiB of each kind of data a game's banks hold.
//   words    words from a small vocabulary between stretches of 6-bit binary (as the
//            install engine's benchmark uses)
//   text     this project's own source files, concatenated
//   tables   records of small integers with a regular stride
//   noise    random bytes (already compressed data: the encoder must give up cheaply)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class LzCorpusKind
{
  Words,
  Text,
  Tables,
  Noise
};

const size_t kLzCorpusSize = 4u << 20;

const char* LzCorpusName(LzCorpusKind kind);
std::vector<uint8_t> LzCorpus(LzCorpusKind kind, size_t size = kLzCorpusSize);
