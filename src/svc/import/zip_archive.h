// A zip archive held in memory (the xlsx, xlsb and ods containers), read
// through libzip with the unpacked-size limit of the import. One object per
// reader call; not shared between threads.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace tillane::import_cells {

class ZipArchive {
 public:
  // Throws OpenError when the bytes are not a zip archive, and Invalid when
  // its parts unpack to more than kMaxWorkbookBytes.
  explicit ZipArchive(std::string_view bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool has(const std::string& name) const;
  // The part's unpacked bytes; none when the archive holds no such part.
  // Throws OpenError when the part is damaged.
  std::optional<std::string> read(const std::string& name) const;

 private:
  zip* zip_ = nullptr;
};

// One relationship of a package part: its type and its resolved target part.
struct PackageRel {
  std::string type, target;
};
// The relationships of `part` by id (from its "_rels/NAME.rels" part, read as
// a stream of XML events); none when it has none. Throws OpenError when the
// relationships part is not XML.
std::map<std::string, PackageRel> read_package_rels(const ZipArchive& zip, const std::string& part);
// The target of the first relationship whose type ends with `suffix`, or `fallback`.
std::string rel_target_of_type(const std::map<std::string, PackageRel>& rels, std::string_view suffix,
                               std::string fallback);

// Resolves a relationship target against the folder of the part that names it:
// ("xl/workbook.xml", "worksheets/sheet1.xml") → "xl/worksheets/sheet1.xml".
std::string resolve_part(std::string_view from_part, std::string_view target);

}  // namespace tillane::import_cells
