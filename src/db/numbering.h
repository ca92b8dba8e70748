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
// Raises every document sequence of this computer (invoice, return, po, grn,
// transfer, rx) to at least the highest number with this computer's prefix
// present in the data, so that rows brought back by a restore or a pull are
// never numbered twice. Lowers nothing.
void raise_sequences_to_used(db::Db& db);
// The same for one number seen in a row of a document table (a pulled row):
// raises its sequence when the number is this computer's and above it.
void raise_sequence_for(db::Db& db, std::string_view table, std::string_view number);
// Every sequence of `to` stands at least where it stands in `from` (the data a
// restore replaces): the numbers this computer handed out stay used.
void keep_sequences_of(db::Db& from, db::Db& to);
// Parses a 64-bit signed decimal with an optional sign; nothing else allowed.
std::optional<int64_t> parse_i64_strict(std::string_view s);

}  // namespace tillane
