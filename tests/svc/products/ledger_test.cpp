// The stock ledger: batch ids, the cost rule, and stock on hand as the sum of movements.
#include <gtest/gtest.h>

#include <random>

#include "svc/products/catalogue_fixture.h"
#include "svc/products/ledger.h"

namespace tillane::testing {
namespace {

TEST(BatchId, IsTheNameBasedUuidV5OfProductAndBatchNumber) {
  // Reference values from an independent RFC 4122 implementation (OID name space).
  EXPECT_EQ(batch_uuid_v5("p-1", "B-42"), "e9159586-b328-5529-a344-cd21f730cd0b");
  EXPECT_EQ(batch_uuid_v5("0190a1b2-0000-7000-8000-000000000001", "LOT 7"), "8cd93941-1cf9-5ef6-b6f7-521f274e5481");
  EXPECT_EQ(batch_uuid_v5("p-1", "Ärzte"), "78407aac-f455-56ee-a376-93e858f9d691");
  EXPECT_NE(batch_uuid_v5("p-1", "B-42"), batch_uuid_v5("p-2", "B-42"));
  EXPECT_NE(batch_uuid_v5("p-1", "B-42"), batch_uuid_v5("p-1", "B-43"));
}

TEST(Ledger, TwoComputersCreatingTheSameBatchGetTheSameRow) {
  Catalogue a, b;
  // Same product id on both (as after sync); same batch number.
  for (Catalogue* c : {&a, &b}) {
    auto db = c->state.lock_db();
    db->run("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p-shared', 'Panadol', 'x', 'x')");
  }
  std::string ida, idb;
  {
    auto db = a.state.lock_db();
    ida = find_or_create_batch(*db, "p-shared", "B1", std::nullopt, std::nullopt, 0, 0);
  }
  {
    auto db = b.state.lock_db();
    idb = find_or_create_batch(*db, "p-shared", "B1", std::nullopt, std::nullopt, 0, 0);
  }
  EXPECT_EQ(ida, idb);
  EXPECT_EQ(ida, batch_uuid_v5("p-shared", "B1"));
}

struct CostCase {
  const char* rule;
  int64_t held;
  double old_cost;
  int64_t incoming;
  double given;
  double expected;
};

TEST(Ledger, IncomingStockAveragesTheBatchCost) {
  const CostCase cases[] = {
      {"weighted by held and incoming stock", 20, 50, 10, 80, 60},
      {"negative stock counts as none", -5, 50, 10, 80, 80},
      {"nothing held and nothing added takes the given cost", 0, 50, 0, 80, 80},
  };
  for (const auto& c : cases) {
    Catalogue shop;
    std::string pid = shop.add(simple_product("Panadol"));
    auto db = shop.state.lock_db();
    std::string bid = find_or_create_batch(*db, pid, "B1", std::nullopt, std::nullopt, 0, c.old_cost);
    record_stock_movement(*db, pid, bid, c.held, "adjustment", std::nullopt, std::nullopt, c.old_cost, std::nullopt,
                          std::nullopt, "d");
    EXPECT_EQ(find_or_create_batch(*db, pid, "B1", std::nullopt, std::nullopt, c.incoming, c.given), bid) << c.rule;
    auto st = db->prepare("SELECT cost_per_base, qty_on_hand FROM batches WHERE id = ?1");
    st.bind_all(bid);
    ASSERT_TRUE(st.step());
    EXPECT_DOUBLE_EQ(st.real(0), c.expected) << c.rule;
    EXPECT_EQ(st.i64(1), c.held) << c.rule << ": finding a batch moves no stock";
  }
}

TEST(Ledger, FindingABatchKeepsStoredDatesUnlessNewOnesAreGiven) {
  Catalogue shop;
  std::string pid = shop.add(simple_product("Panadol"));
  auto db = shop.state.lock_db();
  std::string bid = find_or_create_batch(*db, pid, "B1", std::string("2024-01-01"), std::string("2026-01-01"), 0, 1);
  find_or_create_batch(*db, pid, "B1", std::nullopt, std::nullopt, 0, 1);
  EXPECT_EQ(db->opt_text("SELECT mfg_date || ' ' || exp_date FROM batches WHERE id = ?1", bid),
            "2024-01-01 2026-01-01");
  find_or_create_batch(*db, pid, "B1", std::nullopt, std::string("2027-06-30"), 0, 1);
  EXPECT_EQ(db->opt_text("SELECT mfg_date || ' ' || exp_date FROM batches WHERE id = ?1", bid),
            "2024-01-01 2027-06-30");
  // Batch numbers are taken as given: no trimming or case folding.
  EXPECT_NE(find_or_create_batch(*db, pid, "b1", std::nullopt, std::nullopt, 0, 1), bid);
}

TEST(Ledger, StockOnHandIsAlwaysTheSumOfTheBatchMovements) {
  Catalogue shop;
  std::string pid = shop.add(simple_product("Panadol"));
  std::vector<std::string> batches;
  {
    auto db = shop.state.lock_db();
    for (const char* no : {"A", "B", "C"})
      batches.push_back(find_or_create_batch(*db, pid, no, std::nullopt, std::nullopt, 0, 1));
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 2), qty(-20, 30);
  for (int i = 0; i < 200; ++i) {
    auto db = shop.state.lock_db();
    db::Tx tx(*db);
    record_stock_movement(*db, pid, batches[pick(rng)], qty(rng), "adjustment", std::nullopt, std::nullopt, 1,
                          std::nullopt, std::nullopt, "d");
    if (i % 7 == 0) continue;  // rolled back: neither the row nor the stock stays
    tx.commit();
  }
  for (const auto& b : batches) {
    EXPECT_EQ(shop.on_hand(b), shop.ledger_sum(b));
    auto db = shop.state.lock_db();
    int64_t before = db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", b);
    rebuild_batch_stock(*db, b);
    EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", b), before);
  }
}

TEST(Ledger, PlusTenMinusThreeLeavesSevenAndZeroWritesNothing) {
  Catalogue shop;
  std::string pid = shop.add(simple_product("Panadol"));
  auto db = shop.state.lock_db();
  std::string bid = find_or_create_batch(*db, pid, "B1", std::nullopt, std::nullopt, 0, 1);
  record_stock_movement(*db, pid, bid, 10, "purchase", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, "d");
  record_stock_movement(*db, pid, bid, -3, "sale", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, "d");
  int64_t rows = db->one_i64("SELECT COUNT(*) FROM stock_movements WHERE batch_id = ?1", bid);
  record_stock_movement(*db, pid, bid, 0, "sale", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, "d");
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM stock_movements WHERE batch_id = ?1", bid), rows);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", bid), 7);
}

TEST(Ledger, MovementsAreAppendOnlyAndNeedAnExistingBatch) {
  Catalogue shop;
  std::string pid = shop.add(simple_product("Panadol"));
  auto db = shop.state.lock_db();
  std::string bid = find_or_create_batch(*db, pid, "B1", std::nullopt, std::nullopt, 0, 1);
  record_stock_movement(*db, pid, bid, 5, "purchase", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, "d");
  for (const char* sql : {"UPDATE stock_movements SET qty = 50", "DELETE FROM stock_movements"}) {
    try {
      db->exec(sql);
      ADD_FAILURE() << sql << " was allowed";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Db);
      EXPECT_NE(e.payload().find("stock movements are append-only"), std::string::npos);
    }
  }
  EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", bid), 5);
  EXPECT_THROW(record_stock_movement(*db, pid, "no-such-batch", 1, "purchase", std::nullopt, std::nullopt, 1,
                                     std::nullopt, std::nullopt, "d"),
               AppError);
}

}  // namespace
}  // namespace tillane::testing
