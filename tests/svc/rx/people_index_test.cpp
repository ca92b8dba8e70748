// The customer and prescription searches answer from the people index
// exactly as their statements do: on a shop of awkward names, phones, ties
// and missing rows, after this connection's writes, inside and after a
// caller's transaction, after another connection's commit, a pulled page, a
// sync pass's own settings and a restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/phone.h"
#include "db/change_queue.h"
#include "db/migrations.h"
#include "support/fixture.h"
#include "svc/customers/customer_search.h"
#include "svc/products/pulled.h"
#include "svc/rx/people_index.h"
#include "svc/rx/prescription_record.h"

namespace tillane::testing {
namespace {

// The order the searches promise, as one statement each: the old match of
// the customer search with its order (latest bill of any status first, then
// those who never bought, ties by id), and the old prescription search.
std::vector<std::string> customers_by_statement(db::Db& db, const std::string& term) {
  auto st = db.prepare(R"sql(SELECT c.id FROM customers c WHERE c.active = 1
  AND (?1 = '' OR c.name LIKE ?2 OR (?3 <> '' AND instr(phone_key(c.phone), ?3) > 0))
ORDER BY (SELECT MAX(created_at) FROM sales s WHERE s.customer_id = c.id) IS NULL,
         (SELECT MAX(created_at) FROM sales s WHERE s.customer_id = c.id) DESC, c.id LIMIT 30)sql");
  st.bind_all(term, "%" + term + "%", phone_key(term));
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::vector<std::string> prescriptions_by_statement(db::Db& db, const std::string& term, bool active_only) {
  auto st = db.prepare(std::string(R"sql(SELECT r.id FROM prescriptions r JOIN customers c ON c.id = r.customer_id
WHERE )sql") + (active_only ? "r.status = 'active'" : "1 = 1") + R"sql(
  AND (r.customer_id IN (SELECT id FROM customers WHERE name LIKE ?1)
       OR r.doctor_id IN (SELECT id FROM doctors WHERE name LIKE ?1) OR r.number LIKE ?1
       OR r.id IN (SELECT l.prescription_id FROM prescription_lines l
                   WHERE l.product_id IN (SELECT p.id FROM products p WHERE p.name LIKE ?1)))
ORDER BY r.date_written DESC, r.created_at DESC, r.rowid LIMIT 500)sql");
  st.bind_all("%" + term + "%");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

template <class T>
std::vector<std::string> ids(const std::vector<T>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// Texts LIKE reads in its own way: wildcards, letters outside ASCII in both
// cases, digits, a NUL, and words that match nothing.
const std::vector<std::string> kTerms = {
    "", "a", "AM", "ox", "ä", "Ä", "_", "%", "a_o", "m%x", "50", "0300", "+92 300", "3001", "(0300) 12", "dr",
    "RX-1", "rx-", "pa na", "zz", std::string("a\0m", 3), "Ali", "ALI"};

void expect_same_answers(db::Db& db, const std::string& when) {
  size_t customers_found = 0, prescriptions_found = 0;
  for (const auto& term : kTerms) {
    auto want = customers_by_statement(db, term);
    customers_found += want.size();
    EXPECT_EQ(ids(search_customers(db, term)), want) << when << ": customers for \"" << term << "\"";
    if (term.empty()) continue;
    for (bool active : {false, true}) {
      auto rx = prescriptions_by_statement(db, term, active);
      prescriptions_found += rx.size();
      EXPECT_EQ(ids(list_prescriptions(db, active ? "active" : "all", term, std::nullopt)), rx)
          << when << ": prescriptions for \"" << term << "\"" << (active ? " (active)" : "");
    }
  }
  // The shop is made so that the searches find something.
  EXPECT_GT(customers_found, 50u) << when;
  EXPECT_GT(prescriptions_found, 50u) << when;
}

const char* kSyllables[] = {"am", "ox", "pa", "na", "Ali", "x", "Sh", "ä", "Ä", "_b", "50", " ", "m", "o", "%"};

std::string word(std::mt19937& rng) {
  std::uniform_int_distribution<int> s(0, 14), len(1, 3);
  std::string w;
  for (int k = len(rng); k > 0; --k) w += kSyllables[s(rng)];
  return w;
}

// Bills' times from a small set, so that customers tie on their latest bill.
std::string bill_time(std::mt19937& rng) {
  std::uniform_int_distribution<int> day(1, 9), hour(10, 12);
  return "2025-03-0" + std::to_string(day(rng)) + "T" + std::to_string(hour(rng)) + ":00:00.000Z";
}

void random_shop(db::Db& db, std::mt19937& rng) {
  std::uniform_int_distribution<int> coin(0, 3), pick(0, 59), doctor(0, 9), product(0, 29), day(1, 9);
  db.exec("BEGIN");
  for (int i = 0; i < 60; ++i) {
    const char* phones[] = {"+92 300 1234567", "0300-12345%d", "(0300) 1%d", "923001%d", nullptr, "0044 20 %d"};
    std::optional<std::string> phone;
    if (const char* f = phones[i % 6]) {
      char buf[40];
      std::snprintf(buf, sizeof buf, f, i);
      phone = buf;
    }
    db.run("INSERT INTO customers (id, name, phone, active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'x', 'x')",
           "c" + std::to_string(100 + i), word(rng) + " " + std::to_string(i), phone, int64_t{coin(rng) != 0});
  }
  // A name holding a NUL and a name stored as a blob.
  db.exec("INSERT INTO customers (id, name, active, created_at, updated_at) VALUES "
          "('c-nul', CAST(x'416d006f78' AS TEXT), 1, 'x', 'x'), ('c-blob', x'616d6f78', 1, 'x', 'x')");
  for (int i = 0; i < 10; ++i)
    db.run("INSERT INTO doctors (id, name, created_at, updated_at) VALUES (?1, ?2, 'x', 'x')", "d" + std::to_string(i),
           "Dr. " + word(rng));
  for (int i = 0; i < 30; ++i)
    db.run("INSERT INTO products (id, name, created_at, updated_at) VALUES (?1, ?2, 'x', 'x')", "p" + std::to_string(i),
           word(rng));
  for (int i = 0; i < 300; ++i)
    db.run("INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, status, subtotal, total, created_at) "
           "VALUES (?1, ?1, ?2, 'u1', 'd', ?3, 1, 1, ?4)",
           "s" + std::to_string(i), coin(rng) ? std::optional<std::string>("c" + std::to_string(100 + pick(rng))) : std::nullopt,
           coin(rng) ? "completed" : "voided", bill_time(rng));
  for (int i = 0; i < 200; ++i) {
    std::string id = "r" + std::to_string(i);
    // A few prescriptions of a customer who is not there.
    std::string customer = i % 40 == 0 ? "c-gone" : "c" + std::to_string(100 + pick(rng));
    db.run("INSERT INTO prescriptions (id, number, customer_id, doctor_id, date_written, status, created_at, updated_at) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'x')",
           id, "RX-" + std::to_string(i), customer,
           coin(rng) ? std::optional<std::string>("d" + std::to_string(doctor(rng))) : std::nullopt,
           "2025-02-0" + std::to_string(day(rng)), coin(rng) ? "active" : "completed",
           "2025-02-01T0" + std::to_string(coin(rng)) + ":00:00.000Z");
    for (int k = coin(rng); k > 0; --k)
      db.run("INSERT INTO prescription_lines (id, prescription_id, product_id, frequency, sort) VALUES (?1, ?2, ?3, '1', ?4)",
             id + "-" + std::to_string(k), id, "p" + std::to_string(product(rng)), int64_t{k});
  }
  db.exec("COMMIT");
}

class PeopleIndexTest : public ::testing::Test {
 protected:
  TempDir dir;
  db::Db main = open("tillane.db");
  db::Db other;

  db::Db open(const std::string& name) {
    db::Db d = db::Db::open(dir.path() / name);
    db::configure_main_connection(d);
    return d;
  }
  void SetUp() override {
    db::run_migrations(main);
    // The shop has rows whose parents are missing.
    main.exec("PRAGMA foreign_keys = OFF");
    other = open("tillane.db");
    other.exec("PRAGMA foreign_keys = OFF");
    std::mt19937 rng(11);
    random_shop(main, rng);
  }
};

TEST_F(PeopleIndexTest, AnswersAsTheStatementsThroughWritesOfEveryKind) {
  expect_same_answers(main, "built");
  int64_t builds = people_index_rebuild_count();

  // This connection's writes, each followed by every search.
  const std::vector<std::pair<const char*, const char*>> writes = {
      {"a customer renamed", "UPDATE customers SET name = 'Zed Amox' WHERE id = 'c101'"},
      {"a phone changed", "UPDATE customers SET phone = '0300 7777777' WHERE id = 'c102'"},
      {"a customer let go", "UPDATE customers SET active = 0 WHERE id = 'c103'"},
      {"a customer back", "UPDATE customers SET active = 1 WHERE id = 'c104'"},
      {"a customer added", "INSERT INTO customers (id, name, phone, created_at, updated_at) "
                           "VALUES ('c-new', 'Amna Ox', '03001112222', 'x', 'x')"},
      {"the missing customer arrives", "INSERT INTO customers (id, name, created_at, updated_at) "
                                       "VALUES ('c-gone', 'Paxo Late', 'x', 'x')"},
      {"a customer's id changed", "UPDATE customers SET id = 'c-moved' WHERE id = 'c105'"},
      {"a customer deleted", "DELETE FROM customers WHERE id = 'c106'"},
      {"a newest bill", "INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
                        "VALUES ('s-new', 's-new', 'c107', 'u1', 'd', 1, 1, '2025-04-01T00:00:00.000Z')"},
      {"a bill moved to another customer", "UPDATE sales SET customer_id = 'c108' WHERE id = 's-new'"},
      {"a bill's time moved back", "UPDATE sales SET created_at = '2024-01-01T00:00:00.000Z' WHERE id = 's-new'"},
      {"bills deleted", "DELETE FROM sales WHERE id IN ('s1', 's2', 's3', 's-new')"},
      {"a doctor renamed", "UPDATE doctors SET name = 'Dr. Zyx' WHERE id = 'd1'"},
      {"a doctor deleted", "DELETE FROM doctors WHERE id = 'd2'"},
      {"a product renamed", "UPDATE products SET name = 'Amoxil Zq' WHERE id = 'p3'"},
      {"a product deleted", "DELETE FROM products WHERE id = 'p4'"},
      {"a prescription added", "INSERT INTO prescriptions (id, number, customer_id, date_written, created_at, updated_at) "
                               "VALUES ('r-new', 'RX-900', 'c109', '2025-03-01', 'x', 'x')"},
      {"a line of a product never on a line", "INSERT INTO products (id, name, created_at, updated_at) "
                                              "VALUES ('p-new', 'Qqpa', 'x', 'x'); "
                                              "INSERT INTO prescription_lines (id, prescription_id, product_id, frequency) "
                                              "VALUES ('l-new', 'r-new', 'p-new', '1')"},
      {"a line moved to another prescription", "UPDATE prescription_lines SET prescription_id = 'r5' WHERE id = 'l-new'"},
      {"a line's product changed", "UPDATE prescription_lines SET product_id = 'p5' WHERE id = 'l-new'"},
      {"a line deleted", "DELETE FROM prescription_lines WHERE id = 'l-new'"},
      {"a prescription closed", "UPDATE prescriptions SET status = 'completed' WHERE status = 'active' AND rowid % 7 = 0"},
      {"a prescription's customer changed", "UPDATE prescriptions SET customer_id = 'c-new' WHERE id = 'r7'"},
      {"a prescription's date changed", "UPDATE prescriptions SET date_written = '2026-01-01' WHERE id = 'r8'"},
      {"a prescription deleted with its lines", "DELETE FROM prescription_lines WHERE prescription_id = 'r9'; "
                                                "DELETE FROM prescriptions WHERE id = 'r9'"},
  };
  for (const auto& [what, sql] : writes) {
    main.exec(sql);
    expect_same_answers(main, what);
  }
  EXPECT_EQ(people_index_rebuild_count(), builds) << "this connection's writes are read back row by row";

  // Inside a caller's transaction the searches see its writes, and after a
  // rollback they see none of them.
  {
    db::Tx tx(main);
    main.exec("UPDATE customers SET name = 'Amox Uncommitted' WHERE id = 'c110'; "
              "UPDATE prescriptions SET number = 'RX-zz' WHERE id = 'r10'");
    expect_same_answers(main, "inside a transaction");
    EXPECT_EQ(ids(search_customers(main, "uncommitted")), (std::vector<std::string>{"c110"}));
  }
  EXPECT_TRUE(search_customers(main, "uncommitted").empty());
  expect_same_answers(main, "after a rollback");
  {
    db::Tx tx(main);
    main.exec("UPDATE customers SET name = 'Amox Committed' WHERE id = 'c111'");
    tx.commit();
  }
  EXPECT_EQ(ids(search_customers(main, "committed")), (std::vector<std::string>{"c111"}));
  expect_same_answers(main, "after a commit");
  EXPECT_EQ(people_index_rebuild_count(), builds);

  // Another connection's write goes through the change queue: read afresh,
  // though it made as many change rows as the rolled-back transaction did.
  other.exec("UPDATE customers SET name = 'Other Amox' WHERE id = 'c112'; "
             "UPDATE products SET name = 'Other pa' WHERE id = 'p6'");
  expect_same_answers(main, "another connection's write");
  EXPECT_EQ(people_index_rebuild_count(), builds + 1);
}

TEST_F(PeopleIndexTest, APulledPageIsReadBackWithoutARebuild) {
  main.exec("UPDATE customers SET active = 1 WHERE id = 'c124'; "
            "INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
            "VALUES ('s-top', 's-top', 'c124', 'u1', 'd', 1, 1, '2025-06-01T00:00:00.000Z')");
  main.exec("UPDATE products SET name = 'Qmove' WHERE id = 'p8'; "
            "INSERT INTO prescription_lines (id, prescription_id, product_id, frequency) VALUES ('l-move', 'r14', 'p8', '1')");
  expect_same_answers(main, "built");
  ASSERT_EQ(ids(search_customers(main, "")).front(), "c124");
  auto moved_from = ids(list_prescriptions(main, "all", std::string("qmove"), std::nullopt));
  ASSERT_NE(std::find(moved_from.begin(), moved_from.end(), "r14"), moved_from.end());
  int64_t builds = people_index_rebuild_count();

  // The sync pass's own settings, muted.
  other.exec("INSERT INTO sync_mute VALUES (1); "
             "INSERT OR REPLACE INTO settings (key, value) VALUES ('cloud.last_sync', '\"now\"'); DELETE FROM sync_mute");
  expect_same_answers(main, "a pass's settings");
  EXPECT_EQ(people_index_rebuild_count(), builds);

  auto note = [&](PulledPeople& people, const std::string& tbl, const std::string& key, const Json* row = nullptr) {
    people.note(other, tbl, key, row);
  };
  {
    PulledProducts products;
    PulledPeople people;
    db::Tx tx(other);
    other.exec("INSERT INTO sync_mute VALUES (1)");
    note(people, "customers", "c120");
    other.exec("UPDATE customers SET name = 'Pulled Amox', phone = '0300 5550000' WHERE id = 'c120'");
    Json bill = {{"id", "s-pulled"}, {"customer_id", "c121"}};
    note(people, "sales", "s-pulled", &bill);
    other.exec("INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
               "VALUES ('s-pulled', 's-pulled', 'c121', 'u1', 'd', 1, 1, '2025-05-01T00:00:00.000Z')");
    // The newest bill moved away from its customer: the one before is read again too.
    Json away = {{"id", "s-top"}, {"customer_id", "c122"}};
    note(people, "sales", "s-top", &away);
    other.exec("UPDATE sales SET customer_id = 'c122' WHERE id = 's-top'");
    note(people, "doctors", "d3");
    other.exec("UPDATE doctors SET name = 'Dr. Pulled' WHERE id = 'd3'");
    note(people, "prescriptions", "r11");
    other.exec("UPDATE prescriptions SET status = 'completed', number = 'RX-pulled' WHERE id = 'r11'");
    Json line = {{"id", "l-pulled"}, {"prescription_id", "r12"}, {"product_id", "p7"}};
    note(people, "prescription_lines", "l-pulled", &line);
    other.exec("INSERT INTO prescription_lines (id, prescription_id, product_id, frequency) VALUES ('l-pulled', 'r12', 'p7', '1')");
    // A line moved to another prescription: the one it left is read again too.
    Json moved = {{"id", "l-move"}, {"prescription_id", "r15"}, {"product_id", "p8"}};
    note(people, "prescription_lines", "l-move", &moved);
    other.exec("UPDATE prescription_lines SET prescription_id = 'r15' WHERE id = 'l-move'");
    products.note(other, "products", "p7", nullptr);
    other.exec("UPDATE products SET name = 'Pulledpa' WHERE id = 'p7'");
    other.exec("DELETE FROM sync_mute");
    tx.commit();
    // Committed but not yet handed over: the statements answer meanwhile.
    EXPECT_EQ(ids(search_customers(main, "pulled")), (std::vector<std::string>{"c120"}));
    expect_same_answers(main, "a page in flight");
  }
  EXPECT_EQ(ids(search_customers(main, "pulled")), (std::vector<std::string>{"c120"}));
  EXPECT_EQ(ids(search_customers(main, "0300 555")), (std::vector<std::string>{"c120"}));
  expect_same_answers(main, "a pulled page");
  EXPECT_EQ(ids(list_prescriptions(main, "all", std::string("qmove"), std::nullopt)),
            prescriptions_by_statement(main, "qmove", false));
  EXPECT_EQ(people_index_rebuild_count(), builds);

  // This connection's own writes between passes keep the count of the queue.
  main.exec("UPDATE customers SET name = 'Own Amox' WHERE id = 'c123'");
  other.exec("INSERT INTO sync_mute VALUES (1); "
             "INSERT OR REPLACE INTO settings (key, value) VALUES ('cloud.last_sync', '\"later\"'); DELETE FROM sync_mute");
  expect_same_answers(main, "own writes and a pass");
  EXPECT_EQ(people_index_rebuild_count(), builds);
  // The upload deletes their change rows (as it does; this shop's rows
  // can't all be sent), which leaves the count as it was.
  main.exec("UPDATE customers SET name = 'Uploaded Amox', active = 1 WHERE id = 'c125'");
  {
    db::Tx tx(other);
    EXPECT_GT(db::delete_changes(other, other.cached("DELETE FROM sync_changes RETURNING seq, tbl, row_key")), 0);
    tx.commit();
  }
  EXPECT_EQ(ids(search_customers(main, "uploaded")), (std::vector<std::string>{"c125"}));
  expect_same_answers(main, "own writes uploaded");
  EXPECT_EQ(people_index_rebuild_count(), builds);
}

TEST_F(PeopleIndexTest, FollowsTheConnectionThroughARestoreAndAnUpgrade) {
  expect_same_answers(main, "built");
  // A copy of the shop as it was, then changes, then the copy restored into the live connection.
  db::Db copy = open("copy.db");
  sqlite3_backup* job = sqlite3_backup_init(copy.raw(), "main", main.raw(), "main");
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(sqlite3_backup_step(job, -1), SQLITE_DONE);
  sqlite3_backup_finish(job);
  main.exec("UPDATE customers SET name = 'Gone Amox' WHERE id = 'c130'");
  EXPECT_EQ(ids(search_customers(main, "gone amox")), (std::vector<std::string>{"c130"}));
  job = sqlite3_backup_init(main.raw(), "main", copy.raw(), "main");
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(sqlite3_backup_step(job, -1), SQLITE_DONE);
  sqlite3_backup_finish(job);
  db::run_migrations(main);
  EXPECT_TRUE(search_customers(main, "gone amox").empty());
  expect_same_answers(main, "restored");
  main.exec("UPDATE customers SET name = 'After Amox' WHERE id = 'c131'");
  expect_same_answers(main, "a write after the restore");

  // A table made again in the live connection takes this connection's
  // triggers with it; they are put back.
  main.exec("BEGIN; CREATE TABLE doctors_copy AS SELECT * FROM doctors; DROP TABLE doctors; "
            "CREATE TABLE doctors (id TEXT PRIMARY KEY, name TEXT NOT NULL, specialty TEXT, clinic TEXT, "
            "registration_no TEXT, phone TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL); "
            "INSERT INTO doctors SELECT * FROM doctors_copy; DROP TABLE doctors_copy; COMMIT");
  expect_same_answers(main, "a table made again");
  main.exec("UPDATE doctors SET name = 'Dr. Remade' WHERE id = 'd4'");
  expect_same_answers(main, "a write to the table made again");
  auto found = prescriptions_by_statement(main, "remade", false);
  EXPECT_FALSE(found.empty());
}

}  // namespace
}  // namespace tillane::testing
