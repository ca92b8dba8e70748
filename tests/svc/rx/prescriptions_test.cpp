#include <gtest/gtest.h>

#include "db/clock.h"
#include "db/settings.h"
#include "svc/customers/customer_fixture.h"

namespace tillane::testing {
namespace {

class Prescriptions : public ::testing::Test, public CustomerShop {
 protected:
  std::string patient = customer("Bilqees");

  Json rx_line(const std::string& product, int64_t days = 5, int64_t qty = 10) {
    return Json{{"productId", product}, {"dose", 1}, {"frequency", "1+0+1"}, {"days", days}, {"qtyBase", qty}};
  }
  Json rx(Json lines, const std::string& date = "2025-03-01") {
    return Json{{"customerId", patient}, {"dateWritten", date}, {"lines", std::move(lines)}};
  }
  Reply save_rx(const Json& input) { return call("save_prescription", {{"input", input}}); }
  std::string saved_rx(const Json& input) {
    Reply r = save_rx(input);
    EXPECT_EQ(code_of(r), "ok") << message_of(r);
    return r.value.is_string() ? r.value.get<std::string>() : "";
  }
  Json get(const std::string& id) { return ok("get_prescription", {{"id", id}}); }
  Json list(const std::string& filter, const Json& q = nullptr, const Json& customer = nullptr) {
    return ok("list_prescriptions", {{"filter", filter}, {"q", q}, {"customerId", customer}});
  }
  std::vector<std::string> numbers(const Json& l) {
    std::vector<std::string> out;
    for (const auto& p : l) out.push_back(p["number"]);
    return out;
  }
  std::string everything() { return writes() + " seq=" + [&] {
    auto db = state.lock_db();
    return get_setting(*db, "seq.rx").value_or("-");
  }(); }
};

TEST_F(Prescriptions, SavedThenEditedAndReadBackEverywhere) {
  Json doc = ok("save_doctor", {{"input", {{"name", "Dr. Zaidi"}, {"specialty", "GP"}, {"clinic", "City"}}}});
  Json in = rx(Json::array({rx_line(panadol, 5), rx_line(tramadol, 3)}));
  in["doctorId"] = doc;
  in["notes"] = "  after meals ";
  in["refillsAllowed"] = 2;
  in["lines"][1]["frequency"] = " SOS ";
  in["lines"][1]["dose"] = 0.5;
  in["lines"][1]["note"] = "   ";
  std::string id = saved_rx(in);
  Json p = get(id);
  std::vector<std::string> keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "number", "customerId", "customerName", "customerAllergies",
                                            "doctorId", "doctorName", "doctorSpecialty", "doctorClinic", "doctorReg",
                                            "dateWritten", "status", "refillsAllowed", "dispensed", "lastDispensed",
                                            "refillDue", "nextDue", "hasImage", "notes", "lines"}));
  EXPECT_EQ(p["number"], "RX-G1-0001");
  EXPECT_EQ(p["customerName"], "Bilqees");
  EXPECT_EQ(p["doctorName"], "Dr. Zaidi");
  EXPECT_EQ(p["doctorReg"], nullptr);
  EXPECT_EQ(p["status"], "active");
  EXPECT_EQ(p["refillsAllowed"], 2);
  EXPECT_EQ(p["dispensed"], 0);
  EXPECT_EQ(p["lastDispensed"], nullptr);
  EXPECT_EQ(p["refillDue"], false);
  EXPECT_EQ(p["nextDue"], nullptr);
  EXPECT_EQ(p["hasImage"], false);
  EXPECT_EQ(p["notes"], "after meals");
  ASSERT_EQ(p["lines"].size(), 2u);
  EXPECT_EQ(p["lines"][0]["name"], "Panadol 500mg");
  EXPECT_EQ(p["lines"][0]["baseUnit"], "Tablet");
  EXPECT_EQ(p["lines"][0]["controlled"], false);
  EXPECT_EQ(p["lines"][1]["controlled"], true);
  EXPECT_EQ(p["lines"][1]["dose"], 0.5);
  EXPECT_EQ(p["lines"][1]["frequency"], " SOS ");
  EXPECT_EQ(p["lines"][1]["note"], nullptr);
  std::vector<std::string> line_keys;
  for (auto& [k, v] : p["lines"][0].items()) line_keys.push_back(k);
  EXPECT_EQ(line_keys, (std::vector<std::string>{"id", "productId", "name", "baseUnit", "controlled", "dose",
                                                 "frequency", "days", "qtyBase", "note"}));
  EXPECT_EQ(get("RX-G1-0001"), p);
  Json all = list("all");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], p);
  EXPECT_EQ(list("active", nullptr, patient), all);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'rx_create' AND entity = 'prescription' AND "
                  "summary = 'Saved prescription'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prescriptions WHERE created_by = '" + this->id("owner") + "'"), 1);

  // Saved again with one line: same number and status, a new line id, blanks cleared.
  Json again = rx(Json::array({rx_line(augmentin, 7)}));
  again["id"] = id;
  again["refillsAllowed"] = -3;
  again["doctorId"] = "   ";
  again["notes"] = " ";
  EXPECT_EQ(saved_rx(again), id);
  Json q = get(id);
  EXPECT_EQ(q["number"], "RX-G1-0001");
  EXPECT_EQ(q["refillsAllowed"], 0);
  EXPECT_EQ(q["doctorId"], nullptr);
  EXPECT_EQ(q["notes"], nullptr);
  ASSERT_EQ(q["lines"].size(), 1u);
  EXPECT_EQ(q["lines"][0]["name"], "Augmentin 625mg");
  EXPECT_NE(q["lines"][0]["id"], p["lines"][0]["id"]);
  EXPECT_EQ(list("all")[0], q);
  EXPECT_EQ(rows("prescription_lines"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'rx_update'"), 1);

  // A completed prescription saved again stays completed.
  ok("close_prescription", {{"id", id}});
  EXPECT_EQ(saved_rx(again), id);
  EXPECT_EQ(get(id)["status"], "completed");
  EXPECT_EQ(list("active"), Json::array());
}

TEST_F(Prescriptions, RefusalsWriteNothing) {
  std::string ayesha = walkin_credit;  // allergic to "Penicillin; sulfa"
  std::string approval = user_with({{"sell", "approval"}});
  std::string denied = user_with({{"sell", "deny"}});
  auto with_line = [&](Json l) { return rx(Json::array({rx_line(panadol), l})); };
  Json allergic = rx(Json::array({rx_line(amoxil)}));
  allergic["customerId"] = ayesha;
  Json no_patient = rx(Json::array({rx_line(panadol)}));
  no_patient["customerId"] = "";
  Json bad_doctor = rx(Json::array({rx_line(panadol)}));
  bad_doctor["doctorId"] = "nobody";
  Json unknown = rx(Json::array({rx_line(panadol)}));
  unknown["id"] = new_id();
  Json zero_qty = rx_line(panadol);
  zero_qty["qtyBase"] = 0;
  Json zero_dose = rx_line(panadol);
  zero_dose["dose"] = 0;
  Json no_product = rx_line("no-such-product");
  struct Case {
    const char* rule;
    std::string who;
    Json input;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"approval level", approval, rx(Json::array({rx_line(panadol)})), "approval_required",
       "A manager's PIN is needed to record prescriptions."},
      {"denied", denied, rx(Json::array({rx_line(panadol)})), "forbidden",
       "Your role can't record prescriptions. Ask the owner to change your permissions."},
      {"no lines", "owner", rx(Json::array()), "invalid", "Add the medicines on the prescription."},
      {"day first", "owner", rx(Json::array({rx_line(panadol)}), "31/12/2024"), "invalid",
       "Enter the date the prescription was written."},
      {"no such day", "owner", rx(Json::array({rx_line(panadol)}), "2024-02-30"), "invalid",
       "Enter the date the prescription was written."},
      {"no patient", "owner", no_patient, "invalid", "Choose the patient."},
      {"zero quantity", "owner", with_line(zero_qty), "invalid", "Dose, days and quantity must be more than zero."},
      {"zero dose", "owner", with_line(zero_dose), "invalid", "Dose, days and quantity must be more than zero."},
      {"allergy", "owner", allergic, "invalid",
       "The patient is allergic to penicillin. Remove Amoxil and contact the prescriber."},
      {"unknown product", "owner", with_line(no_product), "db", "Database error: Query returned no rows"},
      {"unknown doctor", "owner", bad_doctor, "db", ""},
      {"unknown prescription", "owner", unknown, "db", ""},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = everything();
    Reply r = save_rx(c.input);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    EXPECT_EQ(everything(), before) << c.rule;
  }
  sign_in_owner();
  // A fraction for days, or text for the dose, does not decode.
  Json frac = rx_line(panadol);
  frac["days"] = 1.5;
  EXPECT_EQ(code_of(save_rx(rx(Json::array({frac})))), "refused");
  Json text_dose = rx_line(panadol);
  text_dose["dose"] = "1";
  EXPECT_EQ(code_of(save_rx(rx(Json::array({text_dose})))), "refused");
  // The failed saves left no gap in the numbers.
  EXPECT_EQ(get(saved_rx(rx(Json::array({rx_line(panadol)}))))["number"], "RX-G1-0001");
}

