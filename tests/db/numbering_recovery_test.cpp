#include "db/numbering.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/fixture.h"

namespace tillane {
namespace {

// A damaged sequence continues past the highest number already stored in the
// table that holds that kind of document.
TEST(Numbering, DamagedSequenceContinuesPastTheHighestStoredNumber) {
  struct Case {
    const char* seq;
    const char* label;
    const char* stored;  // a document already on file
    const char* next;
  };
  const Case cases[] = {
      {"po", "PO", "INSERT INTO purchases(id, number, supplier_id, status, created_at, updated_at) VALUES ('x', 'PO-C1-0007', 's1', 'draft', 't', 't')", "PO-C1-0008"},
      {"grn", "GRN", "INSERT INTO purchases(id, number, supplier_id, status, created_at, updated_at) VALUES ('x', 'GRN-C1-0012', 's1', 'received', 't', 't')", "GRN-C1-0013"},
      {"transfer", "TR", "INSERT INTO transfers(id, number, from_branch_id, to_branch_id, created_at, updated_at) VALUES ('x', 'TR-C1-0003', 'a', 'b', 't', 't')", "TR-C1-0004"},
      {"rx", "RX", "INSERT INTO prescriptions(id, number, customer_id, date_written, created_at, updated_at) VALUES ('x', 'RX-C1-0041', 'c1', 'd', 't', 't')", "RX-C1-0042"},
  };
  for (const auto& c : cases) {
    auto db = testing::fresh_db();
    db.exec(R"sql(
      INSERT INTO suppliers(id, name, created_at, updated_at) VALUES ('s1', 'S', 't', 't');
      INSERT INTO customers(id, name, created_at, updated_at) VALUES ('c1', 'C', 't', 't');
    )sql");
    db.exec(c.stored);
    set_setting(db, std::string("seq.") + c.seq, "garbled");
    EXPECT_EQ(next_doc_number(db, c.label, c.seq), c.next) << c.seq;
  }
}

TEST(Numbering, DamagedInvoiceAndReturnSequencesContinueToo) {
  auto db = testing::fresh_db();
  db.exec(R"sql(
    INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
    INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at)
      VALUES ('u1', 'Asha', 'r1', 'h', 't', 't');
    INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at)
      VALUES ('s1', 'C1-00020', 'u1', 'd', 0, 0, 't');
    INSERT INTO sale_returns(id, return_no, sale_id, user_id, refund_method, total, created_at)
      VALUES ('r1', 'C1-R0005', 's1', 'u1', 'cash', 0, 't');
  )sql");
  set_setting(db, "seq.invoice", "");
  set_setting(db, "seq.return", "x");
  EXPECT_EQ(next_seq(db, "invoice"), 21);
  EXPECT_EQ(next_seq(db, "return"), 6);
}

TEST(Numbering, RecoveryCountsOnlyThisPrefixAndThisKind) {
  auto db = testing::fresh_db();
  db.exec(R"sql(
    INSERT INTO suppliers(id, name, created_at, updated_at) VALUES ('s1', 'S', 't', 't');
    INSERT INTO purchases(id, number, supplier_id, status, created_at, updated_at) VALUES
      ('a', 'PO-C1-0009', 's1', 'ordered', 't', 't'),
      ('b', 'PO-C1-12345', 's1', 'ordered', 't', 't'),
      ('c', 'PO-C2-0777', 's1', 'ordered', 't', 't'),
      ('d', 'GRN-C1-99999', 's1', 'received', 't', 't'),
      ('e', 'PO-C1-00x1', 's1', 'ordered', 't', 't');
  )sql");
  set_setting(db, "seq.po", "12 345");
  // Past the widest number of this computer's orders; the other computer's
  // order and the receipts do not count.
  EXPECT_EQ(next_doc_number(db, "PO", "po"), "PO-C1-12346");
  EXPECT_EQ(get_setting(db, "seq.po"), "12346");
  EXPECT_EQ(next_doc_number(db, "PO", "po"), "PO-C1-12347");
}

TEST(Numbering, AfterRecoveryTheNextInvoiceCanBeStored) {
  auto db = testing::fresh_db();
  db.exec(R"sql(
    INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
    INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at) VALUES ('u1', 'Asha', 'r1', 'h', 't', 't');
    INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at) VALUES
      ('s1', 'C1-00001', 'u1', 'd', 0, 0, 't'),
      ('s2', 'C1-00002', 'u1', 'd', 0, 0, 't');
  )sql");
  set_setting(db, "seq.invoice", "2x");
  int64_t n = next_seq(db, "invoice");
  EXPECT_EQ(n, 3);
  EXPECT_NO_THROW(db.run("INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at) "
                         "VALUES ('s3', ?1, 'u1', 'd', 0, 0, 't')",
                         "C1-" + zero_pad(n, 5)));
}

}  // namespace
}  // namespace tillane
