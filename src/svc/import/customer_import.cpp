#include "svc/import/customer_import.h"

#include "svc/customers/customer_save.h"
#include "svc/import/cell_parsers.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

class CustomerImporter final : public RowImporter {
 public:
  CustomerImporter(const Session& s, std::string device_id, ColumnMapping m)
      : session_(s), device_id_(std::move(device_id)), map_(std::move(m)) {
    require_perm(session_, "customers", "import customers");
    if (!map_.contains("name")) fail_invalid("Choose the column that holds the customer name.");
  }

  void row(db::Db& db, const ImportRow& row, size_t index, ImportResult& out) override {
    auto cell = [&](std::string_view key) { return mapped_cell(map_, row, key); };
    auto opt = [&](std::string_view key) -> std::optional<std::string> {
      std::string v = cell(key);
      if (v.empty()) return std::nullopt;
      return v;
    };
    std::string name = cell("name");
    if (name.empty() || already_there(db, name, opt("phone"))) {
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
      save_customer_tx(db, session_, device_id_, in);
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
  // An active customer with this phone (its digits, as the customer service
  // compares them), or,
  // for a row without a phone, an active customer of this name without one.
  static bool already_there(db::Db& db, const std::string& name, const std::optional<std::string>& phone) {
    if (phone) {
      std::string key;
      for (char ch : *phone)
        if (ch >= '0' && ch <= '9') key.push_back(ch);
      auto& st = db.cached(
          "SELECT 1 FROM customers WHERE REPLACE(REPLACE(phone, ' ', ''), '-', '') = ?1 AND active = 1 LIMIT 1");
      st.bind_all(key);
      bool found = st.step();
      st.reset();
      return found;
    }
    auto& st = db.cached(
        "SELECT 1 FROM customers WHERE name = ?1 AND (phone IS NULL OR phone = '') AND active = 1 LIMIT 1");
    st.bind_all(name);
    bool found = st.step();
    st.reset();
    return found;
  }

  Session session_;
  std::string device_id_;
  ColumnMapping map_;
};

}  // namespace

std::unique_ptr<RowImporter> customer_importer(const Session& session, const std::string& device_id,
                                               const ColumnMapping& mapping) {
  return std::make_unique<CustomerImporter>(session, device_id, mapping);
}

ImportResult import_customers(db::Db& db, const Session& session, const std::string& device_id,
                              const ImportTable& table, const ColumnMapping& mapping) {
  auto imp = customer_importer(session, device_id, mapping);
  ImportResult out;
  for (size_t i = 1; i < table.size(); ++i) imp->row(db, table[i], i, out);
  imp->finish(db, out);
  return out;
}

}  // namespace tillane
