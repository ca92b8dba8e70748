#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/clock.h"
#include "db/settings.h"
#include "svc/purchases/purchase_fixture.h"
#include "svc/purchases/transfers.h"
#include "sync/sync_pass.h"
#include "sync/wire.h"

namespace tillane::testing {
namespace {

const char* const kNotFullyHere =
    "This transfer hasn't fully arrived on this computer yet. Try again after the next sync.";
const char* const kNoLinesYet = "The items of this transfer haven't arrived on this computer yet. Try again in a minute.";
const char* const kBatchNotYet =
    "Some items of this transfer haven't arrived on this computer yet. Try again in a minute.";

struct SyncedLine {
  std::string product_id;
  std::string batch_id;
  int64_t qty = 0;
  double cost = 0;
};

// The pharmacy's Gulberg branch, with a second branch Saddar whose row came
// down from the cloud. Rows that only the sync writes (other branches, their
// transfers and batches) are put in place with plain inserts.
class Transfers : public ::testing::Test, public PurchaseShop {
 protected:
  std::string saddar = branch("Saddar");
  std::string ag1 = batch_uuid_v5(augmentin, "AG1");
  std::string prefix = text("SELECT value FROM settings WHERE key = 'invoice.prefix'").value_or("?");

  std::string branch(const std::string& name, const std::optional<std::string>& address = std::nullopt) {
    std::string id = new_id();
    auto db = state.lock_db();
    db->run("INSERT INTO branches(id, name, address, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", id, name,
            address, now_rfc3339());
    return id;
  }

  // A batch row sent by another branch's computer: no stock here yet.
  std::string synced_batch(const std::string& product_id, const std::string& batch_no,
                           const std::optional<std::string>& exp, double cost) {
    std::string id = batch_uuid_v5(product_id, batch_no);
    auto db = state.lock_db();
    db->run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6)",
            id, product_id, batch_no, exp, cost, now_rfc3339());
    return id;
  }

  // A transfer written by another computer, with the lines of `arrived`
  // (positions among the `sent` lines it was sent with) that reached this one.
  std::string incoming(const std::string& number, const std::string& from, const std::string& to,
                       const std::vector<SyncedLine>& lines, const std::string& status = "in_transit",
                       const std::string& created_at = "2025-03-10T06:00:00.000Z",
                       std::optional<std::vector<size_t>> arrived = std::nullopt,
                       const std::optional<std::string>& created_by = std::nullopt) {
    std::string id = new_id();
    double value = 0;
    for (const auto& l : lines) value += static_cast<double>(l.qty) * l.cost;
    auto db = state.lock_db();
    db->run("INSERT INTO transfers(id, number, from_branch_id, to_branch_id, status, value, created_by, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
            id, number, from, to, status, value, created_by, created_at);
    if (!arrived) {
      arrived.emplace();
      for (size_t i = 0; i < lines.size(); ++i) arrived->push_back(i);
    }
    for (size_t i : *arrived)
      db->run("INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base, cost_per_base) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              transfer_line_id(id, i, lines.size()), id, lines[i].product_id, lines[i].batch_id, lines[i].qty,
              lines[i].cost);
    return id;
  }

  static Json line(const std::string& product_id, const std::string& batch_id, int64_t qty) {
    return Json{{"productId", product_id}, {"batchId", batch_id}, {"qtyBase", qty}};
  }
  Reply send(const std::string& to, const Json& lines, const Json& note = nullptr) {
    return call("create_transfer_cmd", {{"input", {{"toBranchId", to}, {"lines", lines}, {"note", note}}}});
  }
  std::string sent(const std::string& to, const Json& lines) {
    Reply r = send(to, lines);
    EXPECT_EQ(code_of(r), "ok") << message_of(r);
    return r.value.is_string() ? r.value.get<std::string>() : "";
  }
  Reply receive(const std::string& id) { return call("receive_transfer_cmd", {{"id", id}}); }
  Reply cancel(const std::string& id) { return call("cancel_transfer_cmd", {{"id", id}}); }

  // The transfer as get_transfer sends it; when it concerns this branch, the
  // list must carry the same head.
  Json transfer(const std::string& id) {
    Json d = ok("get_transfer", {{"id", id}});
    Json head = d;
    head.erase("lines");
    Json listed;
    for (const auto& t : ok("list_transfers"))
      if (t["id"] == id) listed = t;
    std::string here = text("SELECT value FROM settings WHERE key = 'branch.id'").value_or("");
    bool ours = text("SELECT 1 FROM transfers WHERE id = ?1 AND (from_branch_id = '" + here + "' OR to_branch_id = '" +
                         here + "')",
                     id)
                    .has_value();
    // A transfer of other branches is not listed here.
    EXPECT_EQ(listed, ours ? head : Json()) << "list and get differ for " << id;
    return d;
  }

