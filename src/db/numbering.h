// Document numbers: running sequences kept in the settings under "seq.<name>",
// and the labelled document numbers built from them with this computer's
// prefix. Callers run them inside the transaction that stores the document.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tillane {

// Advances the sequence and returns its new value. A damaged stored value does
// not restart the sequence: it continues past the highest number already used.
int64_t next_seq(db::Db& db, std::string_view name);
// label-prefix-NNNN, for example "PO-C1-0001".
std::string next_doc_number(db::Db& db, std::string_view label, std::string_view name);
// n in decimal, zero-padded on the left to at least `width` digits.
std::string zero_pad(int64_t n, int width);
// Parses a 64-bit signed decimal with an optional sign; nothing else allowed.
std::optional<int64_t> parse_i64_strict(std::string_view s);

}  // namespace tillane
