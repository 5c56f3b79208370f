// What both sides of Subprocess share.
#include "host/platform/subprocess.h"

namespace fxhost {

std::string lastLines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The end carries the reason; keep the last few lines.
  std::size_t cut = text.size();
  for (int lines = 0; lines < 6 && cut != std::string::npos && cut > 0; ++lines)
    cut = text.rfind('\n', cut - 1);
  if (cut != std::string::npos && cut > 0) text = text.substr(cut + 1);
  return text;
}

}  // namespace fxhost