  bool woken() {
    std::lock_guard g(state.sync_wake->mu);
    bool f = state.sync_wake->flag;
    state.sync_wake->flag = false;
    return f;
  }

  int64_t sellable(const std::string& product_id) {
    return ok("get_product", {{"id", product_id}})["product"]["sellable"].get<int64_t>();
  }

  std::string movements(const std::string& transfer_id) {
    return text("SELECT group_concat(x, '; ') FROM (SELECT qty || '|' || kind || '|' || ref_type || '|' || "
                "cost_per_base || '|' || note || '|' || user_id || '|' || device_id AS x FROM stock_movements "
                "WHERE ref_id = ?1 ORDER BY created_at, qty)",
                transfer_id)
        .value_or("");
  }

  std::string audit(const std::string& transfer_id) {
    return text("SELECT group_concat(x, '; ') FROM (SELECT action || '|' || entity || '|' || summary || '|' || "
                "user_name || '|' || COALESCE(details, 'none') AS x FROM audit_log WHERE entity_id = ?1 ORDER BY rowid)",
                transfer_id)
        .value_or("");
  }

  // Everything a transfer command writes, for "nothing was written".
  std::string transfer_footprint() {
    std::string out;
    for (const char* t : {"transfers", "transfer_lines", "stock_movements", "audit_log", "batches"})
      out += std::string(t) + "=" + std::to_string(rows(t)) + " ";
    auto db = state.lock_db();
    out += "stock=" + db->opt_text("SELECT group_concat(id || ':' || qty_on_hand, ',') FROM batches").value_or("");
    out += " status=" + db->opt_text("SELECT group_concat(id || ':' || status || ':' || updated_at, ',') FROM transfers")
                            .value_or("");
    out += " seq=" + db->opt_text("SELECT value FROM settings WHERE key = 'seq.transfer'").value_or("none");
    return out;
  }
};

TEST_F(Transfers, SendingTakesTheStockOutAndReadsBack) {
  std::string page_before = ok("get_product", {{"id", augmentin}})["product"]["baseUnit"];
  Reply r = send(saddar, Json::array({line(panadol, panadol_a, 40), line(augmentin, ag1, 3)}), "  For the weekend  ");
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  ASSERT_TRUE(r.value.is_string());
  std::string id = r.value;
  EXPECT_TRUE(woken());

  Json t = transfer(id);
  EXPECT_EQ(keys(t), (std::vector<std::string>{"id", "number", "fromBranch", "toBranch", "direction", "status", "items",
                                               "value", "note", "createdAt", "createdBy", "receivedAt", "receivedBy",
                                               "lines"}));
  EXPECT_EQ(t["id"], id);
  EXPECT_EQ(t["number"], "TR-" + prefix + "0001");
  EXPECT_EQ(t["fromBranch"], "Gulberg");
  EXPECT_EQ(t["toBranch"], "Saddar");
  EXPECT_EQ(t["direction"], "out");
  EXPECT_EQ(t["status"], "in_transit");
  EXPECT_EQ(t["items"], 2);
  EXPECT_DOUBLE_EQ(t["value"].get<double>(), 40 * 1.5 + 3 * 30.0);
  EXPECT_EQ(t["note"], "For the weekend");
  EXPECT_EQ(t["createdAt"], "2025-03-10T07:00:00.000Z");
  EXPECT_EQ(t["createdBy"], "Sana");
  EXPECT_EQ(t["receivedAt"], nullptr);
  EXPECT_EQ(t["receivedBy"], nullptr);
  ASSERT_EQ(t["lines"].size(), 2u);
  Json l0 = t["lines"][0];  // by product name: Augmentin before Panadol
  EXPECT_EQ(keys(l0), (std::vector<std::string>{"productId", "productName", "batchId", "batchNo", "expDate", "qtyBase",
                                                "baseUnit", "value"}));
  EXPECT_EQ(l0["productId"], augmentin);
  EXPECT_EQ(l0["productName"], "Augmentin 625mg");
  EXPECT_EQ(l0["batchId"], ag1);
  EXPECT_EQ(l0["batchNo"], "AG1");
  EXPECT_EQ(l0["expDate"], "2026-01-31");
  EXPECT_EQ(l0["qtyBase"], 3);
  EXPECT_EQ(l0["baseUnit"], page_before);
  EXPECT_DOUBLE_EQ(l0["value"].get<double>(), 90.0);
  EXPECT_EQ(t["lines"][1]["productName"], "Panadol 500mg");
  EXPECT_EQ(t["lines"][1]["batchNo"], "A");
  EXPECT_DOUBLE_EQ(t["lines"][1]["value"].get<double>(), 60.0);

  // The whole of batch A went; the ledger and the product page agree.
  EXPECT_EQ(on_hand(panadol_a), 0);
  EXPECT_EQ(ledger_sum(panadol_a), 0);
  EXPECT_EQ(on_hand(ag1), 97);
  EXPECT_EQ(sellable(panadol), 60);
  EXPECT_EQ(movements(id), "-40|transfer_out|transfer|1.5|To Saddar|" + this->id("owner") + "|device-test; -3|transfer_out|transfer|30.0|To Saddar|" +
                               this->id("owner") + "|device-test");
  EXPECT_EQ(audit(id), "transfer_out|transfer|Sent transfer TR-" + prefix + "0001 to Saddar · 2 items|Sana|none");
  EXPECT_EQ(text("SELECT from_branch_id || '|' || to_branch_id || '|' || created_by FROM transfers WHERE id = ?1", id),
            branch_id + "|" + saddar + "|" + this->id("owner"));
  // Both tables queue their rows for the cloud.
  EXPECT_GE(count("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'transfers' AND row_key = '" + id + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT row_key) FROM sync_changes WHERE tbl = 'transfer_lines'"), 2);

  // A second one later: one line still says items; the list keeps the newest first.
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(5));
  std::string second = sent(saddar, Json::array({line(panadol, panadol_b, 1)}));
  set_clock_for_tests(catalogue_now());
  EXPECT_TRUE(woken());
  EXPECT_EQ(transfer(second)["number"], "TR-" + prefix + "0002");
  EXPECT_EQ(transfer(second)["note"], nullptr);
  EXPECT_EQ(audit(second), "transfer_out|transfer|Sent transfer TR-" + prefix + "0002 to Saddar · 1 items|Sana|none");
  Json list = ok("list_transfers");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second);
  EXPECT_EQ(list[1]["id"], id);
  EXPECT_EQ(sellable(panadol), 59);
}

