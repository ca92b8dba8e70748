# Writes the schema scripts, in file-name order, as one C++ table.
set(body "// Generated from src/db/schema/*.sql; do not edit.\n#include <string_view>\n#include <span>\nnamespace tillane::db {\nstatic constexpr std::string_view kScripts[] = {\n")
foreach(f ${FILES})
  file(READ ${f} text)
  string(APPEND body "R\"tillane_sql(${text})tillane_sql\",\n")
endforeach()
string(APPEND body "};\nstd::span<const std::string_view> schema_scripts() { return kScripts; }\n}\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
