#include "svc/sales/sale_posting.h"

#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "db/settings.h"
#include "errors/message_tags.h"
#include "svc/products/ledger.h"
#include "svc/sales/batch_choice.h"
#include "svc/sales/sale_pricing.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

std::vector<BatchShare> take_batches(db::Db& db, const PricedLine& line, const std::string& today) {
  try {
    return pick_batches_fefo(db, line.product_id, line.base_qty(), line.batch_id, today);
  } catch (const AppError& e) {
    const std::string& msg = e.payload();
    if (e.kind() != AppError::Kind::Invalid || !has_tag(msg, MessageTag::NotEnough)) throw;
    int64_t usable = parse_i64_strict(untagged(msg, MessageTag::NotEnough)).value_or(0);
    fail_invalid(tagged(MessageTag::Stock, "Only " + std::to_string(usable) + " " + line.base_unit + " of " +
                                               line.display_name +
                                               " can be sold (expired stock is excluded). Reduce the quantity or "
                                               "receive stock first."));
  }
}

void write_audits(db::Db& db, const Session& s, const std::string& device_id, const std::string& sale_id,
                  const std::string& invoice, const SalePlan& plan) {
  if (!plan.controlled_notes.empty())
    write_audit(db, s, device_id, "controlled_sale", "sale", sale_id,
                "Controlled sale approved by " + plan.controlled_approver.value_or("") + " \u00b7 " +
                    join(plan.controlled_notes, ", ") + " \u00b7 " + invoice);
  if (!plan.price_notes.empty() || plan.discount_step_ran) {
    std::string summary = invoice + ": discount Rs " + rupees_shortest(plan.line_discount + plan.bill_discount);
    if (!plan.price_notes.empty()) summary += " \u00b7 price changed " + join(plan.price_notes, "; ");
    if (!plan.managers.empty()) summary += " \u00b7 approved by " + join(plan.managers, ", ");
    write_audit(db, s, device_id, "discount", "sale", sale_id, summary);
  }
  if (!plan.allergy_notes.empty())
    write_audit(db, s, device_id, "allergy_override", "sale", sale_id,
                "Allergy warning overridden by " + plan.allergy_approver.value_or("") + " \u00b7 " +
                    join(plan.allergy_notes, "; ") + " \u00b7 " + invoice);
}

}  // namespace

std::string post_sale(db::Db& db, const Session& s, const std::string& device_id, const SaleInput& in,
                      const SalePlan& plan) {
  std::string prefix = get_setting_or(db, "invoice.prefix", "C1-");
  std::string invoice = prefix + zero_pad(next_seq(db, "invoice"), 5);
  std::string sale_id = new_id();
  std::string created_at = now_rfc3339();
  std::optional<std::string> customer_id = plan.customer ? std::optional(plan.customer->id) : std::nullopt;

  auto& sale = db.cached(R"sql(
INSERT INTO sales (id, invoice_no, customer_id, user_id, shift_id, device_id, status, subtotal, line_discount,
                   bill_discount, rounding, total, cost_total, prescription_id, rx_note, approved_by, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'completed', ?7, ?8, ?9, ?10, ?11, 0, ?12, ?13, ?14, ?15))sql");
  sale.bind_all(sale_id, invoice, customer_id, s.user_id, s.shift_id, device_id, plan.subtotal, plan.line_discount,
                plan.bill_discount, plan.rounding, plan.total, in.prescription_id, trim_opt(in.rx_note),
                plan.controlled_approver, created_at);
  sale.run();

  const std::optional<std::string> ref_type("sale"), ref_id(sale_id), user_id(s.user_id);
  auto& line_ins = db.cached(R"sql(
INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, discount, total, cost,
                        override_note, sort, price_per, serials)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14))sql");
  auto& batch_ins = db.cached("INSERT INTO sale_line_batches (sale_line_id, batch_id, qty_base) VALUES (?1, ?2, ?3)");
  double cost_total = 0;
  int64_t sort = 0;
  for (const PricedLine& line : plan.lines) {
    std::vector<BatchShare> shares = take_batches(db, line, plan.today);
    std::string line_id = new_id();
    double cost = 0;
    for (const auto& sh : shares) cost += static_cast<double>(sh.qty) * sh.cost_per_base;
    line_ins.reset();
    line_ins.bind_all(line_id, sale_id, line.product_id, line.unit_name, line.unit_factor, line.qty, line.unit_price,
                      line.discount, line.total(), cost, line.override_note, sort++, line.price_per, line.serials);
    line_ins.run();
    for (const auto& sh : shares) {
      batch_ins.reset();
      batch_ins.bind_all(line_id, sh.batch_id, sh.qty);
      batch_ins.run();
      record_stock_movement(db, line.product_id, sh.batch_id, -sh.qty, "sale", ref_type, ref_id, sh.cost_per_base,
                            std::nullopt, user_id, device_id);
    }
    cost_total += cost;
  }
  auto& cost_upd = db.cached("UPDATE sales SET cost_total = ?1 WHERE id = ?2");
  cost_upd.bind_all(cost_total, sale_id);
  cost_upd.run();

  auto& pay_ins = db.cached(
      "INSERT INTO sale_payments (id, sale_id, method, amount, tendered, reference) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (const PaymentInput& p : in.payments) {
    pay_ins.reset();
    pay_ins.bind_all(new_id(), sale_id, p.method, p.amount, p.tendered, trim_opt(p.reference));
    pay_ins.run();
    if (p.method == "account" && p.amount >= 1) {
      auto& ledger = db.cached(R"sql(
INSERT INTO customer_ledger (id, customer_id, kind, amount, ref_type, ref_id, note, user_id, created_at)
VALUES (?1, ?2, 'sale', ?3, 'sale', ?4, ?5, ?6, ?7))sql");
      ledger.bind_all(new_id(), customer_id, p.amount, sale_id, invoice, s.user_id, created_at);
      ledger.run();
    }
  }

  if (in.prescription_id) update_prescription_refills(db, *in.prescription_id);
  write_audits(db, s, device_id, sale_id, invoice, plan);
  return sale_id;
}

SaleDetail complete_sale(AppState& state, db::Db& db, const Session& s, const SaleInput& in, Json* answer) {
  require_perm(s, Perm::sell, "sell");
  if (in.lines.empty()) fail_invalid("Add at least one item before payment.");
  db::Tx tx(db);
  SalePlan plan = check_and_price_sale(state, db, s, in);
  std::string id = post_sale(db, s, state.device_id, in, plan);
  // Read back before COMMIT, and make sure the answer can be written: the
  // answer and the stored bill always agree.
  SaleDetail detail = load_sale_detail(db, id, s);
  Json json = sale_json(detail);
  try {
    (void)json.dump();
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
  tx.commit();
  if (answer) *answer = std::move(json);
  return detail;
}

}  // namespace tillane
