#include "svc/printing/receipt_layout.h"

#include "svc/printing/printer_text.h"

namespace tillane {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void put_line(ReceiptBuffer& r, std::string_view converted) {
  r.bytes.append(converted);
  r.bytes.push_back('\n');
}

}  // namespace

ReceiptBuffer receipt_new(uint32_t width_mm) {
  ReceiptBuffer r;
  r.bytes.reserve(1024);
  r.bytes.append(esc::kInit);
  r.cols = width_mm < 59 ? 32 : 48;
  return r;
}

void receipt_bytes(ReceiptBuffer& r, std::string_view raw) { r.bytes.append(raw); }

void receipt_line(ReceiptBuffer& r, std::string_view text) { put_line(r, to_printer_ascii(text)); }

void receipt_wrap(ReceiptBuffer& r, std::string_view text) {
  std::string s = to_printer_ascii(text);
  std::string line;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    if (i == s.size()) break;
    size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) ++i;
    std::string_view word(s.data() + start, i - start);
    if (line.empty()) {
      line.assign(word);
    } else if (line.size() + 1 + word.size() <= r.cols) {
      line.push_back(' ');
      line.append(word);
    } else {
      put_line(r, line);
      line.assign(word);
    }
  }
  if (!line.empty()) put_line(r, line);
}

void receipt_pair(ReceiptBuffer& r, std::string_view left, std::string_view right) {
  std::string l = to_printer_ascii(left);
  std::string rt = to_printer_ascii(right);
  size_t w = r.cols;
  if (l.size() + rt.size() < w) {
    r.bytes.append(l);
    r.bytes.append(w - l.size() - rt.size(), ' ');
    put_line(r, rt);
    return;
  }
  put_line(r, l);
  if (rt.size() < w) r.bytes.append(w - rt.size(), ' ');
  put_line(r, rt);
}

void receipt_rule(ReceiptBuffer& r) {
  r.bytes.append(r.cols, '-');
  r.bytes.push_back('\n');
}

}  // namespace tillane
