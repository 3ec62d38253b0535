#ifndef PLATFORM_WINSTUB_REGISTRY_HIVE_H_
#define PLATFORM_WINSTUB_REGISTRY_HIVE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace winstub {

// One registry root (HKCU or HKLM) in memory: a tree of keys with typed values, names kept as
// written and compared without ASCII case, as on Windows. Its text form is what the store
// keeps in the root's file:
//   sorvetil-registry 1
//   K <key path>                       a key; components joined by '\'; the root is "K "
//   V <value name> <type> <hex data>   a value of the key above; the default value is "@"
// Names are UTF-8 with spaces, control bytes, '%', '@' and non-ASCII bytes as %XX.
class RegistryHive {
 public:
  struct Value {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
  };
  struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name
    std::map<std::string, Value> values;                  // by folded name
  };
  using Path = std::vector<std::string>;

  RegistryHive();

  // Empty text is an empty hive; false for text that is not a hive.
  bool Parse(const std::string& text);
  std::string Serialize() const;

  Key* Find(const Path& path);
  // Creates the missing keys on the way; `*created` tells whether the last one was new.
  Key* Create(const Path& path, bool* created);
  // Removes the key at `path` (not the root) with everything below it.
  bool Remove(const Path& path);

  static Path SplitPath(const std::string& utf8_path);
  static std::string Fold(const std::string& name);

 private:
  void SerializeKey(const Key& key, const std::string& path, std::string* out) const;

  Key root_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_REGISTRY_HIVE_H_
