// Exports from the PE file's export directory, read as bytes: every offset
// is checked against the file, which may be anything.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/platform/files.h"
#include "host/platform/module_exports.h"

namespace fxhost {

namespace {

// Lists the names in a PE file's export directory from a copy of the file in memory. moduleExports
// checks the headers, has Image read the section table, then follows relative virtual addresses
// from the export directory to the name table and on to each name. Image turns such addresses into
// file offsets and refuses reads past the end; until readSections has run, offsetOf and text find
// nothing. Names go straight into the caller's set, so those found before a broken entry stay
// there.
class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  template <typename T>
  bool read(std::uint64_t offset, T* value) const {
    // The offset is compared first so that the subtraction cannot wrap: in a 100-byte file, a
    // 4-byte read at 98 has 2 bytes left and fails.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    // Copied because the offset need not be aligned for T.
    std::memcpy(value, bytes_.data() + offset, sizeof(T));
    return true;
  }
  // The file offset of a relative virtual address, through the section table.
  bool offsetOf(std::uint32_t rva, std::uint64_t* offset) const {
    for (const Section& s : sections_)
      if (rva >= s.address && rva - s.address < std::max(s.size, s.rawSize)) {
        // A section's tail beyond its raw data exists only in memory and has no file offset. With
        // address 0x1000, rawSize 0x200 and rawOffset 0x400, 0x1010 maps to 0x410, while 0x1200 is
        // refused.
        if (rva - s.address >= s.rawSize) return false;
        *offset = std::uint64_t{s.rawOffset} + (rva - s.address);
        return true;
      }
    return false;
  }
  bool text(std::uint32_t rva, std::string* out) const {
    std::uint64_t offset = 0;
    if (!offsetOf(rva, &offset)) return false;
    out->clear();
    for (; offset < bytes_.size() && bytes_[offset] && out->size() < 4096; ++offset)
      out->push_back(static_cast<char>(bytes_[offset]));
    // False when the file ends before the name does. At most 4096 bytes of a name are kept.
    return offset < bytes_.size();
  }
  bool readSections(std::uint64_t at, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      Section s;
      const std::uint64_t header = at + i * 40ull;
      if (!read(header + 8, &s.size) || !read(header + 12, &s.address) ||
          !read(header + 16, &s.rawSize) || !read(header + 20, &s.rawOffset))
        return false;
      sections_.push_back(s);
    }
    return true;
  }

 private:
  struct Section {
    std::uint32_t size = 0, address = 0, rawSize = 0, rawOffset = 0;
  };
  std::vector<unsigned char> bytes_;
  std::vector<Section> sections_;
};

}  // namespace

bool moduleExports(const std::string& path, std::set<std::string>* names, std::string* error) {
  std::vector<unsigned char> bytes;
  if (std::FILE* file = host::openFile(path, "rb")) {
    unsigned char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  } else {
    *error = "cannot read '" + path + "'";
    return false;
  }
  Image image(std::move(bytes));
  const auto broken = [&](const char* what) {
    *error = "'" + path + "' is not a PE module: " + what;
    return false;
  };
  std::uint16_t magic = 0, sectionCount = 0, optionalSize = 0, optionalMagic = 0;
  std::uint32_t header = 0, signature = 0;
  if (!image.read(0, &magic) || magic != 0x5A4D || !image.read(0x3C, &header))
    return broken("no MZ header");
  if (!image.read(header, &signature) || signature != 0x00004550) return broken("no PE header");
  if (!image.read(header + 6, &sectionCount) || !image.read(header + 20, &optionalSize) ||
      !image.read(header + 24, &optionalMagic))
    return broken("a short header");
  const std::uint64_t optional = header + 24ull;
  // The data directories follow the optional header's fixed part, which is
  // longer for 64-bit images; the export directory is the first.
  const std::uint64_t directories = optional + (optionalMagic == 0x20B ? 112 : 96);
  std::uint32_t exportRva = 0, exportSize = 0;
  if (!image.read(directories, &exportRva) || !image.read(directories + 4, &exportSize))
    return broken("no data directories");
  // The section table starts where the optional header ends, by the size the file itself gives. It
  // is needed before the first offsetOf below.
  if (!image.readSections(optional + optionalSize, sectionCount))
    return broken("a short section table");
  if (exportRva == 0) return true;  // exports nothing
  std::uint64_t table = 0;
  std::uint32_t nameCount = 0, namesRva = 0;
  if (!image.offsetOf(exportRva, &table) || !image.read(table + 24, &nameCount) ||
      !image.read(table + 32, &namesRva))
    return broken("an export directory outside the file");
  std::uint64_t nameTable = 0;
  // With no names the table's address is not looked up, as a module exporting by ordinal alone may
  // leave it 0.
  if (nameCount > 0 && !image.offsetOf(namesRva, &nameTable))
    return broken("an export name table outside the file");
  // The cap bounds the loop whatever count the file states; names past the first 65536 are not
  // read.
  for (std::uint32_t i = 0; i < nameCount && i < 65536; ++i) {
    std::uint32_t nameRva = 0;
    std::string name;
    if (!image.read(nameTable + 4ull * i, &nameRva) || !image.text(nameRva, &name))
      return broken("an export name outside the file");
    names->insert(name);
  }
  return true;
}

}  // namespace fxhost
