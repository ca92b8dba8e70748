// The catalogue index answers exactly as the plain SQL does: on a random
// catalogue, after this connection's writes, after another connection's
// commits, after a rolled-back write and after a restore into the connection.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "db/migrations.h"
#include "db/settings.h"
#include "support/fixture.h"
#include "support/upload.h"
#include "svc/products/catalogue_fixture.h"
#include "svc/products/inventory.h"
#include "svc/products/pulled.h"
#include "svc/products/save.h"
#include "svc/products/search.h"
#include "svc/products/search_index.h"

namespace tillane::testing {
namespace {

std::vector<std::string> ids(const std::vector<Product>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.id);
  return out;
}

std::vector<std::string> row_ids(const Json& list) {
  std::vector<std::string> out;
  for (const auto& r : list["rows"]) out.push_back(r["id"]);
  return out;
}

Session owner_session() {
  Session s;
  s.user_id = "u-owner";
  s.name = "Sana";
  s.role_name = "Owner";
  return s;
}

// Fills a catalogue with names, texts, barcodes and stock drawn from small alphabets.
void random_catalogue(db::Db& db, std::mt19937& rng, int n) {
  const char* syll[] = {"am", "ox", "pa", "na", "dol", "x", "Sh", "irt", "AM", "ä", "_b", "50", " ", "m", "o"};
  std::uniform_int_distribution<int> s(0, 14), len(1, 4), coin(0, 3), qty(-2, 6), day(1, 28);
  auto word = [&] {
    std::string w;
    for (int k = len(rng); k > 0; --k) w += syll[s(rng)];
    return w;
  };
  db::Tx tx(db);
  for (int i = 0; i < n; ++i) {
    std::string id = "p" + std::to_string(1000 + i);
    std::optional<std::string> attrs;
    if (coin(rng) == 0) attrs = Json{{"Size", word()}, {"Colour", coin(rng) ? "M" : word()}}.dump();
    else if (coin(rng) == 0) attrs = "not json " + word();
    db.run("INSERT INTO products (id, name, manufacturer, category, barcode, sku, min_stock, active, created_at, updated_at, attributes) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'x', 'x', ?9)",
           id, word() + " " + std::to_string(i), coin(rng) ? std::optional<std::string>(word()) : std::nullopt,
           coin(rng) ? std::string("Cat") + std::to_string(coin(rng)) : std::string(""),
           coin(rng) == 0 ? std::optional<std::string>("bc" + std::to_string(i)) : std::nullopt,
           coin(rng) ? std::optional<std::string>(word()) : std::nullopt, int64_t{coin(rng) * 3},
           int64_t{coin(rng) == 0 ? 0 : 1}, attrs);
    if (coin(rng))
      db.run("INSERT INTO pharma_products (product_id, generic, strength, rx_required, controlled_schedule) VALUES (?1, ?2, ?3, ?4, ?5)",
             id, coin(rng) ? std::optional<std::string>(word()) : std::nullopt,
             coin(rng) ? std::optional<std::string>(word() + "mg") : std::nullopt, int64_t{coin(rng) == 0},
             coin(rng) == 0 ? std::optional<std::string>("H") : std::nullopt);
    db.run("INSERT INTO product_units (id, product_id, name, factor, price, barcode) VALUES (?1, ?2, 'Unit', 1, 1, ?3)",
           "u" + id, id, coin(rng) == 0 ? std::optional<std::string>("pk" + std::to_string(i % 50)) : std::nullopt);
    for (int b = coin(rng); b > 0; --b) {
      std::optional<std::string> exp;
      if (coin(rng)) exp = (coin(rng) ? "2025-0" : "2026-0") + std::to_string(1 + coin(rng)) + "-" + (day(rng) < 10 ? "0" : "") + std::to_string(day(rng) % 28 + 1);
      db.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, updated_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'x', 'x')",
             id + "-b" + std::to_string(b), id, "B" + std::to_string(b), exp, 1.5 * b, int64_t{qty(rng)});
    }
  }
  tx.commit();
}

std::string random_query(std::mt19937& rng) {
  const char* bits[] = {"a", "m", "o", "x", "p", "A", "M", " ", "_", "%", "5", "0", "ä", "\"", "s", "d", "irt", "bc1", "pk3", "mg", "1"};
  std::uniform_int_distribution<int> b(0, 20), len(1, 4);
  std::string q;
  for (int k = len(rng); k > 0; --k) q += bits[b(rng)];
  return q;
}

