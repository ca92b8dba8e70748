#include "svc/import/customer_import.h"

#include <algorithm>
#include <unordered_set>

#include "base/phone.h"

#include "svc/customers/customer_save.h"
#include "svc/import/cell_parsers.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

class CustomerImporter final : public RowImporter {
 public:
  CustomerImporter(const Session& s, std::string device_id, ColumnMapping m)
      : session_(s), device_id_(std::move(device_id)), map_(std::move(m)) {
    require_perm(session_, Perm::customers, "import customers");
    if (!map_.contains("name")) fail_invalid("Choose the column that holds the customer name.");
  }

  // The customers already there, read once for the run; each later batch
  // reads only the rows added since (other commands may add customers while
  // the connection is handed back between batches), so a long run stays
  // linear.
  void begin_batch(db::Db& db) override {
    auto& st = db.cached(
        "SELECT rowid, phone, name, phone IS NULL OR phone = '' FROM customers WHERE rowid > ?1 AND active = 1");
    st.bind_all(last_rowid_);
    while (st.step()) {
      last_rowid_ = std::max(last_rowid_, st.i64(0));
      if (st.i64(3)) phoneless_.insert(st.text(2));
      else phones_.insert(phone_digits(st.text(1)));
    }
  }

  void row(db::Db& db, const ImportRow& row, size_t index, ImportResult& out) override {
    auto cell = [&](std::string_view key) { return mapped_cell(map_, row, key); };
    auto opt = [&](std::string_view key) -> std::optional<std::string> {
      std::string v = cell(key);
      if (v.empty()) return std::nullopt;
      return v;
    };
    std::string name = cell("name");
    if (name.empty() || already_there(name, opt("phone"))) {
      ++out.skipped;
      return;
    }
    CustomerInput in;
    in.name = name;
    in.phone = opt("phone");
    in.allergies = opt("allergies");
    in.notes = opt("notes");
    auto balance = parse_number_cell(cell("balance"));
    if (balance && *balance != 0) {
      in.opening_balance = balance;
      in.credit_allowed = true;
    } else {
      in.credit_allowed = parse_flag_cell(cell("credit"));
    }
    try {
      // No active customer has this phone's digits (already_there above), so
      // the service's own scan of every customer would find none.
      Customer c = save_customer_tx(db, session_, device_id_, in, PhoneCheck::DoneByCaller);
      if (c.phone) phones_.insert(phone_digits(*c.phone));
      else phoneless_.insert(c.name);
      ++out.created;
    } catch (const AppError& e) {
      if (e.kind() != AppError::Kind::Invalid) throw;
      out.errors.push_back({static_cast<int64_t>(index) + 1, name, e.message()});
    }
  }

  void finish(db::Db& db, const ImportResult& r) override {
    write_audit(db, session_, device_id_, "import", "customer", "",
                "Imported customers: " + std::to_string(r.created) + " added, " + std::to_string(r.errors.size()) +
                    " with problems");
  }

 private:
  // Phones compare by their keys, so "+92 300 1234567" and "(0300) 1234567"
  // in a file find the customers saved from them.
  static std::string phone_digits(const std::string& phone) { return phone_key(phone); }

  // An active customer with this phone's digits, or, for a row without a
  // phone, an active customer of this name without one.
  bool already_there(const std::string& name, const std::optional<std::string>& phone) const {
    if (phone) return phones_.contains(phone_digits(*phone));
    return phoneless_.contains(name);
  }

  Session session_;
  std::string device_id_;
  ColumnMapping map_;
  std::unordered_set<std::string> phones_, phoneless_;
  int64_t last_rowid_ = 0;
};

}  // namespace

std::unique_ptr<RowImporter> customer_importer(const Session& session, const std::string& device_id,
                                               const ColumnMapping& mapping) {
  return std::make_unique<CustomerImporter>(session, device_id, mapping);
}

ImportResult import_customers(db::Db& db, const Session& session, const std::string& device_id,
                              const ImportTable& table, const ColumnMapping& mapping) {
  auto imp = customer_importer(session, device_id, mapping);
  imp->begin_batch(db);
  ImportResult out;
  for (size_t i = 1; i < table.size(); ++i) imp->row(db, table[i], i, out);
  imp->finish(db, out);
  return out;
}

}  // namespace tillane
