// Two small rules on product data shared with other areas: whether a
// product's allergy class clashes with a customer's allergies, and how the
// JSON text of product attributes is read and written. Pure functions.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tillane {

// True when a piece of the allergies (split at , ; /) contains the class or
// is contained in it, both trimmed and lower-cased. Blank texts never match.
bool allergy_matches(std::string_view allergies, std::string_view allergy_class);

// Any valid JSON value of the stored text; none for a missing or bad text.
std::optional<Json> parse_attributes_json(const std::optional<std::string>& text);

// Writes the member "attributes": null, or the value with object keys in byte order.
void write_attributes_entry(Json& object, const std::optional<Json>& value);

// The value with every object's keys put in byte order.
Json sorted_keys(const Json& v);

}  // namespace tillane