TEST_F(Prescriptions, RefillDueFollowsTheSalesOnIt) {
  Json in = rx(Json::array({rx_line(panadol, 1), rx_line(panadol, 1)}));
  in["refillsAllowed"] = 1;
  std::string short_course = saved_rx(in);
  in["lines"] = Json::array({rx_line(panadol, 30)});
  std::string long_course = saved_rx(in);
  in["lines"] = Json::array({rx_line(panadol, int64_t{9'000'000'000'000'000'000})});
  std::string endless = saved_rx(in);
  std::string other = customer("No refills");

  EXPECT_EQ(ok("list_customers", {{"filter", "refill"}}), Json::array());
  sale_to(patient, 2, 0, 0, long_course);
  sale_to(patient, 2, 0, 0, endless);
  EXPECT_EQ(list("refill"), Json::array());
  EXPECT_EQ(ok("get_customer", {{"id", patient}})["customer"]["refillDue"], false);

  // Sold at 12:00 in Karachi on 10 March: a one-day course is due again on the 11th, so now.
  Json sale = sale_to(patient, 2, 0, 0, short_course);
  Json p = get(short_course);
  EXPECT_EQ(p["dispensed"], 1);
  EXPECT_EQ(p["lastDispensed"], "2025-03-10T07:00:00.000Z");
  EXPECT_EQ(p["nextDue"], "2025-03-11");
  EXPECT_EQ(p["refillDue"], true);
  EXPECT_EQ(get(long_course)["nextDue"], "2025-04-09");
  EXPECT_EQ(get(endless)["nextDue"], nullptr);
  Json due = list("refill");
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["id"], short_course);
  EXPECT_EQ(ok("get_customer", {{"id", patient}})["customer"]["refillDue"], true);
  EXPECT_EQ(ok("get_customer", {{"id", other}})["customer"]["refillDue"], false);
  Json listed = ok("list_customers", {{"filter", "refill"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], patient);
  EXPECT_EQ(listed[0]["refillDue"], true);
  Json all = ok("list_customers", {{"filter", "all"}, {"q", "Bilqees"}});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["refillDue"], true);
  EXPECT_EQ(ok("search_customers", {{"q", "Bilqees"}})[0]["refillDue"], false);

  // A bill that is no longer completed no longer counts.
  {
    auto db = state.lock_db();
    db->run("UPDATE sales SET status = 'void' WHERE id = ?1", sale["id"].get<std::string>());
  }
  EXPECT_EQ(get(short_course)["dispensed"], 0);
  EXPECT_EQ(list("refill"), Json::array());
  EXPECT_EQ(ok("list_customers", {{"filter", "refill"}}), Json::array());

  // The second supply uses up a prescription with one refill.
  sale_to(patient, 2, 0, 0, short_course);
  EXPECT_EQ(get(short_course)["refillDue"], true);
  sale_to(patient, 2, 0, 1, short_course);
  EXPECT_EQ(get(short_course)["status"], "completed");
  EXPECT_EQ(get(short_course)["refillDue"], false);
  EXPECT_EQ(ok("get_customer", {{"id", patient}})["customer"]["refillDue"], false);
}

