/*
 * Turns hive text into a tree of keys and back, and looks up, adds and removes keys in that tree.
 * Parse rebuilds the tree line by line through SplitPath, Unescape and Create, while Serialize
 * walks it from the root and writes each key ahead of its values and subkeys. The maps are indexed
 * by folded names, while the names as written stay in the entries and are what gets saved.
 * Escaping keeps spaces and line breaks out of names, which lets Parse split on them.
 */
#include "platform/winstub/registry_hive.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/winstub/object_name.h"

namespace winstub {
namespace {

// Parse compares the whole first line with this, so changing it makes existing files unreadable.
constexpr char kHeader[] = "sorvetil-registry 1";

// Works on bytes, so a UTF-8 character becomes several escapes. "100%" turns into "100%25", and a
// value really named "@" into "%40", which keeps it apart from the bare "@" of the default value.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%' || c == '@') {
      // Room for '%', two hex digits and the NUL.
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", b);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Reverses Escape and fails on a '%' without two hex digits after it; `out` may then hold a
// partial result.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: in "%20" the last index is 2 and the size 3, so it
    // passes, while "%2" fails.
    if (i + 2 >= text.size())
      return false;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string ToHex(const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Two digits make a byte, so an odd length is refused; empty text is a value without data.
bool FromHex(const std::string& text, std::vector<std::uint8_t>* out) {
  if (text.size() % 2 != 0)
    return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Empty parts are kept, since a value without data ends its line in a space: "@ 1 " gives "@", "1"
// and "", the three parts that Parse demands.
std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = line.find(' ', start);
    parts.push_back(
        line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos)
      return parts;
    start = space + 1;
  }
}

}  // namespace

RegistryHive::RegistryHive() = default;

std::string RegistryHive::Fold(const std::string& name) {
  return FoldAsciiCase(name);
}

// Empty components are dropped, so leading, trailing and doubled backslashes do not matter, and an
// empty path means the root.
RegistryHive::Path RegistryHive::SplitPath(const std::string& utf8_path) {
  Path path;
  std::string part;
  for (char c : utf8_path) {
    if (c == '\\') {
      if (!part.empty())
        path.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty())
    path.push_back(part);
  return path;
}

// The pointer goes into the tree and dies with the key, on Remove or the next Parse.
RegistryHive::Key* RegistryHive::Find(const Path& path) {
  Key* key = &root_;
  for (const std::string& part : path) {
    auto it = key->subkeys.find(Fold(part));
    if (it == key->subkeys.end())
      return nullptr;
    key = it->second.get();
  }
  return key;
}

RegistryHive::Key* RegistryHive::Create(const Path& path, bool* created) {
  *created = false;
  Key* key = &root_;
  for (const std::string& part : path) {
    // A missing entry is inserted as a null pointer and filled at once, so no null subkey stays in
    // the map.
    auto& slot = key->subkeys[Fold(part)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = part;
      *created = true;
    } else {
      *created = false;
    }
    key = slot.get();
  }
  return key;
}

// Erasing the map entry frees the whole subtree, as each key owns its subkeys.
bool RegistryHive::Remove(const Path& path) {
  if (path.empty())
    return false;
  Path parent_path(path.begin(), path.end() - 1);
  Key* parent = Find(parent_path);
  return parent && parent->subkeys.erase(Fold(path.back())) > 0;
}

// Drops the old tree first; after a failure the hive may be partly filled and must not be saved.
bool RegistryHive::Parse(const std::string& text) {
  root_ = Key();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line))
    return true;  // an empty file is an empty hive
  if (line != kHeader)
    return false;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (line.empty())
      continue;
    if (line.compare(0, 2, "K ") == 0) {
      Path path;
      // Splitting comes before unescaping, so the separators are the backslashes of the line
      // itself.
      for (const std::string& escaped : SplitPath(line.substr(2))) {
        std::string part;
        if (!Unescape(escaped, &part))
          return false;
        path.push_back(part);
      }
      bool created = false;
      current = Create(path, &created);
    } else if (line.compare(0, 2, "V ") == 0 && current) {
      const auto parts = SplitSpaces(line.substr(2));
      if (parts.size() != 3)
        return false;
      Value value;
      if (parts[0] != "@" && !Unescape(parts[0], &value.name))
        return false;
      char* end = nullptr;
      // The end pointer catches trailing characters: "1x" stops at 'x' and is refused.
      const unsigned long type = std::strtoul(parts[1].c_str(), &end, 10);
      if (parts[1].empty() || *end != 0 || type > 0xFFFFFFFFul)
        return false;
      value.type = static_cast<std::uint32_t>(type);
      if (!FromHex(parts[2], &value.data))
        return false;
      // A later line with the same folded name replaces the earlier value.
      current->values[Fold(value.name)] = std::move(value);
    } else {
      return false;
    }
  }
  return true;
}

void RegistryHive::SerializeKey(const Key& key, const std::string& path, std::string* out) const {
  *out += "K " + path + "\n";
  for (const auto& [folded, value] : key.values) {
    *out += "V " + (value.name.empty() ? std::string("@") : Escape(value.name)) + " " +
            std::to_string(value.type) + " " + ToHex(value.data) + "\n";
  }
  for (const auto& [folded, subkey] : key.subkeys) {
    // A '\' inside a name cannot be written by the API (it separates components), so it is
    // safe as the separator here; Escape leaves it as is.
    SerializeKey(*subkey, path.empty() ? Escape(subkey->name) : path + "\\" + Escape(subkey->name),
                 out);
  }
}

std::string RegistryHive::Serialize() const {
  std::string out = std::string(kHeader) + "\n";
  SerializeKey(root_, std::string(), &out);
  return out;
}

}  // namespace winstub
