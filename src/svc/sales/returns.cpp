#include "svc/sales/returns.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "db/settings.h"
#include "svc/products/ledger.h"

namespace tillane {

Json return_result_json(const ReturnResult& r) {
  Json out = Json::object();
  out["returnNo"] = r.return_no;
  out["total"] = r.total;
  return out;
}

namespace {

// num ÷ den to the nearest whole number, halves away from zero; den > 0.
int64_t div_round(__int128 num, __int128 den) {
  __int128 q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
  return static_cast<int64_t>(q);
}

int64_t add_saturating(int64_t a, int64_t b) {
  int64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<int64_t>::max() : out;
}

struct BillLine {
  std::string product_id;
  std::string name;
  int64_t sold = 0;      // base units
  int64_t total = 0;     // the line total after its own discount
  int64_t returned = 0;  // base units returned before this request
  int64_t refunded = 0;  // money refunded for it before this request
  std::map<std::string, int64_t> returned_into;  // per batch
};

struct Share {
  std::string batch_id;
  int64_t qty = 0;
  int64_t amount = 0;
  double cost = 0;
};

struct PlannedLine {
  std::string sale_line_id;
  const BillLine* line = nullptr;
  int64_t qty = 0;
  int64_t amount = 0;
  std::vector<Share> shares;
  std::vector<std::pair<std::string, int64_t>> room;  // batch, returnable units, latest expiry first
  std::vector<double> costs;
};

std::string refund_method_or_cash(const std::optional<std::string>& m) { return m.value_or("cash"); }

std::string approved_by_suffix(const std::optional<std::string>& approver) {
  return approver ? " \u00b7 approved by " + *approver : std::string();
}

// The entries with a quantity above 0, one per bill line in order of first
// mention, with the quantities of repeated entries added up.
std::vector<PlannedLine> requested_lines(const ReturnInput& in) {
  std::vector<PlannedLine> out;
  // Where each line sits in `out`, so a long request is read in one pass.
  std::unordered_map<std::string_view, size_t> at;
  for (const auto& l : in.lines) {
    if (l.qty_base <= 0) continue;
    auto [it, added] = at.try_emplace(l.sale_line_id, out.size());
    if (added) {
      out.emplace_back();
      out.back().sale_line_id = l.sale_line_id;
    }
    PlannedLine& p = out[it->second];
    p.qty = add_saturating(p.qty, l.qty_base);
  }
  return out;
}

}  // namespace

ReturnResult create_return(db::Db& db, const Session& session, const std::string& device_id, const ReturnInput& in,
                           const std::optional<std::string>& approver) {
  std::vector<PlannedLine> plan = requested_lines(in);
  if (plan.empty()) fail_invalid("Choose the items being returned.");
  if (!text_within(in.reason, kMaxNoteLength)) fail_invalid(too_long("The reason", kMaxNoteLength));

  db::Tx tx(db);

  auto& bill = db.cached("SELECT invoice_no, customer_id, status, total FROM sales WHERE id = ?1");
  bill.bind_all(in.sale_id);
  if (!bill.step()) throw AppError::no_rows();
  std::string invoice_no = bill.text(0);
  std::optional<std::string> customer_id = bill.opt_text(1);
  std::string status = bill.text(2);
  int64_t bill_total = bill.i64(3);
  bill.reset();
  if (status != "completed") fail_invalid("This bill was voided and can't be returned.");

  auto& methods = db.cached("SELECT method FROM sale_payments WHERE sale_id = ?1 ORDER BY amount DESC, rowid");
  methods.bind_all(in.sale_id);
  std::optional<std::string> largest;
  if (methods.step()) largest = methods.text(0);
  methods.reset();
  std::string method = in.refund_method == "credit"     ? std::string("account")
                       : in.refund_method == "original" ? refund_method_or_cash(largest)
                                                        : std::string("cash");
  if (method == "account" && !customer_id)
    fail_invalid("Store credit needs a customer on the original bill. Refund in cash instead.");

  // Every line of the bill with what was returned from it before.
  std::map<std::string, BillLine> lines;
  int64_t lines_total = 0, units_open = 0;
  {
    auto& st = db.cached(
        "SELECT l.id, l.product_id, l.unit_factor, l.qty, l.total, p.name FROM sale_lines l "
        "JOIN products p ON p.id = l.product_id WHERE l.sale_id = ?1");
    st.bind_all(in.sale_id);
    while (st.step()) {
      BillLine b;
      b.product_id = st.text(1);
      if (__builtin_mul_overflow(st.i64(3), st.i64(2), &b.sold)) throw AppError::db("sale line quantity out of range");
      b.total = st.i64(4);
      b.name = st.text(5);
      lines_total = add_saturating(lines_total, b.total);
      lines.emplace(st.text(0), std::move(b));
    }
    st.reset();
    auto& ret = db.cached(R"sql(
SELECT rl.sale_line_id, rl.batch_id, SUM(rl.qty_base), SUM(rl.amount)
FROM sale_return_lines rl
WHERE rl.sale_line_id IN (SELECT id FROM sale_lines WHERE sale_id = ?1)
GROUP BY rl.sale_line_id, rl.batch_id)sql");
    ret.bind_all(in.sale_id);
    while (ret.step()) {
      auto it = lines.find(ret.text(0));
      if (it == lines.end()) continue;
      it->second.returned += ret.i64(2);
      it->second.refunded += ret.i64(3);
      it->second.returned_into[ret.text(1)] += ret.i64(2);
    }
    ret.reset();
    for (const auto& [id, b] : lines) units_open += std::max<int64_t>(b.sold - b.returned, 0);
  }
  int64_t refunded_before = db.one_i64("SELECT COALESCE(SUM(total), 0) FROM sale_returns WHERE sale_id = ?1", in.sale_id);

  // Check and price every line before anything is written.
  int64_t units_asked = 0, sum = 0;
  std::vector<std::string> texts;
  for (auto& p : plan) {
    auto it = lines.find(p.sale_line_id);
    if (it == lines.end()) throw AppError::no_rows();
    const BillLine& b = it->second;
    p.line = &b;
    auto& st = db.cached(
        "SELECT lb.batch_id, lb.qty_base, b.cost_per_base FROM sale_line_batches lb JOIN batches b ON b.id = lb.batch_id "
        "WHERE lb.sale_line_id = ?1 ORDER BY b.exp_date DESC, lb.rowid");
    st.bind_all(p.sale_line_id);
    int64_t placeable = 0;
    while (st.step()) {
      std::string batch = st.text(0);
      auto r = b.returned_into.find(batch);
      int64_t room = st.i64(1) - (r == b.returned_into.end() ? 0 : r->second);
      if (room > 0) placeable = add_saturating(placeable, room);
      p.room.emplace_back(std::move(batch), room);
      p.costs.push_back(st.real(2));
    }
    st.reset();
    int64_t unreturned = std::max<int64_t>(b.sold - b.returned, 0);
    int64_t left = std::min(unreturned, placeable);
    if (p.qty > left)
      fail_invalid("Only " + std::to_string(left) + " of " + b.name + " can still be returned from this bill.");

    // The line's part of what the bill was paid: its total with its share of
    // the bill discount and the rounding.
    int64_t paid = lines_total > 0 ? div_round(static_cast<__int128>(b.total) * bill_total, lines_total) : 0;
    int64_t open = std::max<int64_t>(paid - b.refunded, 0);
    if (p.qty == unreturned)
      p.amount = open;
    else if (lines_total > 0 && b.sold > 0)
      p.amount = std::min(open, div_round(static_cast<__int128>(p.qty) * b.total * bill_total,
                                          static_cast<__int128>(lines_total) * b.sold));
    units_asked += p.qty;
    sum += p.amount;
    texts.push_back(b.name + " \u00d7 " + std::to_string(p.qty));
  }

  // The bill as a whole: what is left of it caps the refund, and the return
  // that takes its last units takes exactly that.
  int64_t open_bill = std::max<int64_t>(bill_total - refunded_before, 0);
  int64_t total = units_asked == units_open ? open_bill : std::min(sum, open_bill);
  if (total > sum) {
    plan.back().amount += total - sum;
  } else {
    int64_t cut = sum - total;
    for (auto p = plan.rbegin(); cut > 0 && p != plan.rend(); ++p) {
      int64_t c = std::min(cut, p->amount);
      p->amount -= c;
      cut -= c;
    }
  }

  // Spread each line over its batches, latest expiry first.
  for (auto& p : plan) {
    int64_t need = p.qty, rest = p.amount;
    size_t last = 0;
    for (size_t i = 0; i < p.room.size(); ++i)
      if (p.room[i].second > 0) last = i;
    for (size_t i = 0; i < p.room.size() && need > 0; ++i) {
      int64_t room = p.room[i].second;
      if (room <= 0) continue;
      int64_t part = std::min(need, room);
      int64_t amount = (part == need || i == last)
                           ? rest
                           : div_round(static_cast<__int128>(part) * p.amount, p.qty);
      p.shares.push_back(Share{p.room[i].first, part, amount, p.costs[i]});
      need -= part;
      rest -= amount;
    }
  }

  std::string return_id = new_id();
  std::string return_no =
      get_setting_or(db, "invoice.prefix", "C1-") + "R" + zero_pad(next_seq(db, "return"), 4);
  std::string created_at = now_rfc3339();

  auto& head = db.cached(
      "INSERT INTO sale_returns(id, return_no, sale_id, customer_id, user_id, reason, refund_method, total, "
      "approved_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  head.bind_all(return_id, return_no, in.sale_id, customer_id, session.user_id, in.reason, method, total, approver,
                created_at);
  head.run();

  auto& line_ins = db.cached(
      "INSERT INTO sale_return_lines(id, return_id, sale_line_id, product_id, batch_id, qty_base, amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (const auto& p : plan) {
    for (const auto& s : p.shares) {
      line_ins.bind_all(new_id(), return_id, p.sale_line_id, p.line->product_id, s.batch_id, s.qty, s.amount);
      line_ins.run();
      line_ins.reset();
      record_stock_movement(db, p.line->product_id, s.batch_id, s.qty, "sale_return", std::string("return"),
                            return_id, s.cost, in.reason, session.user_id, device_id);
    }
  }

  if (method == "account") {
    auto& ledger = db.cached(
        "INSERT INTO customer_ledger(id, customer_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
        "VALUES (?1, ?2, 'return', ?3, 'return', ?4, ?5, ?6, ?7)");
    ledger.bind_all(new_id(), customer_id, -total, return_id, return_no, session.user_id, created_at);
    ledger.run();
  }

  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) joined += (i ? ", " : "") + texts[i];
  write_audit(db, session, device_id, "refund", "sale", in.sale_id,
              "Refund " + return_no + " on " + invoice_no + " \u00b7 Rs " + rupees_shortest(total) + " \u00b7 " +
                  joined + " \u00b7 " + in.reason + approved_by_suffix(approver));
  tx.commit();
  return ReturnResult{return_no, total};
}

}  // namespace tillane
