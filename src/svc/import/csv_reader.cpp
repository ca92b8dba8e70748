// The CSV half of the import table reader.
#include <string>

#include "base/text.h"
#include "svc/import/import_table.h"
#include "svc/import/sheet_cells.h"

namespace tillane {

namespace {

// Length of the valid UTF-8 sequence at i, or 0; `bad` gets the length of
// the maximal invalid prefix to replace by one U+FFFD.
size_t valid_utf8_at(std::string_view s, size_t i, size_t& bad) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) need = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) need = 2, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) need = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) need = 3, hi = 0x8F;
  else return 0;
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    bad = k + 1;
  }
  return need + 1;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad;
    size_t n = valid_utf8_at(s, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t bad;
    size_t n = valid_utf8_at(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

// The tab when the first line holds more tabs than semicolons and commas
// (Excel's "Unicode text" and other tab-separated files); else the semicolon
// when it holds more semicolons than commas; else the comma.
char choose_delimiter(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  size_t semis = 0, commas = 0, tabs = 0;
  for (char c : line) {
    if (c == ';') ++semis;
    if (c == ',') ++commas;
    if (c == '\t') ++tabs;
  }
  if (tabs > semis && tabs > commas) return '\t';
  return semis > commas ? ';' : ',';
}

}  // namespace

ImportTable read_csv_text(std::string_view bytes) {
  // Most files are valid UTF-8 and are read in place.
  std::string decoded;
  std::string_view t = bytes;
  if (t.starts_with("\xFF\xFE") || t.starts_with("\xFE\xFF")) {
    decoded = import_cells::utf16_text(t.substr(2), t[0] == '\xFE');  // Excel's "Unicode text"
    t = decoded;
  } else if (!valid_utf8(bytes)) {
    decoded = lossy_utf8(bytes);
    t = decoded;
  }
  while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  const char delim = choose_delimiter(t);

  ImportTable out;
  {
    // Rows are at most one per line end and cells one more per delimiter:
    // reserve once rather than grow (growing would hold both copies at once).
    size_t ends = 1, delims = 0;
    for (char c : t) ends += c == '\n' || c == '\r', delims += c == delim;
    out.reserve(ends, ends + delims);
  }
  enum class State { RecordStart, FieldStart, InField, InQuoted, QuoteInQuoted };
  std::string field;
  State st = State::RecordStart;
  auto end_field = [&] {
    out.add_cell(trim(field));
    field.clear();
  };
  auto end_record = [&] {
    end_field();
    out.end_row();
    st = State::RecordStart;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    switch (st) {
      case State::RecordStart:
        if (c == '\r' || c == '\n') break;  // blank line
        st = State::FieldStart;
        [[fallthrough]];
      case State::FieldStart:
        if (c == '"') st = State::InQuoted;
        else if (c == delim) end_field();
        else if (c == '\r' || c == '\n') end_record();
        else field.push_back(c), st = State::InField;
        break;
      case State::InField:
        if (c == delim) end_field(), st = State::FieldStart;
        else if (c == '\r' || c == '\n') end_record();
        else field.push_back(c);
        break;
      case State::InQuoted:
        if (c == '"') st = State::QuoteInQuoted;
        else field.push_back(c);
        break;
      case State::QuoteInQuoted:
        if (c == '"') field.push_back('"'), st = State::InQuoted;
        else if (c == delim) end_field(), st = State::FieldStart;
        else if (c == '\r' || c == '\n') end_record();
        else field.push_back(c), st = State::InField;  // text after a closing quote joins the field
        break;
    }
  }
  if (st != State::RecordStart) end_record();
  return out;
}

}  // namespace tillane
