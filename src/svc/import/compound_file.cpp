#include "svc/import/compound_file.h"

#include <cstdint>
#include <vector>

#include "svc/import/sheet_cells.h"

namespace tillane::import_cells {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE, kFreeSect = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kNoStream = 0xFFFFFFFF;

uint32_t u32_at(std::string_view d, size_t at) {
  if (at + 4 > d.size()) return kFreeSect;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(d[at + i])) << (8 * i);
  return v;
}
uint16_t u16_at(std::string_view d, size_t at) {
  if (at + 2 > d.size()) return 0;
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

[[noreturn]] void damaged() { throw OpenError("the workbook's container is damaged"); }

class Compound {
 public:
  explicit Compound(std::string_view d) : d_(d) {
    if (d.size() < 512 || !d.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
      throw OpenError("not an Excel 97-2003 workbook");
    uint16_t shift = u16_at(d, 30);
    if (shift != 9 && shift != 12) damaged();
    sector_ = size_t{1} << shift;
    mini_cutoff_ = u32_at(d, 56);
    sectors_ = d.size() > sector_ ? (d.size() - sector_ + sector_ - 1) / sector_ : 0;
    // The sectors of the allocation table: 109 in the header, the rest in a chain of DIFAT sectors.
    std::vector<uint32_t> fat_sectors;
    for (int i = 0; i < 109; ++i) fat_sectors.push_back(u32_at(d, 76 + 4 * i));
    uint32_t difat = u32_at(d, 68);
    for (size_t hops = 0; difat < sectors_; ++hops) {
      if (hops > sectors_) damaged();
      size_t at = offset(difat);
      for (size_t i = 0; i + 1 < sector_ / 4; ++i) fat_sectors.push_back(u32_at(d, at + 4 * i));
      difat = u32_at(d, at + sector_ - 4);
    }
    for (uint32_t s : fat_sectors) {
      if (s >= sectors_) continue;  // unused entries
      size_t at = offset(s);
      for (size_t i = 0; i < sector_ / 4 && fat_.size() < sectors_; ++i) fat_.push_back(u32_at(d, at + 4 * i));
      if (fat_.size() >= sectors_) break;
    }
  }

  std::string workbook() {
    auto normal = [&](uint32_t s) { return d_.substr(offset(s), sector_); };
    std::string dir = chain(u32_at(d_, 48), fat_, normal, UINT64_MAX);
    if (dir.size() < 128 || static_cast<unsigned char>(dir[66]) != 5) damaged();  // the root comes first
    size_t found = SIZE_MAX;
    for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
      if (dir[at + 66] != 2) continue;  // streams only
      std::string name = ascii_name(dir, at);
      if (name == "workbook") {
        found = at;
        break;
      }
      if (name == "book" && found == SIZE_MAX) found = at;
    }
    if (found == SIZE_MAX) throw OpenError("the file holds no workbook");
    uint32_t start = u32_at(dir, found + 116);
    uint64_t size = u32_at(dir, found + 120);
    if (sector_ == 4096) size |= static_cast<uint64_t>(u32_at(dir, found + 124)) << 32;
    if (size > d_.size()) damaged();
    // A file without a small-stream table (some writers, and our own plain
    // container) keeps small streams in normal sectors too.
    if (size >= mini_cutoff_ || u32_at(d_, 60) >= kEndOfChain) return chain(start, fat_, normal, size);
    // A small stream: 64-byte sectors inside the root's stream, with their own table.
    std::string mini_stream = chain(u32_at(dir, 116), fat_, normal, u32_at(dir, 120));
    std::string mini_fat_bytes = chain(u32_at(d_, 60), fat_, normal, UINT64_MAX);
    std::vector<uint32_t> mini_fat(mini_fat_bytes.size() / 4);
    for (size_t i = 0; i < mini_fat.size(); ++i) mini_fat[i] = u32_at(mini_fat_bytes, 4 * i);
    std::string_view ms = mini_stream;
    return chain(start, mini_fat, [&](uint32_t s) {
      if (size_t{s} * 64 >= ms.size()) damaged();
      return ms.substr(size_t{s} * 64, 64);
    }, size);
  }

 private:
  size_t offset(uint32_t s) const {
    if (s >= sectors_) damaged();
    return (size_t{s} + 1) * sector_;
  }

  // The sectors of a chain, joined, cut to `size` bytes (UINT64_MAX: the whole chain).
  template <class SectorAt>
  static std::string chain(uint32_t s, const std::vector<uint32_t>& table, SectorAt sector_at, uint64_t size) {
    std::string out;
    if (size != UINT64_MAX) out.reserve(static_cast<size_t>(size));
    std::vector<bool> seen(table.size());
    while (s != kEndOfChain && out.size() < size) {
      if (s >= table.size() || seen[s]) damaged();  // out of the table, or a loop
      seen[s] = true;
      out.append(sector_at(s));
      s = table[s];
    }
    if (size != UINT64_MAX) {
      if (out.size() < size) damaged();
      out.resize(static_cast<size_t>(size));
    }
    return out;
  }

  static std::string ascii_name(std::string_view dir, size_t at) {
    size_t len = std::min<size_t>(u16_at(dir, at + 64), 64);
    std::string out;
    for (size_t i = 0; i + 1 < len; i += 2) {
      uint16_t c = u16_at(dir, at + i);
      if (c == 0) break;
      out.push_back(c < 128 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) : '?');
    }
    return out;
  }

  std::string_view d_;
  size_t sector_ = 512, sectors_ = 0;
  uint32_t mini_cutoff_ = 4096;
  std::vector<uint32_t> fat_;
};

