#include "svc/import/zip_archive.h"

#include <zip.h>

#include <vector>

#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/xml_stream.h"

namespace tillane::import_cells {

ZipArchive::ZipArchive(std::string_view bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw OpenError(why);
  }
  zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!zip_) {
    zip_source_free(src);
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw OpenError(why);
  }
  zip_error_fini(&err);
  uint64_t total = 0;
  zip_int64_t n = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    total += st.size;
    if (total > kMaxWorkbookBytes) {
      zip_discard(zip_);
      zip_ = nullptr;
      fail_invalid("This workbook unpacks to more than 200 MB, which is more than Tillane can import.");
    }
  }
}

ZipArchive::~ZipArchive() {
  if (zip_) zip_discard(zip_);
}

bool ZipArchive::has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

std::optional<std::string> ZipArchive::read(const std::string& name) const {
  zip_int64_t idx = zip_name_locate(zip_, name.c_str(), 0);
  if (idx < 0) return std::nullopt;
  zip_stat_t st;
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(idx), 0, &st) != 0) throw OpenError("damaged part " + name);
  zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(idx), 0);
  if (!f) throw OpenError(std::string(zip_strerror(zip_)));
  // The declared size was counted against the limit; never read past it.
  uint64_t limit = (st.valid & ZIP_STAT_SIZE) ? st.size : kMaxWorkbookBytes;
  std::string out;
  out.resize(static_cast<size_t>(limit));
  uint64_t got = 0;
  while (got < limit) {
    zip_int64_t r = zip_fread(f, out.data() + got, limit - got);
    if (r < 0) {
      std::string why = zip_file_strerror(f);
      zip_fclose(f);
      throw OpenError(name + ": " + why);
    }
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  zip_fclose(f);
  out.resize(static_cast<size_t>(got));
  return out;
}

std::map<std::string, PackageRel> read_package_rels(const ZipArchive& zip, const std::string& part) {
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  struct Handler {
    const std::string& part;
    std::map<std::string, PackageRel> out;
    bool done() const { return false; }
    void start(std::string_view n, const XML_Char** atts) {
      if (xml_local(n) == "Relationship")
        out[xml_attr_local(atts, "Id")] =
            PackageRel{xml_attr_local(atts, "Type"), resolve_part(part, xml_attr_local(atts, "Target"))};
    }
    void end(std::string_view) {}
    void chars(std::string_view) {}
  } h{part, {}};
  auto text = zip.read(dir + "_rels/" + name + ".rels");
  if (!text) return {};
  std::string why;
  if (!parse_xml_stream(*text, h, why)) throw OpenError(name + ".rels is not valid XML (" + why + ")");
  return std::move(h.out);
}

std::string rel_target_of_type(const std::map<std::string, PackageRel>& rels, std::string_view suffix,
                               std::string fallback) {
  for (const auto& [id, r] : rels)
    if (r.type.ends_with(suffix)) return r.target;
  return fallback;
}

std::string resolve_part(std::string_view from_part, std::string_view target) {
  if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
  std::vector<std::string> parts;
  size_t slash = from_part.rfind('/');
  std::string path = slash == std::string_view::npos ? std::string() : std::string(from_part.substr(0, slash + 1));
  path += target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

}  // namespace tillane::import_cells