TEST_F(Prescriptions, TheRefillListLooksOnlyAtTheFirstThousandByName) {
  Json in = rx(Json::array({rx_line(panadol, 1)}));
  in["refillsAllowed"] = 3;
  sale_to(patient, 2, 0, 0, saved_rx(in));
  std::string late = customer("zz Late");
  in["customerId"] = late;
  sale_to(late, 2, 0, 0, saved_rx(in));
  auto ids = [&](const Json& l) {
    std::vector<std::string> out;
    for (const auto& c : l) out.push_back(c["id"]);
    return out;
  };
  EXPECT_EQ(ids(ok("list_customers", {{"filter", "refill"}})), (std::vector<std::string>{patient, late}));
  {
    auto db = state.lock_db();
    db->run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
            "INSERT INTO customers (id, name, created_at, updated_at) SELECT 'f' || i, 'Filler ' || i, 'x', 'x' FROM n");
  }
  EXPECT_EQ(ok("list_customers", {{"filter", "all"}}).size(), 1000u);
  EXPECT_EQ(ids(ok("list_customers", {{"filter", "refill"}})), std::vector<std::string>{patient});
  EXPECT_EQ(ok("get_customer", {{"id", late}})["customer"]["refillDue"], true);
  EXPECT_EQ(ids(ok("list_customers", {{"filter", "refill"}, {"q", "late"}})), std::vector<std::string>{late});
}

