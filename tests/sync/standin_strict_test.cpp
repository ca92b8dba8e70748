// The stand-in is as strict as the service it stands for: a request without
// the publishable key, without its JSON content type or program version, and
// a pushed row that does not fit its table are refused; and every reply shape
// the protocol allows (no prefix or vertical at registration, unknown
// members, records as arrays, null keys) is taken by the program.
#include <httplib.h>

#include "db/settings.h"
#include "sync/join.h"
#include "sync/sync_pass.h"
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

using Strict = TwoComputers;

TEST_F(Strict, TheKeyTheContentTypeAndTheVersionAreRequired) {
  std::string token = b->setting("cloud.device_token");
  Json heartbeat{{"changes", Json::array()}, {"appVersion", "0.6.0"}};
  ASSERT_TRUE(call_sync_function(token, "sync-push", heartbeat).has_value());
  for (const char* key : {"", "wrong-key"}) {
    SCOPED_TRACE(key);
    set_cloud_config_for_tests({cloud->base_url(), key, ""});
    EXPECT_EQ(call_sync_function(token, "sync-push", heartbeat).error(), "Cloud error 401: Invalid API key");
    EXPECT_EQ(call_sync_function(token, "sync-pull", Json{{"x", "0"}, {"r", 0}, {"full", false}}).error(),
              "Cloud error 401: Invalid API key");
    EXPECT_EQ(auth_request("token?grant_type=password", kEmail, kPassword).error(), "Could not sign in to the cloud.");
  }
  set_cloud_config_for_tests({cloud->base_url(), standin::kTestApiKey, ""});
  EXPECT_TRUE(auth_request("token?grant_type=password", kEmail, kPassword).has_value());

  httplib::Client raw(cloud->base_url());
  httplib::Headers h{{"apikey", standin::kTestApiKey}, {"x-device-token", token}};
  auto no_type = raw.Post("/functions/v1/sync-push", h, heartbeat.dump(), "text/plain");
  ASSERT_TRUE(no_type);
  EXPECT_EQ(no_type->status, 415);
  EXPECT_EQ(call_sync_function(token, "sync-push", Json{{"changes", Json::array()}}).error(),
            "Cloud error 400: The push lacks its member appVersion");
}

TEST_F(Strict, PushedRowsAreCheckedAgainstTheServicesOwnTableList) {
  std::string token = b->setting("cloud.device_token");
  std::string panadol = a->product_with_stock("Panadol", 10, 300);
  settle();
  Json row;
  {
    auto db = b->state->lock_db();
    auto st = db->prepare("SELECT json_object('id', id, 'product_id', product_id, 'name', name, 'factor', factor, "
                          "'price', price, 'wholesale_price', wholesale_price, 'barcode', barcode, 'sort', sort) "
                          "FROM product_units WHERE product_id = ?1");
    st.bind(1, panadol);
    ASSERT_TRUE(st.step());
    row = parse_strict(st.text(0));
  }
  std::string id = row["id"];
  auto push = [&](const Json& change) {
    auto r = call_sync_function(token, "sync-push", Json{{"changes", Json::array({change})}, {"appVersion", "0.6.0"}});
    return r ? std::string("accepted") : r.error();
  };
  auto upsert = [&](const Json& r) { return Json{{"tbl", "product_units"}, {"op", "upsert"}, {"key", id}, {"row", r}}; };
  EXPECT_EQ(push(upsert(row)), "accepted");

  Json unknown = row, missing = row, word = row, null_name = row, real_price = row;
  unknown["colour"] = "red";
  missing.erase("sort");
  word["price"] = "lots";
  null_name["name"] = nullptr;
  real_price["price"] = 2.5;
  struct Case {
    const char* what;
    Json change;
    std::string refusal;
  } cases[] = {
      {"an unknown column", upsert(unknown), "Unknown column product_units.colour"},
      {"a missing column", upsert(missing), "Missing column product_units.sort"},
      {"a word for a price", upsert(word), "Column product_units.price holds \"lots\", not its kind of value"},
      {"a fraction for a price", upsert(real_price), "Column product_units.price holds 2.5, not its kind of value"},
      {"a null name", upsert(null_name), "Column product_units.name may not be null"},
      {"a key that is not the row's", Json{{"tbl", "product_units"}, {"op", "upsert"}, {"key", "other"}, {"row", row}},
       "The key does not match the row of product_units"},
      {"a change as an array", Json::array({"product_units", "upsert", id, row}), "Each change must be a JSON object"},
      {"a delete with a row", Json{{"tbl", "product_units"}, {"op", "delete"}, {"key", id}, {"row", row}},
       "A delete carries no row"},
      {"an unlisted table", Json{{"tbl", "sync_changes"}, {"op", "delete"}, {"key", "1"}}, "Unknown table sync_changes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(push(c.change), "Cloud error 400: " + c.refusal);
  }
  // Nothing refused reached the other computer.
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->count("SELECT price FROM product_units WHERE id = ?1", id), 300);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts"), 0);
}

TEST_F(Strict, EveryReplyShapeTheProtocolAllowsIsTaken) {
  struct Case {
    const char* what;
    standin::ReplyShapes shapes;
  } cases[] = {
      {"unknown members", {.unknown_members = true}},
      {"records as arrays", {.array_records = true}},
      {"null keys beside rows", {.null_keys = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cloud->set_reply_shapes(c.shapes);
    std::string product = a->product_with_stock(std::string("Panadol ") + c.what, 10, 300);
    std::string bill = a->sell(product, 2);
    std::string unit = a->text("SELECT id FROM product_units WHERE product_id = ?1", product);
    {
      auto db = a->state->lock_db();
      db->run("DELETE FROM product_units WHERE id = ?1", unit);
    }
    ASSERT_EQ(a->pass(), std::nullopt);
    ASSERT_EQ(b->pass(), std::nullopt);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM products WHERE id = ?1", product), 1);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM product_units WHERE id = ?1", unit), 0);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM sales WHERE invoice_no = ?1", bill), 1);
    EXPECT_EQ(b->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", product), 8);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM sync_conflicts"), 0);
  }
}

TEST_F(Strict, ARegistrationWithoutPrefixOrVerticalIsTakenByJoining) {
  cloud->set_reply_shapes({.no_prefix = true, .no_vertical = true, .unknown_members = true});
  Till c(false);
  forget_join_sign_in();
  Json found = c.ok("join_find_shops", {{"email", kEmail}, {"password", kPassword}});
  ASSERT_EQ(found.size(), 1u);
  c.ok("join_shop", {{"input", {{"businessId", found[0]["id"]}, {"branchId", a->setting("branch.id")},
                                {"branchName", "Gulberg"}, {"deviceName", "Counter 3"}}}});
  EXPECT_EQ(c.setting("initialized"), "1");
  // A prefix of its own, after the shop's computers' ones.
  EXPECT_FALSE(c.setting("invoice.prefix").empty());
  EXPECT_NE(c.setting("invoice.prefix"), a->setting("invoice.prefix"));
  EXPECT_NE(c.setting("invoice.prefix"), b->setting("invoice.prefix"));
  EXPECT_EQ(c.setting("business.vertical"), "pharmacy");
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM users WHERE active = 1"), a->count("SELECT COUNT(*) FROM users WHERE active = 1"));
}

}  // namespace
}  // namespace tillane::sync
