// The accessor defines the program assembly puts before an effect's body.
#include "effect/param_accessors.h"

namespace fx {

// Checks the whole table before building any text, so on failure *defines keeps its old content.
// Either output pointer may be null; an empty table succeeds with an empty string.
bool paramAccessorDefines(const std::vector<const char*>& names, int slots, std::string* defines,
                          std::string* problem) {
  const int count = static_cast<int>(names.size());
  const int bad =
      firstBadAccessor(count, [&](int i) { return names[static_cast<std::size_t>(i)]; });
  if (bad >= 0) {
    const char* name = names[static_cast<std::size_t>(bad)];
    const Accessor a = accessorOf(name);
    std::string why = "parameter '" + std::string(name ? name : "(null)") + "'";
    if (!a.usable) {
      why += " gives no shader accessor (it needs a letter or digit, ASCII only, at most " +
             std::to_string(kAccessorMaxLength - 1) + " of them)";
    } else {
      // A usable accessor is reported only because an earlier row has the same one, so this loop
      // finds its match: "x-pos" and "X Pos" both give pXPos. Rows before bad passed the check, so
      // their names are not null.
      for (int j = 0; j < bad; ++j) {
        if (!sameAccessor(a, accessorOf(names[static_cast<std::size_t>(j)]))) continue;
        why += " and '" + std::string(names[static_cast<std::size_t>(j)]) + "' both give " +
               std::string(a.text, a.length);
        break;
      }
    }
    if (problem) *problem = why;
    return false;
  }
  std::string text;
  // With "Cycles", "Edge Soft" and slots 1, only "#define pCycles uP[0]" is written.
  for (int i = 0; i < count && i < slots; ++i) {
    const Accessor a = accessorOf(names[static_cast<std::size_t>(i)]);
    text += "#define ";
    text.append(a.text, a.length);
    text += " uP[" + std::to_string(i) + "]\n";
  }
  if (defines) *defines = std::move(text);
  return true;
}

}  // namespace fx
