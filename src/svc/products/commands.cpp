// The catalogue and stock commands: decode the arguments, copy the session,
// check the permission, lock the database, call the service, encode.
#include "svc/products/commands.h"
#include "svc/products/adjust.h"
#include "svc/products/detail.h"
#include "svc/products/expiry.h"
#include "svc/products/inventory.h"
#include "svc/products/product_input.h"
#include "svc/products/read_model.h"
#include "svc/products/save.h"
#include "svc/products/search.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_product_commands(CommandTable& table) {
  table.add("search_products", [](AppState& state, const Args& a) -> Json {
    std::string q = a.text("q");
    auto limit = a.opt_int("limit");
    Session s = require_session(state);
    auto db = state.lock_db();
    auto rows = search_products(*db, q, limit);
    mask_product_costs(rows, s);
    return products_json(rows);
  });

  table.add("find_by_barcode", [](AppState& state, const Args& a) -> Json {
    std::string code = a.text("code");
    Session s = require_session(state);
    auto db = state.lock_db();
    auto hit = find_by_barcode(*db, code);
    if (!hit) return nullptr;
    mask_product_costs(hit->product, s);
    return barcode_hit_json(*hit);
  });

  table.add("product_alternatives", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("productId");
    Session s = require_session(state);
    auto db = state.lock_db();
    auto rows = product_alternatives(*db, id);
    mask_product_costs(rows, s);
    return products_json(rows);
  });

  table.add("product_generics", [](AppState& state, const Args& a) -> Json {
    std::string q = a.text("q");
    require_session(state);
    auto db = state.lock_db();
    return product_generics(*db, q);
  });

  table.add("product_categories", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return product_categories(*db);
  });

  table.add("list_products", [](AppState& state, const Args& a) -> Json {
    ListFilter f = a.record("filter", decode_list_filter);
    Session s = require_session(state);
    auto db = state.lock_db();
    return list_products(*db, s, f);
  });

  table.add("get_product", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    auto db = state.lock_db();
    return get_product(*db, s, id);
  });

  table.add("save_product_cmd", [](AppState& state, const Args& a) -> Json {
    ProductInput in = a.record("input", decode_product_input);
    Session s = require_session(state);
    auto db = state.lock_db();
    return save_product(*db, s, state.device_id, in);
  });

  table.add("archive_product", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    require_perm(s, Perm::edit_products, "remove products");
    auto db = state.lock_db();
    archive_product(*db, s, state.device_id, id);
    return nullptr;
  });

  table.add("adjust_stock_cmd", [](AppState& state, const Args& a) -> Json {
    AdjustInput in = a.record("input", decode_adjust_input);
    Session s = require_session(state);
    require_perm(s, Perm::adjust_stock, "adjust stock");
    auto db = state.lock_db();
    adjust_stock(*db, s, state.device_id, in);
    return nullptr;
  });

  table.add("list_adjustments", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    auto db = state.lock_db();
    return list_adjustments(*db, s);
  });

  table.add("expiry_rows", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    auto db = state.lock_db();
    return expiry_rows(*db, s);
  });
}

}  // namespace tillane
