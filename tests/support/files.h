#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vornel::test {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vornel::test
