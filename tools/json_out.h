// A small JSON writer for the protocol inspector: Windows-1251 texts become UTF-8 strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// A JSON string literal of a Windows-1251 text; bytes below 32 become escapes.
std::string jsonString(std::string_view cp1251);

// A JSON string of one character; the byte 0 gives the empty string.
std::string jsonChar(char c);

// Builds one JSON object, members in the order they are added.
class JsonObject final {
 public:
  JsonObject& raw(std::string_view key, std::string_view json);
  JsonObject& text(std::string_view key, std::string_view cp1251);
  JsonObject& number(std::string_view key, std::int64_t value);
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& null(std::string_view key);
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> m_members;
};

std::string jsonArray(const std::vector<std::string>& elements);

}  // namespace zirna
