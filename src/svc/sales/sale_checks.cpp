#include "svc/sales/sale_checks.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/settings.h"
#include "errors/message_tags.h"
#include "svc/products/attributes.h"
#include "svc/sales/sale_pricing.h"
#include "svc/setup/approvals.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

const std::string kMaxRupees = fmt_rupees(kMaxMoney);

struct ProductFacts {
  std::string display_name;
  std::string base_unit;
  double max_discount_pct = 100;
  bool rx_required = false;
  std::optional<std::string> controlled;
  std::optional<std::string> allergy_class;
  bool sold_by_weight = false;
  bool track_serial = false;
};

// An archived product is refused like a missing one.
std::optional<ProductFacts> read_product(db::Db& db, const std::string& id) {
  auto& st = db.cached(R"sql(
SELECT p.name, ph.strength, p.max_discount_pct, COALESCE(ph.rx_required, 0), ph.controlled_schedule,
       ph.allergy_class, p.sold_by_weight, p.track_serial, p.base_unit
FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE p.id = ?1 AND p.active = 1)sql");
  st.bind_all(id);
  if (!st.step()) return std::nullopt;
  ProductFacts f;
  f.display_name = st.text(0);
  if (auto strength = st.opt_text(1); strength && !strength->empty()) f.display_name += " " + *strength;
  f.max_discount_pct = st.real(2);
  f.rx_required = st.i64(3) == 1;
  f.controlled = st.opt_text(4);
  f.allergy_class = st.opt_text(5);
  f.sold_by_weight = st.i64(6) == 1;
  f.track_serial = st.i64(7) == 1;
  f.base_unit = st.text(8);
  st.reset();
  return f;
}

struct UnitFacts {
  int64_t factor = 1;
  int64_t price = 0;
  int64_t wholesale_price = 0;
};

std::optional<UnitFacts> read_unit(db::Db& db, const std::string& product_id, const std::string& name) {
  auto& st = db.cached("SELECT factor, price, wholesale_price FROM product_units WHERE product_id = ?1 AND name = ?2");
  st.bind_all(product_id, name);
  if (!st.step()) return std::nullopt;
  UnitFacts u{st.i64(0), st.i64(1), st.i64(2)};
  st.reset();
  return u;
}

// The invoice of an earlier completed bill that sold this serial of the
// product on a line whose units have not all come back. The serial is matched
// whole, ignoring the case of ASCII letters, with no pattern characters.
std::optional<std::string> serial_sold_on(db::Db& db, const std::string& product_id, const std::string& serial) {
  auto& st = db.cached(R"sql(
SELECT s.invoice_no FROM sale_lines sl JOIN sales s ON s.id = sl.sale_id
WHERE sl.product_id = ?1 AND instr(lower(',' || sl.serials || ','), lower(',' || ?2 || ',')) > 0 AND s.status = 'completed'
  AND (SELECT COALESCE(SUM(rl.qty_base), 0) FROM sale_return_lines rl WHERE rl.sale_line_id = sl.id)
      < sl.unit_factor * sl.qty
LIMIT 1)sql");
  st.bind_all(product_id, serial);
  std::optional<std::string> hit;
  if (st.step()) hit = st.text(0);
  st.reset();
  return hit;
}

// The approver of allergy overrides or controlled medicines.
std::string pharmacist(AppState& state, db::Db& db, const Session& s, const std::optional<Approval>& approval,
                       const char* missing) {
  if (can(s, Perm::approve_controlled)) return s.name;
  if (!approval) throw AppError::approval_required(missing);
  return verify_approver_pin(state, db, *approval, Perm::approve_controlled).name;
}

void check_prescription(db::Db& db, const SaleInput& in, const std::optional<SaleCustomer>& customer,
                        bool needed) {
  static const std::string kRx =
      tagged(MessageTag::RxRequired, "Attach a prescription or confirm the paper prescription was seen.");
  if (in.prescription_id) {
    // A prescription is dispensed only to its own patient: a bill without a
    // customer can't use one up.
    if (!customer) fail_invalid(kRx);
    auto& st = db.cached("SELECT customer_id, status FROM prescriptions WHERE id = ?1");
    st.bind_all(*in.prescription_id);
    bool usable = st.step() && st.text(1) == "active" && st.text(0) == customer->id;
    st.reset();
    if (!usable) fail_invalid(kRx);
  }
  if (needed && !in.prescription_id && !trim_opt(in.rx_note)) fail_invalid(kRx);
}

}  // namespace

std::optional<SaleCustomer> read_sale_customer(db::Db& db, const std::string& id) {
  auto& st = db.cached(
      "SELECT id, name, allergies, credit_allowed, price_tier FROM customers WHERE id = ?1 AND active = 1");
  st.bind_all(id);
  if (!st.step()) return std::nullopt;
  SaleCustomer c{st.text(0), st.text(1), st.opt_text(2), st.i64(3) == 1, st.text(4) == "wholesale"};
  st.reset();
  return c;
}