TEST_F(Transfers, ValueIsTheUnroundedCostOfTheLines) {
  std::string soap = add(simple_product("Soap"));
  std::string v1 = stock(soap, "V1", 3, 12.5);
  std::string v2 = stock(soap, "V2", 9, 7.0);
  std::string id = sent(saddar, Json::array({line(soap, v1, 3), line(soap, v2, 2)}));
  Json t = transfer(id);
  EXPECT_DOUBLE_EQ(t["value"].get<double>(), 51.5);
  ASSERT_EQ(t["lines"].size(), 2u);
  EXPECT_DOUBLE_EQ(t["lines"][0]["value"].get<double>() + t["lines"][1]["value"].get<double>(), 51.5);
  EXPECT_EQ(t["lines"][0]["expDate"], nullptr);
  EXPECT_EQ(on_hand(v1), 0);
  EXPECT_EQ(on_hand(v2), 7);
}

TEST_F(Transfers, SendingRefusalsWriteNothing) {
  std::string soap = add(simple_product("Soap"));
  std::string ten = stock(soap, "T10", 10, 4.0);
  std::string approver = user_with({{"transfer_stock", "approval"}});
  Json good = Json::array({line(panadol, panadol_a, 5)});
  struct Case {
    const char* rule;
    std::string who;  // "" signs out
    std::string to;
    Json lines;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {"nobody signed in", "", saddar, good, "no_session", "Please sign in again."},
      {"a role without the right", "cashier", saddar, good, "forbidden",
       "Your role can't transfer stock. Ask the owner to change your permissions."},
      {"approval level takes no approval here", approver, saddar, good, "approval_required",
       "A manager's PIN is needed to transfer stock."},
      {"this branch, before the lines are looked at", "owner", branch_id, Json::array(), "invalid",
       "Choose another branch to send the stock to."},
      {"no lines", "owner", saddar, Json::array(), "invalid", "Add at least one item."},
      {"a branch not here", "owner", "branch-not-here", good, "invalid", "That branch isn't known on this computer yet."},
      {"zero, before the batch is read", "owner", saddar, Json::array({line(panadol, "no-such-batch", 0)}), "invalid",
       "Quantities must be more than zero."},
      {"negative on a later line", "owner", saddar, Json::array({line(panadol, panadol_a, 5), line(panadol, panadol_b, -2)}),
       "invalid", "Quantities must be more than zero."},
      {"a batch of another product", "owner", saddar, Json::array({line(augmentin, panadol_a, 1)}), "db",
       "Database error: Query returned no rows"},
      {"a batch not here", "owner", saddar, Json::array({line(panadol, "no-such-batch", 1)}), "db",
       "Database error: Query returned no rows"},
      {"more than the batch holds", "owner", saddar, Json::array({line(panadol, panadol_a, 41)}), "invalid",
       "Panadol batch A only has 40 in stock here."},
      {"a second line compared with what is left", "owner", saddar, Json::array({line(soap, ten, 6), line(soap, ten, 5)}),
       "invalid", "Soap batch T10 only has 4 in stock here."},
  };
  for (const auto& c : cases) {
    if (c.who.empty())
      sign_out();
    else
      sign_in(c.who);
    woken();
    std::string before = transfer_footprint();
    Reply r = send(c.to, c.lines);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(transfer_footprint(), before) << c.rule;
    EXPECT_FALSE(woken()) << c.rule;
  }
  sign_in_owner();
  // Arguments that don't decode are refused before anything runs.
  for (const Json& input : {Json{{"toBranchId", saddar}}, Json{{"toBranchId", saddar}, {"lines", Json::array({
                                                                                           {{"productId", panadol},
                                                                                            {"batchId", panadol_a},
                                                                                            {"qtyBase", 1.5}}})}}})
    EXPECT_EQ(code_of(call("create_transfer_cmd", {{"input", input}})), "refused") << input.dump();
  // No number was used up by the refusals.
  EXPECT_EQ(transfer(sent(saddar, good))["number"], "TR-" + prefix + "0001");
  EXPECT_EQ(on_hand(panadol_a), 35);
  EXPECT_EQ(on_hand(ten), 10);
}