TEST_F(Prescriptions, ListSearchFiltersAndOrder) {
  Json doc = ok("save_doctor", {{"input", {{"name", "Dr. Amoxford"}}}});
  std::string a = saved_rx(rx(Json::array({rx_line(panadol)}), "2025-03-01"));
  set_clock_for_tests(catalogue_now() + std::chrono::seconds(1));
  std::string b = saved_rx(rx(Json::array({rx_line(amoxil)}), "2025-03-01"));
  set_clock_for_tests(catalogue_now());
  Json with_doc = rx(Json::array({rx_line(panadol)}), "2025-02-01");
  with_doc["doctorId"] = doc;
  saved_rx(with_doc);
  patient = customer("Amoxa Bibi");
  std::string c = saved_rx(rx(Json::array({rx_line(panadol)}), "2025-01-01"));
  ok("close_prescription", {{"id", c}});
  (void)a;
  (void)b;
  struct Case {
    const char* filter;
    Json q;
    Json customer;
    std::vector<std::string> numbers;
  };
  const std::vector<Case> cases = {
      // Same date: the one created later first.
      {"all", nullptr, nullptr, {"RX-G1-0002", "RX-G1-0001", "RX-G1-0003", "RX-G1-0004"}},
      {"", nullptr, nullptr, {"RX-G1-0002", "RX-G1-0001", "RX-G1-0003", "RX-G1-0004"}},
      {"active", nullptr, nullptr, {"RX-G1-0002", "RX-G1-0001", "RX-G1-0003"}},
      {"all", " AMOX ", nullptr, {"RX-G1-0002", "RX-G1-0003", "RX-G1-0004"}},
      {"all", "%", nullptr, {"RX-G1-0002", "RX-G1-0001", "RX-G1-0003", "RX-G1-0004"}},
      {"all", "g1-0003", nullptr, {"RX-G1-0003"}},
      {"all", nullptr, patient, {"RX-G1-0004"}},
      {"active", nullptr, patient, {}},
      {"refill", nullptr, nullptr, {}},
  };
  for (const auto& cs : cases)
    EXPECT_EQ(numbers(list(cs.filter, cs.q, cs.customer)), cs.numbers) << cs.filter << " " << cs.q.dump();
}