void expect_same_answers(db::Db& db, std::mt19937& rng, int rounds) {
  const Session s = owner_session();
  const char* tabs[] = {"", "all", "low", "out", "expiring", "rx", "controlled", "Low"};
  std::uniform_int_distribution<int> tab(0, 7), coin(0, 2), lim(1, 60);
  for (int i = 0; i < rounds; ++i) {
    std::string q = random_query(rng);
    int64_t limit = i % 3 == 0 ? 50 : lim(rng);
    ASSERT_EQ(ids(search_products(db, q, limit)), ids(search_products_plain(db, q, limit))) << "q=[" << q << "]";
    ListFilter f;
    if (coin(rng) == 0) f.q = q;
    f.tab = tabs[tab(rng)];
    if (coin(rng) == 0) f.category = "Cat" + std::to_string(coin(rng));
    if (coin(rng) == 0) f.limit = lim(rng);
    if (coin(rng) == 0) f.offset = lim(rng) / 3;
    Json a = list_products(db, s, f), b = list_products_plain(db, s, f);
    ASSERT_EQ(row_ids(a), row_ids(b)) << "q=[" << f.q.value_or("") << "] tab=" << *f.tab;
    ASSERT_EQ(a["counts"], b["counts"]);
    ASSERT_NEAR(a["stockValue"].get<double>(), b["stockValue"].get<double>(), 1e-6);
    ASSERT_EQ(a["total"], b["total"]);
  }
}

TEST(CatalogueIndex, AnswersLikeThePlainQueriesOnARandomCatalogue) {
  Catalogue shop;
  std::mt19937 rng(2025);
  auto db = shop.state.lock_db();
  random_catalogue(*db, rng, 400);
  expect_same_answers(*db, rng, 300);
}

TEST(CatalogueIndex, FollowsThisConnectionsWrites) {
  Catalogue shop;
  std::mt19937 rng(11);
  auto db = shop.state.lock_db();
  random_catalogue(*db, rng, 200);
  expect_same_answers(*db, rng, 20);
  int64_t rebuilds = catalogue_rebuild_count();
  Session s = owner_session();
  for (int i = 0; i < 40; ++i) {
    std::string id = "p" + std::to_string(1000 + (i * 7) % 200);
    switch (i % 5) {
      case 0: db->run("UPDATE products SET name = ?2, updated_at = 'y' WHERE id = ?1", id, "Zam ox " + std::to_string(i)); break;
      case 1: db->run("UPDATE batches SET qty_on_hand = qty_on_hand + 5 WHERE product_id = ?1", id); break;
      case 2: db->run("UPDATE products SET active = 1 - active WHERE id = ?1", id); break;
      case 3: db->run("UPDATE pharma_products SET generic = 'amoxa', rx_required = 1 WHERE product_id = ?1", id); break;
      case 4: {
        ProductInput in;
        in.name = "New amox " + std::to_string(i);
        in.track_expiry = false;
        in.units.push_back(UnitInput{"", "Tab", 1, 5, 0, "pk" + std::to_string(i)});
        in.opening_batches.push_back(OpeningBatch{"L1", std::nullopt, std::nullopt, 3, 2.0});
        save_product(*db, s, "d", in);
        break;
      }
    }
    expect_same_answers(*db, rng, 5);
  }
  EXPECT_EQ(catalogue_rebuild_count(), rebuilds) << "local writes refresh the products they touch";
}