TEST_F(Transfers, ReceivingPutsTheStockIntoTheSameBatches) {
  std::string s1 = synced_batch(panadol, "S1", "2026-05-31", 2.25);
  std::string id = incoming("TR-S1-0004", saddar, branch_id, {{panadol, s1, 30, 2.25}, {panadol, panadol_a, 10, 1.75}});
  Json before = transfer(id);
  EXPECT_EQ(before["direction"], "in");
  EXPECT_EQ(before["fromBranch"], "Saddar");
  EXPECT_EQ(before["toBranch"], "Gulberg");
  EXPECT_EQ(before["items"], 2);
  EXPECT_EQ(before["createdBy"], nullptr);  // the sender's user row is not here
  int64_t page_before = sellable(panadol);
  int64_t batches = rows("batches");

  woken();
  Reply r = receive(id);
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_TRUE(woken());
  // Each batch gains the line's quantity at the line's cost.
  EXPECT_EQ(on_hand(s1), 30);
  EXPECT_EQ(on_hand(panadol_a), 50);
  EXPECT_EQ(ledger_sum(panadol_a), 50);
  EXPECT_EQ(sellable(panadol), page_before + 40);
  EXPECT_EQ(movements(id), "10|transfer_in|transfer|1.75|From Saddar|" + this->id("owner") +
                               "|device-test; 30|transfer_in|transfer|2.25|From Saddar|" + this->id("owner") +
                               "|device-test");
  EXPECT_EQ(rows("batches"), batches);  // no batch was made
  Json after = transfer(id);
  EXPECT_EQ(after["status"], "received");
  EXPECT_EQ(after["receivedBy"], "Sana");
  EXPECT_EQ(after["receivedAt"], "2025-03-10T07:00:00.000Z");
  EXPECT_EQ(text("SELECT received_by || '|' || updated_at FROM transfers WHERE id = ?1", id),
            this->id("owner") + "|2025-03-10T07:00:00.000Z");
  EXPECT_EQ(audit(id), "transfer_in|transfer|Received transfer TR-S1-0004 from Saddar|Sana|none");

  // A sender whose branch row has not arrived.
  std::string far = incoming("TR-F1-0001", "branch-far", branch_id, {{augmentin, ag1, 4, 30.0}});
  EXPECT_EQ(transfer(far)["fromBranch"], "Other branch");
  ASSERT_EQ(code_of(receive(far)), "ok");
  EXPECT_EQ(audit(far), "transfer_in|transfer|Received transfer TR-F1-0001 from another branch|Sana|none");
  EXPECT_EQ(text("SELECT note FROM stock_movements WHERE ref_id = ?1", far), "From another branch");
  EXPECT_EQ(on_hand(ag1), 104);
}