void put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void dir_entry(std::string& out, size_t at, std::u16string_view name, uint8_t type, uint32_t child, uint32_t start,
               uint64_t size) {
  for (size_t i = 0; i < name.size(); ++i) put16(out, at + 2 * i, name[i]);
  put16(out, at + 64, static_cast<uint16_t>((name.size() + 1) * 2));
  out[at + 66] = static_cast<char>(type);
  out[at + 67] = 1;  // black
  put32(out, at + 68, kNoStream);
  put32(out, at + 72, kNoStream);
  put32(out, at + 76, child);
  put32(out, at + 116, start);
  put32(out, at + 120, static_cast<uint32_t>(size));
  put32(out, at + 124, static_cast<uint32_t>(size >> 32));
}

}  // namespace

std::string compound_workbook_stream(std::string_view file) { return Compound(file).workbook(); }

std::string plain_compound_file(std::string_view stream) {
  constexpr size_t S = 4096, per_fat = S / 4;
  const size_t data = (stream.size() + S - 1) / S;
  size_t fats = 1;
  while (fats * per_fat < fats + 1 + data) ++fats;
  if (fats > 109) throw OpenError("the workbook is too large");
  const size_t total = fats + 1 + data;
  std::string out((total + 1) * S, '\0');
  // Header: version 4, 4096-byte sectors, no small-stream table, no DIFAT chain.
  out.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put16(out, 24, 0x3E);
  put16(out, 26, 4);
  put16(out, 28, 0xFFFE);
  put16(out, 30, 12);
  put16(out, 32, 6);
  put32(out, 40, 1);
  put32(out, 44, static_cast<uint32_t>(fats));
  put32(out, 48, static_cast<uint32_t>(fats));
  put32(out, 56, 4096);
  put32(out, 60, kEndOfChain);
  put32(out, 68, kEndOfChain);
  for (size_t i = 0; i < 109; ++i) put32(out, 76 + 4 * i, i < fats ? static_cast<uint32_t>(i) : kFreeSect);
  // The allocation table: its own sectors, the directory, then one chain for the stream.
  const size_t fat_at = S;
  for (size_t i = 0; i < fats * per_fat; ++i) {
    uint32_t v = kFreeSect;
    if (i < fats) v = kFatSect;
    else if (i == fats || i + 1 == total) v = kEndOfChain;
    else if (i < total) v = static_cast<uint32_t>(i + 1);
    put32(out, fat_at + 4 * i, v);
  }
  const size_t dir_at = (fats + 1) * S;
  for (size_t e = 0; e < S / 128; ++e) {
    put32(out, dir_at + e * 128 + 68, kNoStream);
    put32(out, dir_at + e * 128 + 72, kNoStream);
    put32(out, dir_at + e * 128 + 76, kNoStream);
  }
  dir_entry(out, dir_at, u"Root Entry", 5, 1, kEndOfChain, 0);
  dir_entry(out, dir_at + 128, u"Workbook", 2, kNoStream, data ? static_cast<uint32_t>(fats + 1) : kEndOfChain,
            stream.size());
  out.replace(dir_at + S, stream.size(), stream);
  return out;
}

}  // namespace tillane::import_cells