// Texts inside names, generics, makers and codes, found through the index's
// three-byte runs: after an edit on this connection a product is found by
// its new texts and no longer by the old ones, and back again.
TEST(CatalogueIndex, FindsInnerTextsOfEditedProducts) {
  Catalogue shop;
  auto db = shop.state.lock_db();
  db->run("INSERT INTO products (id, name, manufacturer, sku, created_at, updated_at) VALUES "
          "('p1', 'Statata Syrup', 'Doltorpa Pharma', 'SKU-100', 'x', 'x'), "
          "('p2', 'Quigemi Tab', 'Venzo Pharma', 'SKU-200', 'x', 'x')");
  db->run("INSERT INTO pharma_products (product_id, generic, strength) VALUES ('p1', 'Xilbenmeline', '125mg/5ml')");
  struct Case {
    const char* q;
    std::vector<std::string> found;
  };
  auto check = [&](const char* when, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(when) + " q=" + c.q);
      EXPECT_EQ(ids(search_products(*db, c.q, 10)), c.found);
      EXPECT_EQ(ids(search_products(*db, c.q, 10)), ids(search_products_plain(*db, c.q, 10)));
    }
  };
  check("as made", {{"tata", {"p1"}},
                    {"BENME", {"p1"}},
                    {"torpa", {"p1"}},
                    {"ku-2", {"p2"}},
                    {"syr 5ml", {"p1"}},
                    {"igem tab", {"p2"}},
                    {"pharma", {"p2", "p1"}},
                    {"tatb", {}},
                    {"quige%mi", {"p2"}},
                    {"s_atata", {"p1"}}});
  db->run("UPDATE products SET name = 'Brufen Forte' WHERE id = 'p1'");
  db->run("UPDATE pharma_products SET generic = 'Ibuprofen' WHERE product_id = 'p1'");
  db->run("UPDATE products SET manufacturer = NULL WHERE id = 'p2'");
  check("after the edits", {{"tata", {}}, {"benme", {}}, {"rufe", {"p1"}}, {"uprof", {"p1"}}, {"venzo", {}}, {"pharma", {"p1"}}});
  db->run("UPDATE products SET name = 'Statata Syrup' WHERE id = 'p1'");
  db->run("UPDATE products SET active = 0 WHERE id = 'p2'");
  db->run("UPDATE products SET active = 1, manufacturer = 'Venzo Pharma' WHERE id = 'p2'");
  check("edited back", {{"tata", {"p1"}}, {"rufe", {}}, {"uprof", {"p1"}}, {"venzo", {"p2"}}});
}

TEST(CatalogueIndex, NeverKeepsARolledBackWrite) {
  Catalogue shop;
  auto db = shop.state.lock_db();
  db->run("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p1', 'Amoxil', 'x', 'x')");
  EXPECT_EQ(search_products(*db, "amox", 10).size(), 1u);
  db->exec("BEGIN IMMEDIATE");
  db->run("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p2', 'Amoxan', 'x', 'x')");
  db->run("UPDATE products SET active = 0 WHERE id = 'p1'");
  EXPECT_EQ(ids(search_products(*db, "amox", 10)), (std::vector<std::string>{"p2"})) << "inside the transaction";
  db->exec("ROLLBACK");
  EXPECT_EQ(ids(search_products(*db, "amox", 10)), (std::vector<std::string>{"p1"}));
}

void other_hook(void*, int, const char*, const char*, sqlite3_int64) {}

TEST(CatalogueIndex, RebuildsWhenSomethingElseTookTheUpdateHook) {
  Catalogue shop;  // made codes begin AMOX, so the searches look for more of the name
  std::string a = shop.add(simple_product("Amoxil"));
  auto db = shop.state.lock_db();
  ASSERT_EQ(ids(search_products(*db, "amoxi", 10)), (std::vector<std::string>{a}));
  int64_t rebuilds = catalogue_rebuild_count();
  sqlite3_update_hook(db->raw(), other_hook, nullptr);
  db->run("UPDATE products SET name = 'Brufen' WHERE id = ?1", a);  // not noted by the index
  EXPECT_TRUE(search_products(*db, "amoxi", 10).empty());
  EXPECT_EQ(catalogue_rebuild_count(), rebuilds + 1);
  db->run("UPDATE products SET name = 'Amoxin' WHERE id = ?1", a);  // the index holds the hook again
  EXPECT_EQ(ids(search_products(*db, "amoxi", 10)), (std::vector<std::string>{a}));
  EXPECT_EQ(catalogue_rebuild_count(), rebuilds + 1);
}