// Two computers of this branch each receive one transfer. Their receipts are
// the same rows, so once the sync has brought each the other's rows, the
// stock holds the transfer once, whichever computer received first.
TEST_F(Transfers, TwoComputersOfTheBranchReceivingOneTransferCountItOnce) {
  for (bool twin_first : {false, true}) {
    SCOPED_TRACE(twin_first ? "the other computer first" : "this computer first");
    std::string s1 = synced_batch(panadol, twin_first ? "S2" : "S1", "2026-05-31", 2.25);
    std::string id = incoming(twin_first ? "TR-S1-0021" : "TR-S1-0020", saddar, branch_id,
                              {{panadol, s1, 30, 2.25}, {panadol, panadol_a, 10, 1.75}});
    int64_t a_before = on_hand(panadol_a);
    // The other computer of the branch holds the same rows.
    TempDir tmp;
    db::Db twin = db::Db::open(tmp.path() / "twin.db");
    {
      auto db = state.lock_db();
      sqlite3_backup* b = sqlite3_backup_init(twin.raw(), "main", db->raw(), "main");
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
      sqlite3_backup_finish(b);
    }
    Session s = *state.session_copy();
    const char* receipts =
        "SELECT id, json_object('id', id, 'product_id', product_id, 'batch_id', batch_id, 'qty', qty, 'kind', kind, "
        "'ref_type', ref_type, 'ref_id', ref_id, 'cost_per_base', cost_per_base, 'note', note, 'user_id', user_id, "
        "'device_id', device_id, 'created_at', created_at) FROM stock_movements WHERE ref_id = ?1 "
        "AND kind = 'transfer_in' ORDER BY id";
    auto rows_of = [&](db::Db& d) {
      std::vector<std::pair<std::string, std::string>> out;
      auto st = d.prepare(receipts);
      st.bind(1, id);
      while (st.step()) out.emplace_back(st.text(0), st.text(1));
      return out;
    };
    // What the pull brings here from the other computer.
    auto pull_twin = [&] {
      sync::Pulled page;
      for (const auto& [key, row] : rows_of(twin))
        page.changes.push_back({"stock_movements", "upsert", key, Json::parse(row)});
      ASSERT_EQ(page.changes.size(), 2u);
      EXPECT_EQ(sync::apply_page(*state.lock_db(), page), 0);
    };

    if (twin_first) {
      receive_transfer(twin, s, "device-twin", id);
      pull_twin();
      ASSERT_EQ(code_of(receive(id)), "ok");
    } else {
      ASSERT_EQ(code_of(receive(id)), "ok");
      receive_transfer(twin, s, "device-twin", id);
      pull_twin();
    }
    std::vector<std::string> here_ids, twin_ids;
    for (const auto& r : rows_of(*state.lock_db())) here_ids.push_back(r.first);
    for (const auto& r : rows_of(twin)) twin_ids.push_back(r.first);
    ASSERT_EQ(here_ids.size(), 2u);
    EXPECT_EQ(here_ids, twin_ids);
    EXPECT_EQ(on_hand(s1), 30);
    EXPECT_EQ(on_hand(panadol_a), a_before + 10);
    EXPECT_EQ(ledger_sum(panadol_a), a_before + 10);
    EXPECT_EQ(transfer(id)["status"], "received");
  }
}

