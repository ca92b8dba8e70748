// A row that cannot be written on arrival is one entry in the conflicts list,
// however often it arrives again, and sets off one full pull at most.
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

TEST_F(TwoComputers, OneConflictIsRecordedOnceAndPulledInFullOnce) {
  std::string on_a = a->product_with_stock("Calpol", 5, 100, "8964000111");
  std::string on_b = b->product_with_stock("Calpol Syrup", 5, 100, "8964000111");
  int full_before = cloud->full_pulls();
  settle();
  settle();  // each side's one retry has run
  EXPECT_EQ(a->ok("cloud_status")["conflicts"], 1);
  EXPECT_EQ(b->ok("cloud_status")["conflicts"], 1);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts WHERE row_key = ?1", on_b), 1);
  int full_after_first = cloud->full_pulls();
  EXPECT_LE(full_after_first - full_before, 2);  // one retry on each side at most
  // Every later edit of B's product arrives and fails again: still one entry,
  // and no further full pull.
  for (int i = 0; i < 3; ++i) {
    {
      auto db = b->state->lock_db();
      db->run("UPDATE products SET name = ?2 WHERE id = ?1", on_b, "Calpol Syrup " + std::to_string(i));
    }
    settle();
  }
  EXPECT_EQ(a->ok("cloud_status")["conflicts"], 1);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts WHERE row_key = ?1", on_b), 1);
  EXPECT_EQ(cloud->full_pulls(), full_after_first);
  Json list = a->ok("cloud_conflicts");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["rowKey"], on_b);
  // Once B gives the barcode up, the row applies and its entry goes.
  {
    auto db = b->state->lock_db();
    db->run("UPDATE products SET barcode = '8964000222' WHERE id = ?1", on_b);
  }
  settle();
  EXPECT_EQ(a->ok("cloud_status")["conflicts"], 0);
  EXPECT_EQ(a->text("SELECT name FROM products WHERE id = ?1", on_b), "Calpol Syrup 2");
  EXPECT_EQ(a->text("SELECT id FROM products WHERE barcode = '8964000111'"), on_a);
}

}  // namespace
}  // namespace tillane::sync
