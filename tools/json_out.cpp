// JSON text for the protocol inspector.
#include "tools/json_out.h"

#include "platform/cp1251.h"
#include "platform/numbers.h"

namespace zirna {

// Turns Windows-1251 texts, numbers and ready-made JSON into JSON text by plain string building.
// Strings are converted to UTF-8 first and escaped afterwards, so multi-byte characters pass
// through unchanged. JsonObject stores each value as finished JSON: its typed adders all end in
// raw, and str only joins the members and escapes their keys.
std::string jsonString(std::string_view cp1251) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : cp1251ToUtf8(cp1251)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string jsonChar(char c) {
  return c == 0 ? std::string("\"\"") : jsonString(std::string_view(&c, 1));
}

// The json argument goes in unchecked, so it must already be valid JSON. A repeated key is kept
// twice, not replaced.
JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
  m_members.emplace_back(std::string(key), std::string(json));
  return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view cp1251) {
  return raw(key, jsonString(cp1251));
}

JsonObject& JsonObject::number(std::string_view key, std::int64_t value) {
  return raw(key, toDecimal(value));
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) {
  return raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::null(std::string_view key) { return raw(key, "null"); }

std::string JsonObject::str() const {
  std::string out = "{";
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    if (i > 0) out += ", ";
    out += jsonString(m_members[i].first);
    out += ": ";
    out += m_members[i].second;
  }
  out += '}';
  return out;
}

// Elements must already be JSON; an empty vector gives [].
std::string jsonArray(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    out += elements[i];
  }
  out += ']';
  return out;
}

}  // namespace zirna