TEST_F(Transfers, ReceivingRefusalsLeaveTheTransferInTransit) {
  std::string s1 = synced_batch(panadol, "S1", "2026-05-31", 2.25);
  std::string ours = sent(saddar, Json::array({line(panadol, panadol_b, 5)}));
  std::string dha = branch("DHA");
  std::string between = incoming("TR-S1-0001", saddar, dha, {{panadol, s1, 3, 2.0}});
  std::string done = incoming("TR-S1-0002", saddar, branch_id, {{panadol, s1, 3, 2.0}}, "received");
  std::string called_off = incoming("TR-S1-0003", saddar, branch_id, {{panadol, s1, 3, 2.0}}, "cancelled");
  std::string bare = incoming("TR-S1-0005", saddar, branch_id, {{panadol, s1, 3, 2.0}}, "in_transit",
                              "2025-03-10T06:00:00.000Z", std::vector<size_t>{});
  std::vector<SyncedLine> three = {{panadol, s1, 3, 2.0}, {panadol, panadol_a, 2, 1.5}, {augmentin, ag1, 1, 30.0}};
  std::string partial = incoming("TR-S1-0006", saddar, branch_id, three, "in_transit", "2025-03-10T06:00:00.000Z",
                                 std::vector<size_t>{0, 2});
  std::string tail_missing = incoming("TR-S1-0007", saddar, branch_id, three, "in_transit",
                                      "2025-03-10T06:00:00.000Z", std::vector<size_t>{0, 1});
  std::string no_batch = incoming("TR-S1-0008", saddar, branch_id,
                                  {{panadol, s1, 3, 2.0}, {panadol, batch_uuid_v5(panadol, "NOT-YET"), 2, 2.0}});
  struct Case {
    const char* rule;
    std::string who, id, code, message;
  };
  const std::vector<Case> cases = {
      {"a role without the right", "cashier", no_batch, "forbidden",
       "Your role can't receive transfers. Ask the owner to change your permissions."},
      {"one this branch sent", "owner", ours, "invalid", "This transfer is for another branch."},
      {"one between two other branches", "owner", between, "invalid", "This transfer is for another branch."},
      {"already received", "owner", done, "invalid", "This transfer is already received."},
      {"already cancelled", "owner", called_off, "invalid", "This transfer is already cancelled."},
      {"no lines here yet", "owner", bare, "invalid", kNoLinesYet},
      {"a line in the middle missing", "owner", partial, "invalid", kNotFullyHere},
      {"the last line missing", "owner", tail_missing, "invalid", kNotFullyHere},
      {"a batch row missing", "owner", no_batch, "invalid", kBatchNotYet},
      {"not on this computer", "owner", "no-such-transfer", "db", "Database error: Query returned no rows"},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    woken();
    std::string before = transfer_footprint();
    Reply r = receive(c.id);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(transfer_footprint(), before) << c.rule;
    EXPECT_FALSE(woken()) << c.rule;
  }
  sign_in_owner();
  for (const auto& id : {bare, partial, tail_missing, no_batch}) EXPECT_EQ(transfer(id)["status"], "in_transit");

  // Once the rest arrives, the same transfer is received whole.
  {
    auto db = state.lock_db();
    db->run("INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base, cost_per_base) "
            "VALUES (?1, ?2, ?3, ?4, 2, 1.5)",
            transfer_line_id(partial, 1, 3), partial, panadol, panadol_a);
  }
  int64_t a_before = on_hand(panadol_a);
  ASSERT_EQ(code_of(receive(partial)), "ok");
  EXPECT_EQ(on_hand(panadol_a), a_before + 2);
  EXPECT_EQ(on_hand(s1), 3);
  EXPECT_EQ(on_hand(ag1), 101);
  EXPECT_EQ(transfer(partial)["items"], 3);
  EXPECT_EQ(transfer(partial)["status"], "received");
}

TEST_F(Transfers, TheReceivingComputerKnowsWhenEveryLineOfASentTransferHasArrived) {
  std::string id = sent(saddar, Json::array({line(panadol, panadol_a, 4), line(panadol, panadol_b, 6), line(augmentin, ag1, 2)}));
  // Act as the Saddar computer that got the same rows, one line short.
  std::string held;
  {
    auto db = state.lock_db();
    set_setting(*db, "branch.id", saddar);
    held = *db->opt_text("SELECT id FROM transfer_lines WHERE transfer_id = ?1 AND batch_id = ?2", id, panadol_b);
    db->run("DELETE FROM transfer_lines WHERE id = ?1", held);
  }
  EXPECT_EQ(message_of(receive(id)), kNotFullyHere);
  EXPECT_EQ(transfer(id)["direction"], "in");
  {
    auto db = state.lock_db();
    db->run("INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base, cost_per_base) "
            "VALUES (?1, ?2, ?3, ?4, 6, 2.0)",
            held, id, panadol, panadol_b);
  }
  ASSERT_EQ(code_of(receive(id)), "ok");
  EXPECT_EQ(on_hand(panadol_a), 40);
  EXPECT_EQ(on_hand(panadol_b), 60);
  EXPECT_EQ(transfer(id)["status"], "received");
}

