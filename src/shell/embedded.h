// The interface's files, embedded into the program at build time (every file
// of the interface's build output, or the built-in fallback page when the
// interface is not built). Looked up by exact path; read-only, any thread.
#pragma once
#include <span>
#include <string_view>

namespace tillane::shell {

struct EmbeddedFile {
  std::string_view path;          // "/index.html", "/assets/index-….js"
  std::string_view content_type;  // "text/html; charset=utf-8", …
  std::string_view bytes;
};

// Generated at build time.
std::span<const EmbeddedFile> embedded_files();

// The file at exactly this path, or null.
const EmbeddedFile* find_embedded_file(std::string_view path);

}  // namespace tillane::shell