// A products row without an id can come from a muted sync write (a text
// primary key takes NULL). It is left out of every read, never a crash.
TEST(CatalogueIndex, LeavesOutAProductRowWithoutAnId) {
  Catalogue shop;
  std::string amoxil = shop.add(simple_product("Amoxil"));
  shop.stock(amoxil, "B1", 5, 2.0);
  auto db = shop.state.lock_db();
  const Session s = owner_session();
  auto add_nameless = [&] {
    db->exec("INSERT INTO sync_mute DEFAULT VALUES");
    db->run("INSERT INTO products (id, name, barcode, sku, sold_by_weight, created_at, updated_at) "
            "VALUES (NULL, 'Amoxil Ghost', '555', '01234', 1, 'x', 'x')");
    db->run("INSERT INTO pharma_products (product_id, generic) VALUES (NULL, 'amoxicillin')");
    db->exec("DELETE FROM sync_mute");
  };
  struct Case {
    const char* what;
    bool index_built_first;  // the row arrives after the index was built, or before
  };
  for (const Case& c : {Case{"arrives before the first read", false}, Case{"arrives after the index was built", true}}) {
    SCOPED_TRACE(c.what);
    db->exec("INSERT INTO sync_mute DEFAULT VALUES; DELETE FROM products WHERE id IS NULL; "
             "DELETE FROM pharma_products WHERE product_id IS NULL; DELETE FROM sync_mute");
    if (c.index_built_first) {
      ASSERT_EQ(search_products(*db, "amox", 10).size(), 1u);
    }
    add_nameless();
    ASSERT_EQ(ids(search_products(*db, "amox", 10)), (std::vector<std::string>{amoxil}));
    EXPECT_EQ(ids(search_products_plain(*db, "amox", 10)), (std::vector<std::string>{amoxil}));
    EXPECT_TRUE(search_products(*db, "555", 10).empty());
    Json list = list_products(*db, s, ListFilter{});
    EXPECT_EQ(row_ids(list), (std::vector<std::string>{amoxil}));
    EXPECT_EQ(list, list_products_plain(*db, s, ListFilter{}));
    EXPECT_EQ(list["total"], 1);
    EXPECT_FALSE(find_by_barcode(*db, "2001234001502").has_value()) << "weighed label of the row's sku";
    EXPECT_FALSE(find_by_barcode(*db, "555").has_value());
  }
}

TEST(CatalogueIndex, SeesCommitsOfAnotherConnectionAndARestore) {
  TempDir dir;
  auto open = [&](const std::string& name) {
    db::Db d = db::Db::open(dir.path() / name);
    db::configure_main_connection(d);
    return d;
  };
  db::Db main = open("tillane.db");
  db::run_migrations(main);
  db::Db worker = open("tillane.db");
  Session s = owner_session();
  auto product = [&](db::Db& d, const std::string& name) {
    ProductInput in;
    in.name = name;
    in.track_expiry = false;
    in.units.push_back(UnitInput{"", "Tab", 1, 5, 0, std::nullopt});
    return save_product(d, s, "d", in);
  };
  std::string a = product(main, "Amoxil");
  EXPECT_EQ(search_products(main, "amox", 10).size(), 1u);
  std::string b = product(worker, "Amoxan");
  std::string batch;
  {
    db::Tx tx(worker);
    batch = find_or_create_batch(worker, b, "B1", std::nullopt, std::nullopt, 4, 1.0);
    record_stock_movement(worker, b, batch, 4, "purchase", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt, "w");
    tx.commit();
  }
  EXPECT_EQ(ids(search_products(main, "amox", 10)), (std::vector<std::string>{b, a})) << "stock from the worker ranks it first";
  Json list = list_products(main, s, ListFilter{});
  EXPECT_EQ(list["counts"]["out"], 1);
  worker.run("UPDATE products SET active = 0 WHERE id = ?1", a);
  EXPECT_EQ(ids(search_products(main, "amox", 10)), (std::vector<std::string>{b}));

  // A restore copies another file into the live connection.
  db::Db backup = open("backup.db");
  db::run_migrations(backup);
  std::string c = product(backup, "Amoxicillin");
  sqlite3_backup* job = sqlite3_backup_init(main.raw(), "main", backup.raw(), "main");
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(sqlite3_backup_step(job, -1), SQLITE_DONE);
  sqlite3_backup_finish(job);
  db::run_migrations(main);
  EXPECT_EQ(ids(search_products(main, "amox", 10)), (std::vector<std::string>{c}));
  EXPECT_EQ(list_products(main, s, ListFilter{})["total"], 1);
  // The index still follows local writes after the restore.
  product(main, "Amoxil Forte");
  EXPECT_EQ(search_products(main, "amox", 10).size(), 2u);

  // An older backup is upgraded in the live connection, whose index triggers stay in place.
  db::Db old = open("old.db");
  db::run_migrations_to(old, 6);
  old.run("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p-old', 'Amoxycillin Old', 'x', 'x')");
  job = sqlite3_backup_init(main.raw(), "main", old.raw(), "main");
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(sqlite3_backup_step(job, -1), SQLITE_DONE);
  sqlite3_backup_finish(job);
  db::run_migrations(main);
  EXPECT_EQ(ids(search_products(main, "amox", 10)), (std::vector<std::string>{"p-old"}));
  product(main, "Amoxil New");
  EXPECT_EQ(search_products(main, "amox", 10).size(), 2u);
}