TEST_F(Transfers, CancellingPutsTheStockBack) {
  std::string id = sent(saddar, Json::array({line(panadol, panadol_a, 15), line(augmentin, ag1, 3)}));
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(1));
  std::string other = sent(saddar, Json::array({line(panadol, panadol_b, 1)}));
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(2));
  EXPECT_EQ(sellable(panadol), 84);
  woken();
  Reply r = cancel(id);
  set_clock_for_tests(catalogue_now());
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_TRUE(woken());
  EXPECT_EQ(on_hand(panadol_a), 40);
  EXPECT_EQ(on_hand(ag1), 100);
  EXPECT_EQ(sellable(panadol), 99);
  EXPECT_EQ(text("SELECT group_concat(x, '; ') FROM (SELECT qty || '|' || kind || '|' || cost_per_base || '|' || note "
                 "AS x FROM stock_movements WHERE ref_id = ?1 AND qty > 0 ORDER BY qty)",
                 id),
            "3|transfer_in|30.0|Transfer cancelled; 15|transfer_in|1.5|Transfer cancelled");
  Json t = transfer(id);
  EXPECT_EQ(t["status"], "cancelled");
  EXPECT_EQ(t["receivedAt"], nullptr);
  EXPECT_EQ(text("SELECT updated_at FROM transfers WHERE id = ?1", id), "2025-03-10T07:02:00.000Z");
  EXPECT_EQ(audit(id), "transfer_out|transfer|Sent transfer TR-" + prefix + "0001 to Saddar · 2 items|Sana|none; "
                       "transfer_cancel|transfer|Cancelled transfer TR-" + prefix + "0001; stock returned|Sana|none");
  // Still in transit comes first, whatever the times.
  Json list = ok("list_transfers");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], other);
  EXPECT_EQ(list[1]["id"], id);

  // Refusals.
  std::string s1 = synced_batch(panadol, "S1", std::nullopt, 2.0);
  std::string in = incoming("TR-S1-0001", saddar, branch_id, {{panadol, s1, 3, 2.0}});
  std::string done = incoming("TR-C9-0001", branch_id, saddar, {{panadol, panadol_b, 3, 2.0}}, "received");
  // Sent by another computer of this branch; this one holds one line of two.
  std::string partial = incoming("TR-C9-0002", branch_id, saddar, {{panadol, panadol_b, 3, 2.0}, {augmentin, ag1, 1, 30.0}},
                                 "in_transit", "2025-03-10T06:00:00.000Z", std::vector<size_t>{1});
  std::string empty = incoming("TR-C9-0003", branch_id, saddar, {{panadol, panadol_b, 3, 2.0}}, "in_transit",
                               "2025-03-10T06:00:00.000Z", std::vector<size_t>{});
  struct Case {
    const char* rule;
    std::string who, id, code, message;
  };
  const std::vector<Case> cases = {
      {"a role without the right", "cashier", other, "forbidden",
       "Your role can't cancel transfers. Ask the owner to change your permissions."},
      {"cancelled already", "owner", id, "invalid", "This transfer is already cancelled."},
      {"received already", "owner", done, "invalid", "This transfer is already received."},
      {"sent by another branch", "owner", in, "invalid", "Only the branch that sent it can cancel a transfer."},
      {"not every line here", "owner", partial, "invalid", kNotFullyHere},
      // Its stock left on the computer that sent it; that movement comes here with the lines.
      {"no line here yet", "owner", empty, "invalid",
       "The items of this transfer haven't arrived on this computer yet. Try again in a minute."},
      {"not on this computer", "owner", "no-such-transfer", "db", "Database error: Query returned no rows"},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    woken();
    std::string before = transfer_footprint();
    Reply r2 = cancel(c.id);
    EXPECT_EQ(code_of(r2), c.code) << c.rule;
    EXPECT_EQ(message_of(r2), c.message) << c.rule;
    EXPECT_EQ(transfer_footprint(), before) << c.rule;
    EXPECT_FALSE(woken()) << c.rule;
  }
  sign_in_owner();
  EXPECT_EQ(message_of(receive(id)), "This transfer is for another branch.");
  EXPECT_EQ(transfer(partial)["status"], "in_transit");
  EXPECT_EQ(transfer(empty)["status"], "in_transit");
}

TEST_F(Transfers, TheListHoldsThisBranchsTransfersInTransitFirst) {
  std::string dha = branch("DHA");
  std::vector<std::string> in_transit, others;
  auto at = [](int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-02-%02dT%02d:%02d:00.000Z", 1 + i / 600, (i / 60) % 10, i % 60);
    return std::string(buf);
  };
  for (int i = 0; i < 301; ++i) {
    bool moving = i % 60 == 7;  // five of them: 7, 67, 127, 187, 247
    bool outgoing = i % 2 == 0;
    std::string id = incoming("TR-X-" + std::to_string(i), outgoing ? branch_id : saddar, outgoing ? saddar : branch_id,
                              {}, moving ? "in_transit" : (i % 3 ? "received" : "cancelled"), at(i));
    (moving ? in_transit : others).push_back(id);
  }
  std::string between = incoming("TR-S1-0001", saddar, dha, {}, "in_transit", "2025-03-01T00:00:00.000Z");
  ASSERT_EQ(in_transit.size(), 5u);
  Json list = ok("list_transfers");
  ASSERT_EQ(list.size(), 300u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list[i]["id"], in_transit[4 - i]) << i;
  for (size_t i = 5; i < 300; ++i) EXPECT_EQ(list[i]["id"], others[others.size() - 1 - (i - 5)]) << i;
  for (const auto& t : list) {
    EXPECT_NE(t["id"], others.front());  // the oldest is left out
    EXPECT_NE(t["id"], between);
    EXPECT_EQ(t["direction"], t["fromBranch"] == "Gulberg" ? "out" : "in");
    EXPECT_EQ(t["items"], 0);
  }
  // Held here though it concerns neither side of this branch.
  Json b = transfer(between);
  EXPECT_EQ(b["direction"], "in");
  EXPECT_EQ(b["fromBranch"], "Saddar");
  EXPECT_EQ(b["toBranch"], "DHA");
  EXPECT_EQ(b["lines"], Json::array());

  // A computer with no branch of its own lists nothing and sends nothing "out".
  {
    auto db = state.lock_db();
    db->run("DELETE FROM settings WHERE key = 'branch.id'");
  }
  EXPECT_EQ(ok("list_transfers"), Json::array());
  EXPECT_EQ(ok("get_transfer", {{"id", in_transit[0]}})["direction"], "in");
  for (const auto& br : ok("list_branches")) EXPECT_EQ(br["thisBranch"], false) << br.dump();
}