namespace {

// The bill's customer, when it names one that still exists.
std::optional<SaleCustomer> bill_customer(db::Db& db, const SaleInput& in) {
  if (!in.customer_id) return std::nullopt;
  auto customer = read_sale_customer(db, *in.customer_id);
  if (!customer) fail_invalid("The customer on this sale no longer exists.");
  return customer;
}

// The lengths of the bill's own texts.
void check_bill_texts(const SaleInput& in) {
  if (!text_within(in.rx_note, kMaxNoteLength)) fail_invalid(too_long("The prescription note", kMaxNoteLength));
  if (in.bill_discount && !text_within(in.bill_discount->reason, kMaxNoteLength))
    fail_invalid(too_long("The discount reason", kMaxNoteLength));
  for (const PaymentInput& p : in.payments)
    if (!text_within(p.reference, kMaxNameLength)) fail_invalid(too_long("A payment reference", kMaxNameLength));
}

// What the lines of one bill find out together as they are checked.
struct LineTally {
  double limit = 5.0;       // the cashier's discount limit, percent
  bool over_limit = false;  // some discount needs a manager
  bool needs_rx = false;    // some product needs a prescription
  // (product, serial) pairs already on this bill.
  std::set<std::pair<std::string, std::string>> bill_serials;
};

void check_line_quantity(const SaleLineInput& li) {
  if (!li.weight_g && li.qty < 1) fail_invalid("Quantities must be at least 1.");
  if (!li.weight_g && li.qty > kMaxQuantity)
    fail_invalid("Quantities can't be more than " + std::to_string(kMaxQuantity) + ".");
}

// The price of the line's unit for this customer, or the one typed at the
// counter, which is noted for a manager's approval.
int64_t line_unit_price(const SaleLineInput& li, const UnitFacts& unit, const std::optional<SaleCustomer>& customer,
                        const std::string& name, SalePlan& plan) {
  int64_t price = customer && customer->wholesale && unit.wholesale_price > 0 ? unit.wholesale_price : unit.price;
  if (li.unit_price && *li.unit_price != price) {
    if (*li.unit_price < 0) fail_invalid("Price can't be negative.");
    if (*li.unit_price > kMaxMoney) fail_invalid("Price can't be more than Rs " + kMaxRupees + ".");
    plan.price_notes.push_back(name + " " + li.unit_name + ": Rs " + std::to_string(price / 100) + " \u2192 Rs " +
                               std::to_string(*li.unit_price / 100));
    price = *li.unit_price;
  }
  return price;
}

// The line's discount percent, within the product's most; past the cashier's
// limit it needs a manager.
double line_discount_pct(const SaleLineInput& li, const ProductFacts& product, LineTally& tally) {
  double pct = std::clamp(li.discount_pct, 0.0, 100.0);
  if (pct > product.max_discount_pct + kPctEpsilon)
    fail_invalid("The most discount allowed on " + product.display_name + " is " +
                 shortest_decimal(product.max_discount_pct) + "%.");
  if (pct > tally.limit + kPctEpsilon) tally.over_limit = true;
  return pct;
}

// The pharmacy's rules on a line: an allergy needs the override note, a
// controlled medicine goes into the register, a prescription product needs
// the bill's prescription. Returns the trimmed override note.
std::optional<std::string> check_line_pharmacy(const SaleLineInput& li, const ProductFacts& product,
                                               const std::optional<SaleCustomer>& customer, LineTally& tally,
                                               SalePlan& plan) {
  const std::string& name = product.display_name;
  if (!text_within(li.override_note, kMaxNoteLength)) fail_invalid(too_long("The override note", kMaxNoteLength));
  auto note = trim_opt(li.override_note);
  if (customer && product.allergy_class &&
      allergy_matches(customer->allergies.value_or(""), *product.allergy_class)) {
    if (!note)
      fail_invalid(tagged(MessageTag::Allergy, customer->name + " is allergic to " + *product.allergy_class +
                                                    ". Remove " + name + " or have a pharmacist override."));
    plan.allergy_notes.push_back(name + ": " + *note);
  }

  if (product.controlled && !product.controlled->empty())
    plan.controlled_notes.push_back(name + " \u00d7 " + std::to_string(li.qty) + " " + li.unit_name + " (" +
                                    *product.controlled + ")");

  if (product.rx_required) tally.needs_rx = true;
  return note;
}

// The line's quantity and gross amount: grams at the price per unit's weight
// on a weighed line, whole units otherwise.
void measure_line(const SaleLineInput& li, const ProductFacts& product, const UnitFacts& unit, int64_t price,
                  PricedLine& line) {
  const std::string& name = product.display_name;
  if (li.weight_g) {
    if (!product.sold_by_weight) fail_invalid(name + " is not sold by weight.");
    if (*li.weight_g < 1 || *li.weight_g > 1'000'000) fail_invalid("Put the item on the scale, or type its weight.");
    line.unit_name = product.base_unit;
    line.unit_factor = 1;
    line.qty = *li.weight_g;
    line.price_per = unit.factor;
    line.gross = round_half_away(static_cast<double>(price) * static_cast<double>(*li.weight_g) /
                                 static_cast<double>(unit.factor));
    if (!money_in_range(line.gross)) fail_invalid("The amount for " + name + " is more than Rs " + kMaxRupees + ".");
  } else {
    line.unit_name = li.unit_name;
    line.unit_factor = unit.factor;
    line.qty = li.qty;
    auto base = checked_money_product(unit.factor, li.qty);
    if (!base || *base > kMaxQuantity)
      fail_invalid("Quantities can't be more than " + std::to_string(kMaxQuantity) + ".");
    auto gross = checked_money_product(price, li.qty);
    if (!gross) fail_invalid("The amount for " + name + " is more than Rs " + kMaxRupees + ".");
    line.gross = *gross;
  }
}

// A serial-tracked line's serial numbers: one for each base unit, each new to
// the bill and to earlier bills.
void check_line_serials(db::Db& db, const SaleLineInput& li, const std::string& name, LineTally& tally,
                        PricedLine& line) {
  std::vector<std::string> serials;
  for (const auto& raw : li.serials)
    if (std::string t = trim(raw); !t.empty()) serials.push_back(std::move(t));
  int64_t needed = line.base_qty();
  if (static_cast<int64_t>(serials.size()) != needed)
    fail_invalid(tagged(MessageTag::Serials, "Scan or type the serial number / IMEI of each " + name + " (" +
                                                  std::to_string(needed) + " needed, " +
                                                  std::to_string(serials.size()) + " entered)."));
  // Serials are stored joined with commas, so a comma can't be part of one.
  for (const auto& sn : serials)
    if (!text_within(sn, kMaxNameLength)) fail_invalid(too_long("A serial number", kMaxNameLength));
  for (const auto& sn : serials)
    if (sn.find(',') != std::string::npos)
      fail_invalid("A serial number can't contain a comma (" + name + ": " + sn + ").");
  // Later bills match serials without regard to the case of ASCII letters,
  // so two entries that differ only in case are the same serial.
  std::set<std::string> seen;
  for (const auto& sn : serials) {
    std::string key = lower_ascii(sn);
    if (!seen.insert(key).second || tally.bill_serials.contains({li.product_id, key}))
      fail_invalid("The same serial number is entered twice for " + name + ".");
  }
  for (const auto& sn : serials)
    if (auto invoice = serial_sold_on(db, li.product_id, sn))
      fail_invalid("Serial " + sn + " was already sold on bill " + *invoice + ".");
  for (const auto& sn : serials) tally.bill_serials.insert({li.product_id, lower_ascii(sn)});
  line.serials = join(serials, ",");
}

// One cart line, checked and priced, added to the bill's sums.
void check_and_price_line(db::Db& db, const SaleLineInput& li, LineTally& tally, SalePlan& plan) {
  check_line_quantity(li);

  auto product = read_product(db, li.product_id);
  if (!product) fail_invalid("One of the items is no longer in the product list.");
  const std::string& name = product->display_name;

  auto unit = read_unit(db, li.product_id, li.unit_name);
  if (!unit) fail_invalid(name + " is not sold by the " + li.unit_name + ".");

  int64_t price = line_unit_price(li, *unit, plan.customer, name, plan);
  double pct = line_discount_pct(li, *product, tally);
  auto note = check_line_pharmacy(li, *product, plan.customer, tally, plan);

  PricedLine line;
  line.product_id = li.product_id;
  line.display_name = name;
  line.base_unit = product->base_unit;
  line.batch_id = li.batch_id;
  line.override_note = note;
  line.unit_price = price;
  measure_line(li, *product, *unit, price, line);
  if (product->track_serial) check_line_serials(db, li, name, tally, line);

  line.discount = round_half_away(pct * static_cast<double>(line.gross) / 100.0);
  plan.subtotal += line.gross;
  plan.line_discount += line.discount;
  if (plan.subtotal > kMaxMoney) fail_invalid("The bill can't be more than Rs " + kMaxRupees + ".");
  plan.lines.push_back(std::move(line));
}

// The bill discount on the net of the lines: a percent of it, or an amount
// no larger than it.
int64_t bill_discount_of(const SaleInput& in, int64_t net) {
  if (!in.bill_discount || in.bill_discount->value <= 0) return 0;
  const BillDiscount& bd = *in.bill_discount;
  if (bd.kind == "pct") return round_half_away(static_cast<double>(net) * std::min(bd.value, 100.0) / 100.0);
  return std::min(net, round_half_away(bd.value));
}

// The rounding of the total to whole rupees when the shop rounds.
int64_t total_rounding(db::Db& db, int64_t t) {
  if (get_setting_or(db, "pos.round_total", "1") != "1") return 0;
  return round_half_away(static_cast<double>(t) / 100.0) * 100 - t;
}

// The payments: known methods, amounts in range, cash received covering cash,
// an account only for a customer with credit, and together the total.
void check_payments(const SaleInput& in, const std::optional<SaleCustomer>& customer, int64_t total) {
  if (in.payments.empty()) fail_invalid("Choose how the customer is paying.");
  int64_t paid = 0;
  for (const PaymentInput& p : in.payments) {
    if (p.method != "cash" && p.method != "card" && p.method != "wallet" && p.method != "account")
      fail_invalid("Unknown payment method.");
    if (p.amount < 0) fail_invalid("Payment amounts can't be negative.");
    if (p.amount > kMaxMoney) fail_invalid("Payment amounts can't be more than Rs " + kMaxRupees + ".");
    if (p.tendered && p.method != "cash") fail_invalid("Cash received is given only for cash payments.");
    if (p.tendered && *p.tendered < 0) fail_invalid("Cash received can't be negative.");
    if (p.tendered && !money_in_range(*p.tendered))
      fail_invalid("Cash received can't be more than Rs " + kMaxRupees + ".");
    if (p.method == "cash" && p.tendered && *p.tendered < p.amount)
      fail_invalid("Cash received is less than the amount due.");
    if (p.method == "account") {
      if (!customer) fail_invalid("Selling on account needs a customer. Press F3 to add one.");
      if (!customer->credit_allowed)
        fail_invalid(customer->name + " doesn't have a credit account. Turn it on in their profile first.");
    }
    paid += p.amount;
    if (paid > kMaxMoney) fail_invalid("Payment amounts can't be more than Rs " + kMaxRupees + ".");
  }
  if (paid != total)
    fail_invalid("Payments add up to Rs " + rupees_shortest(paid) + " but the bill is Rs " + rupees_shortest(total) +
                 ".");
}

}  // namespace