// A sync pass on another connection of this process: its muted rows are read
// from the products the pull names, its settings cost nothing, and only a
// write that moved the change queue (another program) rebuilds everything.
TEST(CatalogueIndex, ASyncPassIsCaughtUpWithoutARebuild) {
  TempDir dir;
  auto open = [&](const std::string& name) {
    db::Db d = db::Db::open(dir.path() / name);
    db::configure_main_connection(d);
    return d;
  };
  db::Db main = open("tillane.db");
  db::run_migrations(main);
  std::mt19937 rng(7);
  random_catalogue(main, rng, 300);
  db::Db worker = open("tillane.db");
  expect_same_answers(main, rng, 5);
  int64_t builds = catalogue_rebuild_count();

  // The pass's own settings.
  set_setting(worker, "cloud.last_sync", "2025-03-10T09:00:00.000Z");
  expect_same_answers(main, rng, 5);
  EXPECT_EQ(catalogue_rebuild_count(), builds);

  // A pulled page: a renamed product, a new unit barcode, stock for another.
  {
    PulledProducts page;
    db::Tx tx(worker);
    worker.exec("INSERT INTO sync_mute VALUES (1)");
    page.note(worker, "products", "p1003", nullptr);
    worker.run("UPDATE products SET name = 'Zyloprim pulled', active = 1 WHERE id = 'p1003'");
    Json unit = {{"id", "u-new"}, {"product_id", "p1004"}};
    page.note(worker, "product_units", "u-new", &unit);
    worker.run("INSERT INTO product_units (id, product_id, name, factor, price, barcode) "
               "VALUES ('u-new', 'p1004', 'Box', 10, 9, 'pulled-code')");
    page.note(worker, "products", "p1004", nullptr);
    worker.run("UPDATE products SET active = 1 WHERE id = 'p1004'");
    Json batch = {{"id", "b-new"}, {"product_id", "p1005"}};
    page.note(worker, "batches", "b-new", &batch);
    worker.run("INSERT INTO batches (id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
               "VALUES ('b-new', 'p1005', 'N', 1.0, 40, 'x', 'x')");
    worker.exec("DELETE FROM sync_mute");
    tx.commit();
    // Committed but not yet handed over: the index stays as it was for now.
    EXPECT_TRUE(search_products(main, "zyloprim", 10).empty());
  }
  EXPECT_EQ(ids(search_products(main, "zyloprim", 10)), (std::vector<std::string>{"p1003"}));
  EXPECT_EQ(ids(search_products(main, "pulled-code", 10)), (std::vector<std::string>{"p1004"}));
  expect_same_answers(main, rng, 30);
  EXPECT_EQ(catalogue_rebuild_count(), builds);

  // This connection's own writes between passes keep the count of the queue.
  main.run("UPDATE products SET name = 'Local edit' WHERE id = 'p1006'");
  set_setting(worker, "cloud.last_sync", "2025-03-10T09:00:15.000Z");
  expect_same_answers(main, rng, 5);
  EXPECT_EQ(catalogue_rebuild_count(), builds);
  // The upload deletes their change rows, which leaves the count as it was.
  main.run("UPDATE products SET name = 'Uploaded edit', active = 1 WHERE id = 'p1008'");
  EXPECT_GT(upload_queue(worker), 0);
  EXPECT_EQ(ids(search_products(main, "uploaded", 10)), (std::vector<std::string>{"p1008"}));
  EXPECT_EQ(ids(search_products_plain(main, "uploaded", 10)), (std::vector<std::string>{"p1008"}));
  expect_same_answers(main, rng, 5);
  EXPECT_EQ(catalogue_rebuild_count(), builds);

  // Another program's write goes through the change triggers.
  worker.run("UPDATE products SET name = 'Elsewhere' WHERE id = 'p1007'");
  EXPECT_EQ(ids(search_products(main, "elsewhere", 10)), (std::vector<std::string>{"p1007"}));
  EXPECT_EQ(catalogue_rebuild_count(), builds + 1);
  expect_same_answers(main, rng, 5);
}

