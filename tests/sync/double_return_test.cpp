// Two counters cut off from each other each take back the whole line of one
// bill. It cannot be stopped offline; when the second return arrives, the
// owner finds it in the conflicts list, naming the bill, the line and the
// quantities.
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

TEST_F(TwoComputers, OneBillReturnedAtTwoCountersIsASyncProblem) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  std::string bill = a->sell(panadol, 2);
  settle();
  std::string sale_id = a->text("SELECT id FROM sales WHERE invoice_no = ?1", bill);
  std::string line = a->text("SELECT id FROM sale_lines WHERE sale_id = ?1", sale_id);
  Json whole{{"input", {{"saleId", sale_id}, {"reason", "Not needed"}, {"refundMethod", "cash"},
                        {"lines", Json::array({Json{{"saleLineId", line}, {"qtyBase", 2}}})}}}};
  std::string on_a = a->ok("create_return_cmd", whole)["returnNo"];
  std::string on_b = b->ok("create_return_cmd", whole)["returnNo"];
  settle();
  for (Till* t : {a.get(), b.get()}) {
    SCOPED_TRACE(t == a.get() ? "A" : "B");
    Json list = t->ok("cloud_conflicts");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["rowKey"], line);
    std::string error = list[0]["error"];
    EXPECT_NE(error.find("Bill " + bill), std::string::npos) << error;
    EXPECT_NE(error.find("Panadol"), std::string::npos) << error;
    EXPECT_NE(error.find("4 of 2"), std::string::npos) << error;
    EXPECT_NE(error.find(on_a), std::string::npos) << error;
    EXPECT_NE(error.find(on_b), std::string::npos) << error;
    EXPECT_NE(error.find("Rs 12"), std::string::npos) << error;
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sale_returns"), 2);
  }
  // Later passes keep the one entry.
  settle();
  EXPECT_EQ(a->ok("cloud_status")["conflicts"], 1);
}

TEST_F(TwoComputers, ReturnsThatAddUpToTheBillAreNoProblem) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  std::string bill = a->sell(panadol, 2);
  settle();
  std::string sale_id = a->text("SELECT id FROM sales WHERE invoice_no = ?1", bill);
  std::string line = a->text("SELECT id FROM sale_lines WHERE sale_id = ?1", sale_id);
  Json one{{"input", {{"saleId", sale_id}, {"reason", "Not needed"}, {"refundMethod", "cash"},
                      {"lines", Json::array({Json{{"saleLineId", line}, {"qtyBase", 1}}})}}}};
  a->ok("create_return_cmd", one);
  b->ok("create_return_cmd", one);
  settle();
  EXPECT_EQ(a->ok("cloud_status")["conflicts"], 0);
  EXPECT_EQ(b->ok("cloud_status")["conflicts"], 0);
}

}  // namespace
}  // namespace tillane::sync