TEST_F(Transfers, DetailSaysWhatHasNotArrived) {
  std::string s1 = synced_batch(panadol, "S1", "2026-05-31", 2.25);
  {
    auto db = state.lock_db();
    db->run("UPDATE pharma_products SET strength = '' WHERE product_id = ?1", augmentin);
  }
  std::string id = incoming("TR-S1-0009", "branch-far", "branch-farther",
                            {{panadol, s1, 3, 12.5}, {"product-not-here", "batch-not-here", 2, 7.0},
                             {augmentin, "batch-not-here-either", 1, 0.0}},
                            "in_transit", "2025-03-10T06:00:00.000Z", std::nullopt, "user-not-here");
  Json t = transfer(id);
  EXPECT_EQ(t["fromBranch"], "Other branch");
  EXPECT_EQ(t["toBranch"], "Other branch");
  EXPECT_EQ(t["createdBy"], nullptr);
  EXPECT_DOUBLE_EQ(t["value"].get<double>(), 51.5);
  ASSERT_EQ(t["lines"].size(), 3u);
  Json missing = t["lines"][0];  // no product name sorts first
  EXPECT_EQ(missing["productName"], "Product");
  EXPECT_EQ(missing["baseUnit"], nullptr);
  EXPECT_EQ(missing["batchNo"], nullptr);
  EXPECT_EQ(missing["expDate"], nullptr);
  EXPECT_EQ(missing["qtyBase"], 2);
  EXPECT_DOUBLE_EQ(missing["value"].get<double>(), 14.0);
  EXPECT_EQ(t["lines"][1]["productName"], "Augmentin");  // an empty strength adds nothing
  EXPECT_EQ(t["lines"][1]["batchNo"], nullptr);
  EXPECT_EQ(t["lines"][2]["productName"], "Panadol 500mg");
  EXPECT_EQ(t["lines"][2]["batchNo"], "S1");
  EXPECT_EQ(t["lines"][2]["expDate"], "2026-05-31");
  EXPECT_DOUBLE_EQ(t["lines"][2]["value"].get<double>(), 37.5);
}

TEST_F(Transfers, BranchesAreListedByNameWithThisOneMarked) {
  branch("saddar east");
  branch("Zamzama", "Block 4, Clifton");
  Json list = ok("list_branches");
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::string> names;
  for (const auto& b : list) names.push_back(b["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Gulberg", "Saddar", "Zamzama", "saddar east"}));
  EXPECT_EQ(keys(list[0]), (std::vector<std::string>{"id", "name", "address", "thisBranch"}));
  EXPECT_EQ(list[0]["id"], branch_id);
  EXPECT_EQ(list[0]["thisBranch"], true);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i]["thisBranch"], false) << i;
  EXPECT_EQ(list[1]["address"], nullptr);
  EXPECT_EQ(list[2]["address"], "Block 4, Clifton");

  // The reads need somebody signed in and nothing more.
  sign_in("cashier");
  EXPECT_EQ(ok("list_branches").size(), 4u);
  EXPECT_EQ(ok("list_transfers"), Json::array());
  sign_out();
  for (const char* command : {"list_branches", "list_transfers"})
    EXPECT_EQ(code_of(call(command)), "no_session") << command;
  EXPECT_EQ(code_of(call("get_transfer", {{"id", "x"}})), "no_session");
  EXPECT_EQ(code_of(call("receive_transfer_cmd", {{"id", "x"}})), "no_session");
  EXPECT_EQ(code_of(call("cancel_transfer_cmd", {{"id", "x"}})), "no_session");
}

}  // namespace
}  // namespace tillane::testing