// A write of this connection that was rolled back left no change rows; it
// must not stand in for another program's write of as many rows.
TEST(CatalogueIndex, ARolledBackWriteDoesNotHideAnotherProgramsWrite) {
  struct Case {
    const char* name;
    const char* begin;
    const char* undo;
  };
  const Case cases[] = {
      {"the whole transaction", "BEGIN IMMEDIATE", "ROLLBACK"},
      {"to a savepoint", "SAVEPOINT s", "ROLLBACK TO s; RELEASE s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto open = [&] {
      db::Db d = db::Db::open(dir.path() / "tillane.db");
      db::configure_main_connection(d);
      return d;
    };
    db::Db main = open();
    db::run_migrations(main);
    main.run("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p1', 'Amoxil', 'x', 'x')");
    main.run("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p2', 'Brufen', 'x', 'x')");
    db::Db other = open();
    ASSERT_EQ(ids(search_products(main, "amox", 10)), (std::vector<std::string>{"p1"}));

    int64_t seq = main.last_change_seq();
    main.exec(c.begin);
    main.run("UPDATE products SET min_stock = 5 WHERE id = 'p1'");
    ASSERT_EQ(main.last_change_seq(), seq + 1) << "one change row";
    main.exec(c.undo);
    if (main.in_transaction()) main.exec("COMMIT");
    ASSERT_EQ(main.last_change_seq(), seq);

    other.run("UPDATE products SET name = 'Zyloprim' WHERE id = 'p2'");
    ASSERT_EQ(other.last_change_seq(), seq + 1) << "as many change rows as were rolled back";
    EXPECT_EQ(ids(search_products(main, "zyloprim", 10)), (std::vector<std::string>{"p2"}));
    EXPECT_TRUE(search_products(main, "brufen", 10).empty());
  }
}

// A connection opened after another closed, even where SQLite put the closed
// one (it mostly does; AddressSanitizer never lets it), builds its own index
// and never answers from the closed one's.
TEST(CatalogueIndex, AConnectionOpenedWhereAClosedOneWasStartsAfresh) {
  TempDir dir;
  auto open = [&](const std::string& name) {
    db::Db d = db::Db::open(dir.path() / name);
    db::configure_main_connection(d);
    return d;
  };
  for (auto [file, id, name] : {std::tuple{"a.db", "pa", "Amoxil"}, std::tuple{"b.db", "pb", "Amoxan"}}) {
    db::Db d = open(file);
    db::run_migrations(d);
    d.run("INSERT INTO products (id, name, created_at, updated_at) VALUES (?1, ?2, 'x', 'x')", id, name);
  }
  // Each connection opens where the last one closed whenever SQLite puts it
  // there, and the two files answer differently.
  int64_t builds = catalogue_rebuild_count();
  sqlite3* last = nullptr;
  int same_address = 0;
  std::optional<db::Db> kept;
  for (int i = 0; i < 8; ++i) {
    const bool on_a = i % 2 == 0;
    db::Db d = open(on_a ? "a.db" : "b.db");
    same_address += d.raw() == last;
    ASSERT_EQ(ids(search_products(d, "amox", 10)), (std::vector<std::string>{on_a ? "pa" : "pb"})) << i;
    last = d.raw();
    if (i == 7) kept = std::move(d);
  }
  EXPECT_EQ(catalogue_rebuild_count(), builds + 8);
  RecordProperty("same_address", same_address);
  // A Db given another connection drops the index of the one it closed.
  *kept = open("a.db");
  EXPECT_EQ(ids(search_products(*kept, "amox", 10)), (std::vector<std::string>{"pa"}));
}

}  // namespace
}  // namespace tillane::testing