SalePlan check_and_price_sale(AppState& state, db::Db& db, const Session& s, const SaleInput& in) {
  SalePlan plan;
  plan.today = today_local();
  plan.customer = bill_customer(db, in);
  const auto& customer = plan.customer;
  check_bill_texts(in);

  LineTally tally;
  tally.limit = parse_decimal(get_setting_or(db, "pos.cashier_discount_limit", "5")).value_or(5.0);
  for (const SaleLineInput& li : in.lines) check_and_price_line(db, li, tally, plan);

  const double limit = tally.limit;
  bool over_limit = tally.over_limit;
  int64_t net = plan.subtotal - plan.line_discount;
  plan.bill_discount = bill_discount_of(in, net);
  if (net > 0 && static_cast<double>(plan.bill_discount) / static_cast<double>(net) * 100.0 > limit + kPctEpsilon)
    over_limit = true;

  if (over_limit) {
    auto who = require_or_approve(state, db, s, Perm::discount_over_limit,
                                  "give more than " + shortest_decimal(limit) + "% discount", in.approval);
    if (who) plan.managers.push_back(*who);
    plan.discount_step_ran = true;
  }
  if (!plan.price_notes.empty()) {
    auto who = require_or_approve(state, db, s, Perm::change_price, "change prices at the counter", in.approval);
    if (who) plan.managers.push_back(*who);
  }
  if (!plan.allergy_notes.empty())
    plan.allergy_approver =
        pharmacist(state, db, s, in.controlled_approval, "A pharmacist must approve the allergy override.");

  int64_t t = net - plan.bill_discount;
  plan.rounding = total_rounding(db, t);
  plan.total = t + plan.rounding;

  if (in.expected_total && *in.expected_total != plan.total)
    fail_invalid("Prices changed while billing. The correct total is Rs " + rupees_shortest(plan.total) +
                 ". Review the bill and pay again.");

  check_prescription(db, in, customer, tally.needs_rx);

  if (!plan.controlled_notes.empty()) {
    if (!customer)
      fail_invalid("Add the patient (F3) before selling controlled medicines. The register needs their name.");
    plan.controlled_approver =
        pharmacist(state, db, s, in.controlled_approval, "A pharmacist must approve controlled medicines.");
  }

  check_payments(in, customer, plan.total);
  return plan;
}

}  // namespace tillane
