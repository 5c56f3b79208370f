// Named shader accessors for an effect's parameter rows: the program assembly
// gives every row a `#define` from its name, so a body reads `pCycles`
// instead of `uP[3]` and a reordered table cannot silently change what a
// body reads.
//
// The rule: the name is split into words at every character that is not an
// ASCII letter or digit (blanks, '-', '_', '%', ...), which is dropped; each
// word's first letter is upper-cased, the rest kept; the words are joined and
// prefixed with 'p'. "Cycles" -> pCycles, "Edge Soft" -> pEdgeSoft,
// "x-pos" -> pXPos, "3D Depth" -> p3DDepth. A name is unusable when it is
// missing, has no letter or digit, holds a byte outside ASCII (dropping it
// would change the meaning silently), or makes an accessor longer than
// kAccessorMaxLength. Two rows whose accessors are equal clash. Both are
// refused when the descriptor is compiled (paramCountOf in
// shell/effect_descriptor.h) and again when the program is built.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fx {

inline constexpr std::size_t kAccessorMaxLength = 48;

struct Accessor {
  char text[kAccessorMaxLength + 1] = {};
  std::size_t length = 0;
  bool usable = false;
};

constexpr bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The accessor of one row name by the rule above.
constexpr Accessor accessorOf(const char* rowName) {
  Accessor a;
  if (!rowName) return a;
  a.text[a.length++] = 'p';
  bool wordStart = true;
  for (const char* c = rowName; *c; ++c) {
    if (static_cast<unsigned char>(*c) >= 0x80) return Accessor{};
    if (!isAsciiAlnum(*c)) {
      wordStart = true;
      continue;
    }
    if (a.length == kAccessorMaxLength) return Accessor{};
    const bool lower = *c >= 'a' && *c <= 'z';
    a.text[a.length++] = wordStart && lower ? static_cast<char>(*c - 'a' + 'A') : *c;
    wordStart = false;
  }
  a.usable = a.length > 1;
  return a;
}

constexpr bool sameAccessor(const Accessor& a, const Accessor& b) {
  if (a.length != b.length) return false;
  for (std::size_t i = 0; i < a.length; ++i)
    if (a.text[i] != b.text[i]) return false;
  return true;
}

// The first row (by index) whose name is unusable or whose accessor repeats
// an earlier row's; -1 when every row is fine. nameAt(i) gives row i's name.
template <typename NameAt>
constexpr int firstBadAccessor(int count, NameAt nameAt) {
  for (int i = 0; i < count; ++i) {
    const Accessor a = accessorOf(nameAt(i));
    if (!a.usable) return i;
    for (int j = 0; j < i; ++j)
      if (sameAccessor(a, accessorOf(nameAt(j)))) return i;
  }
  return -1;
}

// "#define pName uP[i]\n" for each of the first `slots` rows (uP's size);
// rows past it have no value in uP and get no accessor, but their names are
// checked all the same. False, with a one-line reason in *problem, when a
// name is unusable or two clash.
bool paramAccessorDefines(const std::vector<const char*>& names, int slots, std::string* defines,
                          std::string* problem);

}  // namespace fx
