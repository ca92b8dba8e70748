// XML parts read as a stream of events through expat: a handler gets each
// element's start (name and attributes), its end and its character data, and
// nothing is kept per element, so the depth and size of the markup cost no
// memory beyond what the handler keeps. Expat walks nesting without
// recursion and bounds entity expansion. One parse per call; no shared state.
#pragma once
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace tillane::import_cells {

// The value of an attribute of a start tag; "" when absent.
inline const char* xml_attr(const XML_Char** atts, std::string_view name) {
  for (int i = 0; atts[i]; i += 2)
    if (name == atts[i]) return atts[i + 1];
  return "";
}
// A name without its namespace prefix.
inline std::string_view xml_local(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
// The value of an attribute by its name without prefix.
inline const char* xml_attr_local(const XML_Char** atts, std::string_view local_name) {
  for (int i = 0; atts[i]; i += 2)
    if (xml_local(atts[i]) == local_name) return atts[i + 1];
  return "";
}

namespace xml_detail {
template <class Handler>
struct Ctx {
  Handler& h;
  XML_Parser p;
  std::exception_ptr error;
};
template <class C, class F>
void guard(C& c, F f) {
  if (c.error) return;
  try {
    f();
  } catch (...) {
    c.error = std::current_exception();
    XML_StopParser(c.p, XML_FALSE);
  }
}
}  // namespace xml_detail

// Handler: void start(std::string_view name, const XML_Char** atts);
// void end(std::string_view name); void chars(std::string_view text);
// bool done() const (true stops the parse early, as a success). An exception
// a handler throws is carried past expat's C frames and thrown here. Returns
// false with `why` when the text is not well-formed XML.
template <class Handler>
bool parse_xml_stream(std::string_view xml, Handler& h, std::string& why) {
  using Ctx = xml_detail::Ctx<Handler>;
  struct Parser {
    XML_Parser p = XML_ParserCreate("UTF-8");
    ~Parser() {
      if (p) XML_ParserFree(p);
    }
  } parser;
  if (!parser.p) throw std::bad_alloc();
  Ctx ctx{h, parser.p, nullptr};
  XML_SetUserData(parser.p, &ctx);
  XML_SetElementHandler(
      parser.p,
      [](void* u, const XML_Char* n, const XML_Char** a) {
        auto& c = *static_cast<Ctx*>(u);
        xml_detail::guard(c, [&] {
          c.h.start(std::string_view(n), a);
          if (c.h.done()) XML_StopParser(c.p, XML_FALSE);
        });
      },
      [](void* u, const XML_Char* n) {
        auto& c = *static_cast<Ctx*>(u);
        xml_detail::guard(c, [&] {
          c.h.end(std::string_view(n));
          if (c.h.done()) XML_StopParser(c.p, XML_FALSE);
        });
      });
  XML_SetCharacterDataHandler(parser.p, [](void* u, const XML_Char* s, int len) {
    auto& c = *static_cast<Ctx*>(u);
    xml_detail::guard(c, [&] { c.h.chars(std::string_view(s, static_cast<size_t>(len))); });
  });
  constexpr size_t kChunk = 1 << 20;
  bool ok = true;
  for (bool last = false; ok && !last && !ctx.error && !h.done();) {
    size_t n = std::min(xml.size(), kChunk);
    last = n == xml.size();
    ok = XML_Parse(parser.p, xml.data(), static_cast<int>(n), last) != XML_STATUS_ERROR;
    xml.remove_prefix(n);
  }
  if (ctx.error) std::rethrow_exception(ctx.error);
  if (!ok && !h.done()) {
    why = XML_ErrorString(XML_GetErrorCode(parser.p));
    return false;
  }
  return true;
}

}  // namespace tillane::import_cells