// Every shape of the list (one customer, the plain list, a search) gives the
// rows and order of the one statement the list is defined by, also for
// prescriptions written the same day at the same moment, ones without a
// doctor, closed ones and ones found by a product, while they are edited
// between reads.
TEST_F(Prescriptions, ListShapesMatchTheOneStatement) {
  Json doc = ok("save_doctor", {{"input", {{"name", "Dr. Khanum"}}}});
  std::string other = customer("Khan Sahib");
  std::vector<std::string> ids;
  auto add = [&](const std::string& who, const std::string& date, const std::string& product, bool with_doc) {
    Json in = rx(Json::array({rx_line(product)}), date);
    in["customerId"] = who;
    if (with_doc) in["doctorId"] = doc;
    ids.push_back(saved_rx(in));
  };
  // Same date and the same moment: the pinned clock stands still.
  for (int i = 0; i < 4; ++i) add(i % 2 ? other : patient, "2025-03-01", i % 3 ? panadol : amoxil, i == 2);
  add(patient, "2025-02-01", tramadol, false);
  add(other, "2025-04-01", panadol, true);
  auto reference = [&](const std::string& filter, const std::string& q, const std::string& customer_id) {
    std::string sql = std::string(R"sql(SELECT r.number
FROM prescriptions r JOIN customers c ON c.id = r.customer_id LEFT JOIN doctors d ON d.id = r.doctor_id WHERE )sql") +
                      (filter == "active" ? "r.status = 'active'" : "1 = 1") + R"sql(
  AND (?1 = '' OR c.name LIKE ?2 OR d.name LIKE ?2 OR r.number LIKE ?2
       OR r.id IN (SELECT l.prescription_id FROM prescription_lines l
                   WHERE l.product_id IN (SELECT p.id FROM products p WHERE p.name LIKE ?2)))
  AND (?3 = '' OR r.customer_id = ?3)
ORDER BY r.date_written DESC, r.created_at DESC LIMIT 500)sql";
    auto db = state.lock_db();
    auto st = db->prepare(sql);
    st.bind_all(q, "%" + q + "%", customer_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
  };
  auto check = [&](const char* when) {
    for (const char* filter : {"all", "active"})
      for (const char* q : {"", "khan", "PANADOL", "amox", "tramadol", "rx-g1-000", "%", "zzz"})
        for (const std::string& who : {std::string(), patient, other}) {
          Json got = list(filter, *q ? Json(q) : Json(nullptr), who.empty() ? Json(nullptr) : Json(who));
          EXPECT_EQ(numbers(got), reference(filter, q, who)) << when << " " << filter << " '" << q << "' " << who;
        }
  };
  check("as saved");
  ok("close_prescription", {{"id", ids[1]}});
  Json edit = rx(Json::array({rx_line(tramadol)}), "2025-03-01");
  edit["id"] = ids[3];
  edit["customerId"] = patient;
  saved_rx(edit);
  set_clock_for_tests(catalogue_now() + std::chrono::seconds(5));
  add(other, "2025-03-01", amoxil, true);
  set_clock_for_tests(catalogue_now());
  check("after edits");
  EXPECT_EQ(numbers(list("all", "khan")).size(), 4u);  // the doctor's and the other customer's
}

TEST_F(Prescriptions, CloseNeedsSellAndAKnownId) {
  std::string id = saved_rx(rx(Json::array({rx_line(panadol)})));
  std::string approval = user_with({{"sell", "approval"}});
  struct Case {
    const char* rule;
    std::string who;
    std::string id;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"approval level", approval, id, "approval_required", "A manager's PIN is needed to close prescriptions."},
      {"unknown id", "owner", "nothing", "invalid", "Prescription not found."},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = everything();
    Reply r = call("close_prescription", {{"id", c.id}});
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(everything(), before) << c.rule;
  }
  sign_in_owner();
  EXPECT_EQ(ok("close_prescription", {{"id", id}}), nullptr);
  EXPECT_EQ(get(id)["status"], "completed");
  EXPECT_EQ(list("all")[0]["status"], "completed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'rx_close' AND entity_id = '" + id +
                  "' AND summary = 'Marked prescription as completed'"),
            1);
  Reply r = call("get_prescription", {{"id", "RX-G1-9999"}});
  EXPECT_EQ(message_of(r), "Prescription not found.");
  sign_out();
  for (const char* cmd : {"list_prescriptions", "get_prescription", "close_prescription", "prescription_image"})
    EXPECT_EQ(code_of(call(cmd, {{"filter", "all"}, {"id", id}})), "no_session") << cmd;
}

TEST_F(Prescriptions, AMissingPatientRowHidesThePrescription) {
  std::string id = saved_rx(rx(Json::array({rx_line(panadol)})));
  {
    auto db = state.lock_db();
    db->exec("PRAGMA foreign_keys = OFF");
    db->run("DELETE FROM customers WHERE id = ?1", patient);
    db->exec("PRAGMA foreign_keys = ON");
  }
  EXPECT_EQ(list("all"), Json::array());
  EXPECT_EQ(message_of(call("get_prescription", {{"id", id}})), "Prescription not found.");
}

}  // namespace
}  // namespace tillane::testing
