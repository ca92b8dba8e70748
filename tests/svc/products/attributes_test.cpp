// Allergy matching and the JSON of product attributes.
#include <gtest/gtest.h>

#include "svc/products/attributes.h"

namespace tillane {
namespace {

TEST(AllergyMatches, PiecesAndClassContainEachOther) {
  struct Case {
    const char* allergies;
    const char* cls;
    bool match;
  } cases[] = {
      {"Penicillin; Sulfa", "  Sulfa drugs  ", true},
      {"NSAIDs / aspirin", "Aspirin", true},
      {"aspirin", "asp", true},
      {"Lactose intolerance", "lactose", true},
      {"penicillin", "Penicillins", true},
      {"amoxicillin and penicillin", "penicillin", true},
      {" , ; / ", "aspirin", false},
      {"aspirin", "   ", false},
      {"", "aspirin", false},
      {"Codeine, Morphine", "ibuprofen", false},
      {"ÄSPIRIN", "äspirin", true},
  };
  for (const auto& c : cases) EXPECT_EQ(allergy_matches(c.allergies, c.cls), c.match) << c.allergies << " / " << c.cls;
}

TEST(Attributes, ReadAnyJsonAndWriteObjectsInKeyOrder) {
  Json out = Json::object();
  write_attributes_entry(out, parse_attributes_json(std::string(R"({"Size":"M","Colour":"Black"})")));
  EXPECT_EQ(out.dump(), R"({"attributes":{"Colour":"Black","Size":"M"}})");

  for (const char* bad : {"not json", "", R"({"Size":"M"} trailing)"}) {
    EXPECT_FALSE(parse_attributes_json(std::string(bad)).has_value()) << bad;
    Json o = Json::object();
    write_attributes_entry(o, parse_attributes_json(std::string(bad)));
    EXPECT_EQ(o.dump(), R"({"attributes":null})");
  }
  EXPECT_FALSE(parse_attributes_json(std::nullopt).has_value());
  Json o = Json::object();
  write_attributes_entry(o, parse_attributes_json(std::string(R"(["a","b"])")));
  EXPECT_EQ(o.dump(), R"({"attributes":["a","b"]})");
}

}  // namespace
}  // namespace tillane
